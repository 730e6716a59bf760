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
// Pictures embedded in other files (CorelDRAW previews) are thumbnails of a
// page, not documents: a few thousand pixels a side at most. stb_image's PNG
// path holds the inflated rows and the unfiltered picture at once (about
// 8 bytes a pixel at 8 bits, 16 at 16 bits), so 2^25 pixels keeps its peak
// near 256 MB, where 2^27 would let a few hundred KB claim a gigabyte.
constexpr uint64_t kMaxPreviewPixels = 1ull << 25;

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

// Reads the picture's size from its header, refuses pictures of more than
// `maxPixels` (half as many at 16 bits per sample), then decodes at 8 bits
// per channel. False on any failure.
bool DecodeStbPixels(const uint8_t* data, size_t length, StbPixels& pixels, uint64_t maxPixels = kMaxDecodedPixels);

// The result size of fitting width × height into the box: scale
// min(1, box ÷ size), each side rounded and at least 1. False for a
// non-positive size or box.
bool FitIntoBox(int width, int height, int maxWidth, int maxHeight, int* fittedWidth, int* fittedHeight, double* scale);

// Averages straight RGBA pixels over the source area of each target pixel
// into premultiplied BGRA rows of 4 × target width bytes. A target pixel whose
// averaged alpha is 0 becomes opaque in the (straight) colour of its area.
bool AreaShrinkRgba(const uint8_t* rgba, int width, int height, uint8_t* bgra, int targetWidth, int targetHeight);

// One straight RGBA pixel as premultiplied BGRA, rounded as the samplers do.
inline void PremultiplyRgbaPixel(const uint8_t* rgba, uint8_t* bgra) {
    const uint32_t alpha = rgba[3];
    const uint8_t red = rgba[0], green = rgba[1], blue = rgba[2];
    bgra[0] = static_cast<uint8_t>((blue * alpha + 127) / 255);
    bgra[1] = static_cast<uint8_t>((green * alpha + 127) / 255);
    bgra[2] = static_cast<uint8_t>((red * alpha + 127) / 255);
    bgra[3] = static_cast<uint8_t>(alpha);
}

// Nearest-neighbour sampling at the given scale from straight RGBA into
// premultiplied BGRA: target (x, y) takes source (min(⌊x ÷ s⌋, width − 1), …).
bool NearestSampleRgba(const uint8_t* rgba, int width, int height, double scale, uint8_t* bgra, int targetWidth,
                       int targetHeight);
