#include "engines/raster/raster_stroke.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x, y;
};

Vec Sub(RasterPoint a, RasterPoint b) { return {a.x - b.x, a.y - b.y}; }
double Len(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Chords of a full circle of radius r within `tolerance` of it. Small circles
// are cut finer than the tolerance alone asks: chords lose area, and on a
// circle of a few pixels the loss would show as a thinner cap or join. A
// quarter of the tolerance is fine enough for the pen of a pixel or two.
int CircleSteps(double radius, double tolerance) {
    tolerance = std::min(tolerance, std::max(radius * 0.004, tolerance / 4));
    if (!(radius > tolerance) || !(tolerance > 0)) return 8;
    const double step = 2 * std::acos(1 - tolerance / radius);
    const double steps = std::ceil(2 * kPi / step);
    return std::clamp(steps >= 8 ? static_cast<int>(std::min(steps, 256.0)) : 8, 8, 256);
}

// Writes the outline of one figure: a closed contour per side loop (open
// figures have one, closed figures two). The outline runs along both offset
// lines; where they cross on the inside of a bend it turns at the crossing,
// so no part of the stroke's edge is covered twice and the inner edge pixels
// of a join get the coverage of the true shape. Where the crossing lies
// beyond a neighbouring segment (short segments, sharp bends) the outline
// goes through the vertex instead: the covered region overlaps itself there,
// which the non-zero rule fills as the union all the same.
class OutlineWriter {
public:
    OutlineWriter(RasterContours& out, size_t maxPoints, double half, const RasterStroke& stroke, double tolerance)
        : out_(out), maxPoints_(maxPoints), half_(half), stroke_(stroke), circleSteps_(CircleSteps(half, tolerance)) {}
    bool full = false;

    void Point(RasterPoint p) {
        if (full) return;
        if (out_.points.size() >= maxPoints_) {
            full = true;
            return;
        }
        out_.points.push_back(p);
    }
    void End() {
        if (full) {
            out_.points.resize(out_.ends.empty() ? 0 : out_.ends.back());
            return;
        }
        out_.EndFigure(true, 3);
    }

    // The corner at `p` on the left of travel, arriving along `in` and leaving
    // along `out` (unit vectors), the segments `inLength` and `outLength` long.
    void Corner(RasterPoint p, Vec in, Vec out, double inLength, double outLength) {
        const Vec a = Offset(in), b = Offset(out);
        const double cross = in.x * out.y - in.y * out.x, dot = in.x * out.x + in.y * out.y;
        if (std::fabs(cross) < 1e-12 && dot > 0) return Point({p.x + b.x, p.y + b.y});
        if (cross > 0) {
            // The left side is the inside of the bend. The offset lines meet
            // `reach` back from the vertex along each segment (the kite between
            // them and the vertex lies in both segments' rectangles).
            const double reach = half_ * std::fabs(cross) / std::min(1.0, 1 + dot);
            if (1 + dot > 1e-9 && reach <= inLength && reach <= outLength) {
                const double k = half_ / (1 + dot);
                const Vec na{-in.y, in.x}, nb{-out.y, out.x};
                return Point({p.x + (na.x + nb.x) * k, p.y + (na.y + nb.y) * k});
            }
            Point({p.x + a.x, p.y + a.y});
            Point(p);
            return Point({p.x + b.x, p.y + b.y});
        }
        Point({p.x + a.x, p.y + a.y});
        if (stroke_.join == RasterJoin::Round) {
            Arc(p, a, b, {in.x - out.x, in.y - out.y});
        } else if (stroke_.join == RasterJoin::Miter && 1 + dot > 1e-12) {
            // Half the angle between the segments: the miter is half / sin of it long.
            const double sinHalf = std::sqrt(std::clamp((1 + dot) / 2, 0.0, 1.0));
            if (sinHalf > 0 && 1 / sinHalf <= stroke_.miterLimit) {
                const double k = half_ / (1 + dot);
                const Vec na{-in.y, in.x}, nb{-out.y, out.x};
                Point({p.x + (na.x + nb.x) * k, p.y + (na.y + nb.y) * k});
            }
        }
        Point({p.x + b.x, p.y + b.y});
    }

    // The end at `p` leaving along `outward`: from the left offset round to the right one.
    void Cap(RasterPoint p, Vec outward) {
        const Vec a = Offset(outward);
        const Vec f{outward.x * half_, outward.y * half_};
        switch (stroke_.cap) {
            case RasterCap::Butt:
                Point({p.x + a.x, p.y + a.y});
                Point({p.x - a.x, p.y - a.y});
                return;
            case RasterCap::Square:
                Point({p.x + a.x + f.x, p.y + a.y + f.y});
                Point({p.x - a.x + f.x, p.y - a.y + f.y});
                return;
            case RasterCap::Round:
                Point({p.x + a.x, p.y + a.y});
                Arc(p, a, {-a.x, -a.y}, outward);
                Point({p.x - a.x, p.y - a.y});
                return;
        }
    }

    // A figure of no length: its caps only, a dot or a square.
    void Dot(RasterPoint p) {
        if (stroke_.cap == RasterCap::Butt) return;
        Cap(p, {1, 0});
        Cap(p, {-1, 0});
        End();
    }

private:
    Vec Offset(Vec direction) const { return {-direction.y * half_, direction.x * half_}; }

    // Points strictly between the offsets `from` and `to` of the circle round
    // `centre`, on the side of `through`.
    void Arc(RasterPoint centre, Vec from, Vec to, Vec through) {
        double sweep = std::atan2(from.x * to.y - from.y * to.x, from.x * to.x + from.y * to.y);
        // The short way round unless that misses `through` (a turn back on itself).
        const double halfCos = std::cos(sweep / 2), halfSin = std::sin(sweep / 2);
        if ((from.x * halfCos - from.y * halfSin) * through.x + (from.x * halfSin + from.y * halfCos) * through.y < 0)
            sweep += sweep > 0 ? -2 * kPi : 2 * kPi;
        const int steps = std::max(1, static_cast<int>(std::ceil(circleSteps_ * std::fabs(sweep) / (2 * kPi))));
        if (steps < 2) return;
        // Each point is the one before turned by one step: one sine and cosine per arc, not per point.
        const double stepCos = std::cos(sweep / steps), stepSin = std::sin(sweep / steps);
        Vec v = from;
        for (int i = 1; i < steps; ++i) {
            v = {v.x * stepCos - v.y * stepSin, v.x * stepSin + v.y * stepCos};
            Point({centre.x + v.x, centre.y + v.y});
        }
    }

    RasterContours& out_;
    size_t maxPoints_;
    double half_;
    const RasterStroke& stroke_;
    int circleSteps_;  // chords of the pen's whole circle
};

}  // namespace

