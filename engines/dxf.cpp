#include "engines/dxf.h"

#include <cmath>
#include <new>
#include <vector>

#include "base/file_read.h"
#include "base/gdi.h"
#include "base/wine_policy.h"
#include "engines/canvas.h"
#include "engines/dxf_parse.h"

namespace {

constexpr COLORREF kInk = RGB(32, 91, 176);
// Arc end points only give directions; rays this long keep them exact.
constexpr double kArcRay = 4096;

// With the null brush an ellipse is only its outline. Wine widens the
// 2-pixel outline of an Ellipse through a path, about eight times slower than
// the closed Arc that gives the same pixels, so under Wine the Arc draws it.
void EllipseOutline(HDC dc, int left, int top, int right, int bottom) {
    if (!UseWineWorkarounds()) {
        Ellipse(dc, left, top, right, bottom);
        return;
    }
    const int middle = top + (bottom - top) / 2;
    Arc(dc, left, top, right, bottom, right, middle, right, middle);
}

POINT MapPoint(const DxfLayout& layout, const DxfPoint& point) {
    return {DxfPixelX(layout, point.x), DxfPixelY(layout, point.y)};
}

void DrawShape(HDC dc, const DxfLayout& layout, const DxfShape& shape, const DxfPoint* points,
               std::vector<POINT>& mapped) {
    const POINT centre = MapPoint(layout, points[0]);
    switch (shape.kind) {
        case DxfKind::Line: {
            if (shape.pointCount < 2) return;
            const POINT end = MapPoint(layout, points[1]);
            MoveToEx(dc, centre.x, centre.y, nullptr);
            LineTo(dc, end.x, end.y);
            return;
        }
        case DxfKind::LwPolyline:
        case DxfKind::Polyline:
        case DxfKind::Spline:
            if (shape.pointCount < 2) return;
            mapped.resize(shape.pointCount);
            for (uint32_t i = 0; i < shape.pointCount; ++i) mapped[i] = MapPoint(layout, points[i]);
            Polyline(dc, mapped.data(), static_cast<int>(shape.pointCount));
            return;
        case DxfKind::Circle: {
            const int r = DxfPixelRadius(layout, shape.radius);
            EllipseOutline(dc, centre.x - r, centre.y - r, centre.x + r, centre.y + r);
            return;
        }
        case DxfKind::Arc: {
            const int r = DxfPixelRadius(layout, shape.radius);
            // Counter-clockwise in the drawing stays counter-clockwise to the
            // eye once y is flipped, and that is what GDI's arc direction means
            // in device pixels.
            const double start = shape.startAngle * (3.14159265358979323846 / 180);
            const double end = shape.endAngle * (3.14159265358979323846 / 180);
            Arc(dc, centre.x - r, centre.y - r, centre.x + r, centre.y + r,
                centre.x + static_cast<int>(std::lround(kArcRay * std::cos(start))),
                centre.y - static_cast<int>(std::lround(kArcRay * std::sin(start))),
                centre.x + static_cast<int>(std::lround(kArcRay * std::cos(end))),
                centre.y - static_cast<int>(std::lround(kArcRay * std::sin(end))));
            return;
        }
        case DxfKind::Point: EllipseOutline(dc, centre.x - 2, centre.y - 2, centre.x + 3, centre.y + 3); return;
    }
}

}  // namespace

HBITMAP RenderDxfFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    FileBytes text;
    if (!ReadFilePrefix(path, text, kDxfMaxFileBytes) || text.size == 0) return nullptr;
    DxfDrawing drawing;
    if (!ParseDxf(text.View(), drawing) || drawing.shapes.empty()) return nullptr;
    text = FileBytes{};

    const DxfLayout layout = LayoutDxfDrawing(MeasureDxfDrawing(drawing), maxWidth, maxHeight);
    WhiteCanvas canvas(layout.width, layout.height);
    if (!canvas) return nullptr;
    const ScopedPen pen(CreatePen(PS_SOLID, 2, kInk));
    {
        const ScopedSelectObject selectPen(canvas.dc(), pen);
        const ScopedSelectObject selectBrush(canvas.dc(), GetStockObject(NULL_BRUSH));
        SetArcDirection(canvas.dc(), AD_COUNTERCLOCKWISE);
        try {
            std::vector<POINT> mapped;
            for (const DxfShape& shape : drawing.shapes)
                DrawShape(canvas.dc(), layout, shape, drawing.points.data() + shape.firstPoint, mapped);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    if (width) *width = layout.width;
    if (height) *height = layout.height;
    return MakeOpaque(canvas.TakeBitmap());
}
