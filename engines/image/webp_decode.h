// WebP through libwebp: a still picture is scaled by libwebp while it
// decodes (only the fitted size is ever allocated); an animation shows its
// first frame. An ICCP chunk is converted to sRGB.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct WebpFacts {
    uint32_t width = 0;  // the canvas
    uint32_t height = 0;
    bool alpha = false;
    bool lossless = false;
    uint32_t frames = 0;  // 1 for a still picture
    std::vector<uint8_t> iccProfile;
    bool colourManaged = false;
};

// Whether the bytes begin as a WebP file does ("RIFF", size, "WEBP").
bool LooksLikeWebp(const uint8_t* data, size_t size);

// Decodes WebP bytes fitted into the box (never enlarged) as an engine
// bitmap; null when libwebp refuses them or the canvas is beyond the limits.
HBITMAP DecodeWebpMemory(const uint8_t* data, size_t size, int maxWidth, int maxHeight, WebpFacts* facts = nullptr);

// The profile of the ICCP chunk; empty when there is none.
std::vector<uint8_t> WebpIccProfile(const uint8_t* data, size_t size);

// The same for a file; null also when it cannot be read or is not WebP.
HBITMAP DecodeWebpFile(const wchar_t* path, int maxWidth, int maxHeight, WebpFacts* facts = nullptr);
