// Putting a text on the Windows clipboard.
#pragma once
#include <windows.h>

#include <string>

// False for an empty text or when the clipboard did not take it; the clipboard
// is only emptied once the text is ready to go.
bool CopyTextToClipboard(HWND window, const std::wstring& text);
