/*
 * Draws fills, strokes, clips and layers onto a premultiplied 32-bit pixel buffer that the caller
 * owns. A path is flattened in user space, mapped to pixels by ToDevice and rasterized into
 * coverage spans, which go to a sink: Blender puts colour on the target, while the mask writers
 * store coverage. Blender draws into the innermost layer, or the canvas if there is none, through
 * the innermost clip mask. Pushes that are refused are counted rather than stacked, so callers
 * must still pair each push with its pop. Drawing spends from a shared RasterWork budget, and
 * running out cuts it short.
 */
#include "engines/raster/raster_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

namespace {

// Divides by 255 with rounding, without a division, for products of two bytes (up to 65025). For
// 100 * 200 = 20000: 20128 >> 8 is 78, and (20128 + 78) >> 8 is 78, the rounded 78.43.
inline uint32_t Div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// `color` (premultiplied) scaled by coverage 0…255.
inline uint32_t Scale(uint32_t color, uint32_t coverage) {
    if (coverage == 255) return color;
    // Two channels are scaled per multiplication, each in its own 16-bit lane. The largest lane
    // value is 255 * 255 + 128 + 254 = 65407, so nothing carries into the neighbouring channel.
    const uint32_t rb = (color & 0x00FF00FFu) * coverage + 0x00800080u;
    const uint32_t ag = ((color >> 8) & 0x00FF00FFu) * coverage + 0x00800080u;
    return (((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu) |
           ((ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u);
}

// Source over destination, both premultiplied.
inline uint32_t Over(uint32_t source, uint32_t destination) {
    const uint32_t alpha = source >> 24;
    if (alpha == 255) return source;
    // Both tests matter: a pixel with alpha 0 but some colour left still adds that colour to the
    // destination.
    if (alpha == 0 && source == 0) return destination;
    // The plain addition cannot carry between channels while the source is premultiplied: a
    // channel is at most alpha, and the scaled destination at most 255 - alpha. Half red
    // 0x80800000 over white adds 0x7F7F7F7F and gives 0xFFFF7F7F.
    return source + Scale(destination, 255 - alpha);
}

// Scale of the eight 16-bit channels in `channels` by the eight factors in
// `by` (0…255), rounded like Scale.
inline __m128i Scale16(__m128i channels, __m128i by) {
    // The lanes are used as unsigned: 255 * 255 + 128 = 65153 still fits in 16 bits, and the
    // logical shifts below keep the top bit from being read as a sign.
    const __m128i product = _mm_add_epi16(_mm_mullo_epi16(channels, by), _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), 8);
}

// Two pixels of `source` scaled by `alpha` over two of `target`, in 16-bit channels.
inline __m128i Over16(__m128i source, __m128i target, __m128i alpha) {
    const __m128i scaled = Scale16(source, alpha);
    // 255 - alpha of each scaled pixel, in all four of its channels.
    const __m128i alphas = _mm_shufflehi_epi16(_mm_shufflelo_epi16(scaled, 0xFF), 0xFF);
    // The alphas come from the source after scaling, as in Over(Scale(...)); taking them before
    // would let too little of the target through.
    return _mm_add_epi16(scaled, Scale16(target, _mm_sub_epi16(_mm_set1_epi16(255), alphas)));
}

// target = Over(Scale(source, alpha), target) over `count` pixels, four at a
// time; the same values as pixel by pixel.
void ComposeRow(const uint32_t* source, uint32_t* target, int count, uint32_t alpha) {
    const __m128i zero = _mm_setzero_si128(), by = _mm_set1_epi16(static_cast<short>(alpha));
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
        // Four fully zero pixels leave the target as it is, so sparse layers skip the load, blend
        // and store.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) continue;
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + x));
        const __m128i low = Over16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(t, zero), by);
        const __m128i high = Over16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(t, zero), by);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), _mm_packus_epi16(low, high));
    }
    // The last zero to three pixels go through the scalar helpers, which round the same way, so no
    // seam shows where the vector loop ends.
    for (; x < count; ++x)
        if (source[x]) target[x] = Over(Scale(source[x], alpha), target[x]);
}

}  // namespace

// A layer's pixels, held sparsely. The row pointers are borrowed from the canvas's row blocks, and
// nothing outside the box may be nonzero, because ReleaseRows clears only the box.
struct RasterCanvas::Layer {
    std::vector<uint32_t*> rows;  // one per canvas row, null until drawn on
    // The box drawn on (inclusive); empty while left > right.
    int top = INT32_MAX, bottom = -1;
    int left = INT32_MAX, right = -1;

