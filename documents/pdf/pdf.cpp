/*
 * Has PDF work done by a separate worker program and turns its replies into bitmaps, text and
 * failure codes. A one-off render opens, draws and closes its document in one of two pooled
 * workers; viewer documents share a third worker, stay open in it, and are opened again when its
 * generation has changed. Pixels come back through a shared memory section, the rest through
 * encoded messages with a deadline. Requests to a worker run under that worker's mutex, while
 * abandoning a document can stop the view worker from another thread.
 */
#include "documents/pdf/pdf.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/engine_bitmap.h"
#include "documents/pdf/pdf_worker_client.h"
#include "settings/settings_store.h"

namespace {

// Zero means no override, so the standard limits apply.
std::atomic<DWORD> g_deadlineForTesting{0};
std::atomic<uint64_t> g_memoryForTesting{0};
// One counter serves one-off renders and viewer documents alike; it is incremented before use, so
// the first name is 1.
std::atomic<uint32_t> g_documentNames{0};

DWORD Deadline(DWORD standard) {
    const DWORD forced = g_deadlineForTesting.load();
    return forced ? forced : standard;
}

uint64_t MemoryLimit() {
    const uint64_t forced = g_memoryForTesting.load();
    return forced ? forced : kPdfWorkerMemoryLimit;
}

// Only the program beside the plug-in is ever started.
std::wstring WorkerProgram() {
    // An unknown folder gives an empty path, not a bare file name without a folder.
    std::wstring folder = PluginFolder();
    if (folder.empty()) return {};
    if (folder.back() != L'\\') folder += L'\\';
    return folder + L"quorva_pdf.exe";
}

// Says how the exchange with the worker went; the overload for PdfStatus translates what the
// worker itself answered. A request can fail at either level, so callers look at this one first.
PdfFailure FailureOf(PdfCallResult result) {
    switch (result) {
    case PdfCallResult::Ok: return PdfFailure::None;
    case PdfCallResult::NoWorker: return PdfFailure::NoWorker;
    case PdfCallResult::Overrun: return PdfFailure::Overrun;
    case PdfCallResult::OverMemory:
    case PdfCallResult::Broken: break;
    }
    return PdfFailure::WorkerFailed;
}

PdfFailure FailureOf(PdfStatus status) {
    switch (status) {
    case PdfStatus::Ok: return PdfFailure::None;
    case PdfStatus::NoLibrary: return PdfFailure::NoLibrary;
    case PdfStatus::NeedsPassword: return PdfFailure::NeedsPassword;
    case PdfStatus::PageFailed: return PdfFailure::PageFailed;
    case PdfStatus::OpenFailed:
    case PdfStatus::BadRequest: break;
    }
    return PdfFailure::OpenFailed;
}

// A worker that the plug-in folder or the limits no longer describe is replaced.
void EnsureWorker(std::unique_ptr<PdfWorker>& worker) {
    // Replacing the worker destroys the old one, so the caller must hold the lock that guards this
    // pointer. Since the limits are compared on each request, a changed test limit takes effect
    // with the next one.
    const std::wstring program = WorkerProgram();
    if (!worker || worker->Program() != program || worker->MemoryLimit() != MemoryLimit())
        worker = std::make_unique<PdfWorker>(program, MemoryLimit());
}

PdfFailure OpenIn(PdfWorker& worker, uint32_t name, const std::wstring& path, DWORD deadline, int& pageCount) {
    std::vector<uint8_t> payload;
    const PdfCallResult result =
        worker.Call(EncodePdfMessage(1, PdfOpenRequest{name, path}), PdfMessageType::OpenReply, deadline, payload);
    if (result != PdfCallResult::Ok) return FailureOf(result);
    PdfOpenReply reply;
    // A reply that cannot be decoded means the two sides no longer agree, so the worker is
    // stopped, not asked again.
    if (!DecodePdfPayload(payload.data(), payload.size(), reply)) {
        worker.Stop();
        return PdfFailure::WorkerFailed;
    }
    // The count is stored before the status is judged, so callers should use it only when the
    // result is None.
    pageCount = reply.pageCount;
    // The next request starts a fresh worker, which looks for the library again.
    if (reply.status == PdfStatus::NoLibrary) worker.End();
    return FailureOf(reply.status);
}

// Renders into a section of our own sizing and copies the pixels out; the
// reply's sizes are checked against the request before a byte is read.
PdfRendered RenderIn(PdfWorker& worker, uint32_t name, int page, int boxWidth, int boxHeight, RECT clip,
                     DWORD deadline) {
    PdfRendered rendered;
    PdfRenderRequest request;
    request.document = name;
    // An out-of-range page is moved into range instead of refused; the page reported to the caller
    // is the one named in the reply.
    request.page = std::clamp(page, 0, kPdfMaxPages - 1);
    request.boxWidth = std::clamp(boxWidth, 1, kMaxBitmapSide);
    request.boxHeight = std::clamp(boxHeight, 1, kMaxBitmapSide);
    // An empty clip leaves the request's clip fields untouched, and the size below then comes from
    // the whole box. A clip from 100 to 400 across becomes clipX 100 and clipWidth 300.
    if (clip.right > clip.left && clip.bottom > clip.top) {
        request.clipX = std::clamp<int>(clip.left, 0, kMaxBitmapSide);
        request.clipY = std::clamp<int>(clip.top, 0, kMaxBitmapSide);
        request.clipWidth = std::clamp<int>(clip.right - clip.left, 1, kMaxBitmapSide);
        request.clipHeight = std::clamp<int>(clip.bottom - clip.top, 1, kMaxBitmapSide);
    }
    // Multiplied in 64 bits, because two large sides can exceed 32. A clip of 300 by 200 is 60000
    // pixels, and at four bytes each the section gets 240000 bytes.
    const uint64_t pixels = request.clipWidth > 0 ? uint64_t(request.clipWidth) * uint64_t(request.clipHeight)
                                                  : uint64_t(request.boxWidth) * uint64_t(request.boxHeight);
    request.sectionBytes = std::min<uint64_t>(pixels, kMaxBitmapPixels) * 4;
    // Backed by the paging file, not by a file of its own; the size is passed as its upper and
    // lower 32 bits.
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(request.sectionBytes >> 32),
                                        static_cast<DWORD>(request.sectionBytes), nullptr);
    if (!section) {
        rendered.failure = PdfFailure::PageFailed;
        return rendered;
    }
    std::vector<uint8_t> payload;
    // The section is shared with a particular worker process, so the worker has to be started
    // before ShareHandle is called.
    PdfCallResult result = worker.Start() ? PdfCallResult::Ok : PdfCallResult::NoWorker;
    if (result == PdfCallResult::Ok) {
        request.section = worker.ShareHandle(section);
        result = request.section ? worker.Call(EncodePdfMessage(2, request), PdfMessageType::RenderReply, deadline, payload)
                                 : PdfCallResult::Broken;
    }
    PdfRenderReply reply;
    if (result != PdfCallResult::Ok) {
        rendered.failure = FailureOf(result);
    } else if (!DecodePdfPayload(payload.data(), payload.size(), reply) || !PdfRenderReplyFits(request, reply)) {
        // Reached for an undecodable reply and also for one whose sizes do not fit the request, so
        // such sizes never get as far as the mapping and the copy below.
        worker.Stop();
        rendered.failure = PdfFailure::WorkerFailed;
    } else {
        rendered.pageCount = reply.pageCount;
        rendered.page = reply.page;
        rendered.failure = FailureOf(reply.status);
    }
    if (rendered.failure == PdfFailure::None) {
        // A byte count of zero skips the mapping and ends as PageFailed, the same as a failed
        // mapping or bitmap.
        const size_t bytes = PixelBufferBytes(reply.width, reply.height);
        const void* view = bytes ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, bytes) : nullptr;
        uint8_t* target = nullptr;
        HBITMAP bitmap = view ? CreateEngineBitmap(reply.width, reply.height, &target) : nullptr;
        if (bitmap) {
            // The pixels have to be copied because the view and the section are released before
            // returning. The bitmap does not depend on them and passes to the caller.
            std::memcpy(target, view, bytes);
            rendered.bitmap = bitmap;
            rendered.width = reply.width;
            rendered.height = reply.height;
            rendered.fullWidth = reply.fullWidth;
            rendered.fullHeight = reply.fullHeight;
        } else {
            rendered.failure = PdfFailure::PageFailed;
        }
        if (view) UnmapViewOfFile(view);
    }
    CloseHandle(section);
    return rendered;
}

