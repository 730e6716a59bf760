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
#include "engines/raster/raster_canvas.h"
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

// The entity's outline in pixels; empty when it has none.
void BuildShape(const DxfLayout& layout, const DxfShape& shape, const DxfPoint* points, RasterPath& path) {
    path.verbs.clear();
    path.points.clear();
    if (shape.pointCount == 0) return;
    const RasterPoint centre = MapPoint(layout, points[0]);
    switch (shape.kind) {
        case DxfKind::Line:
        case DxfKind::LwPolyline:
        case DxfKind::Polyline:
        case DxfKind::Spline:
            if (shape.pointCount < 2) return;
            path.MoveTo(centre.x, centre.y);
            for (uint32_t i = 1; i < shape.pointCount; ++i) {
                const RasterPoint p = MapPoint(layout, points[i]);
                path.LineTo(p.x, p.y);
            }
            return;
        case DxfKind::Circle: {
            const double r = DxfPixelRadius(layout, shape.radius);
            path.AddEllipse(centre.x, centre.y, r, r);
            return;
        }
        case DxfKind::Arc: {
            const double r = DxfPixelRadius(layout, shape.radius);
            // Counter-clockwise in the drawing, with y flipped on the way to pixels.
            const double start = shape.startAngle * (kPi / 180);
            double sweep = std::fmod(shape.endAngle - shape.startAngle, 360.0);
            if (!std::isfinite(sweep)) return;
            if (sweep <= 0) sweep += 360;
            const double end = start + sweep * (kPi / 180);
            path.MoveTo(centre.x + r * std::cos(start), centre.y - r * std::sin(start));
            // Two halves at most, so no single arc is ever a whole turn.
            const double middle = (start + end) / 2;
            path.ArcTo(r, r, 0, false, false, centre.x + r * std::cos(middle), centre.y - r * std::sin(middle));
            path.ArcTo(r, r, 0, false, false, centre.x + r * std::cos(end), centre.y - r * std::sin(end));
            return;
        }
        case DxfKind::Point: path.AddEllipse(centre.x + 0.5, centre.y + 0.5, kPointRadius, kPointRadius); return;
    }
}

// Hash of a path's verbs and exact coordinates.
uint64_t HashPath(const RasterPath& path) {
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](uint64_t value) {
        hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
        hash *= 1099511628211ull;
    };
    mix(path.verbs.size());
    for (RasterVerb verb : path.verbs) mix(static_cast<uint64_t>(verb));
    for (const RasterPoint& p : path.points) {
        uint64_t x, y;
        std::memcpy(&x, &p.x, sizeof x);
        std::memcpy(&y, &p.y, sizeof y);
        mix(x);
        mix(y);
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

// False when the path's control points and the pen lie wholly off the bitmap
// (a curve never leaves the hull of its control points).
bool OverlapsCanvas(const RasterPath& path, const DxfLayout& layout, double penWidth) {
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (const RasterPoint& p : path.points) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    return right + penWidth >= 0 && bottom + penWidth >= 0 && left - penWidth <= layout.width &&
           top - penWidth <= layout.height;
}

}  // namespace

void DrawDxfOnCanvas(const DxfDrawing& drawing, const DxfLayout& layout, uint8_t* bits, RasterWork& work) {
    RasterThinPen pen(bits, layout.width, layout.height, kPenWidth, kInk, work);
    RasterPath outline;
    RasterContours lines;
    ShapeHashes drawn(drawing.shapes.size());
    for (const DxfShape& shape : drawing.shapes) {
        if (work.exhausted) break;
        if (uint64_t{shape.firstPoint} + shape.pointCount > drawing.points.size()) continue;
        const DxfPoint* points = drawing.points.data() + shape.firstPoint;
        BuildShape(layout, shape, points, outline);
        if (outline.Empty()) continue;
        if (!work.Spend(outline.points.size() / 16 + 1)) break;
        // A shape that lands on the very pixels of one drawn before adds no
        // ink; drawings repeat entities often (and hostile ones by the thousand).
        if (!drawn.Insert(HashPath(outline))) continue;
        if (!OverlapsCanvas(outline, layout, kPenWidth)) continue;
        const RasterPoint centre = MapPoint(layout, points[0]);
        if (shape.kind == DxfKind::Circle) {
            pen.Circle(centre.x, centre.y, DxfPixelRadius(layout, shape.radius));
        } else if (shape.kind == DxfKind::Arc) {
            // Counter-clockwise in the drawing, as the outline above.
            double sweep = std::fmod(shape.endAngle - shape.startAngle, 360.0);
            if (!std::isfinite(sweep)) continue;
            if (sweep <= 0) sweep += 360;
            pen.Arc(centre.x, centre.y, DxfPixelRadius(layout, shape.radius), shape.startAngle * (kPi / 180),
                    sweep * (kPi / 180));
        } else if (shape.kind == DxfKind::Point) {
            pen.Circle(centre.x + 0.5, centre.y + 0.5, kPointRadius);
        } else if (FlattenPath(outline, {}, kRasterTolerance, kRasterMaxPrimitivePoints, lines)) {
            pen.Lines(lines);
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