    // Grows the box to take in an inclusive rectangle. The starting values make the first call set
    // it exactly: Include(3, 5, 9, 5) on an empty layer gives columns 3 to 9 of row 5.
    void Include(int x0, int y0, int x1, int y1) {
        top = std::min(top, y0), bottom = std::max(bottom, y1);
        left = std::min(left, x0), right = std::max(right, x1);
    }
    bool Empty() const { return bottom < top || right < left; }
};

// Row blocks and whole-layer copies come from calloc, so they must go back through free, not
// delete.
void RasterCanvas::BlockFree::operator()(uint32_t* block) const { std::free(block); }

// Blends the spans of one primitive onto the target through the clip mask.
class RasterCanvas::Blender : public RasterSpanSink {
public:
    // Takes the innermost clip and layer once, at construction, so neither stack may change while
    // a Blender is in use. One clip mask is enough, since each mask already has its enclosing
    // masks multiplied in.
    Blender(RasterCanvas& canvas, const RasterShader& shader, uint32_t extra, RasterWork& work)
        : canvas_(canvas),
          width_(canvas.width_),
          clip_(canvas.clips_.empty() ? nullptr : canvas.clips_.back().data()),
          shader_(shader),
          extra_(extra),
          work_(work),
          layer_(canvas.layers_.empty() ? nullptr : canvas.layers_.back().get()) {}

    // Blends one row of spans. The colour is scaled by span coverage and the primitive's extra
    // coverage, then by the clip mask, and goes over what is there.
    void Row(int y, const RasterSpan* spans, size_t count) override {
        if (count == 0) return;
        uint32_t* row = reinterpret_cast<uint32_t*>(canvas_.bits_) + static_cast<size_t>(y) * width_;
        if (layer_) {
            // The extent is found by comparing all spans, so it needs no order among them. It must
            // cover each pixel written below, or ReleaseRows would hand on a dirty row.
            int first = spans[0].x, last = spans[0].x + spans[0].length - 1;
            for (size_t s = 1; s < count; ++s)
                first = std::min(first, spans[s].x), last = std::max(last, spans[s].x + spans[s].length - 1);
            row = canvas_.LayerRow(*layer_, y);
            // No memory for the row: its drawing is dropped and the box stays as it was.
            if (!row) return;
            layer_->Include(first, y, last, y);
        }
        const uint8_t* mask = clip_ ? clip_ + static_cast<size_t>(y) * width_ : nullptr;
        for (size_t s = 0; s < count; ++s) {
            const RasterSpan& span = spans[s];
            // A span costs a quarter unit per pixel plus one, so many tiny spans are not free.
            // When the budget runs out the rest of the row is left undrawn.
            if (!work_.Spend(static_cast<uint64_t>(span.length) / 4 + 1)) return;
            const uint32_t coverage = Div255(span.coverage * extra_);
            if (coverage == 0) continue;
            if (shader_.Solid()) {
                const uint32_t color = Scale(shader_.SolidColor(), coverage);
                uint32_t* out = row + span.x;
                const int length = span.length;
                if (mask) {
                    for (int i = 0; i < length; ++i) out[i] = Over(Scale(color, mask[span.x + i]), out[i]);
                } else if ((color >> 24) == 255) {
                    std::fill(out, out + length, color);
                } else {
                    // Over with one colour: what shows through is the same share of every pixel.
                    const uint32_t keep = 255 - (color >> 24);
                    for (int i = 0; i < length; ++i) out[i] = color + Scale(out[i], keep);
                }
                continue;
            }
            // Shaded in pieces that fit colors_: a span of 700 pixels takes chunks of 256, 256 and
            // 188.
            for (int x = span.x; x < span.x + span.length; x += kChunk) {
                const int n = std::min(kChunk, span.x + span.length - x);
                shader_.Shade(x, y, n, colors_);
                for (int i = 0; i < n; ++i) {
                    uint32_t c = Scale(colors_[i], coverage);
                    if (mask) c = Scale(c, mask[x + i]);
                    row[x + i] = Over(c, row[x + i]);
                }
            }
        }
    }

private:
    static constexpr int kChunk = 256;
    RasterCanvas& canvas_;
    int width_;
    const uint8_t* clip_;
    const RasterShader& shader_;
    uint32_t extra_;
    RasterWork& work_;
    Layer* layer_;
    uint32_t colors_[kChunk];
};

