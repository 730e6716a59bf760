#include "engines/dxf.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "base/gdi.h"
#include "engines/dxf_parse.h"
#include "engines/raster/raster_canvas.h"

namespace {

constexpr uint32_t kInk = 0xFF205BB0u;  // RGB(32, 91, 176)
constexpr double kPenWidth = 2;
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
        case DxfKind::Point: path.AddEllipse(centre.x + 0.5, centre.y + 0.5, 2.5, 2.5); return;
    }
}

}  // namespace

void DrawDxfOnCanvas(const DxfDrawing& drawing, const DxfLayout& layout, uint8_t* bits, RasterWork& work) {
    RasterCanvas canvas(bits, layout.width, layout.height, work);
    RasterStroke pen;
    pen.width = kPenWidth;
    pen.cap = RasterCap::Round;
    pen.join = RasterJoin::Round;
    RasterPaint ink;
    ink.argb = kInk;
    RasterPath outline;
    for (const DxfShape& shape : drawing.shapes) {
        if (canvas.Expired()) break;
        if (uint64_t{shape.firstPoint} + shape.pointCount > drawing.points.size()) continue;
        BuildShape(layout, shape, drawing.points.data() + shape.firstPoint, outline);
        if (!outline.Empty()) canvas.Stroke(outline, {}, pen, ink);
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
