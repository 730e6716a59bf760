// Painting of the viewer window.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/drawing.h"
#include "base/theme.h"
#include "viewer/layout.h"

struct ViewerState;

// Checkerboard colour of the 12-pixel cell whose top-left corner is (x, y),
// counted from the picture's top-left corner.
COLORREF CheckerColorAt(int x, int y);
// The moving segment of the Office progress bar along the bottom of the
// toolbar band, `elapsed` milliseconds after the render started: a quarter of
// the width that slides right and wraps. Empty for a client without width.
RECT OfficeProgressBarFor(const RECT& client, DWORD elapsed);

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
