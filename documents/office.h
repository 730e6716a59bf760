// Office documents: Shell thumbnails, and full renders through Microsoft Office.
#pragma once
#include <windows.h>

// One page of an Office document rendered through Office and PDFium, or null.
HBITMAP RenderOfficeDocumentPage(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int page);
// Deletes cached Office previews (all of them, or only stale ones); false when
// the cache could not be cleared.
bool ClearOfficeCache(bool all);
