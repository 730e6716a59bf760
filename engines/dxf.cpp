#include "engines/dxf.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "base/gdi.h"
#include "engines/dxf_parse.h"
#include "engines/raster/raster_thin.h"

namespace {

constexpr uint32_t kInk = 0xFF205BB0u;  // RGB(32, 91, 176)
constexpr double kPenWidth = 2;
constexpr double kPointRadius = 2.5;  // a point is a small ring
constexpr double kPi = 3.14159265358979323846;
// What one drawing may cost: a file of millions of entities is shown as far as
// this got, and never holds the viewer past the time below.
constexpr uint64_t kDxfDrawWorkLimit = 100000000;
constexpr auto kDxfDrawTimeBudget = std::chrono::seconds(10);

struct Deadline {
    std::chrono::steady_clock::time_point at;
};

bool PastDeadline(void* context) {
    return std::chrono::steady_clock::now() > static_cast<const Deadline*>(context)->at;
}

// Points land on whole pixels as before, so that lines along the axes stay
// crisp; everything between them is anti-aliased.
RasterPoint MapPoint(const DxfLayout& layout, const DxfPoint& point) {
    return {static_cast<double>(DxfPixelX(layout, point.x)), static_cast<double>(DxfPixelY(layout, point.y))};
}

// An entity in pixels: what decides its ink.
struct PixelShape {
    DxfKind kind = DxfKind::Line;
    RasterPoint centre{};     // circles, arcs, points
    double radius = 0;        // circles and arcs
    double start = 0, sweep = 0;  // arcs, radians, counter-clockwise in the drawing
    RasterContours lines;     // lines, polylines, splines: one open figure
};

// False when the entity draws nothing (a polyline of one point, an arc
// whose angles are not numbers).
bool MapShape(const DxfLayout& layout, const DxfShape& shape, const DxfPoint* points, PixelShape& out) {
    out.kind = shape.kind;
    out.lines.Clear();
    if (shape.pointCount == 0) return false;
    out.centre = MapPoint(layout, points[0]);
    switch (shape.kind) {
        case DxfKind::Line:
        case DxfKind::LwPolyline:
        case DxfKind::Polyline:
        case DxfKind::Spline:
            if (shape.pointCount < 2) return false;
            for (uint32_t i = 0; i < shape.pointCount; ++i) out.lines.points.push_back(MapPoint(layout, points[i]));
            out.lines.EndFigure(false);
            return true;
        case DxfKind::Circle: out.radius = DxfPixelRadius(layout, shape.radius); return true;
        case DxfKind::Arc: {
            out.radius = DxfPixelRadius(layout, shape.radius);
            double sweep = std::fmod(shape.endAngle - shape.startAngle, 360.0);
            if (!std::isfinite(sweep)) return false;
            if (sweep <= 0) sweep += 360;
            out.start = shape.startAngle * (kPi / 180);
            out.sweep = sweep * (kPi / 180);
            return true;
        }
        case DxfKind::Point:
            // A small ring around the pixel the point lands on.
            out.centre.x += 0.5, out.centre.y += 0.5;
            out.radius = kPointRadius;
            return true;
    }
    return false;
}

// Hash of what decides a shape's pixels.
uint64_t HashShape(const PixelShape& shape) {
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](uint64_t value) {
        hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
        hash *= 1099511628211ull;
    };
    auto mixNumber = [&mix](double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        mix(bits);
    };
    mix(static_cast<uint64_t>(shape.kind));
    if (!shape.lines.points.empty()) {
        mix(shape.lines.points.size());
        for (const RasterPoint& p : shape.lines.points) mixNumber(p.x), mixNumber(p.y);
    } else {
        for (double value : {shape.centre.x, shape.centre.y, shape.radius, shape.start, shape.sweep}) mixNumber(value);
    }
    return hash;
}

