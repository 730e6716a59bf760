// The small coloured label with the file type drawn into a thumbnail's
// top-right corner.
#pragma once
#include <windows.h>

#include <string>

#include "base/engine_bitmap.h"
#include "formats/format_table.h"

// Puts the thumbnail on a transparent width × height canvas (shrinking it
// first when it is larger) and draws the badge for `extension` (lower case,
// with its dot). Returns the bitmap to hand to the host: the input itself when
// no badge applies or anything fails, otherwise the canvas, the input deleted.
HBITMAP AddExtensionBadge(HBITMAP bitmap, const std::wstring& extension, int width, int height);
// The same with the extension's table entry already looked up (null: none).
HBITMAP AddExtensionBadge(HBITMAP bitmap, const std::wstring& extension, const FormatEntry* format, int width,
                          int height);

// The text of the badge; empty when the extension gets none.
std::wstring BadgeLabel(const std::wstring& extension);
// Where the badge sits on a width × height canvas, right and bottom exclusive.
RECT BadgeRect(int width, int height);
COLORREF BadgeColor(const std::wstring& extension);
COLORREF BadgeColor(const std::wstring& extension, const FormatEntry* format);

// A width × height transparent canvas with `image` centred on it, clipped;
// false when the canvas cannot be allocated.
bool CentreOnCanvas(const PixelImage& image, int width, int height, PixelImage& canvas);
// GDI drawing leaves alpha at 0: such an image is meant to be opaque.
void MakeOpaqueWhenAlphaless(PixelImage& image);
// Fills the part of `rect` inside the image with an opaque colour.
void FillOpaqueRect(PixelImage& image, const RECT& rect, COLORREF color);
