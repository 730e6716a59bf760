/*
 * Turns page requests into bitmaps on a background thread and puts the results into the viewer's
 * state. Each request is stamped with the load generation and a rising serial and waits in a
 * one-place slot; PdfRequestThread takes it out, renders it and posts the outcome, and
 * OnPdfPageResult accepts it on the window thread only if both stamps are still current. The slot
 * and the quit flag are shared under the job's lock, while ViewerState is not touched by the
 * request thread. StartPdfView must have stored a job before pages can be requested.
 */
#include "viewer/pdf_view.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "documents/pdf/pdf.h"
#include "viewer/preview_hosting.h"
#include "viewer/toolbar.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

namespace {

struct PageRequest {
    int page = 0;
    SIZE box{};
    int32_t generation = 0;
    uint32_t serial = 0;
};

}  // namespace

// The request thread of one window's document. Destroying it abandons the
// document (a request running ends the worker at once) and joins the thread.
struct PdfViewJob {
    HWND window = nullptr;
    std::shared_ptr<PdfViewDocument> document;
    HANDLE thread = nullptr;
    HANDLE wake = nullptr;
    std::mutex lock;  // guards the fields below
    bool quit = false;
    bool havePending = false;
    PageRequest pending;

    // The order matters: quit is set first, so the thread finds it on its next look; abandoning
    // the document then cuts short a render in progress, and the event ends an idle wait. The
    // event itself is closed only after the join, because the thread may wait on it until then.
    ~PdfViewJob() {
        {
            const std::lock_guard<std::mutex> guard(lock);
            quit = true;
        }
        if (document) AbandonPdfViewDocument(*document);
        if (wake) SetEvent(wake);
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        if (wake) CloseHandle(wake);
    }
};

namespace {

// Works on a bare pointer to the job, which stays valid because the job's destructor waits for
// this thread to end.
DWORD WINAPI PdfRequestThread(void* parameter) {
    PdfViewJob& job = *static_cast<PdfViewJob*>(parameter);
    for (;;) {
        WaitForSingleObject(job.wake, INFINITE);
        PageRequest request;
        {
            const std::lock_guard<std::mutex> guard(job.lock);
            // Tested before the slot, so a request still waiting at shutdown is dropped rather
            // than rendered.
            if (job.quit) break;
            // A wake can find the slot empty: if a second request arrives between the wait and the
            // lock, this pass takes it, and its signal causes one more pass with nothing to do.
            if (!job.havePending) continue;
            request = job.pending;
            job.havePending = false;
        }
        const PdfRendered rendered = RenderPdfViewPage(*job.document, request.page, request.box.cx, request.box.cy);
        // Fetched now, so that a copy never has to wait for the worker.
        std::wstring text;
        if (rendered.bitmap) PdfViewPageText(*job.document, rendered.page, text);
        PdfPageResult* result = new (std::nothrow) PdfPageResult;
        if (!result) {
            // With no result to carry it, the bitmap would have no owner, so it is released here.
            if (rendered.bitmap) DeleteObject(rendered.bitmap);
            continue;
        }
        result->bitmap = rendered.bitmap;
        result->width = rendered.width;
        result->height = rendered.height;
        // A failed render reports the page that was asked for, so that the window can name it as
        // the current page.
        result->page = rendered.bitmap ? rendered.page : request.page;
        result->pageCount = rendered.pageCount;
        result->failure = static_cast<int32_t>(rendered.failure);
        result->text = std::move(text);
        result->generation = request.generation;
        result->serial = request.serial;
        PostPdfPageResult(job.window, result);
    }
    // Closed by the thread that used it, once no further render can start.
    ClosePdfViewDocument(*job.document);
    return 0;
}

const wchar_t* FailureText(const ViewerState* state, PdfFailure failure) {
    if (failure == PdfFailure::NeedsPassword)
        return LocalizedText(state, L"Acest PDF este protejat prin parolă.", L"This PDF is password-protected");
    return L"PDFium could not render this file";
}

// Overwrites a request that has not been taken yet, so fast page turning costs at most the render
// in progress and the newest one.
void Queue(PdfViewJob& job, const PageRequest& request) {
    {
        const std::lock_guard<std::mutex> guard(job.lock);
        job.pending = request;
        job.havePending = true;
    }
    SetEvent(job.wake);
}

}  // namespace

