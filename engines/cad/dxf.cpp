#include "engines/cad/dxf.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "base/gdi.h"
#include "engines/cad/dxf_parse.h"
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

// Shapes are drawn band by band of rows: a band's pixels stay in the
// processor's cache while every shape reaching it is drawn, and bands are
// shared out among threads. A piece is a ring (circle, arc, point) or a run
// of at most kPieceSegments segments of a line figure.
constexpr uint32_t kPieceSegments = 16;
constexpr int kBandRows = 32;
constexpr uint64_t kBandWorkGrant = 1 << 15;  // budget a band thread takes at a time
constexpr int kMaxBandThreads = 4;
constexpr size_t kPiecesForThreads = 1024;  // fewer are drawn on the calling thread

struct Piece {
    uint32_t shape;   // in the drawing's shapes
    uint32_t offset;  // its first point within the shape's (lines)
    uint32_t count;   // its points (lines); 0 for rings
    int top, bottom;  // the rows its ink reaches, inside the bitmap
};

struct BandJob {
    const DxfDrawing* drawing;
    const DxfLayout* layout;
    uint8_t* bits;
    const std::vector<Piece>* pieces;
    const std::vector<uint32_t>* starts;  // per band, into `order`
    const std::vector<uint32_t>* order;   // piece numbers band after band
    int bandRows = kBandRows;
    int bands = 0;
    bool (*stop)(void* context) = nullptr;
    void* stopContext = nullptr;
    std::atomic<int> next{0};          // the next band to take
    std::atomic<uint64_t> left{0};     // budget not yet taken
    std::atomic<bool> stopped{false};  // out of budget or told to stop
    std::atomic<bool> failed{false};   // a thread ran out of memory
};

// More budget for a band thread whose own ran out: enough to cover what it
// overspent and `want` more, or what is left. False when nothing is left or
// the drawing was told to stop.
bool TakeBudget(RasterWork& work, BandJob& job, uint64_t want) {
    if (work.spent <= work.limit || job.stopped.load()) {
        job.stopped = true;  // within its limit, so the stop said so (or another thread did)
        return false;
    }
    const uint64_t need = work.spent - work.limit + want;
    uint64_t left = job.left.load(), take;
    do {
        take = std::min(left, need);
    } while (!job.left.compare_exchange_weak(left, left - take));
    work.limit += take;
    if (work.spent > work.limit) {
        job.stopped = true;
        return false;
    }
    work.exhausted = false;
    return true;
}

// Draws one piece on the pen's rows; false when the pen's budget ran out
// first (drawing a piece again is harmless: overlaps keep the larger coverage).
// Its points are mapped again rather than kept from the first pass: keeping
// them would be megabytes of fresh memory, dearer than mapping twice.
bool DrawPiece(RasterThinPen& pen, RasterWork& work, const BandJob& job, const Piece& piece) {
    if (!work.Spend(1)) return false;
    const DxfShape& shape = job.drawing->shapes[piece.shape];
    const DxfPoint* points = job.drawing->points.data() + shape.firstPoint;
    if (piece.count > 0) {
        RasterPoint mapped[kPieceSegments + 1];
        for (uint32_t i = 0; i < piece.count; ++i) mapped[i] = MapPoint(*job.layout, points[piece.offset + i]);
        return pen.Polyline(mapped, piece.count);
    }
    PixelShape ring;
    if (!MapShape(*job.layout, shape, points, ring)) return true;
    switch (ring.kind) {
        case DxfKind::Arc: return pen.Arc(ring.centre.x, ring.centre.y, ring.radius, ring.start, ring.sweep);
        default: return pen.Circle(ring.centre.x, ring.centre.y, ring.radius);
    }
}

