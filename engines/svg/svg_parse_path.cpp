// Path data and the geometry of basic shapes, in drawing units.
#include "engines/svg/svg_parse_internal.h"

#include <algorithm>
#include <cmath>

namespace svgparse {

// Arcs and ellipses are laid out by the canvas's own path (one builder for
// both), then taken over segment by segment through the transform.
void PathBuilder::Append(const RasterPath& path, bool skipFirstMove) {
    // The index next runs apart from i because verbs use different numbers of points: one for Move
    // and Line, two for Quad, three for Cubic and none for Close. The verbs Move, Cubic, Close
    // thus read point 0, then points 1 to 3, then nothing.
    size_t next = 0;
    for (size_t i = 0; i < path.verbs.size(); ++i) {
        const RasterPoint* p = path.points.data() + next;
        switch (path.verbs[i]) {
            case RasterVerb::Move:
                // A skipped Move still uses up its point, so the advance stands outside the
                // condition. A Move at any later index is carried over even when skipFirstMove is
                // set.
                if (!(skipFirstMove && i == 0)) MoveTo(p[0].x, p[0].y);
                next += 1;
                break;
            case RasterVerb::Line:
                LineTo(p[0].x, p[0].y);
                next += 1;
                break;
            case RasterVerb::Quad:
                QuadTo(p[0].x, p[0].y, p[1].x, p[1].y);
                next += 2;
                break;
            case RasterVerb::Cubic:
                CubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                next += 3;
                break;
            case RasterVerb::Close: Close(); break;
        }
    }
}

// The temporary path has to begin at the current point, because an arc is given only by its end.
// That leading Move is then dropped by Append, so the arc continues the open subpath instead of
// starting another one.
void PathBuilder::ArcTo(double rx, double ry, double rotation, bool largeArc, bool sweep, double x, double y) {
    RasterPath arc;
    arc.MoveTo(cx_, cy_);
    arc.ArcTo(rx, ry, rotation, largeArc, sweep, x, y);
    Append(arc, true);
}

void PathBuilder::Ellipse(double cx, double cy, double rx, double ry) {
    RasterPath ellipse;
    ellipse.AddEllipse(cx, cy, rx, ry);
    // Unlike an arc, an ellipse is an outline of its own, so its first Move is kept.
    Append(ellipse, false);
}

// Runs one command per turn of the loop, reading its arguments in full before the builder is
// touched. When an argument is missing or malformed the function returns, and the segments already
// added stay: "L 5 5 L 7" keeps the line to (5,5) and drops the second.
void AddPathData(std::string_view data, PathBuilder& builder) {
    const char* p = data.data();
    const char* end = p + data.size();
    char command = 0;
    // Held in absolute coordinates, so a relative command can follow an absolute one. The values
    // mean something only when lastCommand is a curve of the matching family, which cases 's' and
    // 't' check.
    double lastControlX = 0, lastControlY = 0;
    char lastCommand = 0;
    auto number = [&](double& value) {
        SkipSpacesAndComma(p, end);
        return ScanNumber(p, end, value);
    };
    // A flag is exactly one character and may touch what follows. In "a5 5 0 0110 5" the flags are
    // 0 and 1 and the end point is 10 5; the number scanner would take "0110" as one value.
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
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // Without a new letter the previous command repeats with the next arguments, so "L 1 1
            // 2 2" draws two lines.
            command = c;
            ++p;
        } else if (command == 0 || Lower(command) == 'z') {
            break;  // numbers without a command
        }
        // Lower case letters come after upper case ones in ASCII. The origin is taken once per
        // command, so all the points of a relative curve are offsets from where the curve starts,
        // not from each other.
        const bool relative = command >= 'a';
        const double ox = relative ? builder.X() : 0, oy = relative ? builder.Y() : 0;
        double a[7] = {};
        bool f1 = false, f2 = false;
        switch (Lower(command)) {
            case 'm':
                if (!number(a[0]) || !number(a[1])) return;
                builder.MoveTo(ox + a[0], oy + a[1]);
                // For "m 10 10 5 0" starting at the origin, this moves to (10,10) and then draws a
                // line to (15,10).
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
                const bool smooth = Lower(lastCommand) == 'c' || Lower(lastCommand) == 's';
                // The first control point mirrors the previous one through the current point: at
                // (10,10) with the last control at (8,4) it is (12,16). After anything but a cubic
                // it falls back to the current point.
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
                // The mirrored point was not in the data, but it has to be stored so that a run of
                // 't' commands keeps mirroring from one to the next.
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

// Coordinates are taken in pairs until one fails to scan, so a trailing x without a y is dropped.
// The subpath is left open; a caller that wants a closed shape has to close it.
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
