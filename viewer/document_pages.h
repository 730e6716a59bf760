// Page turning in the viewer window for paged documents (PDF, and Office
// documents rendered through Office).
#pragma once
#include <windows.h>

struct ViewerState;

// The page a turn by `direction` (−1 or +1) lands on, or −1 when it does not
// move: fewer than two pages, or already at that end.
int PageTurnTarget(int currentPage, int pageCount, int direction);

// Renders `page` of the state's document into the view, even when it is the
// page shown (Home and End re-render). On success the view fits the new page;
// on failure page, bitmap and navigator stay as they were and false is
// returned. An Office document only starts its background render here.
bool ShowDocumentPage(HWND window, ViewerState* state, int page);
// One page back (−1) or forward (+1); nothing at either end.
bool TurnDocumentPage(HWND window, ViewerState* state, int direction);