// The workers for thumbnails and Office pages: two, so that one slow file
// does not hold up every other.
struct ThumbnailWorkers {
    // locks[i] guards workers[i] and is held for a whole render; `next` only spreads callers over
    // the two slots.
    std::mutex locks[2];
    std::unique_ptr<PdfWorker> workers[2];
    std::atomic<unsigned> next{0};
};

ThumbnailWorkers& Thumbnails() {
    static ThumbnailWorkers workers;
    return workers;
}

// `lock` is held for a whole request and guards `worker`. `runningLock` is held only briefly, so
// another thread can reach a worker that is busy. Where both are needed, `lock` is taken first;
// taking them the other way round could deadlock.
struct ViewWorker {
    std::mutex lock;  // one request at a time
    std::unique_ptr<PdfWorker> worker;
    std::mutex holdLock;
    int holds = 0;
    // The document whose request runs now, so that it can be abandoned.
    std::mutex runningLock;
    PdfViewDocument* running = nullptr;
};

ViewWorker& View() {
    static ViewWorker view;
    return view;
}

}  // namespace

// `name` stays the same for the document's whole life, while `openedIn` tells whether the current
// worker process knows that name.
struct PdfViewDocument {
    std::wstring path;
    uint32_t name = 0;
    uint32_t openedIn = 0;  // the worker generation holding it; 0 none
    // Stays -1 until the first successful open, then keeps the last known count even when the
    // worker is replaced.
    int pageCount = -1;
    PdfFailure openFailure = PdfFailure::None;
    // Set without the view lock, while a request may be running, hence atomic. It is not cleared
    // again: an abandoned document gets no further renders or text.
    std::atomic<bool> abandoned{false};
};

