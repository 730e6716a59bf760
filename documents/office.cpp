#include "documents/office.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
HBITMAP RenderOfficeDocumentPage(const wchar_t*, int, int, int*, int*, int) { return nullptr; }
bool StartOfficeRender(HWND, ViewerState*, const wchar_t*, int, int, int) { return false; }
void ClearOfficeCache(bool) {}
