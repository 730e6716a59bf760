#include "viewer/document_pages.h"

#include <algorithm>

#include "documents/pdf/pdf.h"
#include "formats/extensions.h"
#include "formats/format_table.h"
#include "viewer/layout.h"
#include "viewer/office_job.h"
#include "viewer/viewer_state.h"

int PageTurnTarget(int currentPage, int pageCount, int direction) {
    if (pageCount < 2) return -1;
    const int64_t wanted = static_cast<int64_t>(currentPage) + direction;
    const int target = static_cast<int>(std::clamp<int64_t>(wanted, 0, pageCount - 1));
    return target == currentPage ? -1 : target;
}

bool ShowDocumentPage(HWND window, ViewerState* state, int page) {
    if (!state || state->document.pageCount < 2) return false;
    page = std::clamp(page, 0, state->document.pageCount - 1);
    RECT client{};
    GetClientRect(window, &client);
    const FormatEntry* format = state->file.format;
    const SIZE box = TargetBoxFor(client, format);
    if (IsOfficeFormat(format))
        return StartOfficeRender(window, state, state->file.path.c_str(), box.cx, box.cy, page);
    if (!format || format->viewerRoute != ViewerRoute::PdfPage) return false;
    int width = 0, height = 0, count = 0;
    HBITMAP bitmap = RenderPdfPage(state->file.path.c_str(), box.cx, box.cy, &width, &height, page, &count);
    if (!bitmap) return false;
    // The old page's histogram is keyed by a handle the new page may reuse.
    state->info.histogram = HistogramCache{};
    if (state->picture.bitmap) DeleteObject(state->picture.bitmap);
    state->picture.bitmap = bitmap;
    state->picture.width = width;
    state->picture.height = height;
    state->document.currentPage = std::clamp(page, 0, std::max(count - 1, 0));
    state->document.pageCount = count;
    state->picture.zoom = 0;
    state->picture.panX = 0;
    state->picture.panY = 0;
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

bool TurnDocumentPage(HWND window, ViewerState* state, int direction) {
    if (!state) return false;
    const int target = PageTurnTarget(state->document.currentPage, state->document.pageCount, direction);
    return target >= 0 && ShowDocumentPage(window, state, target);
}
