// Strokes of the canvas as outlines: each figure's stroke becomes the closed
// contours around it (the offset lines with their joins and caps), filled
// with the non-zero rule. Computed in user units; the canvas maps them to
// pixels, so a skewed or stretched transform skews and stretches the pen.
#pragma once
#include <cstdint>
#include <vector>

#include "engines/raster/raster_coverage.h"
#include "engines/raster/raster_path.h"

enum class RasterCap : uint8_t { Butt, Round, Square };
enum class RasterJoin : uint8_t { Miter, Round, Bevel };

struct RasterStroke {
    double width = 1;
    RasterCap cap = RasterCap::Butt;
    RasterJoin join = RasterJoin::Miter;
    double miterLimit = 4;
    std::vector<double> dashes;  // on, off, on, …; empty: solid
    double dashOffset = 0;
};

// Dashes are cut no finer than this many device pixels per period on average;
// a finer pattern is drawn solid at its mean coverage instead.
constexpr double kRasterMinDashPeriod = 2.0;
// At most this many dashes per stroke; beyond, the pattern is drawn solid at
// its mean coverage, so a tiny pattern on a long line cannot run away.
constexpr size_t kRasterMaxDashes = 1 << 20;

// What the dash pattern comes to for a path of `length` user units drawn at
// `deviceScale` pixels per unit: the pattern to cut (possibly doubled to an
// even count), or none with `solidCoverage` the fraction of the line it would
// have covered (1 for a solid line, 0 when nothing is drawn).
struct RasterDashPlan {
    std::vector<double> pattern;
    double offset = 0;
    double solidCoverage = 1;
};
RasterDashPlan PlanDashes(const RasterStroke& stroke, double length, double deviceScale);

// Cuts the open and closed polylines into dashes (open figures).
void ApplyDashes(const RasterContours& lines, const RasterDashPlan& plan, RasterContours& out);

// The outline of the polylines' stroke, in the same units. `tolerance` is
// how far round joins and caps may fall short of the circle. `maxPoints`
// bounds the output: false when reached (the stroke is then incomplete).
bool StrokeToPolygons(const RasterContours& lines, const RasterStroke& stroke, double tolerance, size_t maxPoints,
                      RasterContours& out);

// Total length of the figures, closing sides included.
double ContourLength(const RasterContours& lines);
