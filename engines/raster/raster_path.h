// Paths of the anti-aliased canvas: lines, quadratic and cubic Béziers and
// elliptical arcs in user units, and their flattening into device-space
// polygons. Pure geometry; no drawing API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct RasterPoint {
    double x = 0;
    double y = 0;
};

// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct RasterMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    RasterPoint Map(RasterPoint p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
};

// `outer` after `inner`: a point goes through inner first.
RasterMatrix Concat(const RasterMatrix& outer, const RasterMatrix& inner);
// False when the matrix is singular or not finite.
bool Invert(const RasterMatrix& m, RasterMatrix& inverse);
// How far the matrix stretches a unit length at most and at least (singular values).
double MaxScale(const RasterMatrix& m);
double MinScale(const RasterMatrix& m);

enum class RasterVerb : uint8_t { Move, Line, Quad, Cubic, Close };

// A path as verbs and their points (Quad takes two, Cubic three).
struct RasterPath {
    std::vector<RasterVerb> verbs;
    std::vector<RasterPoint> points;

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void QuadTo(double x1, double y1, double x, double y);
    void CubicTo(double x1, double y1, double x2, double y2, double x, double y);
    // An elliptical arc from the current point as SVG writes it (radii,
    // x-axis rotation in degrees, the two flags, end point); stored as cubics.
    void ArcTo(double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, double x, double y);
    void Close();
    void AddRect(double x, double y, double width, double height);
    void AddEllipse(double cx, double cy, double rx, double ry);
    bool Empty() const { return verbs.empty(); }

private:
    RasterPoint Current() const;
    RasterPoint start_;
};

// Flattened figures: figure i is points[ends[i-1] … ends[i]), closed or open.
struct RasterContours {
    std::vector<RasterPoint> points;
    std::vector<uint32_t> ends;
    std::vector<uint8_t> closed;

    void Clear() {
        points.clear();
        ends.clear();
        closed.clear();
    }
    size_t Count() const { return ends.size(); }
    uint32_t Begin(size_t figure) const { return figure ? ends[figure - 1] : 0; }
    // Ends the figure begun after the last one; a figure of fewer than
    // `minimum` points is dropped.
    void EndFigure(bool isClosed, size_t minimum = 1);
};

// Curves are split into at most this many chords each, whatever their size:
// a curve reaching far off the canvas is clipped afterwards, not refined.
constexpr int kRasterMaxCurveSteps = 512;

// The path through `m`, curves cut into chords no further than `tolerance`
// from the curve (in the output's units). Stops at `maxPoints` output points
// (false). False also when a coordinate is not finite: nothing of such a path
// is drawn.
bool FlattenPath(const RasterPath& path, const RasterMatrix& m, double tolerance, size_t maxPoints,
                 RasterContours& out);

// The closed polygon clipped to the box (Sutherland–Hodgman); what lies
// outside cannot change coverage inside it. `scratch` is working memory.
void ClipPolygonToBox(std::vector<RasterPoint>& polygon, double left, double top, double right, double bottom,
                      std::vector<RasterPoint>& scratch);
