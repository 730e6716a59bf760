#include "documents/office.h"

// Not implemented yet: no full render and no cache; the callers learn that
// nothing was rendered or cleared.
HBITMAP RenderOfficeDocumentPage(const wchar_t*, int, int, int*, int*, int) { return nullptr; }

bool ClearOfficeCache(bool) { return false; }
