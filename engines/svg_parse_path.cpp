// Path data and the geometry of basic shapes, in drawing units.
#include "engines/svg_parse_internal.h"

#include <algorithm>
#include <cmath>

namespace svgparse {

// Turns the endpoint form of an arc into a centre, a start angle and a signed sweep, then emits up
// to four cubics. The centre is found in a frame moved to the chord's midpoint and turned by -phi,
// where the ellipse's axes lie along x and y. Equal endpoints draw nothing, and a zero radius
// gives a straight line.
void PathBuilder::ArcTo(double rx, double ry, double rotation, bool largeArc, bool sweep, double x, double y) {
    const double x1 = cx_, y1 = cy_;
    if (x1 == x && y1 == y) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) return LineTo(x, y);
    const double phi = std::fmod(rotation, 360.0) * kPi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx2 = (x1 - x) / 2, dy2 = (y1 - y) / 2;
    const double x1p = cosPhi * dx2 + sinPhi * dy2;
    const double y1p = -sinPhi * dx2 + cosPhi * dy2;
    // Above 1 the radii are too short to reach both endpoints, and scaling by the root makes them
    // just long enough. From (0,0) to (4,0) with radii 1, lambda is 4, both radii become 2, and
    // the centre falls on the midpoint (2,0).
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After that scaling the numerator should be zero, but rounding can leave it slightly
    // negative; the max keeps sqrt from returning NaN.
    double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    // Two ellipses of this size pass through both endpoints, and the sign chooses between their
    // centres.
    if (largeArc == sweep) coefficient = -coefficient;
    const double cxp = coefficient * rx * y1p / ry;
    const double cyp = -coefficient * ry * x1p / rx;
    const double centreX = cosPhi * cxp - sinPhi * cyp + (x1 + x) / 2;
    const double centreY = sinPhi * cxp + cosPhi * cyp + (y1 + y) / 2;
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double theta = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // atan2 gives the shorter signed turn, so a turn against the wanted direction is replaced by
    // the rest of the circle: -90 degrees with sweep set becomes 270.
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (sweep && delta < 0) delta += 2 * kPi;
    // This has to come before the cast to int below, which is undefined for NaN or infinity.
    if (!std::isfinite(centreX) || !std::isfinite(centreY) || !std::isfinite(theta) || !std::isfinite(delta))
        return LineTo(x, y);
    // One piece per quarter turn. The small subtraction stops a half turn that rounds to just over
    // 2 quarters from getting a third piece, and the lower bound of 1 keeps the division valid for
    // a tiny sweep.
    const int segments = std::clamp(static_cast<int>(std::ceil(std::fabs(delta) / (kPi / 2) - 1e-9)), 1, 4);
    const double step = delta / segments;
    // Length of the control arms on the unit circle; a quarter turn gives about 0.5523, the k in
    // Ellipse. A negative step makes it negative too, which points the arms along the reversed
    // travel.
    const double kappa = 4.0 / 3 * std::tan(step / 4);
    auto map = [&](double ex, double ey, double& outX, double& outY) {
        outX = centreX + rx * cosPhi * ex - ry * sinPhi * ey;
        outY = centreY + rx * sinPhi * ex + ry * cosPhi * ey;
    };
    double angle = theta;
    for (int i = 0; i < segments; ++i) {
        const double next = angle + step;
        const double c0 = std::cos(angle), s0 = std::sin(angle), c1 = std::cos(next), s1 = std::sin(next);
        double ax, ay, bx, by, ex, ey;
        map(c0 - kappa * s0, s0 + kappa * c0, ax, ay);
        map(c1 + kappa * s1, s1 - kappa * c1, bx, by);
        // The last piece ends on the caller's exact point, not on one rebuilt from cosines with
        // rounding error.
        if (i == segments - 1) ex = x, ey = y;
        else map(c1, s1, ex, ey);
        CubicTo(ax, ay, bx, by, ex, ey);
        angle = next;
    }
}

// Four quarter curves, starting and ending at the rightmost point and passing (cx, cy + ry) first.
void PathBuilder::Ellipse(double cx, double cy, double rx, double ry) {
    constexpr double k = 0.5522847498307936;
    MoveTo(cx + rx, cy);
    CubicTo(cx + rx, cy + ry * k, cx + rx * k, cy + ry, cx, cy + ry);
    CubicTo(cx - rx * k, cy + ry, cx - rx, cy + ry * k, cx - rx, cy);
    CubicTo(cx - rx, cy - ry * k, cx - rx * k, cy - ry, cx, cy - ry);
    CubicTo(cx + rx * k, cy - ry, cx + rx, cy - ry * k, cx + rx, cy);
    Close();
}

