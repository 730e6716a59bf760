/*
 * Works out the view area, zoom, pan limits and child window positions of a viewer window. The
 * arithmetic takes plain rectangles and sizes, and thin wrappers feed it the window's client area
 * and state. The view rectangle comes first: fit zoom, picture position, pan limits and the
 * children all derive from it. Nothing is cached here, so a call after a resize already uses the
 * new size.
 */
#include "viewer/layout.h"

#include <mfplay.h>

#include <algorithm>
#include <cmath>

#include "base/wine_policy.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int kInfoPanelMinWindow = 900;
constexpr int kInfoPanelGap = 12;

RECT ClientRect(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

}  // namespace

bool ShowsSvg(const ViewerState* state) {
    // The comparison is exact, so the stored extension has to be lower case and include its dot.
    return state && (state->file.extension == L".svg" || state->file.extension == L".svgz");
}

const ThemeColors& ColorsFor(const ViewerState* state) { return ThemeColorsFor(!state || state->darkTheme); }

RECT ViewRectFor(const RECT& client, const ViewerState* state) {
    const LONG width = client.right - client.left;
    const LONG height = client.bottom - client.top;
    if (state && state->fullWindow) return client;
    RECT view{};
    view.top = std::min<LONG>(height, kToolbarHeight);
    // A client area too short for both bars gives an empty view, not an inverted one: at height 90
    // the top is 72 and the bottom is max(72, 54) = 72.
    view.bottom = std::max<LONG>(view.top, height - kStatusHeight);
    view.left = 0;
    view.right = width;
    // In narrower windows the open panel takes no room from the view. At width 1000 with a 300
    // wide panel the view ends at 1000 - 312 = 688.
    if (state && state->infoOpen && width >= kInfoPanelMinWindow)
        view.right = std::max<LONG>(view.left, width - (state->infoPanelWidth + kInfoPanelGap));
    return view;
}

RECT ViewRect(HWND window) { return ViewRectFor(ClientRect(window), GetViewerState(window)); }

double FitZoomFor(const RECT& view, int bitmapWidth, int bitmapHeight, bool svg) {
    if (bitmapWidth <= 0 || bitmapHeight <= 0) return 1;
    const LONG viewWidth = view.right - view.left;
    const LONG viewHeight = view.bottom - view.top;
    // The SVG margin stays at 34 until the shorter side reaches 770, then grows with it: 1100 / 22
    // = 50.
    const LONG margin = svg ? std::max<LONG>(34, std::max<LONG>(1, std::min(viewWidth, viewHeight)) / 22) : 12;
    // The tighter direction wins: a 2000 × 1000 bitmap in a 1024 × 700 view gives min(1, 1000 /
    // 2000, 676 / 1000) = 0.5.
    return std::min({1.0, static_cast<double>(std::max<LONG>(1, viewWidth - 2 * margin)) / bitmapWidth,
                     static_cast<double>(std::max<LONG>(1, viewHeight - 2 * margin)) / bitmapHeight});
}

double FitZoom(HWND window, const ViewerState* state) {
    if (!state) return 1;
    return FitZoomFor(ViewRect(window), state->picture.width, state->picture.height, ShowsSvg(state));
}

double EffectiveZoom(HWND window, const ViewerState* state) {
    return state && state->picture.zoom > 0 ? state->picture.zoom : FitZoom(window, state);
}

RECT PictureRectFor(const RECT& view, int bitmapWidth, int bitmapHeight, double zoom, int panX, int panY) {
    const LONG drawnWidth = std::max(1L, std::lround(bitmapWidth * zoom));
    const LONG drawnHeight = std::max(1L, std::lround(bitmapHeight * zoom));
    // Goes negative when the picture is wider than the view, so the overhang is split evenly: 1400
    // drawn in 1000 starts at -200, and a pan of 200 brings its left edge flush.
    const LONG x = view.left + panX + (std::max<LONG>(1, view.right - view.left) - drawnWidth) / 2;
    const LONG y = view.top + panY + (std::max<LONG>(1, view.bottom - view.top) - drawnHeight) / 2;
    return {x, y, x + drawnWidth, y + drawnHeight};
}

POINT PanLimitsFor(const RECT& view, int bitmapWidth, int bitmapHeight, double zoom) {
    // Half the overhang, matching the centring in PictureRectFor.
    const LONG maxX = (std::max(1L, std::lround(bitmapWidth * zoom)) - (view.right - view.left)) / 2;
    const LONG maxY = (std::max(1L, std::lround(bitmapHeight * zoom)) - (view.bottom - view.top)) / 2;
    return {std::max(0L, maxX), std::max(0L, maxY)};
}

void ClampPan(HWND window, ViewerState* state) {
    if (!state || !state->picture.bitmap) return;
    const POINT limit =
        PanLimitsFor(ViewRect(window), state->picture.width, state->picture.height, EffectiveZoom(window, state));
    // The limits are never negative, which std::clamp needs for an ordered range. A limit of 0
    // recentres the picture.
    state->picture.panX = std::clamp<int32_t>(state->picture.panX, -limit.x, limit.x);
    state->picture.panY = std::clamp<int32_t>(state->picture.panY, -limit.y, limit.y);
}

void ZoomBy(HWND window, ViewerState* state, double factor) {
    if (!state || !state->picture.bitmap) return;
    // Starting from the effective zoom lets the first step continue from the fitted size. The
    // stored result is above 0, so the picture stops following the fit.
    state->picture.zoom = std::clamp(EffectiveZoom(window, state) * factor, kMinZoom, kMaxZoom);
    InvalidateRect(window, nullptr, FALSE);
}

void LayoutTextView(HWND window, ViewerState* state) {
    if (!state || !state->text.control) return;
    const RECT view = ViewRect(window);
    const LONG width = view.right - view.left;
    const LONG height = view.bottom - view.top;
    const int offset = state->text.findBox && IsWindowVisible(state->text.findBox) ? 44 : 0;
    // Moved even while hidden, so it is already in place when shown.
    if (state->text.findBox) MoveWindow(state->text.findBox, view.left + 12, view.top + 7, std::max<LONG>(width - 24, 160), 30, TRUE);
    MoveWindow(state->text.control, view.left, view.top + offset, std::max<LONG>(width, 1), std::max<LONG>(height - offset, 1),
               TRUE);
}

void LayoutVideoHost(HWND window, ViewerState* state) {
    if (!state || !state->media.videoHost) return;
    const RECT view = ViewRect(window);
    MoveWindow(state->media.videoHost, view.left + 12, view.top + 12, std::max<LONG>(view.right - view.left - 24, 1),
               std::max<LONG>(view.bottom - view.top - 92, 1), TRUE);
    ShowWindow(state->media.videoHost, state->media.audioOnly ? SW_HIDE : SW_SHOW);
    // This Wine's video renderer can block for good in UpdateVideo while the
    // stream starts (and answers "not implemented" when it returns): there the
    // resize only moves the host, and the player's own events update it.
    if (state->media.player && !UseWineWorkarounds()) state->media.player->UpdateVideo();
}

SIZE TargetBoxFor(const RECT& client, const FormatEntry* format) {
    if (format && format->fixedViewerBox > 0) return {format->fixedViewerBox, format->fixedViewerBox};
    // A small window still asks for at least 1024 × 768: a client of 800 × 1000 gives 1024 × 928.
    return {std::clamp<LONG>(client.right - client.left, 1024, 4096),
            std::clamp<LONG>(client.bottom - client.top - kToolbarHeight, 768, 4096)};
}
