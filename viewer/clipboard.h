// Putting the picture or a text on the Windows clipboard.
#pragma once
#include <windows.h>

#include <string>

struct ViewerState;

// An independent copy of the view bitmap as CF_BITMAP; false when nothing was copied.
bool CopyBitmapToClipboard(HWND window, const ViewerState* state);
// False for an empty text or when the clipboard did not take it; the clipboard
// is only emptied once the text is ready to go.
bool CopyTextToClipboard(HWND window, const std::wstring& text);