double ContourLength(const RasterContours& lines) {
    double total = 0;
    for (size_t figure = 0; figure < lines.Count(); ++figure) {
        const uint32_t begin = lines.Begin(figure), end = lines.ends[figure];
        for (uint32_t k = begin; k + 1 < end; ++k) total += Len(Sub(lines.points[k + 1], lines.points[k]));
        if (lines.closed[figure] && end - begin > 1) total += Len(Sub(lines.points[begin], lines.points[end - 1]));
    }
    return total;
}

RasterDashPlan PlanDashes(const RasterStroke& stroke, double length, double deviceScale) {
    RasterDashPlan plan;
    if (stroke.dashes.empty()) return plan;
    double period = 0, on = 0;
    for (size_t i = 0; i < stroke.dashes.size(); ++i) {
        const double dash = stroke.dashes[i];
        if (!std::isfinite(dash) || dash < 0) return plan;  // an invalid pattern draws solid
        period += dash;
    }
    if (!(period > 0) || !std::isfinite(period)) return plan;
    // An odd count repeats to make an even one.
    std::vector<double> pattern = stroke.dashes;
    if (pattern.size() % 2) pattern.insert(pattern.end(), stroke.dashes.begin(), stroke.dashes.end());
    period = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        period += pattern[i];
        if (i % 2 == 0) on += pattern[i];
    }
    const double fraction = on / period;
    if (!(period * deviceScale >= kRasterMinDashPeriod) || !(length / period <= double(kRasterMaxDashes))) {
        plan.solidCoverage = fraction;
        return plan;
    }
    plan.pattern = std::move(pattern);
    plan.offset = std::fmod(stroke.dashOffset, period);
    if (!std::isfinite(plan.offset)) plan.offset = 0;
    if (plan.offset < 0) plan.offset += period;
    plan.solidCoverage = 1;
    return plan;
}

