// Raster images through the Windows Imaging Component (cut GIFs through our
// own decoder, which the platform's never see).
#pragma once
#include <windows.h>

#include <cstdint>

// The first frame of an image file, shrunk to fit the box (never enlarged)
// while it is decoded, as an engine bitmap; null when no codec reads it. The
// source size is written as soon as it is known, the result size only on success.
HBITMAP DecodeImageFile(const wchar_t* path, int maxWidth, int maxHeight, uint32_t* width = nullptr,
                        uint32_t* height = nullptr, uint32_t* sourceWidth = nullptr, uint32_t* sourceHeight = nullptr);

// A premultiplied BGRA picture (rows of 4 × width bytes) shrunk to fit the
// box (never enlarged) as a new engine bitmap, or null; its size goes to the
// fitted sizes.
HBITMAP FitPixelsIntoEngineBitmap(const uint8_t* pixels, int width, int height, int maxWidth, int maxHeight,
                                  int* fittedWidth, int* fittedHeight);

// Shrinks a premultiplied bitmap to fit the box. Returns the same handle when it
// already fits or anything fails; otherwise a new bitmap, the input deleted.
HBITMAP ShrinkBitmapToFit(HBITMAP bitmap, int maxWidth, int maxHeight);
