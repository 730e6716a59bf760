// Painting of the viewer window and the geometry it rests on.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/drawing.h"
#include "base/theme.h"

struct ViewerState;

constexpr int kToolbarHeight = 72;
constexpr int kStatusHeight = 36;
constexpr double kMinZoom = 0.05;
constexpr double kMaxZoom = 16;

// A window without state paints with the dark colours.
const ThemeColors& ColorsFor(const ViewerState* state);

// The view area of a client rectangle: below the band, above the status strip,
// left of the information panel when it shows.
RECT ViewRectFor(const RECT& client, const ViewerState* state);
RECT ViewRect(HWND window);

// The zoom that fits a bitmap into a view with its margin; never above 1.
double FitZoomFor(const RECT& view, int bitmapWidth, int bitmapHeight, bool svg);
double FitZoom(HWND window, const ViewerState* state);
// The zoom in effect: the zoom factor, or the fit when it is 0.
double EffectiveZoom(HWND window, const ViewerState* state);
// Where the picture lands for a zoom and pan.
RECT PictureRectFor(const RECT& view, int bitmapWidth, int bitmapHeight, double zoom, int panX, int panY);
// How far the picture may be panned each way (0 when it fits the view).
POINT PanLimitsFor(const RECT& view, int bitmapWidth, int bitmapHeight, double zoom);
void ClampPan(HWND window, ViewerState* state);
void ZoomBy(HWND window, ViewerState* state, double factor);

// Checkerboard colour of the 12-pixel cell whose top-left corner is (x, y),
// counted from the picture's top-left corner.
COLORREF CheckerColorAt(int x, int y);
// The moving segment of the Office progress bar along the bottom of the
// toolbar band, `elapsed` milliseconds after the render started: a quarter of
// the width that slides right and wraps. Empty for a client without width.
RECT OfficeProgressBarFor(const RECT& client, DWORD elapsed);

void LayoutTextView(HWND window, ViewerState* state);
void LayoutVideoHost(HWND window, ViewerState* state);

// WM_PAINT of the viewer window.
void PaintWindow(HWND window);
void PaintView(HWND window, HDC dc, const ViewerState* state);
// The page navigator's label ("Page 3 / 12") for a zero-based page, and the
// pill it sits in, as wide as the label of the last page needs.
std::wstring PageNavigatorLabel(const ViewerState* state, int page);
RECT PageNavigatorRect(HWND window, const ViewerState* state);
void PaintPageNavigator(HWND window, HDC dc, const ViewerState* state);
void PaintStatusStrip(HWND window, HDC dc, const ViewerState* state);
void PaintMediaPanel(HWND window, HDC dc, const ViewerState* state);
