/*
 * Finds the drawn part of a rendered image, and turns a shape's verbs and points into an outline
 * in device pixels for filling or stroking. A shape is transformed in doubles, dropped if it can't
 * touch the canvas, and then takes one of two paths. Within the guard band its points pass through
 * with curves intact; beyond it, figures are flattened to lines and clipped. Both paths write the
 * same point and type arrays, on which the Wine stroke rewrite, the bounds and the convexity test
 * then work, in that order.
 */
#include "engines/svg_parse.h"

#include <algorithm>
#include <cmath>

#include "base/wine_policy.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// ---------------------------------------------------------------------- crop

bool FindSvgContentCrop(const uint8_t* pixels, int width, int height, size_t rowPitch, SvgCrop& crop) {
    // Pixels are four bytes with alpha last, and rowPitch is in bytes. `crop` is written only when
    // something is found.
    if (!pixels || width < 1 || height < 1 || rowPitch < static_cast<size_t>(width) * 4) return false;
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * rowPitch;
        for (int x = 0; x < width; ++x) {
            // Alpha of 3 or less counts as empty, so a barely visible fringe doesn't widen the
            // crop.
            if (row[static_cast<size_t>(x) * 4 + 3] <= 3) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return false;
    // A fiftieth of the shorter side, but at least 3 pixels: 400 x 300 gives 6, 100 x 100 gives 3.
    // The right and bottom edges of the crop are inclusive, hence the limits of width - 1 and
    // height - 1.
    const int margin = std::max(3, std::min(width, height) / 50);
    crop.left = std::max(0, left - margin);
    crop.top = std::max(0, top - margin);
    crop.right = std::min(right + margin, width - 1);
    crop.bottom = std::min(bottom + margin, height - 1);
    return true;
}

// -------------------------------------------------------------- device space

namespace {

// Positions stay in doubles through transforming and clipping, and narrow to float only when
// written to the outline.
struct DevicePoint {
    double x, y;
};

struct ClipBox {
    double left, top, right, bottom;
};

// Subdivisions that keep a cubic within a quarter pixel of its chords; capped,
// since only curves reaching far off the canvas are flattened.
int CubicSteps(const DevicePoint& p0, const DevicePoint& p1, const DevicePoint& p2, const DevicePoint& p3) {
    // `bend` is the larger second difference of the control points, and the curve's second
    // derivative is at most 6 * bend. With n steps a chord is then off by at most 0.75 * bend /
    // n², which n = sqrt(3 * bend) brings to a quarter. A bend of 12 gives 6 steps.
    const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
    const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
    const double bend = std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
    return std::clamp(static_cast<int>(std::ceil(std::sqrt(bend * 3))), 1, 256);
}

// One side of Sutherland–Hodgman clipping of a closed polygon.
template <typename Inside, typename Cross>
void ClipPolygonSide(const std::vector<DevicePoint>& in, std::vector<DevicePoint>& out, Inside inside, Cross cross) {
    // The edge from the last point back to the first is included, so the input must not rely on
    // being open. `cross` is called only when a and b lie on different sides, which keeps the
    // divisors in atX and atY from being zero.
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        const DevicePoint& a = in[i];
        const DevicePoint& b = in[(i + 1) % in.size()];
        const bool aIn = inside(a), bIn = inside(b);
        if (aIn) out.push_back(a);
        if (aIn != bIn) out.push_back(cross(a, b));
    }
}

void ClipPolygon(std::vector<DevicePoint>& polygon, const ClipBox& box) {
    std::vector<DevicePoint> other;
    auto atX = [](const DevicePoint& a, const DevicePoint& b, double x) {
        return DevicePoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
    };
    auto atY = [](const DevicePoint& a, const DevicePoint& b, double y) {
        return DevicePoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
    };
    // The passes swap the two buffers, and since there are four of them the result ends up back in
    // `polygon`. It is empty when nothing lies inside.
    ClipPolygonSide(polygon, other, [&](const DevicePoint& p) { return p.x >= box.left; },
                    [&](const DevicePoint& a, const DevicePoint& b) { return atX(a, b, box.left); });
    ClipPolygonSide(other, polygon, [&](const DevicePoint& p) { return p.x <= box.right; },
                    [&](const DevicePoint& a, const DevicePoint& b) { return atX(a, b, box.right); });
    ClipPolygonSide(polygon, other, [&](const DevicePoint& p) { return p.y >= box.top; },
                    [&](const DevicePoint& a, const DevicePoint& b) { return atY(a, b, box.top); });
    ClipPolygonSide(other, polygon, [&](const DevicePoint& p) { return p.y <= box.bottom; },
                    [&](const DevicePoint& a, const DevicePoint& b) { return atY(a, b, box.bottom); });
}

// Liang–Barsky: the part of segment a→b inside the box, if any.
bool ClipSegment(DevicePoint& a, DevicePoint& b, const ClipBox& box) {
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Each side gives p * t <= q along the segment. A negative p means the segment enters across
    // that side and raises t0; a positive p means it leaves and lowers t1. From x = -10 to 10 with
    // the left side at 0, t = -10 / -20 = 0.5, so the start moves to x = 0.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - box.left, box.right - a.x, a.y - box.top, box.bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: either wholly outside it, or not limited by it.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // `b` is computed from the old start too, so that is copied before `a` is overwritten.
    const DevicePoint start = a;
    a = {start.x + t0 * dx, start.y + t0 * dy};
    b = {start.x + t1 * dx, start.y + t1 * dy};
    return true;
}

// +1 or -1 when the closed polygon is convex and turns once that way; 0 otherwise.
int ConvexSign(const std::vector<SvgPoint>& points) {
    if (points.size() < 3) return 0;
    int sign = 0;
    double turning = 0;
    size_t n = points.size();
    while (n > 1 && points[n - 1].x == points[0].x && points[n - 1].y == points[0].y) --n;
    for (size_t i = 0; i < n; ++i) {
        const SvgPoint& a = points[i];
        const SvgPoint& b = points[(i + 1) % n];
        const SvgPoint& c = points[(i + 2) % n];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, vx = double(c.x) - b.x, vy = double(c.y) - b.y;
        // An edge without length has no direction, so it gives no angle to measure.
        if ((ux == 0 && uy == 0) || (vx == 0 && vy == 0)) continue;
        const double cross = ux * vy - uy * vx;
        if (cross != 0) {
            const int here = cross > 0 ? 1 : -1;
            if (sign != 0 && here != sign) return 0;
            sign = here;
        }
        turning += std::atan2(cross, ux * vx + uy * vy);
    }
    return std::fabs(std::fabs(turning) - 2 * kPi) < 1e-3 ? sign : 0;
}

// Wine's GDI+ leaves a seam (and loses the corner) where a stroked closed
// figure starts. Stroking it as an open figure that runs once more through its
// first segment draws the same union on any stroker: every point of the extra
// run is already inside the stroke, and so are the round or butt caps at its
// ends (square caps could poke out at a corner, and dashes would restart, so
// those keep the closed figure). Only under Wine: elsewhere GDI+ joins the
// ends of a closed figure itself.
void ReopenClosedFigures(std::vector<SvgPoint>& points, std::vector<uint8_t>& types) {
    std::vector<SvgPoint> outPoints;
    std::vector<uint8_t> outTypes;
    outPoints.reserve(points.size() + points.size() / 4 + 8);
    outTypes.reserve(outPoints.capacity());
    size_t start = 0;
    // Copies the points with the close flags removed and lengthens each closed figure. A triangle
    // A B C becomes the open run A B C A B; the line back to A is added only if the last point
    // isn't there already.
    for (size_t i = 0; i < points.size(); ++i) {
        if ((types[i] & ~kSvgPointClose) == kSvgPointStart) start = i;
        outPoints.push_back(points[i]);
        outTypes.push_back(types[i] & ~kSvgPointClose);
        if (!(types[i] & kSvgPointClose) || i == start) continue;
        if (points[i].x != points[start].x || points[i].y != points[start].y) {
            outPoints.push_back(points[start]);
            outTypes.push_back(kSvgPointLine);
        }
        // A Bezier segment takes three points after the start, and a line takes one.
        const size_t firstSegment = (types[start + 1] & ~kSvgPointClose) == kSvgPointBezier ? 3 : 1;
        for (size_t k = 1; k <= firstSegment && start + k <= i; ++k) {
            outPoints.push_back(points[start + k]);
            outTypes.push_back(types[start + k] & ~kSvgPointClose);
        }
    }
    points.swap(outPoints);
    types.swap(outTypes);
}

}  // namespace

