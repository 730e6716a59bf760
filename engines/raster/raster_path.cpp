/*
 * Builds paths, applies affine matrices and reduces curves to polygons. The adding methods append
 * to a list of verbs and a list of points, and see to it that each segment belongs to a figure
 * begun by a move, which FlattenPath insists on. Arcs and ellipses become cubics as they are
 * added, so flattening has only lines, quadratics and cubics to handle. FlattenPath maps the
 * points before it cuts the curves, so chord error is measured in output units. ClipPolygonToBox
 * stands apart and works on one closed polygon at a time.
 */
#include "engines/raster/raster_path.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

bool Finite(RasterPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Chords for a curve whose control polygon bends by `bend` (the largest second
// difference): Wang's bound for `degree`.
// Curves of a few pixels are cut finer than the tolerance alone asks (to a
// fixed share of their bend): every chord loses area, and on a circle of
// radius 2 the loss at the canvas tolerance would be several percent.
int CurveSteps(double bend, double tolerance, int degree) {
    // The factors are n(n-1)/8 for degree n. At tolerance 0.25 a cubic bend of 200 needs
    // sqrt(600), so 25 chords. For bends between 0.25 and 50 the lowered tolerance cancels the
    // bend out, and a cubic gets 13 chords whatever its size. A bend within the tolerance gets
    // one.
    const double factor = degree == 2 ? 0.25 : 0.75;
    if (bend > tolerance) tolerance = std::min(tolerance, bend * 0.005);
    const double steps = std::ceil(std::sqrt(factor * bend / tolerance));
    // A straight curve gives 0 and NaN fails the comparison; both take one chord. The upper limit
    // is tested before the cast because a huge or infinite count does not fit an int.
    if (!(steps >= 1)) return 1;
    return steps > kRasterMaxCurveSteps ? kRasterMaxCurveSteps : static_cast<int>(steps);
}

double Length(double x, double y) { return std::sqrt(x * x + y * y); }

}  // namespace

RasterMatrix Concat(const RasterMatrix& m, const RasterMatrix& n) {
    return {m.a * n.a + m.c * n.b,       m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d,       m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

// The last check comes after `inverse` is written, so its contents count only when the result is
// true. The translation is undone in the inverse's own scale: scale 2 with shift 10 inverts to
// scale 0.5 with shift -5.
bool Invert(const RasterMatrix& m, RasterMatrix& inverse) {
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
    const double r = 1 / det;
    inverse = {m.d * r, -m.b * r, -m.c * r, m.a * r, (m.c * m.f - m.d * m.e) * r, (m.b * m.e - m.a * m.f) * r};
    return std::isfinite(inverse.a) && std::isfinite(inverse.b) && std::isfinite(inverse.c) &&
           std::isfinite(inverse.d) && std::isfinite(inverse.e) && std::isfinite(inverse.f);
}

namespace {
// Singular values of the linear part.
void SingularValues(const RasterMatrix& m, double& high, double& low) {
    // p and q are the squared lengths of the matrix's columns and r is their dot product; mean ±
    // spread are then the squares of the singular values. Scales of 3 and 4 give a mean of 12.5
    // and a spread of 3.5, so 4 and 3. Rounding can push the smaller square below zero, hence the
    // max.
    const double p = m.a * m.a + m.b * m.b, q = m.c * m.c + m.d * m.d, r = m.a * m.c + m.b * m.d;
    const double mean = (p + q) / 2, spread = std::sqrt((p - q) * (p - q) / 4 + r * r);
    high = std::sqrt(mean + spread);
    low = std::sqrt(std::max(0.0, mean - spread));
}
}  // namespace

double MaxScale(const RasterMatrix& m) {
    double high, low;
    SingularValues(m, high, low);
    return high;
}

double MinScale(const RasterMatrix& m) {
    double high, low;
    SingularValues(m, high, low);
    return low;
}

// After Close this is still the last point added, not the figure's start, which is why ArcTo turns
// to start_ in that case.
RasterPoint RasterPath::Current() const { return points.empty() ? RasterPoint{} : points.back(); }

void RasterPath::MoveTo(double x, double y) {
    verbs.push_back(RasterVerb::Move);
    points.push_back({x, y});
    // Outlives Close, so that a segment added next opens a new figure here. Before the first move
    // it is (0, 0), where a path without a move begins.
    start_ = {x, y};
}

void RasterPath::LineTo(double x, double y) {
    if (verbs.empty() || verbs.back() == RasterVerb::Close) MoveTo(start_.x, start_.y);
    verbs.push_back(RasterVerb::Line);
    points.push_back({x, y});
}

void RasterPath::QuadTo(double x1, double y1, double x, double y) {
    if (verbs.empty() || verbs.back() == RasterVerb::Close) MoveTo(start_.x, start_.y);
    verbs.push_back(RasterVerb::Quad);
    points.push_back({x1, y1});
    points.push_back({x, y});
}

void RasterPath::CubicTo(double x1, double y1, double x2, double y2, double x, double y) {
    if (verbs.empty() || verbs.back() == RasterVerb::Close) MoveTo(start_.x, start_.y);
    verbs.push_back(RasterVerb::Cubic);
    points.push_back({x1, y1});
    points.push_back({x2, y2});
    points.push_back({x, y});
}

void RasterPath::Close() {
    if (!verbs.empty() && verbs.back() != RasterVerb::Close) {
        verbs.push_back(RasterVerb::Close);
    }
}

void RasterPath::ArcTo(double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, double x, double y) {
    const RasterPoint from = (verbs.empty() || verbs.back() == RasterVerb::Close) ? start_ : Current();
    rx = std::fabs(rx), ry = std::fabs(ry);
    if ((from.x == x && from.y == y)) return;
    if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rotationDegrees))
        return LineTo(x, y);
    const double phi = std::fmod(rotationDegrees, 360.0) * kPi / 180, cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Endpoint to centre parameterisation.
    const double dx = (from.x - x) / 2, dy = (from.y - y) / 2;
    // Half the chord between the end points, turned into the frame where the ellipse's axes are
    // the coordinate axes and the chord's middle is the origin.
    const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // The radii are too small to span the chord, so both grow in proportion until they just do.
    // From (0, 0) to (10, 0) with radii of 3, lambda is 25/9 and the radii become 5.
    if (lambda > 1) {
        const double grow = std::sqrt(lambda);
        rx *= grow, ry *= grow;
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double root = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    // Two ellipses pass through both end points, and the sign picks the centre. Radii of 5 from
    // (0, 0) to (6, 0), with the small arc and sweep set, give root 4/3 and centre (3, 4).
    if (largeArc == sweep) root = -root;
    const double cx1 = root * rx * y1 / ry, cy1 = -root * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x + x) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y + y) / 2;
    const double startAngle = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    double delta = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - startAngle;
    // The difference of two atan2 results can have the wrong sign for the wanted direction; a full
    // turn corrects it. Sweep means growing angles.
    if (sweep && delta < 0) delta += 2 * kPi;
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(delta)) return LineTo(x, y);
    // Cubics of at most a quarter turn each.
    const int pieces = std::clamp(static_cast<int>(std::ceil(std::fabs(delta) / (kPi / 2) - 1e-9)), 1, 4);
    // The handle is about 0.5523 for a quarter turn. Going backwards makes it negative, which
    // turns onEllipse's tangents, taken for growing angles, into the direction of travel.
    const double step = delta / pieces, handle = 4.0 / 3 * std::tan(step / 4);
    auto onEllipse = [&](double angle, double& px, double& py, double& tx, double& ty) {
        const double ex = rx * std::cos(angle), ey = ry * std::sin(angle);
        px = cosPhi * ex - sinPhi * ey + cx;
        py = sinPhi * ex + cosPhi * ey + cy;
        const double dex = -rx * std::sin(angle), dey = ry * std::cos(angle);
        tx = cosPhi * dex - sinPhi * dey;
        ty = sinPhi * dex + cosPhi * dey;
    };
    double angle = startAngle;
    double px, py, tx, ty;
    onEllipse(angle, px, py, tx, ty);
    for (int i = 0; i < pieces; ++i) {
        const double next = angle + step;
        double qx, qy, ux, uy;
        onEllipse(next, qx, qy, ux, uy);
        // The last piece ends on the caller's exact point, so rounding in the trigonometry leaves
        // no gap before the next segment.
        if (i == pieces - 1) qx = x, qy = y;
        CubicTo(px + handle * tx, py + handle * ty, qx - handle * ux, qy - handle * uy, qx, qy);
        angle = next, px = qx, py = qy, tx = ux, ty = uy;
    }
}

