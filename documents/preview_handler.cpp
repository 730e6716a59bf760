#include "documents/preview_handler.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
bool AttachPreviewHandler(HWND, ViewerState*) { return false; }
HBITMAP CapturePreviewHandler(const wchar_t*, int, int, int*, int*) { return nullptr; }