namespace {

// Writes coverage into a mask, multiplied by the enclosing mask if any.
class MaskWriter : public RasterSpanSink {
public:
    // `outer` is the enclosing clip's finished mask, or null for the outermost clip. It is only
    // read and must stay alive while rows are written.
    MaskWriter(uint8_t* mask, int width, const uint8_t* outer) : mask_(mask), width_(width), outer_(outer) {}
    void Row(int y, const RasterSpan* spans, size_t count) override {
        uint8_t* row = mask_ + static_cast<size_t>(y) * width_;
        const uint8_t* outer = outer_ ? outer_ + static_cast<size_t>(y) * width_ : nullptr;
        // Pixels that no span reaches keep the mask's initial zero, so a clip starts out hiding
        // everything. Coverage 128 inside an outer 128 gives 64.
        for (size_t s = 0; s < count; ++s)
            for (int x = spans[s].x; x < spans[s].x + spans[s].length; ++x)
                row[x] = outer ? static_cast<uint8_t>(Div255(spans[s].coverage * outer[x])) : spans[s].coverage;
    }

private:
    uint8_t* mask_;
    int width_;
    const uint8_t* outer_;
};

// Keeps the largest coverage any run gave each pixel: the union of runs of one stroke.
class MaxMaskWriter : public RasterSpanSink {
public:
    // Taking the maximum keeps overlapping runs from adding up: a pixel covered 128 by one run and
    // 200 by the next ends at 200. The mask must start zeroed.
    MaxMaskWriter(uint8_t* mask, int width) : mask_(mask), width_(width) {}
    void Row(int y, const RasterSpan* spans, size_t count) override {
        uint8_t* row = mask_ + static_cast<size_t>(y) * width_;
        for (size_t s = 0; s < count; ++s)
            for (int x = spans[s].x; x < spans[s].x + spans[s].length; ++x) row[x] = std::max(row[x], spans[s].coverage);
    }

private:
    uint8_t* mask_;
    int width_;
};

// Strokes with more points than this are built a run of this many at a time.
constexpr size_t kStrokeRunPoints = 1 << 15;
// Points the pieces of one stroked point may take at most (a quad, a round join).
constexpr size_t kPiecePointsPerPoint = 24;

}  // namespace

// Negative sizes become 0. The pixels and the budget are not owned, and both must outlive the
// canvas; rows are taken to be exactly width * 4 bytes apart.
RasterCanvas::RasterCanvas(uint8_t* bits, int width, int height, RasterWork& work)
    : bits_(bits), width_(std::max(width, 0)), height_(std::max(height, 0)), work_(work) {}

// Defined here because destroying the layer stack needs the complete Layer type.
RasterCanvas::~RasterCanvas() = default;

// Hands out one all-zero row, from the free list or from a fresh block of 16; null when memory
// runs out. Rows return to the list through ReleaseRows, and the blocks keep ownership throughout.
uint32_t* RasterCanvas::TakeRow() {
    if (freeRows_.empty()) {
        // Rows come in blocks, zeroed by the system and touched only when drawn on.
        constexpr int kBlockRows = 16;
        const size_t rowPixels = static_cast<size_t>(width_);
        ZeroedBits block(static_cast<uint32_t*>(std::calloc(rowPixels * kBlockRows, 4)));
        if (!block) return nullptr;
        // Pushed last to first, so that pop_back gives the block's rows out in ascending address
        // order.
        for (int i = kBlockRows - 1; i >= 0; --i) freeRows_.push_back(block.get() + rowPixels * i);
        rowBlocks_.push_back(std::move(block));
    }
    uint32_t* row = freeRows_.back();
    freeRows_.pop_back();
    return row;
}

// Gives a layer its storage for row y on first use. y must lie within the canvas height, and a
// null result means the row cannot be drawn on.
uint32_t* RasterCanvas::LayerRow(Layer& layer, int y) {
    uint32_t*& row = layer.rows[static_cast<size_t>(y)];
    if (!row) row = TakeRow();
    return row;
}

// Returns the rows to the free list, zeroed again, because TakeRow hands them out without
// clearing. The layer ends up empty and can be drawn on again, which FilterLayer relies on.
void RasterCanvas::ReleaseRows(Layer& layer) {
    for (uint32_t*& row : layer.rows) {
        if (!row) continue;
        // Only the box was drawn on; the rest of the row is still zero.
        if (!layer.Empty()) std::memset(row + layer.left, 0, static_cast<size_t>(layer.right - layer.left + 1) * 4);
        freeRows_.push_back(row);
        row = nullptr;
    }
    layer.top = INT32_MAX, layer.bottom = -1, layer.left = INT32_MAX, layer.right = -1;
}

