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

// Circles and points land on whole pixels, so each size of them looks the
// same wherever it lands: small ones are drawn once into a stamp and copied.
constexpr int kMaxStampRadius = 8;

int StampRadius(const DxfLayout& layout, const DxfShape& shape) {
    if (shape.kind == DxfKind::Point) return 3;  // key of the point's own stamp
    if (shape.kind != DxfKind::Circle) return 0;
    const int radius = DxfPixelRadius(layout, shape.radius);
    return radius <= kMaxStampRadius ? radius : 0;
}

class DxfStamps {
public:
    DxfStamps(const RasterStroke& pen, const RasterPaint& ink) : pen_(pen), ink_(ink) {}

    // Copies the stamp of the circle (or point) of `radius` centred on the
    // pixel corner (x, y) onto the bitmap, source over.
    void Draw(DxfKind kind, int radius, int x, int y, uint8_t* bits, int width, int height, RasterWork& work) {
        const int index = kind == DxfKind::Point ? 0 : radius;
        Stamp& stamp = stamps_[index];
        if (stamp.pixels.empty()) Make(kind, radius, stamp, work);
        if (stamp.pixels.empty()) return;
        const int side = stamp.side, half = side / 2;
        if (!work.Spend(static_cast<uint64_t>(side) * side / 4 + 1)) return;
        for (int row = 0; row < side; ++row) {
            const int ty = y - half + row;
            if (ty < 0 || ty >= height) continue;
            uint32_t* target = reinterpret_cast<uint32_t*>(bits) + static_cast<size_t>(ty) * width;
            const uint32_t* source = stamp.pixels.data() + static_cast<size_t>(row) * side;
            for (int column = 0; column < side; ++column) {
                const int tx = x - half + column;
                if (tx < 0 || tx >= width || source[column] == 0) continue;
                target[tx] = Over(source[column], target[tx]);
            }
        }
    }

private:
    struct Stamp {
        int side = 0;
        std::vector<uint32_t> pixels;  // premultiplied, transparent where nothing is drawn
    };

    void Make(DxfKind kind, int radius, Stamp& stamp, RasterWork& work) {
        // Room for the pen on both sides; an even side keeps the centre on a pixel corner.
        const int half = radius + 4;
        stamp.side = 2 * half;
        stamp.pixels.assign(static_cast<size_t>(stamp.side) * stamp.side, 0);
        RasterCanvas canvas(reinterpret_cast<uint8_t*>(stamp.pixels.data()), stamp.side, stamp.side, work);
        RasterPath path;
        if (kind == DxfKind::Point) path.AddEllipse(half + 0.5, half + 0.5, 2.5, 2.5);
        else path.AddEllipse(half, half, radius, radius);
        if (!canvas.Stroke(path, {}, pen_, ink_)) stamp.pixels.clear();
    }

    // Source over destination, both premultiplied, rounded as the canvas rounds.
    static uint32_t Over(uint32_t source, uint32_t destination) {
        const uint32_t alpha = source >> 24;
        if (alpha == 255) return source;
        const uint32_t keep = 255 - alpha;
        const uint32_t rb = (destination & 0x00FF00FFu) * keep + 0x00800080u;
        const uint32_t ag = ((destination >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
        return source + ((((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu) |
                         ((ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u));
    }

    const RasterStroke& pen_;
    const RasterPaint& ink_;
    Stamp stamps_[kMaxStampRadius + 1];
};

// Outlines of many shapes filled at once. Every stroke outline winds the
// same way round the ink (left side out, right side back), so the non-zero
// fill of many of them is their union; one scan conversion then serves
// thousands of short lines whose own set-up would cost more than their pixels.
class DxfStrokeBatch {
public:
    DxfStrokeBatch(const RasterStroke& pen, const RasterPaint& ink) : pen_(pen), ink_(ink) {}

    // False when the shape could not be outlined (budget, size); the shape is then left out.
    bool Add(const RasterPath& outline, RasterCanvas& canvas, RasterWork& work) {
        if (!FlattenPath(outline, {}, kRasterTolerance, kRasterMaxPrimitivePoints, lines_)) return !work.exhausted;
        if (lines_.points.size() * 24 > kRasterMaxPrimitivePoints) {
            // Too long to hold with others: the canvas draws it in runs of its own.
            Flush(canvas);
            canvas.Stroke(outline, {}, pen_, ink_);
            return !work.exhausted;
        }
        if (!StrokeToPolygons(lines_, pen_, kRasterTolerance, kRasterMaxPrimitivePoints, polygons_)) return !work.exhausted;
        if (!work.Spend(polygons_.points.size() / 4 + 1)) return false;
        const uint32_t base = static_cast<uint32_t>(outlines_.points.size());
        outlines_.points.insert(outlines_.points.end(), polygons_.points.begin(), polygons_.points.end());
        for (size_t figure = 0; figure < polygons_.Count(); ++figure) {
            outlines_.ends.push_back(base + polygons_.ends[figure]);
            outlines_.closed.push_back(1);
        }
        if (outlines_.points.size() >= kBatchPoints) Flush(canvas);
        return !work.exhausted;
    }

    void Flush(RasterCanvas& canvas) {
        if (!outlines_.points.empty()) canvas.FillPolygons(outlines_, {}, RasterFillRule::NonZero, ink_);
        outlines_.Clear();
    }

private:
    static constexpr size_t kBatchPoints = 1 << 16;
    const RasterStroke& pen_;
    const RasterPaint& ink_;
    RasterContours lines_, polygons_, outlines_;
};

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
    DxfStamps stamps(pen, ink);
    DxfStrokeBatch batch(pen, ink);
    ShapeHashes drawn(drawing.shapes.size());
    for (const DxfShape& shape : drawing.shapes) {
        if (canvas.Expired()) break;
        if (uint64_t{shape.firstPoint} + shape.pointCount > drawing.points.size()) continue;
        const DxfPoint* points = drawing.points.data() + shape.firstPoint;
        BuildShape(layout, shape, points, outline);
        if (outline.Empty()) continue;
        if (!work.Spend(outline.points.size() / 16 + 1)) break;
        // A shape that lands on the very pixels of one drawn before adds no
        // ink; drawings repeat entities often (and hostile ones by the thousand).
        if (!drawn.Insert(HashPath(outline))) continue;
        if (!OverlapsCanvas(outline, layout, kPenWidth)) continue;
        const int stampRadius = StampRadius(layout, shape);
        if (stampRadius > 0) {
            const RasterPoint centre = MapPoint(layout, points[0]);
            stamps.Draw(shape.kind, stampRadius, static_cast<int>(centre.x), static_cast<int>(centre.y), bits,
                        layout.width, layout.height, work);
            continue;
        }
        if (!batch.Add(outline, canvas, work)) break;
    }
    batch.Flush(canvas);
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
