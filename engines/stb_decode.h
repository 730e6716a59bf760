// Pictures decoded from memory by stb_image (PNG, BMP, JPEG, TGA, PSD).
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Decodes an image held in memory into an engine bitmap fitted into the box
// (never enlarged). Pixels that are fully transparent after fitting come out
// opaque in their own colours. The data stays the caller's. Null on failure.
HBITMAP DecodeImageMemory(const uint8_t* data, size_t length, int maxWidth, int maxHeight, int* width, int* height);

// No picture with more pixels than this is decoded at all: stb_image would
// need several bytes per pixel for the whole picture before it is fitted.
// Pictures of 16 bits per sample get half as many.
constexpr uint64_t kMaxDecodedPixels = 1ull << 27;

// Straight RGBA pixels from stb_image, released with the record.
struct StbPixels {
    uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
    StbPixels() = default;
    ~StbPixels();
    StbPixels(const StbPixels&) = delete;
    StbPixels& operator=(const StbPixels&) = delete;
};

// Reads the picture's size from its header, refuses pictures beyond the
// limits above, then decodes at 8 bits per channel. False on any failure.
bool DecodeStbPixels(const uint8_t* data, size_t length, StbPixels& pixels);

// The result size of fitting width × height into the box: scale
// min(1, box ÷ size), each side rounded and at least 1. False for a
// non-positive size or box.
bool FitIntoBox(int width, int height, int maxWidth, int maxHeight, int* fittedWidth, int* fittedHeight, double* scale);

// Averages straight RGBA pixels over the source area of each target pixel
// into premultiplied BGRA rows of 4 × target width bytes. A target pixel whose
// averaged alpha is 0 becomes opaque in the (straight) colour of its area.
bool AreaShrinkRgba(const uint8_t* rgba, int width, int height, uint8_t* bgra, int targetWidth, int targetHeight);

// Nearest-neighbour sampling at the given scale from straight RGBA into
// premultiplied BGRA: target (x, y) takes source (min(⌊x ÷ s⌋, width − 1), …).
bool NearestSampleRgba(const uint8_t* rgba, int width, int height, double scale, uint8_t* bgra, int targetWidth,
                       int targetHeight);
