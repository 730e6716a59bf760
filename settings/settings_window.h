// The settings window.
#pragma once
#include <windows.h>

struct ViewerState;

void ShowSettingsWindow(HWND window, ViewerState* state);