// Runs the path commands against the builder until the data ends or something cannot be read. What
// was added before a bad number stays in the builder, so a damaged path is drawn up to that point.
void AddPathData(std::string_view data, PathBuilder& builder) {
    const char* p = data.data();
    const char* end = p + data.size();
    char command = 0;
    double lastControlX = 0, lastControlY = 0;
    char lastCommand = 0;
    auto number = [&](double& value) {
        SkipSpacesAndComma(p, end);
        return ScanNumber(p, end, value);
    };
    // A flag is exactly one character and needs no separator after it. In "0110 10" the two flags
    // take 0 and 1, and the numbers that follow are 10 and 10; a number scan would have swallowed
    // 0110 whole.
    auto flag = [&](bool& value) {
        SkipSpacesAndComma(p, end);
        if (p >= end || (*p != '0' && *p != '1')) return false;
        value = *p++ == '1';
        return true;
    };
    while (true) {
        SkipSpacesAndComma(p, end);
        if (p >= end) break;
        const char c = *p;
        // Without a letter the previous command repeats with the next numbers. After z that must
        // stop, because z consumes no input and the loop would never advance.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            command = c;
            ++p;
        } else if (command == 0 || Lower(command) == 'z') {
            break;  // numbers without a command
        }
        const bool relative = command >= 'a';
        // Taken once per command, so all points of a relative curve are measured from its starting
        // point and not from one another.
        const double ox = relative ? builder.X() : 0, oy = relative ? builder.Y() : 0;
        double a[7] = {};
        bool f1 = false, f2 = false;
        switch (Lower(command)) {
            case 'm':
                if (!number(a[0]) || !number(a[1])) return;
                builder.MoveTo(ox + a[0], oy + a[1]);
                command = relative ? 'l' : 'L';  // further pairs are lines
                break;
            case 'l':
                if (!number(a[0]) || !number(a[1])) return;
                builder.LineTo(ox + a[0], oy + a[1]);
                break;
            case 'h':
                if (!number(a[0])) return;
                builder.LineTo(ox + a[0], builder.Y());
                break;
            case 'v':
                if (!number(a[0])) return;
                builder.LineTo(builder.X(), oy + a[0]);
                break;
            case 'c':
                for (int i = 0; i < 6; ++i)
                    if (!number(a[i])) return;
                builder.CubicTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3], ox + a[4], oy + a[5]);
                lastControlX = ox + a[2], lastControlY = oy + a[3];
                break;
            case 's': {
                for (int i = 0; i < 4; ++i)
                    if (!number(a[i])) return;
                // The first control point mirrors the previous one only after another cubic;
                // otherwise it is the current point. At (10,10) with the last control at (8,6) it
                // becomes (12,14).
                const bool smooth = Lower(lastCommand) == 'c' || Lower(lastCommand) == 's';
                const double x1 = smooth ? 2 * builder.X() - lastControlX : builder.X();
                const double y1 = smooth ? 2 * builder.Y() - lastControlY : builder.Y();
                builder.CubicTo(x1, y1, ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
                lastControlX = ox + a[0], lastControlY = oy + a[1];
                break;
            }
            case 'q':
                for (int i = 0; i < 4; ++i)
                    if (!number(a[i])) return;
                builder.QuadTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
                lastControlX = ox + a[0], lastControlY = oy + a[1];
                break;
            case 't': {
                if (!number(a[0]) || !number(a[1])) return;
                const bool smooth = Lower(lastCommand) == 'q' || Lower(lastCommand) == 't';
                const double x1 = smooth ? 2 * builder.X() - lastControlX : builder.X();
                const double y1 = smooth ? 2 * builder.Y() - lastControlY : builder.Y();
                builder.QuadTo(x1, y1, ox + a[0], oy + a[1]);
                // Keeps the mirrored point, which is not in the data, so a run of t commands can
                // go on reflecting. After "M0 0 Q5 5 10 0 T20 0" it is (15,-5).
                lastControlX = x1, lastControlY = y1;
                break;
            }
            case 'a':
                if (!number(a[0]) || !number(a[1]) || !number(a[2]) || !flag(f1) || !flag(f2) || !number(a[3]) ||
                    !number(a[4]))
                    return;
                builder.ArcTo(a[0], a[1], a[2], f1, f2, ox + a[3], oy + a[4]);
                break;
            case 'z':
                builder.Close();
                break;
            default:
                return;
        }
        lastCommand = command;
    }
}

// Leaves the figure open, so closing it is up to the caller. A last x without its y is dropped:
// "0,0 10,0 5" gives one move and one line.
void AddPointList(std::string_view points, PathBuilder& builder) {
    const char* p = points.data();
    const char* end = p + points.size();
    double x = 0, y = 0;
    for (bool first = true;; first = false) {
        SkipSpacesAndComma(p, end);
        if (!ScanNumber(p, end, x)) break;
        SkipSpacesAndComma(p, end);
        if (!ScanNumber(p, end, y)) break;
        if (first) builder.MoveTo(x, y);
        else builder.LineTo(x, y);
    }
}

}  // namespace svgparse
