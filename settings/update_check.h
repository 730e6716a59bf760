// Asking whether a newer version exists.
#pragma once
#include <windows.h>

void CheckForUpdates(HWND window, int languageIndex);
