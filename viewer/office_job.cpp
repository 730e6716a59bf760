#include "viewer/office_job.h"

#include "viewer/viewer_state.h"

// Not implemented yet: the Shell thumbnail stays the Office preview, and the
// caller learns that nothing was started.
bool StartOfficeRender(HWND, ViewerState* state, const wchar_t*, int, int, int) {
    if (state) state->info.engineDetail = L"Full Office rendering is not available yet. The fast preview remains available.";
    return false;
}
