#include "documents/pdf.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
HBITMAP RenderPdfPage(const wchar_t*, int, int, int*, int*, int, int*) { return nullptr; }
bool ShowDocumentPage(HWND, ViewerState*, int) { return false; }
bool TurnDocumentPage(HWND, ViewerState*, int) { return false; }