// Maps figures to canvas pixels and clips them to the canvas plus a guard band. `device` is
// cleared first, so it must not be the same object as `user`; callers alternate the two scratch
// contours.
bool RasterCanvas::ToDevice(const RasterContours& user, const RasterMatrix& m, RasterContours& device) {
    device.Clear();
    const double guard = kRasterGuardSides * std::max(width_, height_);
    const double left = -guard, top = -guard, right = width_ + guard, bottom = height_ + guard;
    for (size_t figure = 0; figure < user.Count(); ++figure) {
        polygon_.clear();
        bool outside = false;
        for (uint32_t k = user.Begin(figure); k < user.ends[figure]; ++k) {
            const RasterPoint p = m.Map(user.points[k]);
            // One point that overflows or is NaN refuses the whole shape, as the box tests below
            // mean nothing for NaN.
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
            outside = outside || p.x < left || p.x > right || p.y < top || p.y > bottom;
            polygon_.push_back(p);
        }
        // Figures wholly inside the band skip the clipper, whose cost only far-away points
        // justify.
        if (outside) ClipPolygonToBox(polygon_, left, top, right, bottom, clipScratch_);
        // Fewer than three points enclose no area, which is also what remains of a figure clipped
        // away.
        if (polygon_.size() < 3) continue;
        device.points.insert(device.points.end(), polygon_.begin(), polygon_.end());
        device.EndFigure(true, 3);
    }
    return true;
}

bool RasterCanvas::Cover(const RasterContours& contours, RasterFillRule rule, const RasterShader& shader,
                         double coverage) {
    // Inside a refused clip nothing is drawn, but that counts as success unless the budget is
    // gone.
    if (refusedClips_ > 0 || contours.points.empty()) return !work_.exhausted;
    // Rounded to the nearest step of 255: 0.5 becomes 128, and anything below about 0.002 becomes
    // 0 and draws nothing.
    const uint32_t extra = static_cast<uint32_t>(std::clamp(coverage, 0.0, 1.0) * 255 + 0.5);
    if (extra == 0) return true;
    Blender blender(*this, shader, extra, work_);
    return RasterizeContours(contours, width_, height_, rule, work_, blender, kRasterMaxCells, raster_.get());
}

// Returns false when a limit, the budget or a non-finite point stops the fill; having nothing to
// paint is success.
bool RasterCanvas::Fill(const RasterPath& path, const RasterMatrix& toCanvas, RasterFillRule rule,
                        const RasterPaint& paint) {
    // A gradient's table costs its stops.
    if (!work_.Spend(paint.stops.size() / 4 + 1)) return false;
    RasterShader shader;
    if (!shader.Prepare(paint)) return true;
    // Flattening happens before the transform, so the tolerance is divided by the largest scale:
    // at a scale of 4 the curve is followed four times as closely. The floor of 1e-12 avoids
    // dividing by zero for a collapsed matrix.
    if (!FlattenPath(path, {}, kRasterTolerance / std::max(MaxScale(toCanvas), 1e-12), kRasterMaxPrimitivePoints,
                     scratch_))
        return false;
    if (!work_.Spend(scratch_.points.size() / 4 + 1)) return false;
    // Every figure of a fill is closed.
    for (uint8_t& closed : scratch_.closed) closed = 1;
    if (!ToDevice(scratch_, toCanvas, scratch2_)) return false;
    return Cover(scratch2_, rule, shader, 1);
}

