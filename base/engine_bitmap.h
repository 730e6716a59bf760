// The bitmap every engine returns: a 32-bit top-down DIB section, rows of
// 4 × width bytes in blue, green, red, alpha order, colours premultiplied by
// alpha. The caller owns it and frees it with DeleteObject.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// No engine bitmap is larger than this, whatever a file claims.
constexpr int kMaxBitmapSide = 32768;
constexpr uint64_t kMaxBitmapPixels = 1ull << 28;

// Bytes of a width × height engine bitmap, computed in 64 bits; 0 when a side
// is not positive or the size is beyond the limits above.
size_t PixelBufferBytes(int width, int height);

// A new engine bitmap (contents zero), or null; `bits` receives its pixels.
HBITMAP CreateEngineBitmap(int width, int height, uint8_t** bits = nullptr);

// Width and height of any bitmap; false when they cannot be read or are not positive.
bool BitmapSize(HBITMAP bitmap, int* width, int* height);

// Pixels of a bitmap in engine layout, detached from GDI.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;

    uint8_t* At(int x, int y) { return &bgra[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* At(int x, int y) const { return &bgra[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Reads any bitmap as 32-bit top-down rows; false on failure.
bool ReadBitmapPixels(HBITMAP bitmap, PixelImage& image);
// A new engine bitmap holding the image's pixels, or null.
HBITMAP BitmapFromPixels(const PixelImage& image);
