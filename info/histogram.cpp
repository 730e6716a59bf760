/*
 * Counts how often each colour level occurs in a picture and draws the counts as three curves.
 * Large pictures are sampled on a grid to bound the work. A 32-bit DIB section is counted in its
 * own memory, and other bitmaps are first copied into a pixel buffer.
 */
#include "info/histogram.h"

#include <algorithm>

#include "base/gdi.h"
#include "base/engine_bitmap.h"

namespace {

constexpr COLORREF kChannelColors[3] = {RGB(0xEF, 0x53, 0x50), RGB(0x4C, 0xBE, 0x71), RGB(0x42, 0x85, 0xF4)};

}  // namespace

int HistogramStep(int width, int height) {
    // Integer division: a 4000 x 3000 picture gives step 5, so 800 x 600 pixels are counted. Small
    // pictures would give 0, which would never advance the loops, so the result is at least 1.
    const int step = std::max(width, height) / 700;
    return step < 2 ? 1 : step;
}

void CountHistogram(const uint8_t* pixels, int width, int height, size_t stride, RgbHistogram& counts) {
    // Cleared before the checks, so unusable input leaves zeros rather than old counts.
    counts = RgbHistogram();
    if (!pixels || width <= 0 || height <= 0) return;
    const int step = HistogramStep(width, height);
    for (int y = 0; y < height; y += step) {
        const uint8_t* row = pixels + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; x += step) {
            const uint8_t* pixel = row + static_cast<size_t>(x) * 4;
            ++counts.blue[pixel[0]];
            ++counts.green[pixel[1]];
            ++counts.red[pixel[2]];
        }
    }
}

bool ComputeHistogram(HBITMAP bitmap, RgbHistogram& counts) {
    DIBSECTION section{};
    // GetObject returns the full DIBSECTION size only for a DIB section; for other bitmaps it
    // fills the smaller BITMAP part.
    if (bitmap && GetObjectW(bitmap, sizeof(section), &section) == sizeof(section) && section.dsBm.bmBits &&
        section.dsBm.bmBitsPixel == 32 && section.dsBm.bmWidth > 0 && section.dsBm.bmHeight != 0) {
        // GDI may still hold queued drawing; it must finish before the bits are read directly.
        GdiFlush();
        const int width = section.dsBm.bmWidth;
        const int height = std::abs(section.dsBm.bmHeight);
        const size_t stride = static_cast<size_t>(section.dsBm.bmWidthBytes);
        const auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
        if (section.dsBmih.biHeight < 0) {
            CountHistogram(bits, width, height, stride, counts);
        } else {
            // Bottom-up rows: sample the same rows a top-down walk would.
            counts = RgbHistogram();
            const int step = HistogramStep(width, height);
            for (int y = 0; y < height; y += step) {
                // Memory starts with the bottom row. At height 1400 and step 2, walking up from
                // memory row 0 would sample picture rows 1399, 1397 and so on instead of 0, 2, 4.
                const uint8_t* row = bits + stride * static_cast<size_t>(height - 1 - y);
                for (int x = 0; x < width; x += step) {
                    ++counts.blue[row[x * 4]];
                    ++counts.green[row[x * 4 + 1]];
                    ++counts.red[row[x * 4 + 2]];
                }
            }
        }
        return true;
    }
    PixelImage image;
    if (!ReadBitmapPixels(bitmap, image)) return false;
    CountHistogram(image.bgra.data(), image.width, image.height, static_cast<size_t>(image.width) * 4, counts);
    return true;
}

void DrawRgbHistogram(HDC dc, const RECT& rect, const RgbHistogram* counts, bool dark) {
    FillRect(dc, &rect, ScopedBrush(CreateSolidBrush(dark ? RGB(0x16, 0x19, 0x20) : RGB(0xED, 0xF2, 0xFA))));
    if (!counts) return;
    // Starts at 1 so that empty counts do not divide by zero. All channels share one peak, which
    // keeps their heights comparable.
    uint32_t peak = 1;
    for (const auto* channel : {&counts->red, &counts->green, &counts->blue})
        peak = std::max(peak, *std::max_element(channel->begin(), channel->end()));
    const std::array<uint32_t, 256>* channels[3] = {&counts->red, &counts->green, &counts->blue};
    for (int c = 0; c < 3; ++c) {
        const ScopedPen pen(CreatePen(PS_SOLID, 2, kChannelColors[c]));
        // Destroyed before the pen, being declared after it: a pen must not be deleted while
        // selected into a device context.
        const ScopedSelectObject select(dc, pen);
        for (int j = 0; j < 256; ++j) {
            // Level 0 lands at left + 2 and level 255 at right - 2. Vertically, a zero count lies
            // at bottom - 3 and the peak at top + 5.
            const int x = rect.left + 2 + j * (rect.right - rect.left - 4) / 255;
            const int y = rect.bottom - 3 -
                          static_cast<int>(static_cast<double>(rect.bottom - rect.top - 8) * (*channels[c])[j] / peak);
            if (j == 0) {
                MoveToEx(dc, x, y, nullptr);
            } else {
                LineTo(dc, x, y);
            }
        }
    }
}
