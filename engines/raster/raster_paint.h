// What the canvas paints with: a solid colour or a linear or radial gradient
// (with a focal point), each spread by pad, reflect or repeat, in a space of
// its own mapped to the canvas by a matrix.
#pragma once
#include <cstdint>
#include <vector>

#include "engines/raster/raster_path.h"

enum class RasterSpread : uint8_t { Pad, Reflect, Repeat };
enum class RasterPaintKind : uint8_t { Solid, Linear, Radial, Pattern };

struct RasterStop {
    double offset = 0;     // 0…1, not decreasing along the list
    uint32_t argb = 0;     // straight alpha
};

struct RasterPaint {
    RasterPaintKind kind = RasterPaintKind::Solid;
    uint32_t argb = 0xFF000000u;  // Solid: 0xAARRGGBB, straight alpha
    double opacity = 1;           // multiplies every colour
    // Gradients: stops, and geometry in gradient space. Linear runs from
    // (x1, y1) to (x2, y2); radial has centre (cx, cy), radius r, focus (fx, fy).
    std::vector<RasterStop> stops;
    RasterSpread spread = RasterSpread::Pad;
    double x1 = 0, y1 = 0, x2 = 1, y2 = 0;
    double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5;
    RasterMatrix toCanvas;  // gradient space (or tile pixels) → canvas pixels
    // Pattern: premultiplied BGRA pixels (0xAARRGGBB words, top-down rows)
    // that the caller keeps alive while the paint is used; pixel (i, j)
    // covers [i, i+1) × [j, j+1) of tile space. Repeated in both directions,
    // or else its edge pixels continue outward. Sampled bilinearly.
    const uint32_t* tile = nullptr;
    int tileWidth = 0, tileHeight = 0;
    bool tileRepeat = true;
};

// A paint ready to colour pixels: premultiplied colours, a table of the
// gradient and the inverse of its matrix.
class RasterShader {
public:
    static constexpr int kTableSize = 1024;

    // False when nothing would be painted (no stops' worth of colour, a
    // singular matrix, zero opacity): the caller draws nothing.
    bool Prepare(const RasterPaint& paint);
    bool Solid() const { return solid_; }
    uint32_t SolidColor() const { return color_; }  // premultiplied 0xAARRGGBB
    // Premultiplied 0xAARRGGBB of `count` pixels of row y from column x, at pixel centres.
    void Shade(int x, int y, int count, uint32_t* out) const;
    // The gradient parameter's colour (tests look at it directly).
    uint32_t ColorAt(double t) const;

private:
    bool solid_ = true;
    uint32_t color_ = 0;
    RasterPaintKind kind_ = RasterPaintKind::Solid;
    RasterSpread spread_ = RasterSpread::Pad;
    RasterMatrix inverse_;
    double x1_ = 0, y1_ = 0, dx_ = 0, dy_ = 0, lengthSquared_ = 1;
    double fx_ = 0, fy_ = 0, cdx_ = 0, cdy_ = 0, r_ = 0, a_ = 0;
    std::vector<uint32_t> table_;
    const uint32_t* tile_ = nullptr;
    int tileWidth_ = 0, tileHeight_ = 0;
    bool tileRepeat_ = true;
    uint32_t tileOpacity_ = 256;  // 0…256
};

// A straight-alpha 0xAARRGGBB colour with alpha scaled by `opacity`, premultiplied.
uint32_t PremultiplyArgb(uint32_t argb, double opacity = 1);