// The hashes of the shapes drawn so far, in one flat table (open
// addressing): tens of thousands of shapes cost no allocation each.
class ShapeHashes {
public:
    explicit ShapeHashes(size_t shapes) {
        while ((size_t{1} << bits_) < 2 * shapes) ++bits_;
        slots_.assign(size_t{1} << bits_, 0);
    }

    // False when the hash is there already.
    bool Insert(uint64_t hash) {
        if (hash == 0) hash = 1;  // 0 marks an empty slot
        const size_t mask = slots_.size() - 1;
        for (size_t i = (hash * 0x9E3779B97F4A7C15ull) >> (64 - bits_);; i = (i + 1) & mask) {
            if (slots_[i] == hash) return false;
            if (slots_[i] == 0) {
                slots_[i] = hash;
                return true;
            }
        }
    }

private:
    int bits_ = 6;
    std::vector<uint64_t> slots_;
};

// False when the shape and the pen lie wholly off the bitmap.
bool OverlapsCanvas(const PixelShape& shape, const DxfLayout& layout, double penWidth) {
    double left = shape.centre.x - shape.radius, right = shape.centre.x + shape.radius;
    double top = shape.centre.y - shape.radius, bottom = shape.centre.y + shape.radius;
    for (const RasterPoint& p : shape.lines.points) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    return right + penWidth >= 0 && bottom + penWidth >= 0 && left - penWidth <= layout.width &&
           top - penWidth <= layout.height;
}

}  // namespace

void DrawDxfOnCanvas(const DxfDrawing& drawing, const DxfLayout& layout, uint8_t* bits, RasterWork& work) {
    RasterThinPen pen(bits, layout.width, layout.height, kPenWidth, kInk, work);
    PixelShape pixels;
    ShapeHashes drawn(drawing.shapes.size());
    for (const DxfShape& shape : drawing.shapes) {
        if (work.exhausted) break;
        if (uint64_t{shape.firstPoint} + shape.pointCount > drawing.points.size()) continue;
        if (!MapShape(layout, shape, drawing.points.data() + shape.firstPoint, pixels)) continue;
        if (!work.Spend(pixels.lines.points.size() / 16 + 1)) break;
        // A shape that lands on the very pixels of one drawn before adds no
        // ink; drawings repeat entities often (and hostile ones by the thousand).
        if (!drawn.Insert(HashShape(pixels))) continue;
        if (!OverlapsCanvas(pixels, layout, kPenWidth)) continue;
        switch (pixels.kind) {
            case DxfKind::Circle:
            case DxfKind::Point: pen.Circle(pixels.centre.x, pixels.centre.y, pixels.radius); break;
            case DxfKind::Arc: pen.Arc(pixels.centre.x, pixels.centre.y, pixels.radius, pixels.start, pixels.sweep); break;
            default: pen.Lines(pixels.lines); break;
        }
    }
}

HBITMAP RenderDxfFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    FileBytes text;
    if (!ReadFilePrefix(path, text, kDxfMaxFileBytes) || text.size == 0) return nullptr;
    DxfDrawing drawing;
    if (!ParseDxf(text.View(), drawing) || drawing.shapes.empty()) return nullptr;
    text = FileBytes{};

    const DxfLayout layout = LayoutDxfDrawing(MeasureDxfDrawing(drawing), maxWidth, maxHeight);
    uint8_t* bits = nullptr;
    ScopedBitmap bitmap(CreateEngineBitmap(layout.width, layout.height, &bits));
    if (!bitmap) return nullptr;
    std::memset(bits, 0xFF, static_cast<size_t>(layout.width) * layout.height * 4);
    Deadline deadline{std::chrono::steady_clock::now() + kDxfDrawTimeBudget};
    RasterWork work;
    work.limit = kDxfDrawWorkLimit;
    work.stop = PastDeadline;
    work.stopContext = &deadline;
    try {
        DrawDxfOnCanvas(drawing, layout, bits, work);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (width) *width = layout.width;
    if (height) *height = layout.height;
    return bitmap.Release();
}
