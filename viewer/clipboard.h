// Putting the picture or a text on the Windows clipboard.
#pragma once
#include <windows.h>

#include <string>

#include "base/clipboard_text.h"

struct ViewerState;

// An independent copy of the view bitmap as CF_BITMAP; false when nothing was copied.
bool CopyBitmapToClipboard(HWND window, const ViewerState* state);