void RasterPath::AddRect(double x, double y, double width, double height) {
    MoveTo(x, y);
    LineTo(x + width, y);
    LineTo(x + width, y + height);
    LineTo(x, y + height);
    Close();
}

void RasterPath::AddEllipse(double cx, double cy, double rx, double ry) {
    // Four cubics; the handle length keeps the radius within 0.03 % of a circle's.
    constexpr double k = 0.5522847498307936;
    // Runs towards growing angles, the same way round as AddRect with positive sizes, so the two
    // wind alike under a nonzero fill.
    MoveTo(cx + rx, cy);
    CubicTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    CubicTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    CubicTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    CubicTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    Close();
}

void RasterContours::EndFigure(bool isClosed, size_t minimum) {
    // The figure's points are already in the list, after those of the figure before. With ends at
    // {4} and 7 points, this figure is points 4 to 6 and ends becomes {4, 7}. Dropping a figure
    // must remove its points too, or they would join the next one.
    const uint32_t begin = ends.empty() ? 0 : ends.back();
    if (points.size() - begin < minimum) {
        points.resize(begin);
        return;
    }
    ends.push_back(static_cast<uint32_t>(points.size()));
    closed.push_back(isClosed ? 1 : 0);
}

// When this returns false, `out` still holds what was flattened up to then, so the caller must
// disregard it.
bool FlattenPath(const RasterPath& path, const RasterMatrix& m, double tolerance, size_t maxPoints,
                 RasterContours& out) {
    out.Clear();
    if (!(tolerance > 0)) tolerance = 0.25;
    const std::vector<RasterPoint>& source = path.points;
    size_t next = 0;
    bool open = false, segments = false;
    // A figure of a lone move draws nothing, not even a cap.
    auto endOpen = [&] {
        if (segments) out.EndFigure(false);
        else out.points.resize(out.ends.empty() ? 0 : out.ends.back());
    };
    // Fails when a verb has too few points left as well as when the mapped point is not finite, so
    // inconsistent lists are not read past their end.
    auto take = [&](RasterPoint& p) {
        if (next >= source.size()) return false;
        p = m.Map(source[next++]);
        return Finite(p);
    };
    auto room = [&](size_t count) { return out.points.size() + count <= maxPoints; };
    for (RasterVerb verb : path.verbs) {
        RasterPoint p1, p2, p3;
        switch (verb) {
            case RasterVerb::Move:
                if (open) endOpen();
                if (!take(p1) || !room(1)) return false;
                out.points.push_back(p1);
                open = true;
                segments = false;
                break;
            case RasterVerb::Line:
                if (!take(p1) || !room(1) || !open) return false;
                out.points.push_back(p1);
                segments = true;
                break;
            case RasterVerb::Quad: {
                if (!take(p1) || !take(p2) || !open) return false;
                // The curve starts at the last output point, which is already mapped; `open` was
                // checked first because otherwise there might be none.
                const RasterPoint p0 = out.points.back();
                segments = true;
                const int steps = CurveSteps(Length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y), tolerance, 2);
                if (!room(static_cast<size_t>(steps))) return false;
                for (int i = 1; i <= steps; ++i) {
                    // At i = steps t is exactly 1 and u is 0, so the last chord ends on p2 itself
                    // and the next segment starts without drift.
                    const double t = static_cast<double>(i) / steps, u = 1 - t;
                    out.points.push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                                          u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
                }
                break;
            }
            case RasterVerb::Cubic: {
                if (!take(p1) || !take(p2) || !take(p3) || !open) return false;
                const RasterPoint p0 = out.points.back();
                segments = true;
                // A cubic has two second differences, and the larger one decides the number of
                // chords.
                const double bend = std::max(Length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                                             Length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
                const int steps = CurveSteps(bend, tolerance, 3);
                if (!room(static_cast<size_t>(steps))) return false;
                for (int i = 1; i <= steps; ++i) {
                    const double t = static_cast<double>(i) / steps, u = 1 - t;
                    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
                    out.points.push_back({b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                                          b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y});
                }
                break;
            }
            case RasterVerb::Close:
                // Unlike endOpen, this keeps a figure of a single point. A segment after it needs
                // a new move, which the path's own methods insert.
                if (open) out.EndFigure(true);
                open = false;
                break;
        }
    }
    if (open) endOpen();
    return true;
}

