// Keyboard help, the About box and the format reference window.
#pragma once
#include <windows.h>

void ShowKeyboardHelp(HWND window, int languageIndex);
void ShowAboutBox(HWND window, int languageIndex);
// The reference window for "SUPPORTED_FORMATS.txt" beside the DLL.
void ShowFormatReference(HWND window, int languageIndex);
