// What the user does in the viewer window: keys, clicks, drags, the wheel.
#pragma once
#include <windows.h>

#include <cstdint>

struct ViewerState;

constexpr double kZoomInStep = 1.15;
constexpr double kZoomOutStep = 0.8695652173913044;  // 1 / 1.15
constexpr double kWheelStep = 1.12;                   // per notch of 120
// The actual-size command never decodes more than this, whatever the file claims.
constexpr uint64_t kMaxNativeDecodePixels = 128ull * 1024 * 1024;

// The first preset above zoom + 0.01, or the first preset after the last.
double NextZoomPreset(double zoom);

struct WheelTick {
    double next;
    bool arrived;
};
// One 16 ms step of the wheel animation from `current` towards `target`.
WheelTick NextWheelZoom(double current, double target);
// The pan that keeps the picture point under the anchor fixed when the zoom is
// multiplied by `scale`; `anchorOffset` is the anchor's distance from the view centre.
int32_t PanKeepingAnchor(double anchorOffset, int32_t pan, double scale);
// True for a point that grabs the information panel's left edge: within the
// grip either side of it and within the panel's own height, so that toolbar
// buttons above the panel keep their clicks.
bool IsOnPanelEdge(const RECT& panel, POINT point);
// The panel width while its edge is dragged to `x`.
int32_t PanelWidthForEdge(LONG clientRight, LONG x);

// A quarter turn of 32-bit pixels: `source` has `width` × `height` pixels in
// rows of 4 × width bytes, top row first; `target` receives height × width.
void RotatePixelsQuarter(const uint8_t* source, int width, int height, bool clockwise, uint8_t* target);
// A new engine bitmap turned by a quarter, or null (the input stays).
HBITMAP RotateBitmapQuarter(HBITMAP bitmap, bool clockwise, int* width, int* height);
// Replaces a reduced view bitmap by one at the file's own size when the
// decoder can give it; refuses sizes beyond kMaxNativeDecodePixels.
void DecodeAtSourceSize(ViewerState* state);

// Handles the input messages; false for messages that are not input.
bool HandleInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, ViewerState* state, LRESULT* result);
// One tick of timer 1.
void WheelZoomTick(HWND window, ViewerState* state);
// Runs a toolbar command as if its button was clicked.
void RunToolbarCommand(HWND window, ViewerState* state, int code);
