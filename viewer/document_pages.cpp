/*
 * Works out the page a turn leads to and requests it from the Office or the PDF renderer,
 * depending on the file's format. TurnDocumentPage picks the starting page, PageTurnTarget limits
 * the step, and ShowDocumentPage sizes the box from the client area and sends the request.
 */
#include "viewer/document_pages.h"

#include <algorithm>

#include "formats/extensions.h"
#include "formats/format_table.h"
#include "viewer/layout.h"
#include "viewer/office_job.h"
#include "viewer/pdf_view.h"
#include "viewer/viewer_state.h"

int PageTurnTarget(int currentPage, int pageCount, int direction) {
    if (pageCount < 2) return -1;
    // Added in 64 bits so that the sum cannot overflow before it is clamped. With 5 pages, page 4
    // and +1 give 5, clamped to 4; that is the current page, so the result is -1.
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
    return RequestPdfPage(window, state, page, box);
}

bool TurnDocumentPage(HWND window, ViewerState* state, int direction) {
    if (!state) return false;
    // Turns pressed before the last one arrived count from the page asked for.
    const int from = state->document.requestedPage >= 0 ? state->document.requestedPage : state->document.currentPage;
    const int target = PageTurnTarget(from, state->document.pageCount, direction);
    return target >= 0 && ShowDocumentPage(window, state, target);
}
