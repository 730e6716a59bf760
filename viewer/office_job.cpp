/*
 * Runs the background render of an Office document for a viewer window. StartOfficeRender marks
 * the state busy, arms the watchdog timer and passes a request to a worker thread, whose finished
 * page DeliverToWindow posts back as a result. The generation number goes from state to request to
 * result, so an answer can be matched to its render.
 */
#include "viewer/office_job.h"

#include <atomic>
#include <new>

#include "documents/office/office.h"
#include "documents/office/office_cache.h"
#include "documents/office/office_protection.h"
#include "viewer/timers.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

namespace {

std::atomic<DWORD (*)()> g_clock{nullptr};

// Runs on the worker thread: hands the page to the window through the
// registry, which frees it if the window is gone.
void DeliverToWindow(const OfficeRenderRequest& request, OfficeRenderedPage page) {
    OfficeRenderResult* result = new (std::nothrow) OfficeRenderResult;
    // With no result to carry it, the bitmap has no other owner and would leak.
    if (!result) {
        if (page.bitmap) DeleteObject(page.bitmap);
        return;
    }
    result->sourcePath = request.path;
    result->bitmap = page.bitmap;
    result->width = page.width;
    result->height = page.height;
    result->pageIndex = request.page;
    result->pageCount = page.pageCount;
    result->generation = request.generation;
    PostOfficeRenderResult(request.window, result);
}

}  // namespace

DWORD OfficeClockTicks() {
    // Loaded once into a local, so a reset to null between the test and the call cannot lead to a
    // null call.
    DWORD (*clock)() = g_clock.load();
    return clock ? clock() : GetTickCount();
}

void SetOfficeClockForTesting(DWORD (*clock)()) { g_clock.store(clock); }

bool NoteOfficePasswordProtection(ViewerState* state, const wchar_t* path) {
    if (!state || !path) return false;
    // Written for unprotected files too, which clears the flag left by the previous document.
    state->office.passwordProtected = OfficeFileNeedsPassword(path);
    if (state->office.passwordProtected)
        state->info.engineDetail = L"The document is password-protected: Office would ask for the password, so only "
                                   L"the fast preview is shown.";
    return state->office.passwordProtected;
}

bool StartOfficeRender(HWND window, ViewerState* state, const wchar_t* path, int maxWidth, int maxHeight, int page) {
    if (!state || !path || state->office.busy) return false;
    // Office would wait on a password prompt nobody sees.
    if (NoteOfficePasswordProtection(state, path)) return false;
    ClearOfficeCache(false);
    state->office.busy = true;
    state->office.startTick = OfficeClockTicks();
    ++state->office.generation;
    SetTimer(window, kTimerOfficeWatchdog, kOfficeWatchdogPeriod, nullptr);

    OfficeRenderRequest* request = new (std::nothrow) OfficeRenderRequest;
    if (request) {
        request->window = window;
        request->path = path;
        request->boxWidth = maxWidth;
        request->boxHeight = maxHeight;
        request->page = page;
        request->generation = state->office.generation;
    }
    if (request && StartOfficeRenderThread(request, DeliverToWindow)) return true;
    // Undone so that the busy check does not refuse the next start; the advanced generation stays.
    state->office.busy = false;
    KillTimer(window, kTimerOfficeWatchdog);
    return false;
}