void SetPdfLimitsForTesting(DWORD deadlineMs, uint64_t memoryLimit) {
    g_deadlineForTesting = deadlineMs;
    g_memoryForTesting = memoryLimit;
}

HBITMAP RenderPdfPage(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int page,
                      int* pageCount, PdfFailure* failure) {
    // Set at the start so that refused arguments are reported too; later results overwrite it.
    if (failure) *failure = PdfFailure::OpenFailed;
    if (!path || !*path || maxWidth <= 0 || maxHeight <= 0) return nullptr;
    ThumbnailWorkers& pool = Thumbnails();
    unsigned slot = pool.next++ % 2;
    std::unique_lock<std::mutex> lock(pool.locks[slot], std::try_to_lock);
    if (!lock) {
        slot ^= 1;
        // With its own slot busy, the caller goes to the other one and waits there, even if the
        // first becomes free meanwhile. The lock is then held until the function returns.
        lock = std::unique_lock<std::mutex>(pool.locks[slot]);
    }
    EnsureWorker(pool.workers[slot]);
    PdfWorker& worker = *pool.workers[slot];
    const DWORD deadline = Deadline(kPdfThumbnailDeadlineMs);
    const uint32_t name = ++g_documentNames;
    int count = 0;
    const PdfFailure opened = OpenIn(worker, name, path, deadline, count);
    if (opened != PdfFailure::None) {
        if (failure) *failure = opened;
        return nullptr;
    }
    // Stored before rendering, so the caller learns the page count even when the page itself
    // fails. Width and height are written only together with a bitmap.
    if (pageCount) *pageCount = count;
    PdfRendered rendered = RenderIn(worker, name, page, maxWidth, maxHeight, RECT{}, deadline);
    // Sent after a failed render as well, since the document is still open in the worker. If the
    // worker has ended, there is nothing left to close.
    if (worker.Running()) worker.Send(EncodePdfMessage(3, PdfCloseRequest{name}), deadline);
    if (failure) *failure = rendered.failure;
    if (!rendered.bitmap) return nullptr;
    if (width) *width = rendered.width;
    if (height) *height = rendered.height;
    return rendered.bitmap;
}