// Turns the line into polygons in user space and only then maps them, so an uneven or skewed
// matrix distorts the pen as well as the path. Dashes are cut before widening, because they follow
// the centre line.
bool RasterCanvas::Stroke(const RasterPath& path, const RasterMatrix& toCanvas, const RasterStroke& stroke,
                          const RasterPaint& paint) {
    if (!work_.Spend(paint.stops.size() / 4 + 1)) return false;
    // The square root of the determinant is the mean scale of the two axes: stretching by 2 and 8
    // gives 4. It judges the pen width in pixels, while maxScale sets the flattening tolerance.
    const double scale = std::sqrt(std::fabs(toCanvas.a * toCanvas.d - toCanvas.b * toCanvas.c));
    const double maxScale = MaxScale(toCanvas);
    // Written as !(x > 0) so that NaN is turned away too. A positive scale also means the matrix
    // is not collapsed, so the divisions below are sound.
    if (!(stroke.width > 0) || !std::isfinite(stroke.width) || !(scale > 0) || !std::isfinite(scale) ||
        !std::isfinite(maxScale))
        return true;
    RasterShader shader;
    if (!shader.Prepare(paint)) return true;
    const double tolerance = kRasterTolerance / maxScale;
    if (!FlattenPath(path, {}, tolerance, kRasterMaxPrimitivePoints, scratch_)) return false;
    if (!work_.Spend(scratch_.points.size() / 4 + 1)) return false;

    RasterStroke pen = stroke;
    double coverage = 1;
    // Thinner than a pixel: a pixel wide, as faint as the thin line would be.
    if (stroke.width * scale < 1) {
        // A pen 0.25 pixels wide is drawn 1 pixel wide at coverage 0.25. The width is in user
        // units, hence 1 / scale.
        coverage = stroke.width * scale;
        pen.width = 1 / scale;
    }
    // Past this the pen covers the canvas and the guard band from anywhere near it.
    pen.width = std::min(pen.width, 8.0 * std::max(width_, height_) / scale);
    // Planned from the caller's stroke, not from the widened pen. An empty pattern leaves the line
    // solid, at the plan's coverage.
    const RasterDashPlan plan = PlanDashes(stroke, ContourLength(scratch_), scale);
    coverage *= plan.solidCoverage;
    if (!plan.pattern.empty()) {
        ApplyDashes(scratch_, plan, scratch2_);
        // The dashed line moves back into scratch_, where the steps below expect the centre line
        // whether or not it was dashed.
        std::swap(scratch_, scratch2_);
        if (!work_.Spend(scratch_.points.size() / 4 + 1)) return false;
    }
    // Tested on the worst case of 24 polygon points per line point, so a long line goes to runs
    // before StrokeToPolygons could hit its limit.
    if (scratch_.points.size() * kPiecePointsPerPoint > kRasterMaxPrimitivePoints)
        return StrokeInRuns(scratch_, pen, tolerance, toCanvas, shader, coverage);
    if (!StrokeToPolygons(scratch_, pen, tolerance, kRasterMaxPrimitivePoints, scratch2_)) return false;
    if (!work_.Spend(scratch2_.points.size() / 4 + 1)) return false;
    if (!ToDevice(scratch2_, toCanvas, scratch_)) return false;
    // The pieces of a stroke overlap at joins. NonZero paints such overlaps once, where an
    // even-odd rule could punch holes in them.
    return Cover(scratch_, RasterFillRule::NonZero, shader, coverage);
}

// Strokes a line too long for one polygon set. The runs gather in one canvas-sized mask that is
// painted in a single pass at the end, so a translucent stroke does not darken where runs overlap.
bool RasterCanvas::StrokeInRuns(const RasterContours& lines, const RasterStroke& pen, double tolerance,
                                const RasterMatrix& toCanvas, const RasterShader& shader, double coverage) {
    const size_t pixels = static_cast<size_t>(width_) * height_;
    if (!work_.Spend(pixels / 16 + 1)) return false;
    std::vector<uint8_t> mask(pixels, 0);
    MaxMaskWriter writer(mask.data(), width_);
    // Local contours rather than the scratch members, since `lines` is the caller's scratch_ and
    // must survive all the runs.
    RasterContours run, polygons, device;
    // Runs meet at a shared segment, so the join at each cut is drawn; their
    // cut ends are butt. The true ends get their caps from a run of their own segment.
    RasterStroke inner = pen;
    inner.cap = RasterCap::Butt;
    auto draw = [&](const RasterStroke& style) {
        return StrokeToPolygons(run, style, tolerance, kRasterMaxPrimitivePoints, polygons) &&
               ToDevice(polygons, toCanvas, device) &&
               RasterizeContours(device, width_, height_, RasterFillRule::NonZero, work_, writer, kRasterMaxCells, raster_.get());
    };
    std::vector<RasterPoint> sequence;
    for (size_t figure = 0; figure < lines.Count() && !work_.exhausted; ++figure) {
        const uint32_t begin = lines.Begin(figure), end = lines.ends[figure];
        sequence.assign(lines.points.begin() + begin, lines.points.begin() + end);
        // A closed figure of two points is only a segment, so it is treated as open and gets caps.
        const bool closed = lines.closed[figure] && sequence.size() > 2;
        if (closed) {
            // Round once more through the first corner, so its join is drawn.
            sequence.push_back(sequence[0]);
            sequence.push_back(sequence[1]);
        }
        // Each run starts two points before the previous one's end: the first takes points 0 to
        // 32767, the second starts at 32766. The shared segment lets the second run draw the join
        // at point 32766, where the step falls.
        for (size_t start = 0; start + 1 < sequence.size(); start += kStrokeRunPoints - 2) {
            const size_t stop = std::min(sequence.size(), start + kStrokeRunPoints);
            run.Clear();
            run.points.assign(sequence.begin() + start, sequence.begin() + stop);
            run.EndFigure(false);
            if (!draw(inner)) break;
            // Without this, a sequence of exactly 32768 points would start another run at 32766
            // and draw its last segment again.
            if (stop == sequence.size()) break;
        }
        if (!closed && pen.cap != RasterCap::Butt && sequence.size() >= 2) {
            // The first and last segments are drawn again with the real cap. For a two-point line
            // they are the same segment, which the maximum in the mask makes harmless.
            for (const size_t at : {size_t{0}, sequence.size() - 2}) {
                run.Clear();
                run.points = {sequence[at], sequence[at + 1]};
                run.EndFigure(false);
                if (!draw(pen)) break;
            }
        }
    }
    const bool finished = !work_.exhausted;
    if (refusedClips_ > 0) return finished;
    // What the runs drew is painted even when the budget ran out among them:
    // that costs one pass over the canvas at most.
    RasterWork paintWork;
    const uint32_t extra = static_cast<uint32_t>(std::clamp(coverage, 0.0, 1.0) * 255 + 0.5);
    Blender blender(*this, shader, extra, paintWork);
    std::vector<RasterSpan> spans;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* row = mask.data() + static_cast<size_t>(y) * width_;
        spans.clear();
        // Equal neighbours merge into one span, and zeros are skipped: 0 0 255 255 128 gives a
        // span of 2 at x = 2 and a span of 1 at x = 4.
        for (int x = 0; x < width_;) {
            const uint8_t value = row[x];
            int next = x + 1;
            while (next < width_ && row[next] == value) ++next;
            if (value) spans.push_back({x, next - x, value});
            x = next;
        }
        if (!spans.empty()) blender.Row(y, spans.data(), spans.size());
    }
    return finished;
}

