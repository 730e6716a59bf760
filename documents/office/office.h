// Office documents rendered through Office: the document exported as a PDF
// once, cached, and drawn page by page through PDFium.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// One page of an Office document as an engine bitmap, or null: from the
// cached PDF when there is one, else converted through Office first (which
// can take many seconds); without `convert` only from the cache. Any thread;
// it enters a COM apartment itself.
HBITMAP RenderOfficeDocumentPage(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int page,
                                 int* pageCount = nullptr, bool convert = true);

// What a background render is asked for and whom it answers.
struct OfficeRenderRequest {
    HWND window = nullptr;
    std::wstring path;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    int32_t page = 0;
    uint32_t generation = 0;
};

// The page a background render made; the receiver owns the bitmap.
struct OfficeRenderedPage {
    HBITMAP bitmap = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pageCount = 0;
};

// Called on the worker thread with the request and the page; takes the bitmap.
using OfficeRenderDelivery = void (*)(const OfficeRenderRequest& request, OfficeRenderedPage page);

// Renders on a new thread that nobody waits for; the thread keeps the plug-in
// loaded until it has delivered, so an unload while Office works cannot pull
// the code from under it. Takes `request` (also when it fails); false when no
// thread could be started.
bool StartOfficeRenderThread(OfficeRenderRequest* request, OfficeRenderDelivery deliver);