// Nothing is opened yet: the first render or text request does that through EnsureOpen, so a bad
// path shows up only then.
std::shared_ptr<PdfViewDocument> NewPdfViewDocument(const std::wstring& path) {
    auto document = std::make_shared<PdfViewDocument>();
    document->path = path;
    document->name = ++g_documentNames;
    return document;
}

namespace {

// Marks the document's request as running for its length.
class RunningRequest {
public:
    // Must be created under the view lock and after EnsureWorker. Once `running` is set, other
    // threads use the worker pointer under `runningLock` alone, so it must not be replaced while
    // this object lives.
    explicit RunningRequest(PdfViewDocument& document) {
        const std::lock_guard<std::mutex> guard(View().runningLock);
        View().running = &document;
    }
    ~RunningRequest() {
        const std::lock_guard<std::mutex> guard(View().runningLock);
        View().running = nullptr;
    }
    RunningRequest(const RunningRequest&) = delete;
    RunningRequest& operator=(const RunningRequest&) = delete;
};

// Under the view lock: the worker holds the document open, or the failure.
PdfFailure EnsureOpen(PdfWorker& worker, PdfViewDocument& document, DWORD deadline) {
    // Start comes before the comparison because a restarted worker has a new generation. A
    // document opened in generation 3 is unknown to generation 4, so the values differ and it is
    // opened again under the same name.
    if (!worker.Start()) return PdfFailure::NoWorker;
    if (document.openedIn == worker.Generation()) return PdfFailure::None;
    int count = 0;
    const PdfFailure failure = OpenIn(worker, document.name, document.path, deadline, count);
    if (failure != PdfFailure::None) return failure;
    document.openedIn = worker.Generation();
    document.pageCount = count;
    return PdfFailure::None;
}

}  // namespace

PdfRendered RenderPdfViewPage(PdfViewDocument& document, int page, int boxWidth, int boxHeight, RECT clip) {
    PdfRendered rendered;
    rendered.failure = PdfFailure::Overrun;
    ViewWorker& view = View();
    const std::lock_guard<std::mutex> lock(view.lock);
    // Tested after the lock is obtained: a request that waited behind another may have been
    // abandoned in the meantime, and then reports Overrun without touching the worker.
    if (document.abandoned) return rendered;
    EnsureWorker(view.worker);
    const RunningRequest running(document);
    const DWORD deadline = Deadline(kPdfViewDeadlineMs);
    rendered.failure = EnsureOpen(*view.worker, document, deadline);
    rendered.pageCount = document.pageCount;
    if (rendered.failure != PdfFailure::None) return rendered;
    rendered = RenderIn(*view.worker, document.name, page, boxWidth, boxHeight, clip, deadline);
    // A negative count means the render brought none, so the one remembered from opening is used.
    if (rendered.pageCount < 0) rendered.pageCount = document.pageCount;
    return rendered;
}

