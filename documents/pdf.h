// PDF pages through the PDFium library.
#pragma once
#include <windows.h>

// One page of a PDF (or PDF-compatible .ai) file fitted into the box; the
// document's page count goes to `pageCount` when asked for.
HBITMAP RenderPdfPage(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int page,
                      int* pageCount);
