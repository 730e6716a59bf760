// JPEG through libjpeg-turbo: the picture is decoded at the smallest DCT
// scale (M/8) whose output still covers the fitted box, so a large photo
// fitted into a window or a thumbnail never has all its pixels made, then
// area-averaged to the exact fitted size.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The numerator M (1…8) of the smallest scale M/8 at which a width × height
// picture decodes to at least fittedWidth × fittedHeight; libjpeg rounds a
// scaled side up, ⌈side × M ÷ 8⌉. 8 for a size that is not positive.
int JpegScaleEighths(uint32_t width, uint32_t height, int fittedWidth, int fittedHeight);

// The side libjpeg gives a `side`-pixel picture at scale M/8.
inline uint32_t JpegScaledSide(uint32_t side, int eighths) {
    return static_cast<uint32_t>((static_cast<uint64_t>(side) * eighths + 7) / 8);
}

// What a decode learned about the file, filled as far as it got.
struct JpegFacts {
    uint32_t width = 0;   // the picture's own size
    uint32_t height = 0;
    int components = 0;   // 1 grey, 3 YCbCr/RGB, 4 CMYK/YCCK
    bool progressive = false;
    bool arithmetic = false;
    bool adobeInverted = false;  // CMYK stored inverted, as Adobe writes it
    int scaleEighths = 0;        // the scale the pixels were decoded at
    int warnings = 0;            // damage libjpeg decoded past (restart markers, a short file)
    std::vector<uint8_t> iccProfile;  // the APP2 chunks joined, when present and whole
    bool colourManaged = false;       // the pixels went through the profile to sRGB
};

// Decodes a JPEG held in memory into an engine bitmap fitted into the box
// (never enlarged). Null when this decoder refuses the data (not a JPEG,
// damaged beyond decoding, 12-bit, beyond the size limits or the memory
// budget): the caller falls back to the platform codec.
HBITMAP DecodeJpegMemory(const uint8_t* data, size_t size, int maxWidth, int maxHeight, JpegFacts* facts = nullptr);

// The same for a file; null also when it cannot be read or is not a JPEG.
HBITMAP DecodeJpegFile(const wchar_t* path, int maxWidth, int maxHeight, JpegFacts* facts = nullptr);

// The ICC profile of a JPEG's APP2 chunks, joined; false when there is none
// or a chunk is missing.
bool ReadJpegIccProfile(const uint8_t* data, size_t size, std::vector<uint8_t>& profile);

// Whether the bytes begin as a JPEG does (SOI and a marker).
bool LooksLikeJpeg(const uint8_t* data, size_t size);

// The bytes a decode may allocate inside libjpeg (a progressive picture keeps
// every coefficient of its frame); a picture that needs more is refused.
constexpr long kJpegMemoryBudget = 768L << 20;
