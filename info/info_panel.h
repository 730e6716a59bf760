// The information card beside the view.
#pragma once
#include <windows.h>

struct ViewerState;

// Empty when the panel is not shown.
RECT InfoPanelRectFor(const RECT& client, const ViewerState* state);
RECT InfoPanelRect(HWND window);
void PaintInfoPanel(HWND window, HDC dc, const ViewerState* state);
// The tab under a point (0 information, 1 EXIF, 3 histogram), or -1.
int InfoPanelTabAt(HWND window, const ViewerState* state, POINT point);
// The panel's context menu at a client point.
void ShowInfoPanelMenu(HWND window, ViewerState* state, POINT point);
