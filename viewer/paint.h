// Painting of the viewer window: toolbar band, view area, status strip.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

struct ViewerState;

constexpr int kToolbarHeight = 72;
constexpr int kStatusHeight = 36;

struct ThemeColors {
    COLORREF windowBackground;
    COLORREF band;
    COLORREF divider;
    COLORREF noPreviewText;
    COLORREF statusLeft;
    COLORREF statusCentre;
    COLORREF statusRight;
};

// A window without state paints with the dark colours.
const ThemeColors& ColorsFor(const ViewerState* state);

// The view area of a client rectangle: below the band, above the status strip,
// left of the information panel when it shows.
RECT ViewRectFor(const RECT& client, const ViewerState* state);
RECT ViewRect(HWND window);

// Byte counts as "%.2f %s" in B, KB, MB or GB (powers of 1024).
std::wstring FormatByteSize(uint64_t bytes);

// WM_PAINT of the viewer window.
void PaintWindow(HWND window);
void PaintView(HWND window, HDC dc, const ViewerState* state);
void PaintStatusStrip(HWND window, HDC dc, const ViewerState* state);
void PaintToolbarBand(HWND window, HDC dc, const ViewerState* state);
