// Results that worker threads hand to a viewer window by posted message.
// A posted pointer is only taken when it was registered here by our own worker,
// so a message forged by another process cannot make the window free or read
// memory it does not own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

constexpr UINT kMessageMediaEvent = 0x8007;
constexpr UINT kMessageOfficeResult = 0x8008;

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
// Frees the results still registered for a window that is going away.
void FreeOfficeRenderResultsFor(HWND window);
// Deletes a result and the bitmap it still holds.
void FreeOfficeRenderResult(OfficeRenderResult* result);
// How many results wait to be taken (for leak checks).
int PendingOfficeRenderResultCount();
