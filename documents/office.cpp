#include "documents/office.h"

#include "viewer/viewer_state.h"

// Not implemented yet: no full render and no cache. The Shell thumbnail stays
// the Office preview, and the callers learn that nothing was started or cleared.
HBITMAP RenderOfficeDocumentPage(const wchar_t*, int, int, int*, int*, int) { return nullptr; }

bool StartOfficeRender(HWND, ViewerState* state, const wchar_t*, int, int, int) {
    if (state) state->info.engineDetail = L"Full Office rendering is not available yet. The fast preview remains available.";
    return false;
}

bool ClearOfficeCache(bool) { return false; }
