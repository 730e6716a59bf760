// The geometry of a viewer window that painting, input and the child windows
// share: the view area, zoom and pan, where the text and video children sit,
// the colours of the theme, and the box engines are asked to fill.
#pragma once
#include <windows.h>

#include "base/theme.h"
#include "formats/format_table.h"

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

// Whether the file shown is an SVG drawing (laid on paper with its own margin).
bool ShowsSvg(const ViewerState* state);

// Place the text view (and its find box) and the video host in the view.
void LayoutTextView(HWND window, ViewerState* state);
void LayoutVideoHost(HWND window, ViewerState* state);

// The box raster engines fill for a client area (SVG always gets 4096 × 4096).
SIZE TargetBoxFor(const RECT& client, const FormatEntry* format);