void ApplyDashes(const RasterContours& lines, const RasterDashPlan& plan, RasterContours& out) {
    out.Clear();
    if (plan.pattern.empty()) return;
    for (size_t figure = 0; figure < lines.Count(); ++figure) {
        const uint32_t begin = lines.Begin(figure), end = lines.ends[figure];
        if (end - begin < 2) continue;
        // Where in the pattern the figure starts.
        size_t index = 0;
        double left = plan.pattern[0], skip = plan.offset;
        while (skip > 0) {
            if (skip < left) {
                left -= skip;
                break;
            }
            skip -= left;
            index = (index + 1) % plan.pattern.size();
            left = plan.pattern[index];
        }
        bool on = index % 2 == 0;
        if (on) out.points.push_back(lines.points[begin]);
        const uint32_t count = end - begin + (lines.closed[figure] ? 1 : 0);
        for (uint32_t k = 0; k + 1 < count; ++k) {
            RasterPoint a = lines.points[begin + k];
            const RasterPoint b = lines.points[begin + (k + 1) % (end - begin)];
            double segment = Len(Sub(b, a));
            while (segment > 0) {
                if (left > segment) {
                    left -= segment;
                    if (on) out.points.push_back(b);
                    segment = 0;
                    break;
                }
                const double t = left / segment;
                a = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                segment -= left;
                if (on) {
                    out.points.push_back(a);
                    out.EndFigure(false, 2);
                } else {
                    out.points.push_back(a);
                }
                on = !on;
                index = (index + 1) % plan.pattern.size();
                left = plan.pattern[index];
            }
        }
        if (on) out.EndFigure(false, 2);
        else out.points.resize(out.ends.empty() ? 0 : out.ends.back());
    }
}

bool StrokeToPolygons(const RasterContours& lines, const RasterStroke& stroke, double tolerance, size_t maxPoints,
                      RasterContours& out) {
    out.Clear();
    const double half = stroke.width / 2;
    if (!(half > 0) || !std::isfinite(half)) return true;
    OutlineWriter writer(out, maxPoints, half, stroke, tolerance);
    std::vector<RasterPoint> points;
    std::vector<Vec> directions;
    std::vector<double> lengths;
    for (size_t figure = 0; figure < lines.Count() && !writer.full; ++figure) {
        const uint32_t begin = lines.Begin(figure), end = lines.ends[figure];
        points.clear();
        for (uint32_t k = begin; k < end; ++k) {
            const RasterPoint& p = lines.points[k];
            if (points.empty() || p.x != points.back().x || p.y != points.back().y) points.push_back(p);
        }
        bool closed = lines.closed[figure] != 0;
        if (closed && points.size() > 1 && points.back().x == points.front().x && points.back().y == points.front().y)
            points.pop_back();
        if (points.size() == 1) {
            writer.Dot(points[0]);
            continue;
        }
        if (points.size() < 2) continue;
        if (points.size() == 2) closed = false;
        const size_t n = points.size();
        const size_t segments = closed ? n : n - 1;
        directions.resize(segments);
        lengths.resize(segments);
        bool usable = true;
        for (size_t i = 0; i < segments; ++i) {
            const Vec d = Sub(points[(i + 1) % n], points[i]);
            lengths[i] = Len(d);
            directions[i] = {d.x / lengths[i], d.y / lengths[i]};
            usable = usable && std::isfinite(directions[i].x) && std::isfinite(directions[i].y);
        }
        if (!usable) continue;  // coordinates so far apart that their distance overflows
        auto back = [](Vec v) { return Vec{-v.x, -v.y}; };
        if (closed) {
            // The left side round the loop, then the right side the other way round.
            for (size_t i = 0; i < n; ++i) {
                const size_t previous = (i + n - 1) % n;
                writer.Corner(points[i], directions[previous], directions[i], lengths[previous], lengths[i]);
            }
            writer.End();
            for (size_t j = n; j-- > 0;) {
                const size_t previous = (j + n - 1) % n;
                writer.Corner(points[j], back(directions[j]), back(directions[previous]), lengths[j], lengths[previous]);
            }
            writer.End();
            continue;
        }
        // Out along the left side, round the end, back along the right side, round the start.
        writer.Cap(points[0], back(directions[0]));
        for (size_t i = 1; i + 1 < n; ++i)
            writer.Corner(points[i], directions[i - 1], directions[i], lengths[i - 1], lengths[i]);
        writer.Cap(points[n - 1], directions[segments - 1]);
        for (size_t i = n - 1; i-- > 1;)
            writer.Corner(points[i], back(directions[i]), back(directions[i - 1]), lengths[i], lengths[i - 1]);
        writer.End();
    }
    return !writer.full;
}