// Builds a mask of the path multiplied by the enclosing clip. Whether it returns true or false,
// the caller owes one PopClip.
bool RasterCanvas::PushClip(const RasterPath& path, const RasterMatrix& toCanvas, RasterFillRule rule) {
    // Once one clip is refused, those nested in it are refused too. Refused clips are therefore
    // always the innermost, and a plain count can stand in for them.
    if (refusedClips_ > 0 || static_cast<int>(clips_.size()) >= kRasterMaxClips || work_.exhausted) {
        ++refusedClips_;
        return false;
    }
    const size_t pixels = static_cast<size_t>(width_) * height_;
    if (!work_.Spend(pixels / 16 + 1)) {
        ++refusedClips_;
        return false;
    }
    std::vector<uint8_t> mask(pixels, 0);
    bool ok = FlattenPath(path, {}, kRasterTolerance / std::max(MaxScale(toCanvas), 1e-12),
                          kRasterMaxPrimitivePoints, scratch_);
    if (ok) {
        for (uint8_t& closed : scratch_.closed) closed = 1;
        ok = ToDevice(scratch_, toCanvas, scratch2_);
    }
    if (ok) {
        // The outer mask is read from clips_ here, so the new mask may join the stack only after
        // rasterizing.
        MaskWriter writer(mask.data(), width_, clips_.empty() ? nullptr : clips_.back().data());
        ok = RasterizeContours(scratch2_, width_, height_, rule, work_, writer, kRasterMaxCells, raster_.get());
    }
    // A clip that cannot be built hides what it clips rather than revealing it.
    if (!ok) std::fill(mask.begin(), mask.end(), 0);
    clips_.push_back(std::move(mask));
    return ok;
}

// Refused clips were pushed last, so they are undone first. A pop with nothing pushed is ignored.
void RasterCanvas::PopClip() {
    if (refusedClips_ > 0) --refusedClips_;
    else if (!clips_.empty()) clips_.pop_back();
}

// Starts a layer, or counts it as skipped when the depth limit or the budget is reached. Drawing
// inside a skipped layer goes straight to the target beneath, without the group's opacity.
void RasterCanvas::PushLayer() {
    const size_t bytes = static_cast<size_t>(width_) * height_ * 4;
    if (skippedLayers_ > 0 || static_cast<int>(layers_.size()) >= kRasterMaxLayers || !work_.Spend(bytes / 64 + 1)) {
        ++skippedLayers_;
        return;
    }
    auto layer = std::make_unique<Layer>();
    // Only row pointers are set up here; pixel memory comes with the first drawing on each row.
    layer->rows.assign(static_cast<size_t>(height_), nullptr);
    layers_.push_back(std::move(layer));
}