PdfFailure PdfViewPageText(PdfViewDocument& document, int page, std::wstring& text) {
    // Cleared first, so that a failure before the reply leaves no text of an earlier page behind.
    text.clear();
    ViewWorker& view = View();
    const std::lock_guard<std::mutex> lock(view.lock);
    if (document.abandoned) return PdfFailure::Overrun;
    EnsureWorker(view.worker);
    const RunningRequest running(document);
    const DWORD deadline = Deadline(kPdfViewDeadlineMs);
    const PdfFailure opened = EnsureOpen(*view.worker, document, deadline);
    if (opened != PdfFailure::None) return opened;
    std::vector<uint8_t> payload;
    const PdfCallResult result = view.worker->Call(EncodePdfMessage(4, PdfTextRequest{document.name, std::clamp(page, 0, kPdfMaxPages - 1)}),
                                                   PdfMessageType::TextReply, deadline, payload);
    if (result != PdfCallResult::Ok) return FailureOf(result);
    PdfTextReply reply;
    if (!DecodePdfPayload(payload.data(), payload.size(), reply)) {
        view.worker->Stop();
        return PdfFailure::WorkerFailed;
    }
    // The text is handed over whatever the status says, so the returned failure decides whether it
    // counts.
    text = std::move(reply.text);
    return FailureOf(reply.status);
}

void ClosePdfViewDocument(PdfViewDocument& document) {
    ViewWorker& view = View();
    // Never waits: a document left open goes with the worker, which keeps only a few.
    std::unique_lock<std::mutex> lock(view.lock, std::try_to_lock);
    // A document opened in an earlier generation went with that process, so no close is sent for
    // it.
    if (!lock || !view.worker || !view.worker->Running() || document.openedIn != view.worker->Generation()) return;
    view.worker->Send(EncodePdfMessage(5, PdfCloseRequest{document.name}), 200);
    // Makes a later request open the document again instead of using a name the worker has been
    // told to close.
    document.openedIn = 0;
}

void AbandonPdfViewDocument(PdfViewDocument& document) {
    // Set before the worker is looked at, so that requests still waiting for the view lock give up
    // once they get it. The worker is stopped only if this document's request is the running one;
    // another document's request is left alone.
    document.abandoned = true;
    ViewWorker& view = View();
    const std::lock_guard<std::mutex> guard(view.runningLock);
    // The worker record lives as long as the view lock's holder uses it.
    if (view.running == &document && view.worker) view.worker->Stop();
}

void HoldPdfViewWorker() {
    const std::lock_guard<std::mutex> guard(View().holdLock);
    ++View().holds;
}

void ReleasePdfViewWorker() {
    ViewWorker& view = View();
    {
        const std::lock_guard<std::mutex> guard(view.holdLock);
        // A release without a matching hold leaves the count at zero instead of making it
        // negative.
        if (view.holds > 0) --view.holds;
        if (view.holds > 0) return;
    }
    // The last viewer has stopped its requests: the worker goes with it.
    std::unique_lock<std::mutex> lock(view.lock, std::try_to_lock);
    // If a request still holds the view lock, the worker is kept; this call does not wait for it.
    if (lock) view.worker.reset();
}

DWORD PdfViewWorkerProcessId() {
    ViewWorker& view = View();
    {
        // While a request runs its worker record stays put.
        const std::lock_guard<std::mutex> guard(view.runningLock);
        if (view.running) return view.worker ? view.worker->ProcessId() : 0;
    }
    // Reached only after `runningLock` has been released, which keeps the lock order. The result
    // is 0 when there is no worker, and also when another thread happens to hold the view lock.
    const std::unique_lock<std::mutex> lock(view.lock, std::try_to_lock);
    return lock && view.worker ? view.worker->ProcessId() : 0;
}

// Unlike ReleasePdfViewWorker, this waits for requests in progress, each up to its end. It takes
// the locks one after another, never two at once. A later request creates a new worker through
// EnsureWorker, so callers have to stop sending requests first if the workers are to stay gone.
void EndPdfWorkers() {
    ThumbnailWorkers& pool = Thumbnails();
    for (int slot = 0; slot < 2; ++slot) {
        const std::lock_guard<std::mutex> lock(pool.locks[slot]);
        pool.workers[slot].reset();
    }
    ViewWorker& view = View();
    const std::lock_guard<std::mutex> lock(view.lock);
    view.worker.reset();
}
