// The viewer window class and its window procedure.
#pragma once
#include <windows.h>

#include "settings/version.h"  // kViewerClassName

// Registers the class once per process; false when that fails.
bool EnsureViewerClassRegistered();
// How often the class was registered in this process (0 or 1).
int ViewerClassRegistrationCount();

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
