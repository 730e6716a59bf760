// The pure half of the DXF engine: text in, drawable geometry out. Only the
// engine and its tests include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct DxfPoint {
    double x = 0;
    double y = 0;
};

enum class DxfKind : uint8_t { Line, Circle, Arc, Point, LwPolyline, Polyline, Spline };

// One entity group as it is read, before it joins the drawing.
struct DxfEntity {
    DxfKind kind = DxfKind::Line;
    std::vector<DxfPoint> points;
    std::vector<double> knots;
    int degree = 3;
    double radius = 0;
    double startAngle = 0;
    double endAngle = 360;
};

// The drawing keeps entities compactly: a file of 16 MiB can hold two million
// one-point entities.
struct DxfShape {
    DxfKind kind = DxfKind::Line;
    uint32_t firstPoint = 0;
    uint32_t pointCount = 0;
    double radius = 0;
    double startAngle = 0;
    double endAngle = 360;
};

struct DxfDrawing {
    std::vector<DxfShape> shapes;
    std::vector<DxfPoint> points;
};

constexpr uint64_t kDxfMaxFileBytes = 16ull << 20;
// Coordinates, radii and knots beyond this (or not finite) make their entity
// unusable: it is left out of the drawing.
constexpr double kDxfMaxMagnitude = 1e12;
// Points that all flattened splines of one drawing may add together; splines
// beyond it are drawn through their control points.
constexpr size_t kDxfSplinePointBudget = 2'000'000;

// The leading decimal integer of a code line, white space skipped, saturated
// to 32 bits; false when no digit can be read.
bool ParseDxfGroupCode(std::string_view line, int32_t* code);
// The leading number of a value line, white space skipped; 0 when none can be
// read. "nan", "inf" and overflowing exponents come back as NaN or ±infinity.
double ParseDxfNumber(std::string_view line);

// Every drawable entity of the text (bytes of UTF-8, ANSI or UTF-16 of either
// order, with or without its mark, told apart as the text view does), in file
// order; false only when memory runs out.
bool ParseDxf(std::string_view text, DxfDrawing& drawing, size_t splinePointBudget = kDxfSplinePointBudget);

// Replaces a spline's control points by points on its curve; other kinds and
// splines without a usable knot vector are left as they are.
void FlattenSpline(DxfEntity& entity);
DxfPoint EvaluateBSpline(const DxfEntity& entity, double t);
// Points FlattenSpline would produce for this entity (0 when it leaves it alone).
size_t FlattenedSplinePointCount(const DxfEntity& entity);

struct DxfExtent {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
};
DxfExtent MeasureDxfDrawing(const DxfDrawing& drawing);

// Where the drawing lands in a bitmap fitted to a box.
struct DxfLayout {
    int width = 0;
    int height = 0;
    double scale = 0;
    double centreX = 0;
    double centreY = 0;
};
DxfLayout LayoutDxfDrawing(const DxfExtent& extent, int boxWidth, int boxHeight);
// Drawing coordinates to pixels, truncated towards zero and clamped so that
// nothing handed to GDI can overflow.
int DxfPixelX(const DxfLayout& layout, double x);
int DxfPixelY(const DxfLayout& layout, double y);
int DxfPixelRadius(const DxfLayout& layout, double radius);
