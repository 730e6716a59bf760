// Clean-ups applied to rendered pages and captured previews before they are
// shown or handed out as thumbnails. Each one owns its input: it returns that
// same handle untouched, or a new engine bitmap after deleting the input. When
// anything of its own fails (size, pixel read, allocation) the input comes
// back as it was.
#pragma once
#include <windows.h>

#include <cstdint>

#include "base/engine_bitmap.h"

// Composites a premultiplied bitmap onto white; the result is opaque.
HBITMAP FlattenOntoWhite(HBITMAP bitmap);

// Cuts the vertical and horizontal scroll bars off an image captured from a
// preview window (bitmaps of at least 48 × 48 only). The out-pointers, which
// may be null, receive the new size only when the bitmap is replaced.
HBITMAP StripScrollbarEdges(HBITMAP bitmap, int* outWidth, int* outHeight);

// Makes the near-white background reachable from the border transparent;
// near-white enclosed by darker pixels stays.
HBITMAP ClearEdgeWhite(HBITMAP bitmap);

// Trims empty margins (bitmaps of at least 64 × 64 only), keeping a few pixels
// around the content. The out-pointers, which may be null, receive the new
// size only when the bitmap is replaced.
HBITMAP CropToContent(HBITMAP bitmap, int* outWidth, int* outHeight);

// The pixel work behind the functions above.

void FlattenPixelsOntoWhite(PixelImage& image);

// Size left after removing scroll bars of the given system sizes; false when
// the bitmap is too small to hold any or nothing would be left.
bool ScrollbarStrippedSize(int width, int height, int scrollBarWidth, int scrollBarHeight, int* newWidth,
                           int* newHeight);

// False only when the bookkeeping cannot be allocated (the image is then untouched).
bool ClearEdgeWhitePixels(PixelImage& image);

bool IsContentPixel(const uint8_t* bgra);

// The region CropToContent keeps, right and bottom exclusive; false when the
// bitmap should stay as it is.
bool ContentCropBox(const PixelImage& image, RECT* box);

// Copies `region` (right and bottom exclusive), clipped to the source, into
// `out`; false when nothing is left after clipping or memory runs out.
bool CopyPixelRegion(const PixelImage& source, const RECT& region, PixelImage& out);
