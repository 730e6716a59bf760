// Keyboard help, the About box and the format reference window.
#pragma once
#include <windows.h>

struct ViewerState;

void ShowKeyboardHelp(HWND window, ViewerState* state);
void ShowAboutBox(HWND window, ViewerState* state);
// The reference window for "SUPPORTED_FORMATS.txt" beside the DLL.
void ShowFormatReference(HWND window, ViewerState* state);
