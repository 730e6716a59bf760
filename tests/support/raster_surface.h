// A premultiplied BGRA surface with its own canvas, for the canvas tests.
#pragma once

#include <cstdint>
#include <vector>

#include "engines/raster/raster_canvas.h"

struct RasterSurface {
    int width, height;
    std::vector<uint8_t> bits;
    RasterWork work;
    RasterCanvas canvas;

    RasterSurface(int w, int h, uint64_t limit = UINT64_MAX)
        : width(w), height(h), bits(static_cast<size_t>(w) * h * 4, 0), work{limit}, canvas(bits.data(), w, h, work) {}
    int Alpha(int x, int y) const { return bits[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
    int Channel(int x, int y, int channel) const { return bits[(static_cast<size_t>(y) * width + x) * 4 + channel]; }
    // Coverage summed over rows [top, bottom) (to the last row when bottom < 0), in whole pixels.
    double AlphaSum(int top = 0, int bottom = -1) const {
        double sum = 0;
        for (int y = top; y < (bottom < 0 ? height : bottom); ++y)
            for (int x = 0; x < width; ++x) sum += Alpha(x, y);
        return sum / 255;
    }
};