// Takes bands until none is left: paints each white and, while there is
// budget, draws the pieces reaching it. Returns the work it spent.
uint64_t DrawBands(BandJob& job) {
    RasterWork work;
    work.limit = 0;
    work.stop = job.stop;
    work.stopContext = job.stopContext;
    const DxfLayout& layout = *job.layout;
    const size_t rowBytes = static_cast<size_t>(layout.width) * 4;
    RasterThinPen pen(job.bits, layout.width, layout.height, kPenWidth, kInk, work);
    for (int band = job.next++; band < job.bands; band = job.next++) {
        const int first = band * job.bandRows, last = std::min(layout.height, first + job.bandRows) - 1;
        std::memset(job.bits + rowBytes * first, 0xFF, rowBytes * (last - first + 1));
        pen.ClipRows(first, last);
        for (uint32_t i = (*job.starts)[band]; i < (*job.starts)[band + 1] && !job.stopped.load(std::memory_order_relaxed); ++i) {
            const Piece& piece = (*job.pieces)[(*job.order)[i]];
            // A piece cut short is drawn again whole with more budget, each
            // time twice as much, so that no piece is too big to finish.
            for (uint64_t want = kBandWorkGrant; !DrawPiece(pen, work, job, piece); want *= 2)
                if (!TakeBudget(work, job, want)) break;
        }
    }
    return work.spent;
}

struct BandThread {
    BandJob* job;
    uint64_t spent;
};

// DrawBands where nothing may leave by an exception: not a thread's end, and
// not the calling thread before the others are joined.
uint64_t DrawBandsCaught(BandJob& job) {
    try {
        return DrawBands(job);
    } catch (...) {
        job.failed = true;
        job.stopped = true;
        return 0;
    }
}

DWORD WINAPI DrawBandsThread(void* context) {
    BandThread& thread = *static_cast<BandThread*>(context);
    thread.spent = DrawBandsCaught(*thread.job);
    return 0;
}

// The pieces' entries in the bands of `rows` rows.
uint64_t BandEntries(const std::vector<Piece>& pieces, int rows) {
    uint64_t entries = 0;
    for (const Piece& piece : pieces) entries += piece.bottom / rows - piece.top / rows + 1;
    return entries;
}

int ProcessorCount() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return static_cast<int>(std::max<DWORD>(1, system.dwNumberOfProcessors));
}

}  // namespace

