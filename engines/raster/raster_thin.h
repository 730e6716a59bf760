// A small round pen drawn straight into the pixels of a white bitmap in one
// opaque ink: no outlines and no scan conversion. Beside a segment a pixel
// gets its exact share of an endless band of the pen's width, near the
// round ends an estimate from how far its centre lies inside the pen's
// reach; where strokes overlap the larger coverage stays, so a drawing shows
// the union of its strokes with round joins and caps. Drawings of thousands
// of hairlines (plans, maps) cost their pixels and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/raster/raster_coverage.h"
#include "engines/raster/raster_path.h"

// Wider pens are drawn this wide.
constexpr double kRasterThinPenMaxWidth = 16;

class RasterThinPen {
public:
    // Pixel centres first…last of a row or column; none when first > last.
    struct Run {
        int first, last;
    };

    // `bits` are premultiplied BGRA rows, white wherever nothing was drawn
    // with this ink; `argb` is opaque. The pen is `penWidth` pixels wide, at
    // most kRasterThinPenMaxWidth.
    RasterThinPen(uint8_t* bits, int width, int height, double penWidth, uint32_t argb, RasterWork& work);

    // Every segment of every figure (and the closing one of closed figures),
    // each with round ends. False once the budget is spent.
    bool Lines(const RasterContours& lines);
    // The `count` - 1 segments joining `count` points, as Lines draws an open figure.
    bool Polyline(const RasterPoint* points, size_t count);
    // The circle of `radius` around (x, y).
    bool Circle(double x, double y, double radius);
    // The part of that circle from the angle `start` through `sweep` (radians,
    // counter-clockwise with y pointing down the rows: the point at angle a
    // is (x + radius cos a, y - radius sin a)), with round ends.
    bool Arc(double x, double y, double radius, double start, double sweep);

    // Draws only on rows first…last from now on (the whole bitmap at first):
    // a band of the bitmap can be drawn by itself, and bands side by side
    // give the same pixels as the whole.
    void ClipRows(int first, int last);

private:
    static constexpr int kDirectionSteps = 32;
    static constexpr int kDistanceSteps = 64;

    void Segment(RasterPoint a, RasterPoint b);
    // The rows with centres in lo…hi that the pen draws on.
    Run Rows(double lo, double hi) const;
    // The ring around (x, y) over rows and columns inside `box` (left, top,
    // right, bottom); `keep(dx, dy)` tells whether an offset from the centre
    // lies on the drawn part, `end(column, row)` the coverage elsewhere.
    template <typename Keep, typename End>
    void Ring(double x, double y, double radius, const double* box, Keep keep, End end);
    // The coverage by distance (in 1/kDistanceSteps of a pixel) from a line of normal (nx, ny).
    const uint8_t* Band(double nx, double ny) const;
    // Coverage 0…255 of a pixel centre `distance` from a round end's middle.
    int Round(double distance) const;
    // Writes coverage 0…255 onto the pixel, keeping what more ink there is.
    void Put(uint32_t* pixel, int coverage) const;

    uint32_t* bits_;
    int width_, height_;
    int rowFirst_, rowLast_;  // the rows drawn on
    double half_;   // the pen's half width
    double reach_;  // plus half a pixel
    RasterWork& work_;
    uint32_t ramp_[256];  // ink over white at each coverage
    int distances_ = 0;
    std::vector<uint8_t> bands_;  // (kDirectionSteps + 1) rows of `distances_` coverages
};
