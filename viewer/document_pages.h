// Page turning in the viewer window for paged documents (PDF, and Office
// documents rendered through Office).
#pragma once
#include <windows.h>

struct ViewerState;

// The page a turn by `direction` (−1 or +1) lands on, or −1 when it does not
// move: fewer than two pages, or already at that end.
int PageTurnTarget(int currentPage, int pageCount, int direction);

// Asks for `page` of the state's document, even when it is the page shown
// (Home and End re-render). Both PDF and Office pages render in the
// background and arrive as messages: the view then fits the new page; a page
// that fails leaves page, bitmap and navigator as they were. False when no
// request could be made.
bool ShowDocumentPage(HWND window, ViewerState* state, int page);
// One page back (−1) or forward (+1); nothing at either end.
bool TurnDocumentPage(HWND window, ViewerState* state, int direction);