void DrawDxfOnCanvas(const DxfDrawing& drawing, const DxfLayout& layout, uint8_t* bits, RasterWork& work) {
    if (layout.width <= 0 || layout.height <= 0) return;
    // The shapes in pixels, each once, cut into pieces with the rows they reach.
    const double reach = kPenWidth / 2 + 1;
    std::vector<Piece> pieces;
    pieces.reserve(drawing.shapes.size() + drawing.points.size() / kPieceSegments);
    PixelShape pixels;
    ShapeHashes drawn(drawing.shapes.size());
    const auto rowsOf = [&layout, reach](double top, double bottom, Piece& piece) {
        top -= reach, bottom += reach;
        if (!(bottom >= 0 && top <= layout.height - 1)) return false;  // NaN too
        piece.top = static_cast<int>(std::max(top, 0.0));
        piece.bottom = static_cast<int>(std::min(bottom, layout.height - 1.0));
        return true;
    };
    for (uint32_t index = 0; index < drawing.shapes.size(); ++index) {
        const DxfShape& shape = drawing.shapes[index];
        if (work.exhausted) break;
        if (uint64_t{shape.firstPoint} + shape.pointCount > drawing.points.size()) continue;
        if (!MapShape(layout, shape, drawing.points.data() + shape.firstPoint, pixels)) continue;
        if (!work.Spend(pixels.lines.points.size() / 16 + 1)) break;
        // A shape that lands on the very pixels of one drawn before adds no
        // ink; drawings repeat entities often (and hostile ones by the thousand).
        if (!drawn.Insert(HashShape(pixels))) continue;
        if (!OverlapsCanvas(pixels, layout, kPenWidth)) continue;
        Piece piece{index, 0, 0, 0, 0};
        if (pixels.lines.points.empty()) {
            if (rowsOf(pixels.centre.y - pixels.radius, pixels.centre.y + pixels.radius, piece)) pieces.push_back(piece);
            continue;
        }
        const std::vector<RasterPoint>& points = pixels.lines.points;
        for (size_t offset = 0; offset + 1 < points.size(); offset += kPieceSegments) {
            piece.offset = static_cast<uint32_t>(offset);
            piece.count = static_cast<uint32_t>(std::min<size_t>(kPieceSegments + 1, points.size() - offset));
            double top = points[offset].y, bottom = top;
            for (uint32_t i = 1; i < piece.count; ++i)
                top = std::min(top, points[offset + i].y), bottom = std::max(bottom, points[offset + i].y);
            if (rowsOf(top, bottom, piece)) pieces.push_back(piece);
        }
    }

    // Pieces reaching many bands (long lines, big circles) are listed in each:
    // bands grow until the lists stay within a few entries a piece.
    int bandRows = kBandRows;
    while (bandRows < layout.height && BandEntries(pieces, bandRows) > 4 * pieces.size() + 1000000) bandRows *= 2;
    const int bands = (layout.height + bandRows - 1) / bandRows;
    std::vector<uint32_t> starts(static_cast<size_t>(bands) + 1, 0);
    for (const Piece& piece : pieces)
        for (int band = piece.top / bandRows; band <= piece.bottom / bandRows; ++band) ++starts[band + 1];
    for (int band = 0; band < bands; ++band) starts[band + 1] += starts[band];
    std::vector<uint32_t> order(starts[bands]);
    {
        std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
        for (uint32_t i = 0; i < pieces.size(); ++i)
            for (int band = pieces[i].top / bandRows; band <= pieces[i].bottom / bandRows; ++band) order[filled[band]++] = i;
    }

    BandJob job;
    job.drawing = &drawing;
    job.layout = &layout;
    job.bits = bits;
    job.pieces = &pieces;
    job.starts = &starts;
    job.order = &order;
    job.bandRows = bandRows;
    job.bands = bands;
    job.stop = work.stop;
    job.stopContext = work.stopContext;
    job.left = work.exhausted || work.spent >= work.limit ? 0 : work.limit - work.spent;
    job.stopped = work.exhausted;

    // Helpers beside the calling thread; each is waited for before this returns.
    BandThread helpers[kMaxBandThreads - 1];
    HANDLE handles[kMaxBandThreads - 1];
    int helperCount = 0;
    const int threads = pieces.size() < kPiecesForThreads ? 1 : std::min({ProcessorCount(), kMaxBandThreads, bands});
    for (int i = 1; i < threads; ++i) {
        helpers[helperCount] = {&job, 0};
        HANDLE thread = CreateThread(nullptr, 0, DrawBandsThread, &helpers[helperCount], 0, nullptr);
        if (!thread) break;
        handles[helperCount++] = thread;
    }
    work.spent += DrawBandsCaught(job);
    if (helperCount > 0) WaitForMultipleObjects(helperCount, handles, TRUE, INFINITE);
    for (int i = 0; i < helperCount; ++i) {
        CloseHandle(handles[i]);
        work.spent += helpers[i].spent;
    }
    if (job.stopped.load()) work.exhausted = true;
    if (job.failed.load()) throw std::bad_alloc();
}

HBITMAP RenderDxfFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    FilePrefixView text;
    if (!text.Open(path, kDxfMaxFileBytes) || text.View().empty()) return nullptr;
    DxfDrawing drawing;
    if (!ParseDxf(text.View(), drawing) || drawing.shapes.empty()) return nullptr;
    text.Close();

    const DxfLayout layout = LayoutDxfDrawing(MeasureDxfDrawing(drawing), maxWidth, maxHeight);
    uint8_t* bits = nullptr;
    ScopedBitmap bitmap(CreateEngineBitmap(layout.width, layout.height, &bits));
    if (!bitmap) return nullptr;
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
