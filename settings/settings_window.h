// The settings window.
#pragma once
#include <windows.h>

void ShowSettingsWindow(HWND window, int languageIndex);
