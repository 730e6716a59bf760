// Asking whether a newer version exists.
#pragma once
#include <windows.h>

struct ViewerState;

void CheckForUpdates(HWND window, ViewerState* state);
