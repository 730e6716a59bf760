#include "documents/pdf.h"

// Not implemented: no page is rendered, so no file has pages to show or turn.
HBITMAP RenderPdfPage(const wchar_t*, int, int, int*, int*, int, int*) { return nullptr; }
bool ShowDocumentPage(HWND, ViewerState*, int) { return false; }
bool TurnDocumentPage(HWND, ViewerState*, int) { return false; }
