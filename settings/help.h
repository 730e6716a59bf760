// Keyboard help, the About box and the format reference window.
#pragma once
#include <windows.h>

#include <string>

// The texts of the two boxes (lines end with CR LF); `folder` is the plug-in folder.
std::wstring KeyboardHelpText(int languageIndex);
std::wstring AboutText(int languageIndex, const std::wstring& folder);

void ShowKeyboardHelp(HWND window, int languageIndex);
void ShowAboutBox(HWND window, int languageIndex);
// The reference window over "SUPPORTED_FORMATS.txt" beside the DLL.
void ShowFormatReference(HWND window, int languageIndex, bool dark);
// The reference window over "THUMBNAIL_CACHE.txt" beside the DLL.
void ShowThumbnailCacheGuide(HWND window, int languageIndex, bool dark);