bool StartPdfView(HWND window, ViewerState* state, const std::wstring& path, SIZE box) {
    if (!state) return false;
    auto job = std::make_shared<PdfViewJob>();
    job->window = window;
    job->document = NewPdfViewDocument(path);
    // Auto-reset and initially unsignalled: each wait that succeeds consumes the signal, and
    // several signals before a wait count as one.
    job->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!job->wake) return false;
    job->thread = CreateThread(nullptr, 0, PdfRequestThread, job.get(), 0, nullptr);
    if (!job->thread) return false;
    // Stored only once both event and thread exist; on the earlier returns the local pointer
    // destroys the half-built job, whose destructor skips null handles.
    state->document.pdf = job;
    state->document.firstPagePending = true;
    return RequestPdfPage(window, state, 0, box);
}

bool RequestPdfPage(HWND window, ViewerState* state, int page, SIZE box) {
    if (!state || !state->document.pdf) return false;
    PageRequest request;
    // Only the lower bound is enforced here; the shown page is clamped to the page count when the
    // result arrives.
    request.page = std::max(page, 0);
    request.box = box;
    request.generation = state->loadGeneration;
    // With serial 7 rendering, requests 8 and 9 leave only 9 in the slot; the result of 7 no
    // longer matches latestSerial and is discarded.
    request.serial = ++state->document.latestSerial;
    state->document.requestedPage = request.page;
    Queue(*state->document.pdf, request);
    return true;
}

void OnPdfPageResult(HWND window, LPARAM lParam) {
    PdfPageResult* result = TakePdfPageResult(window, lParam);
    if (!result) return;
    ViewerState* state = GetViewerState(window);
    // Only the newest request of this load is shown; older ones were overtaken.
    if (!state || result->generation != state->loadGeneration || result->serial != state->document.latestSerial) {
        FreePdfPageResult(result);
        return;
    }
    DocumentPages& document = state->document;
    document.requestedPage = -1;
    const auto failure = static_cast<PdfFailure>(result->failure);
    // A negative count means the render did not learn it, so the known one is kept.
    if (result->pageCount >= 0) document.pageCount = result->pageCount;
    if (result->bitmap) {
        // The old page's histogram is keyed by a handle the new page may reuse.
        state->info.histogram = HistogramCache{};
        if (state->picture.bitmap) DeleteObject(state->picture.bitmap);
        state->picture.bitmap = result->bitmap;
        // The state owns the bitmap from here on; clearing the field keeps it from being released
        // with the result.
        result->bitmap = nullptr;
        state->picture.width = result->width;
        state->picture.height = result->height;
        // Zoom 0 selects the fit, so each new page starts fitted and centred, whatever the zoom of
        // the last one.
        state->picture.zoom = 0;
        state->picture.panX = 0;
        state->picture.panY = 0;
        // With 12 pages the range is 0 to 11; with a count of 0 the inner max keeps the upper
        // bound at 0, as clamp needs.
        document.currentPage = std::clamp(result->page, 0, std::max(document.pageCount - 1, 0));
        document.pageText = std::move(result->text);
        state->info.previewEngine = L"PDFium";
        state->info.engineDetail = L"PDFium";
    } else if (document.firstPagePending) {
        // Nothing shown yet: what the library cannot show a preview handler may.
        document.firstPagePending = false;
        // A password-protected file goes straight to the failure text, without trying a handler.
        if (failure == PdfFailure::NeedsPassword || !AttachPreviewHandler(window, state)) {
            state->info.previewEngine = L"PDFium";
            state->info.engineDetail = FailureText(state, failure);
            if (failure == PdfFailure::NeedsPassword) document.pageCount = 0;
        }
    } else if (failure == PdfFailure::Overrun || failure == PdfFailure::WorkerFailed) {
        // The page overran its worker: it shows the failure, and the user may turn on.
        if (state->picture.bitmap) DeleteObject(state->picture.bitmap);
        // Cleared with the deletion, so that neither painting nor the next page's DeleteObject
        // uses a dead handle.
        state->picture.bitmap = nullptr;
        state->info.histogram = HistogramCache{};
        document.currentPage = std::clamp(result->page, 0, std::max(document.pageCount - 1, 0));
        document.pageText.clear();
        state->info.engineDetail = L"PDFium could not render this page";
    }
    // Any other failed turn leaves the page shown as it was.
    document.firstPagePending = false;
    FreePdfPageResult(result);
    UpdateToolbarTooltips(window, state, false);
    InvalidateRect(window, nullptr, TRUE);
}