// For an 800 x 600 canvas this is 12800 pixels, added on each side of the canvas by the caller
// below. The 1 keeps the band from vanishing for an empty canvas.
double SvgGuardBand(int width, int height) { return 16.0 * std::max({width, height, 1}); }

// `reach` is how far drawing may extend beyond the points. Move and Line take one point each and
// Cubic takes three, so the shape's verbs must not need more than pointCount. False means there is
// nothing to draw.
bool BuildSvgDeviceOutline(const SvgDrawing& drawing, const SvgShape& shape, const SvgMatrix& m, int width,
                           int height, double reach, bool stroke, SvgDeviceOutline& outline) {
    outline.points.clear();
    outline.types.clear();
    outline.figures = 0;
    outline.convexSign = 0;
    // The sums are made in 64 bits, since in 32 they could wrap round and pass the check.
    if (uint64_t{shape.firstVerb} + shape.verbCount > drawing.verbs.size() ||
        uint64_t{shape.firstPoint} + shape.pointCount > drawing.points.size() || !std::isfinite(reach))
        return false;

    // Into device space, in doubles; a coordinate that overflows drops the shape.
    std::vector<DevicePoint> device(shape.pointCount);
    // The box is taken over the control points. A cubic lies within the hull of its control
    // points, so the box can be too large for a curve but not too small.
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (uint32_t i = 0; i < shape.pointCount; ++i) {
        const SvgPoint& p = drawing.points[shape.firstPoint + i];
        const double x = m.a * p.x + m.c * p.y + m.e, y = m.b * p.x + m.d * p.y + m.f;
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        device[i] = {x, y};
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    if (shape.pointCount == 0 || right + reach < 0 || bottom + reach < 0 || left - reach > width ||
        top - reach > height)
        return false;

    const double guard = SvgGuardBand(width, height);
    const ClipBox box{-guard, -guard, width + guard, height + guard};
    const bool clip = left < box.left || top < box.top || right > box.right || bottom > box.bottom;
    const SvgVerb* verbs = drawing.verbs.data() + shape.firstVerb;

    if (!clip) {
        // The common case: the points as they are, lone starting points left out (GDI+ refuses them).
        size_t figureStart = 0, source = 0;
        // A Move followed by another Move, or by the end of the shape, leaves a single point. It
        // has to go before figureStart is moved on.
        auto dropLoneStart = [&] {
            if (outline.points.size() == figureStart + 1) {
                outline.points.pop_back();
                outline.types.pop_back();
                --outline.figures;
            }
        };
        auto add = [&](uint8_t type) {
            outline.points.push_back({static_cast<float>(device[source].x), static_cast<float>(device[source].y)});
            outline.types.push_back(type);
            ++source;
        };
        for (uint32_t i = 0; i < shape.verbCount; ++i) {
            switch (verbs[i]) {
                case SvgVerb::Move:
                    dropLoneStart();
                    figureStart = outline.points.size();
                    ++outline.figures;
                    add(kSvgPointStart);
                    break;
                case SvgVerb::Line: add(kSvgPointLine); break;
                case SvgVerb::Cubic:
                    add(kSvgPointBezier);
                    add(kSvgPointBezier);
                    add(kSvgPointBezier);
                    break;
                case SvgVerb::Close:
                    // A lone point gets no close flag and stays for dropLoneStart to remove.
                    if (outline.points.size() > figureStart + 1) outline.types.back() |= kSvgPointClose;
                    break;
            }
        }
        dropLoneStart();
    } else {
        // Flatten each figure, then clip it to the guard band.
        std::vector<DevicePoint> figure;
        bool closed = false;
        // Fills and closed strokes are clipped as polygons, which may add edges along the box. An
        // open stroke would show those as extra lines, so it is clipped segment by segment and can
        // come out as several figures.
        auto flush = [&] {
            if (figure.size() >= 2) {
                if (!stroke || closed) {
                    ClipPolygon(figure, box);
                    if (figure.size() >= 2) {
                        ++outline.figures;
                        for (size_t i = 0; i < figure.size(); ++i) {
                            outline.points.push_back({static_cast<float>(figure[i].x), static_cast<float>(figure[i].y)});
                            outline.types.push_back(i == 0 ? kSvgPointStart : kSvgPointLine);
                        }
                        outline.types.back() |= kSvgPointClose;
                    }
                } else {
                    bool open = false;
                    for (size_t i = 0; i + 1 < figure.size(); ++i) {
                        DevicePoint a = figure[i], b = figure[i + 1];
                        if (!ClipSegment(a, b, box)) {
                            open = false;
                            continue;
                        }
                        if (!open) {
                            ++outline.figures;
                            outline.points.push_back({static_cast<float>(a.x), static_cast<float>(a.y)});
                            outline.types.push_back(kSvgPointStart);
                            open = true;
                        }
                        outline.points.push_back({static_cast<float>(b.x), static_cast<float>(b.y)});
                        outline.types.push_back(kSvgPointLine);
                        // When b is no longer the figure's own point, the run ends here and the
                        // next visible segment starts a figure of its own.
                        if (b.x != figure[i + 1].x || b.y != figure[i + 1].y) open = false;
                    }
                }
            }
            figure.clear();
            closed = false;
        };
        size_t source = 0;
        for (uint32_t i = 0; i < shape.verbCount; ++i) {
            switch (verbs[i]) {
                case SvgVerb::Move:
                    flush();
                    figure.push_back(device[source++]);
                    break;
                case SvgVerb::Line: figure.push_back(device[source++]); break;
                case SvgVerb::Cubic: {
                    const DevicePoint p0 = figure.empty() ? device[source] : figure.back();
                    const DevicePoint p1 = device[source], p2 = device[source + 1], p3 = device[source + 2];
                    source += 3;
                    const int steps = CubicSteps(p0, p1, p2, p3);
                    // Starts at 1 because p0 is the point the figure already ends with. The last
                    // step has t = 1 and u = 0, which gives p3 exactly.
                    for (int step = 1; step <= steps; ++step) {
                        const double t = static_cast<double>(step) / steps, u = 1 - t;
                        figure.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                                          u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
                    }
                    break;
                }
                // Only noted here; the figure is written out by flush at the next Move or after
                // the last verb.
                case SvgVerb::Close: closed = true; break;
            }
        }
        flush();
    }
    // Lone points and figures clipped away entirely can leave nothing behind.
    if (outline.points.empty()) return false;
    if (stroke && shape.cap != SvgLineCap::Square && shape.dashCount == 0 && UseWineWorkarounds())
        ReopenClosedFigures(outline.points, outline.types);
    // These are the bounds of the points alone, with no allowance for `reach` or the stroke's
    // width.
    outline.left = outline.right = outline.points[0].x;
    outline.top = outline.bottom = outline.points[0].y;
    for (const SvgPoint& p : outline.points) {
        outline.left = std::min(outline.left, p.x), outline.right = std::max(outline.right, p.x);
        outline.top = std::min(outline.top, p.y), outline.bottom = std::max(outline.bottom, p.y);
    }
    // Tested only for a fill of one figure; in other cases the sign stays 0. Curves are judged by
    // their control points.
    if (outline.figures == 1 && !stroke) outline.convexSign = ConvexSign(outline.points);
    return true;
}
