// PDF pages through the PDFium library.
#pragma once
#include <windows.h>

struct ViewerState;

// One page of a PDF (or PDF-compatible .ai) file fitted into the box; the
// document's page count goes to `pageCount` when asked for.
HBITMAP RenderPdfPage(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int page,
                      int* pageCount);
// Shows another page of the state's paged document; false (nothing changed)
// when it cannot be rendered.
bool ShowDocumentPage(HWND window, ViewerState* state, int page);
bool TurnDocumentPage(HWND window, ViewerState* state, int direction);