void ClipPolygonToBox(std::vector<RasterPoint>& polygon, double left, double top, double right, double bottom,
                      std::vector<RasterPoint>& scratch) {
    // Clips against one side of the box: walks every edge, including the last point back to the
    // first, keeps the points inside and adds one wherever an edge changes sides. `in` and `out`
    // must be different vectors, as `out` is cleared first. Crossings are asked for only when the
    // ends lie on opposite sides, so the divisors below are not zero.
    auto side = [&](std::vector<RasterPoint>& in, std::vector<RasterPoint>& out, auto inside, auto cross) {
        out.clear();
        const size_t n = in.size();
        for (size_t i = 0; i < n; ++i) {
            const RasterPoint& a = in[i];
            const RasterPoint& b = in[(i + 1) % n];
            const bool aIn = inside(a), bIn = inside(b);
            if (aIn) out.push_back(a);
            if (aIn != bIn) out.push_back(cross(a, b));
        }
    };
    // The limit is stored as given, not computed, so the point lies exactly on the side. The edge
    // (-10, 0) to (10, 20) meets x = 0 at (0, 10).
    auto atX = [](const RasterPoint& a, const RasterPoint& b, double x) {
        return RasterPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
    };
    auto atY = [](const RasterPoint& a, const RasterPoint& b, double y) {
        return RasterPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
    };
    side(polygon, scratch, [&](const RasterPoint& p) { return p.x >= left; },
         [&](const RasterPoint& a, const RasterPoint& b) { return atX(a, b, left); });
    side(scratch, polygon, [&](const RasterPoint& p) { return p.x <= right; },
         [&](const RasterPoint& a, const RasterPoint& b) { return atX(a, b, right); });
    side(polygon, scratch, [&](const RasterPoint& p) { return p.y >= top; },
         [&](const RasterPoint& a, const RasterPoint& b) { return atY(a, b, top); });
    // The passes alternate between the two vectors, so their number must stay even for the result
    // to end up in `polygon`.
    side(scratch, polygon, [&](const RasterPoint& p) { return p.y <= bottom; },
         [&](const RasterPoint& a, const RasterPoint& b) { return atY(a, b, bottom); });
}
