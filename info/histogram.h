// The RGB histogram of the picture shown.
#pragma once
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

struct RgbHistogram {
    std::array<uint32_t, 256> red{}, green{}, blue{};
};

// Every s-th row and column are sampled, s = max(width, height) / 700 (1 below 2).
int HistogramStep(int width, int height);
// Counts sampled 32-bit pixels (blue, green, red, ignored), rows top first.
void CountHistogram(const uint8_t* pixels, int width, int height, size_t stride, RgbHistogram& counts);
// Counts a bitmap's pixels; a DIB section is read in place, without a copy.
bool ComputeHistogram(HBITMAP bitmap, RgbHistogram& counts);
// Draws the three curves into `rect` (the background alone without counts).
void DrawRgbHistogram(HDC dc, const RECT& rect, const RgbHistogram* counts, bool dark);
