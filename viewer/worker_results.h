// Results that worker threads hand to a viewer window by posted message.
// A posted pointer is only taken when it was registered here by our own worker,
// so a message forged by another process cannot make the window free or read
// memory it does not own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "media/media_info.h"

constexpr UINT kMessageMediaEvent = 0x8007;
constexpr UINT kMessageOfficeResult = 0x8008;
// A media file's headers and cover art, read off the window thread.
constexpr UINT kMessageMediaOpened = 0x8009;
// A PDF page (or its failure) from the window's PDF request thread.
constexpr UINT kMessagePdfPage = 0x800A;

struct OfficeRenderResult {
    std::wstring sourcePath;
    HBITMAP bitmap = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pageIndex = 0;
    int32_t pageCount = 0;
    uint32_t generation = 0;
};

// Registers the result for `window` and posts it; on failure the result and its
// bitmap are freed here. Safe from any thread; takes ownership of `result`.
bool PostOfficeRenderResult(HWND window, OfficeRenderResult* result);
// The registered result that `lParam` names for `window`, now owned by the
// caller, or null for anything not registered.
OfficeRenderResult* TakeOfficeRenderResult(HWND window, LPARAM lParam);
// Deletes a result and the bitmap it still holds.
void FreeOfficeRenderResult(OfficeRenderResult* result);
// How many results wait to be taken (for leak checks).
int PendingOfficeRenderResultCount();

// What the media reader found before the player is given the file.
struct MediaOpenResult {
    std::wstring path;
    MediaInfo info;
    // The header read finished within its time; otherwise `info` is empty.
    bool read = false;
    HBITMAP coverArt = nullptr;
    int32_t generation = 0;
};

// As for Office results: registered, posted, taken once, freed when not taken.
bool PostMediaOpenResult(HWND window, MediaOpenResult* result);
MediaOpenResult* TakeMediaOpenResult(HWND window, LPARAM lParam);
void FreeMediaOpenResult(MediaOpenResult* result);
int PendingMediaOpenResultCount();

// A PDF page the worker rendered, or why it did not.
struct PdfPageResult {
    HBITMAP bitmap = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t page = 0;
    int32_t pageCount = -1;
    int32_t failure = 0;  // a PdfFailure
    std::wstring text;    // the page's text in reading order, for copying
    int32_t generation = 0;  // the window's load generation when asked
    uint32_t serial = 0;     // the request's number within that load
};

// As for Office results: registered, posted, taken once, freed when not taken.
bool PostPdfPageResult(HWND window, PdfPageResult* result);
PdfPageResult* TakePdfPageResult(HWND window, LPARAM lParam);
void FreePdfPageResult(PdfPageResult* result);
int PendingPdfPageResultCount();

// Frees every result still registered for a window that is going away.
void FreeWorkerResultsFor(HWND window);
