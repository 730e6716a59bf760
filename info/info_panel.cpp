#include "info/info_panel.h"

#include <algorithm>

#include "viewer/viewer_state.h"

RECT InfoPanelRectFor(const RECT& client, const ViewerState* state) {
    if (!state || state->fullWindow || !state->infoOpen || client.right < 900) return {};
    return {std::max<LONG>(0, client.right - state->infoPanelWidth), 84, client.right, client.bottom - 48};
}

RECT InfoPanelRect(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return InfoPanelRectFor(client, GetViewerState(window));
}

// The card itself, its tabs and its menu are not in the build yet.
void PaintInfoPanel(HWND, HDC, const ViewerState*) {}
int InfoPanelTabAt(HWND, const ViewerState*, POINT) { return -1; }
void ShowInfoPanelMenu(HWND, ViewerState*, POINT) {}