// Puts a layer over its parent, or over the canvas. The layer must already be off the stack,
// because the parent is taken from its top. `row` returns the full-width pixels of row y, or null
// for none. Running out of budget does not stop the loop, so a layer is never left half composed.
template <typename Rows>
void RasterCanvas::Compose(const Layer& layer, Rows row, uint32_t alpha) {
    Layer* parent = layers_.empty() ? nullptr : layers_.back().get();
    // The parent's box grows before its rows are written, so their later clearing covers these
    // pixels.
    if (parent) parent->Include(layer.left, layer.top, layer.right, layer.bottom);
    for (int y = layer.top; y <= layer.bottom; ++y) {
        // Composing is work like any other drawing: a deep stack of layers over a large canvas costs its share.
        work_.Spend(static_cast<uint64_t>(layer.right - layer.left) / 4 + 1);
        const uint32_t* source = row(y);
        if (!source) continue;
        uint32_t* target = parent ? LayerRow(*parent, y) : reinterpret_cast<uint32_t*>(bits_) + static_cast<size_t>(y) * width_;
        if (!target) continue;
        ComposeRow(source + layer.left, target + layer.left, layer.right - layer.left + 1, alpha);
    }
}

namespace {

// NaN and infinities count as 0, so a broken opacity hides the layer; 0.5 gives 128.
uint32_t OpacityAlpha(double opacity) {
    return static_cast<uint32_t>(std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0) * 255 + 0.5);
}

}  // namespace

// Copies a sparse layer into one contiguous, canvas-sized buffer, as filters expect, with undrawn
// pixels transparent. The layer is left unchanged, and the result is null when memory runs out.
RasterCanvas::ZeroedBits RasterCanvas::WholeLayer(const Layer& layer) const {
    ZeroedBits whole(static_cast<uint32_t*>(std::calloc(static_cast<size_t>(width_) * height_, 4)));
    if (!whole || layer.Empty()) return whole;
    for (int y = layer.top; y <= layer.bottom; ++y)
        if (const uint32_t* row = layer.rows[static_cast<size_t>(y)])
            std::memcpy(whole.get() + static_cast<size_t>(y) * width_ + layer.left, row + layer.left,
                        static_cast<size_t>(layer.right - layer.left + 1) * 4);
    return whole;
}

// Like PopLayer, with the filter run over the whole layer before it is composed. If the copy
// cannot be allocated, the layer is dropped.
void RasterCanvas::PopLayerFiltered(double opacity, LayerFilter filter, void* context) {
    if (skippedLayers_ > 0 || layers_.empty() || !filter) return PopLayer(opacity);
    std::unique_ptr<Layer> layer = std::move(layers_.back());
    layers_.pop_back();
    const ZeroedBits whole = WholeLayer(*layer);
    // Must follow WholeLayer, since releasing zeroes the rows; the filter works on the copy alone.
    ReleaseRows(*layer);
    const uint32_t alpha = OpacityAlpha(opacity);
    if (!whole || alpha == 0) return;
    filter(reinterpret_cast<uint8_t*>(whole.get()), width_, height_, context);
    Layer filtered;
    // A filter may leave pixels outside the box that was drawn on, as a blur does, so the whole
    // canvas is composed. This stand-alone layer carries only the box; the rows come from the
    // copy.
    filtered.Include(0, 0, width_ - 1, height_ - 1);
    Compose(filtered, [&](int y) { return whole.get() + static_cast<size_t>(y) * width_; }, alpha);
}

// Filters the innermost layer in place and leaves it on the stack for more drawing.
void RasterCanvas::FilterLayer(LayerFilter filter, void* context) {
    if (skippedLayers_ > 0 || layers_.empty() || !filter) return;
    Layer& layer = *layers_.back();
    const ZeroedBits whole = WholeLayer(layer);
    if (!whole) return;  // left unfiltered
    filter(reinterpret_cast<uint8_t*>(whole.get()), width_, height_, context);
    // Clears the old pixels and resets the box, which is then rebuilt from what the filter
    // produced.
    ReleaseRows(layer);
    // Back into the layer's rows, only those the filter left anything on.
    for (int y = 0; y < height_; ++y) {
        const uint32_t* source = whole.get() + static_cast<size_t>(y) * width_;
        // Trims the transparent ends: in a row with colour only at x = 2 and 3, just those two
        // pixels are copied. A blank row takes no storage.
        int first = 0, last = width_ - 1;
        while (first <= last && !source[first]) ++first;
        while (last >= first && !source[last]) --last;
        if (first > last) continue;
        uint32_t* row = LayerRow(layer, y);
        if (!row) continue;
        std::memcpy(row + first, source + first, static_cast<size_t>(last - first + 1) * 4);
        layer.Include(first, y, last, y);
    }
}

