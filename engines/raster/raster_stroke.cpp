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

// Chords of a full circle of radius r within `tolerance` of it.
int CircleSteps(double radius, double tolerance) {
    if (!(radius > tolerance)) return 8;
    const double step = 2 * std::acos(1 - tolerance / radius);
    const double steps = std::ceil(2 * kPi / step);
    return std::clamp(steps >= 8 ? static_cast<int>(std::min(steps, 256.0)) : 8, 8, 256);
}

class PolygonWriter {
public:
    PolygonWriter(RasterContours& out, size_t maxPoints) : out_(out), maxPoints_(maxPoints) {}
    bool full = false;

    bool Room(size_t points) {
        if (out_.points.size() + points > maxPoints_) full = true;
        return !full;
    }
    void Point(RasterPoint p) { out_.points.push_back(p); }
    // Ends the polygon, turned to a positive signed area so that the union
    // of all pieces is what the non-zero rule fills.
    void End() {
        const uint32_t begin = out_.ends.empty() ? 0 : out_.ends.back();
        double area = 0;
        const size_t n = out_.points.size() - begin;
        for (size_t i = 0; i < n; ++i) {
            const RasterPoint& a = out_.points[begin + i];
            const RasterPoint& b = out_.points[begin + (i + 1) % n];
            area += a.x * b.y - b.x * a.y;
        }
        if (area < 0) std::reverse(out_.points.begin() + begin, out_.points.end());
        out_.EndFigure(true, 3);
    }
    void Quad(RasterPoint a, RasterPoint b, RasterPoint c, RasterPoint d) {
        if (!Room(4)) return;
        Point(a), Point(b), Point(c), Point(d);
        End();
    }
    void Triangle(RasterPoint a, RasterPoint b, RasterPoint c) {
        if (!Room(3)) return;
        Point(a), Point(b), Point(c);
        End();
    }
    void Circle(RasterPoint centre, double radius, double tolerance) {
        const int steps = CircleSteps(radius, tolerance);
        if (!Room(static_cast<size_t>(steps))) return;
        for (int i = 0; i < steps; ++i) {
            const double angle = 2 * kPi * i / steps;
            Point({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
        }
        End();
    }
    // The wedge of a round join: the centre and the arc from `from` to `to`
    // (offsets from the centre) the short way round.
    void Wedge(RasterPoint centre, Vec from, Vec to, double radius, double tolerance) {
        const double a0 = std::atan2(from.y, from.x);
        double sweep = std::atan2(to.y, to.x) - a0;
        while (sweep > kPi) sweep -= 2 * kPi;
        while (sweep < -kPi) sweep += 2 * kPi;
        const int steps = std::max(1, static_cast<int>(std::ceil(CircleSteps(radius, tolerance) * std::fabs(sweep) / (2 * kPi))));
        if (!Room(static_cast<size_t>(steps) + 2)) return;
        Point(centre);
        for (int i = 0; i <= steps; ++i) {
            const double angle = a0 + sweep * i / steps;
            Point({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
        }
        End();
    }

private:
    RasterContours& out_;
    size_t maxPoints_;
};

void Join(PolygonWriter& writer, RasterPoint p, Vec d0, Vec d1, double half, const RasterStroke& stroke,
          double tolerance) {
    const double cross = d0.x * d1.y - d0.y * d1.x, dot = d0.x * d1.x + d0.y * d1.y;
    if (std::fabs(cross) < 1e-12 && dot > 0) return;  // straight on
    // The outer side is opposite to the turn.
    const double side = cross > 0 ? -1 : 1;
    const Vec o0{-d0.y * half * side, d0.x * half * side}, o1{-d1.y * half * side, d1.x * half * side};
    const RasterPoint a{p.x + o0.x, p.y + o0.y}, b{p.x + o1.x, p.y + o1.y};
    if (stroke.join == RasterJoin::Round) return writer.Wedge(p, o0, o1, half, tolerance);
    if (stroke.join == RasterJoin::Miter && std::fabs(cross) >= 1e-12) {
        // Half the angle between the segments: the miter is half / sin of it long.
        const double cosTheta = std::clamp(-dot, -1.0, 1.0);
        const double sinHalf = std::sqrt((1 - cosTheta) / 2);
        if (sinHalf > 0 && 1 / sinHalf <= stroke.miterLimit) {
            Vec bisector{o0.x + o1.x, o0.y + o1.y};
            const double length = Len(bisector);
            if (length > 0) {
                const double reach = half / sinHalf / length;
                const RasterPoint tip{p.x + bisector.x * reach, p.y + bisector.y * reach};
                return writer.Quad(p, a, tip, b);
            }
        }
    }
    writer.Triangle(p, a, b);
}

void Cap(PolygonWriter& writer, RasterPoint p, Vec outward, double half, const RasterStroke& stroke,
         double tolerance) {
    if (stroke.cap == RasterCap::Round) return writer.Circle(p, half, tolerance);
    if (stroke.cap != RasterCap::Square) return;
    const Vec n{-outward.y * half, outward.x * half}, f{outward.x * half, outward.y * half};
    writer.Quad({p.x + n.x, p.y + n.y}, {p.x + n.x + f.x, p.y + n.y + f.y}, {p.x - n.x + f.x, p.y - n.y + f.y},
                {p.x - n.x, p.y - n.y});
}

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
    PolygonWriter writer(out, maxPoints);
    std::vector<RasterPoint> points;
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
            // A figure of no length shows its caps only: a dot or a square.
            if (stroke.cap != RasterCap::Butt) Cap(writer, points[0], {1, 0}, half, stroke, tolerance);
            if (stroke.cap == RasterCap::Square) Cap(writer, points[0], {-1, 0}, half, stroke, tolerance);
            continue;
        }
        if (points.size() < 2) continue;
        if (points.size() == 2) closed = false;
        const size_t n = points.size();
        const size_t segments = closed ? n : n - 1;
        Vec first{}, previous{};
        for (size_t i = 0; i < segments && !writer.full; ++i) {
            const RasterPoint a = points[i], b = points[(i + 1) % n];
            Vec d = Sub(b, a);
            const double length = Len(d);
            d = {d.x / length, d.y / length};
            const Vec o{-d.y * half, d.x * half};
            writer.Quad({a.x + o.x, a.y + o.y}, {b.x + o.x, b.y + o.y}, {b.x - o.x, b.y - o.y}, {a.x - o.x, a.y - o.y});
            if (i == 0) first = d;
            else Join(writer, a, previous, d, half, stroke, tolerance);
            previous = d;
        }
        if (closed) {
            Join(writer, points[0], previous, first, half, stroke, tolerance);
        } else {
            Cap(writer, points[0], {-first.x, -first.y}, half, stroke, tolerance);
            Cap(writer, points[n - 1], previous, half, stroke, tolerance);
        }
    }
    return !writer.full;
}
