#include "documents/preview_handler.h"

// Not implemented: every call answers "cannot show", so the caller tries its next engine.
bool AttachPreviewHandler(HWND, ViewerState*) { return false; }
HBITMAP CapturePreviewHandler(const wchar_t*, int, int, int*, int*) { return nullptr; }
