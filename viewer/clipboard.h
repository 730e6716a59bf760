// Putting the picture or a text on the Windows clipboard.
#pragma once
#include <windows.h>

#include <string>

#include "base/clipboard_text.h"

struct ViewerState;

// An independent copy of the view bitmap as CF_BITMAP, and `text` (when not
// empty) as CF_UNICODETEXT in the same opening of the clipboard, so that each
// program pastes what it takes; false when nothing was copied.
bool CopyBitmapToClipboard(HWND window, const ViewerState* state, const std::wstring& text = {});
