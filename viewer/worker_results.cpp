/*
 * Keeps the books on results that worker threads post to viewer windows, so that each has one
 * owner at any time. There is one Registry per result type: Post records the pointer and sends the
 * message, Take hands it to the window that receives the message, and FreeFor clears what a
 * closing window never took. A mutex in each registry lets workers and window threads call in
 * together.
 */
#include "viewer/worker_results.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// The results of one kind posted to windows and not yet taken.
template <typename Result>
class Registry {
public:
    Registry(UINT message, void (*free)(Result*)) : message_(message), free_(free) {}

    bool Post(HWND window, Result* result) {
        if (!result) return false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Must come before PostMessageW: the window can handle the message before that call
            // returns, and Take would find nothing.
            registered_.push_back({window, result});
        }
        if (PostMessageW(window, message_, 0, reinterpret_cast<LPARAM>(result))) return true;
        // Nobody will take it: undo the registration unless the window already did.
        bool stillRegistered = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = std::find_if(registered_.begin(), registered_.end(),
                                   [result](const Entry& entry) { return entry.result == result; });
            if (it != registered_.end()) {
                registered_.erase(it);
                stillRegistered = true;
            }
        }
        // Freed only if this call removed the entry; otherwise Take or FreeFor got there first and
        // the pointer is no longer ours.
        if (stillRegistered) free_(result);
        return false;
    }

    // Compares lParam as a number and follows no pointer. Window and value must both match, and
    // the entry is erased, so a second message with the same lParam gets null.
    Result* Take(HWND window, LPARAM lParam) {
        if (!lParam) return nullptr;
        std::lock_guard<std::mutex> guard(lock_);
        auto it = std::find_if(registered_.begin(), registered_.end(), [&](const Entry& entry) {
            return entry.window == window && reinterpret_cast<LPARAM>(entry.result) == lParam;
        });
        if (it == registered_.end()) return nullptr;
        Result* result = it->result;
        registered_.erase(it);
        return result;
    }

    // Collects the window's results under the lock and frees them after releasing it, so other
    // threads don't wait for the deletions.
    void FreeFor(HWND window) {
        std::vector<Result*> orphans;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (auto it = registered_.begin(); it != registered_.end();) {
                if (it->window == window) {
                    orphans.push_back(it->result);
                    // erase invalidates the iterator and returns the next entry, so only the other
                    // branch advances.
                    it = registered_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Result* result : orphans) free_(result);
    }

    int Count() {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int>(registered_.size());
    }

private:
    // The registry owns result while its entry exists.
    struct Entry {
        HWND window;
        Result* result;
    };
    const UINT message_;
    void (*const free_)(Result*);
    // Guards registered_ and is never held across PostMessageW or free_.
    std::mutex lock_;
    std::vector<Entry> registered_;
};

}  // namespace

void FreeOfficeRenderResult(OfficeRenderResult* result) {
    if (!result) return;
    // Null once the receiver has moved the bitmap out, as OnOfficeResult does.
    if (result->bitmap) DeleteObject(result->bitmap);
    delete result;
}

void FreeMediaOpenResult(MediaOpenResult* result) {
    if (!result) return;
    if (result->coverArt) DeleteObject(result->coverArt);
    delete result;
}

void FreePdfPageResult(PdfPageResult* result) {
    if (!result) return;
    if (result->bitmap) DeleteObject(result->bitmap);
    delete result;
}

namespace {

// Each type has its own message and registry, so a pointer posted as one type can't be taken as
// another.
Registry<PdfPageResult> g_pdf(kMessagePdfPage, FreePdfPageResult);
Registry<OfficeRenderResult> g_office(kMessageOfficeResult, FreeOfficeRenderResult);
Registry<MediaOpenResult> g_media(kMessageMediaOpened, FreeMediaOpenResult);

}  // namespace

bool PostOfficeRenderResult(HWND window, OfficeRenderResult* result) { return g_office.Post(window, result); }

OfficeRenderResult* TakeOfficeRenderResult(HWND window, LPARAM lParam) { return g_office.Take(window, lParam); }

int PendingOfficeRenderResultCount() { return g_office.Count(); }

bool PostMediaOpenResult(HWND window, MediaOpenResult* result) { return g_media.Post(window, result); }

MediaOpenResult* TakeMediaOpenResult(HWND window, LPARAM lParam) { return g_media.Take(window, lParam); }

bool PostPdfPageResult(HWND window, PdfPageResult* result) { return g_pdf.Post(window, result); }

PdfPageResult* TakePdfPageResult(HWND window, LPARAM lParam) { return g_pdf.Take(window, lParam); }

int PendingPdfPageResultCount() { return g_pdf.Count(); }

void FreeWorkerResultsFor(HWND window) {
    g_pdf.FreeFor(window);
    g_office.FreeFor(window);
    g_media.FreeFor(window);
}

int PendingMediaOpenResultCount() { return g_media.Count(); }