// Applies the current clip to what the innermost layer already holds. Only the top mask is needed,
// and the box keeps its size even where pixels become transparent.
void RasterCanvas::ClipLayer() {
    if (skippedLayers_ > 0 || layers_.empty()) return;
    Layer& layer = *layers_.back();
    if (layer.Empty() || (refusedClips_ == 0 && clips_.empty())) return;
    // A clip that was refused hides everything inside it.
    const uint8_t* clip = refusedClips_ > 0 ? nullptr : clips_.back().data();
    for (int y = layer.top; y <= layer.bottom; ++y) {
        uint32_t* row = layer.rows[static_cast<size_t>(y)];
        if (!row) continue;
        work_.Spend(static_cast<uint64_t>(layer.right - layer.left) / 4 + 1);
        const uint8_t* coverage = clip ? clip + static_cast<size_t>(y) * width_ : nullptr;
        for (int x = layer.left; x <= layer.right; ++x) row[x] = coverage ? Scale(row[x], coverage[x]) : 0;
    }
}

// Ends the innermost layer and composes it at the given opacity. Skipped layers are undone first,
// as they are the innermost; a pop without a layer does nothing.
void RasterCanvas::PopLayer(double opacity) {
    if (skippedLayers_ > 0) {
        --skippedLayers_;
        return;
    }
    if (layers_.empty()) return;
    std::unique_ptr<Layer> layer = std::move(layers_.back());
    // Taken off the stack before composing, so that Compose finds the parent on top rather than
    // this layer.
    layers_.pop_back();
    const uint32_t alpha = OpacityAlpha(opacity);
    if (alpha > 0 && !layer->Empty())
        Compose(*layer, [&](int y) { return layer->rows[static_cast<size_t>(y)]; }, alpha);
    // Needed even when nothing was composed, or the rows would stay out of the free list.
    ReleaseRows(*layer);
}

// Starts the drawing of a mask for the layer beneath, which must have been pushed already. PopMask
// ends both layers.
void RasterCanvas::PushMaskLayer() {
    const int skippedBefore = skippedLayers_;
    PushLayer();
    // A mask without a layer of its own would draw onto what it masks: its
    // drawing is hidden instead.
    const bool own = skippedLayers_ == skippedBefore && skippedLayers_ == 0;
    if (!own) ++refusedClips_;
    // Remembered per mask, so PopMask knows whether to undo a real layer or the extra refused
    // clip.
    masks_.push_back(own);
}

// Multiplies the content layer by the mask above it, using the mask's alpha or its luminance, then
// pops the content at the given opacity.
void RasterCanvas::PopMask(double opacity, bool alpha) {
    const bool own = !masks_.empty() && masks_.back();
    if (!masks_.empty()) masks_.pop_back();
    if (!own) {
        if (refusedClips_ > 0) --refusedClips_;
        PopLayer(1);  // the mask's skipped layer: nothing was drawn
        PopLayer(opacity);
        return;
    }
    if (layers_.size() < 2) {
        // Nothing below to mask: the mask's drawing is dropped.
        if (!layers_.empty()) {
            ReleaseRows(*layers_.back());
            layers_.pop_back();
        }
        return;
    }
    // With the mask off the stack, the content layer is on top, where the PopLayer at the end
    // finds it.
    std::unique_ptr<Layer> mask = std::move(layers_.back());
    layers_.pop_back();
    Layer& content = *layers_.back();
    for (int y = std::max(content.top, 0); y <= content.bottom && y < height_ && !content.Empty(); ++y) {
        work_.Spend(static_cast<uint64_t>(content.right - content.left) / 4 + 1);
        uint32_t* row = content.rows[static_cast<size_t>(y)];
        if (!row) continue;
        const uint32_t* source = mask->rows[static_cast<size_t>(y)];
        // A row the mask never touched is transparent there, so the content row is hidden. Columns
        // outside the mask's box need no such test, as they read as zero.
        if (!source || y < mask->top || y > mask->bottom) {
            std::fill(row + content.left, row + content.right + 1, 0u);
            continue;
        }
        for (int x = content.left; x <= content.right; ++x) {
            if (!row[x]) continue;
            // Luminance of the premultiplied colour: sRGB weights in 1/65536.
            const uint32_t m = source[x];
            // The weights add up to 65536, so opaque white gives exactly 255 and opaque red 54.
            // Because the colour is premultiplied, white at alpha 128 gives 128: the mask's own
            // transparency is already counted.
            const uint32_t luminance =
                alpha ? m >> 24
                      : (((m >> 16) & 0xFF) * 13933 + ((m >> 8) & 0xFF) * 46884 + (m & 0xFF) * 4719 + 32768) >> 16;
            row[x] = Scale(row[x], std::min<uint32_t>(luminance, 255));
        }
    }
    ReleaseRows(*mask);
    PopLayer(opacity);
}
