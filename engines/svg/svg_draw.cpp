/*
 * Draws a parsed SVG drawing onto a pixel canvas. The walk goes through the shapes in order, opens
 * and closes groups as their marks come due, and hands each outline with its paint to the canvas.
 * Patterns, masks and markers point to content that the same walk draws one level deeper, up to a
 * depth limit. All levels spend from one work budget; once it runs out the walk stops taking
 * shapes but still closes its open groups, so that the canvas's pushes and pops stay paired.
 */
#include "engines/svg/svg_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/raster/raster_canvas.h"
#include "engines/svg/svg_filter.h"

namespace {

RasterMatrix ToRaster(const SvgMatrix& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

// An outline of the drawing's arrays as a canvas path, in drawing units.
void BuildPath(const SvgDrawing& drawing, uint32_t firstVerb, uint32_t verbCount, uint32_t firstPoint,
               uint32_t pointCount, RasterPath& path) {
    // Cleared before the checks, so a range outside the arrays leaves an empty path, which Draw
    // skips.
    path.verbs.clear();
    path.points.clear();
    // Summed in 64 bits: a first verb of 4294967295 with a count of 2 would wrap to 1 in 32 bits
    // and pass.
    if (uint64_t{firstVerb} + verbCount > drawing.verbs.size() ||
        uint64_t{firstPoint} + pointCount > drawing.points.size())
        return;
    const SvgVerb* verbs = drawing.verbs.data() + firstVerb;
    const SvgPoint* points = drawing.points.data() + firstPoint;
    uint32_t next = 0;
    // Verbs take one, two or three points, and Close none. With 4 points, a Move and a Cubic use 1
    // + 3, and a Line after them ends the path there, keeping what was built.
    auto room = [&](uint32_t count) { return next + count <= pointCount; };
    for (uint32_t i = 0; i < verbCount; ++i) {
        switch (verbs[i]) {
            case SvgVerb::Move:
                if (!room(1)) return;
                path.MoveTo(points[next].x, points[next].y);
                next += 1;
                break;
            case SvgVerb::Line:
                if (!room(1)) return;
                path.LineTo(points[next].x, points[next].y);
                next += 1;
                break;
            case SvgVerb::Quad:
                if (!room(2)) return;
                path.QuadTo(points[next].x, points[next].y, points[next + 1].x, points[next + 1].y);
                next += 2;
                break;
            case SvgVerb::Cubic:
                if (!room(3)) return;
                path.CubicTo(points[next].x, points[next].y, points[next + 1].x, points[next + 1].y,
                             points[next + 2].x, points[next + 2].y);
                next += 3;
                break;
            case SvgVerb::Close: path.Close(); break;
        }
    }
}

// The width stays in drawing units, since Draw passes the matrix to the canvas along with the
// stroke. Caps and joins other than those tested become butt and miter.
RasterStroke StrokeOf(const SvgDrawing& drawing, const SvgShape& shape) {
    RasterStroke stroke;
    stroke.width = shape.strokeWidth;
    stroke.cap = shape.cap == SvgLineCap::Round    ? RasterCap::Round
                 : shape.cap == SvgLineCap::Square ? RasterCap::Square
                                                   : RasterCap::Butt;
    stroke.join = shape.join == SvgLineJoin::Round   ? RasterJoin::Round
                  : shape.join == SvgLineJoin::Bevel ? RasterJoin::Bevel
                                                     : RasterJoin::Miter;
    // A miter is never shorter than the stroke is wide, so a limit below 1 has no meaning.
    stroke.miterLimit = std::max(1.0f, shape.miterLimit);
    // A dash range outside the array drops the dashes, not the stroke.
    if (shape.dashCount && uint64_t{shape.firstDash} + shape.dashCount <= drawing.dashes.size()) {
        stroke.dashes.assign(drawing.dashes.begin() + shape.firstDash,
                             drawing.dashes.begin() + shape.firstDash + shape.dashCount);
        stroke.dashOffset = shape.dashOffset;
    }
    return stroke;
}

// The shape's paint: its flat colour, or its gradient laid out in pixels.
void PaintOf(const SvgDrawing& drawing, uint32_t argb, int32_t gradientIndex, const RasterMatrix& toPixels,
             RasterPaint& paint) {
    // Draw reuses one paint for many shapes, so what an earlier gradient or pattern left is reset
    // first. A gradient that fails the checks below then leaves the flat colour in force.
    paint.kind = RasterPaintKind::Solid;
    paint.argb = argb;
    paint.opacity = 1;
    paint.stops.clear();
    paint.tile = nullptr;
    if (gradientIndex < 0 || static_cast<size_t>(gradientIndex) >= drawing.gradients.size()) return;
    const SvgGradient& gradient = drawing.gradients[static_cast<size_t>(gradientIndex)];
    if (uint64_t{gradient.firstStop} + gradient.stopCount > drawing.stops.size()) return;
    paint.kind = gradient.kind == SvgGradientKind::Radial ? RasterPaintKind::Radial : RasterPaintKind::Linear;
    paint.opacity = gradient.opacity;
    paint.spread = gradient.spread == SvgSpread::Reflect  ? RasterSpread::Reflect
                   : gradient.spread == SvgSpread::Repeat ? RasterSpread::Repeat
                                                          : RasterSpread::Pad;
    paint.x1 = gradient.x1, paint.y1 = gradient.y1, paint.x2 = gradient.x2, paint.y2 = gradient.y2;
    paint.cx = gradient.cx, paint.cy = gradient.cy, paint.r = gradient.r, paint.fx = gradient.fx, paint.fy = gradient.fy;
    // The right-hand matrix applies first: from the gradient's space to the drawing, then to
    // pixels.
    paint.toCanvas = Concat(toPixels, ToRaster(gradient.toDrawing));
    paint.stops.reserve(gradient.stopCount);
    for (uint32_t i = 0; i < gradient.stopCount; ++i) {
        const SvgStop& stop = drawing.stops[gradient.firstStop + i];
        paint.stops.push_back({stop.offset, stop.argb});
    }
}

// A pattern tile drawn at the scale it is shown, or an image's pixels.
// Kept from one shape to the next: shapes painted with the same pattern at
// the same scale (a map's fields, a chart's bars) share one drawing of it.
struct Tile {
    // Four bytes per pixel. A paint points straight into this buffer, so it is good only until the
    // tile is next redrawn.
    std::vector<uint8_t> bits;
    bool valid = false;
    // This and the fields below record what the bits were drawn from; together they are the key
    // that Shows compares.
    int32_t content = -1;
    SvgMatrix contentToPattern;
    double x = 0, y = 0, width = 0, height = 0;
    int tileWidth = 0, tileHeight = 0;

    // Exact comparison is enough, as a miss only costs a redraw. The pattern's toDrawing matrix,
    // opacity and repeat are left out because they are applied when the tile is painted, so
    // patterns differing only in opacity share one tile.
    bool Shows(const SvgPattern& p, int w, int h) const {
        const SvgMatrix& m = p.contentToPattern;
        const SvgMatrix& n = contentToPattern;
        return valid && content == p.content && tileWidth == w && tileHeight == h && x == p.x && y == p.y &&
               width == p.width && height == p.height && m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d &&
               m.e == n.e && m.f == n.f;
    }
};

// Walks shapes and group marks onto a canvas: the drawing's own, and the
// content of patterns, masks and markers, which it reaches through them
// no deeper than kSvgMaxReferenceDepth.
class Painter {
public:
    Painter(const SvgDrawing& drawing, RasterWork& work) : drawing_(drawing), work_(work) {}

    void Draw(RasterCanvas& canvas, const SvgShape* shapes, size_t shapeCount, const SvgGroupMark* marks,
              size_t markCount, const RasterMatrix& matrix, int depth);

private:
    // Draws nothing for an index or range outside the arrays. Callers pass their own depth plus
    // one, so content that refers to itself ends at the limit instead of recursing without end.
    void DrawContent(RasterCanvas& canvas, int32_t index, const RasterMatrix& matrix, int depth) {
        if (index < 0 || static_cast<size_t>(index) >= drawing_.contents.size() || depth > kSvgMaxReferenceDepth) return;
        const SvgContent& c = drawing_.contents[static_cast<size_t>(index)];
        if (uint64_t{c.firstShape} + c.shapeCount > drawing_.contentShapes.size() ||
            uint64_t{c.firstMark} + c.markCount > drawing_.contentMarks.size())
            return;
        Draw(canvas, drawing_.contentShapes.data() + c.firstShape, c.shapeCount, drawing_.contentMarks.data() + c.firstMark,
             c.markCount, matrix, depth);
    }
    // The paint of a fill or stroke; false when it paints nothing.
    bool Paint(uint32_t argb, int32_t gradient, int32_t pattern, const RasterMatrix& matrix, int depth,
               const RasterCanvas& canvas, Tile& tile, RasterPaint& paint);
    bool PatternPaint(const SvgPattern& pattern, const RasterMatrix& matrix, int depth, int canvasWidth, int canvasHeight,
                      Tile& tile, RasterPaint& paint);

    // Both are references and must outlive the painter; the work is shared with every canvas it
    // draws on.
    const SvgDrawing& drawing_;
    RasterWork& work_;
};

// False means there is nothing to paint, and Draw then skips that fill or stroke. An image is
// painted from its own pixels; other content is first drawn into the tile, unless the tile already
// shows it.
bool Painter::PatternPaint(const SvgPattern& pattern, const RasterMatrix& matrix, int depth, int canvasWidth,
                           int canvasHeight, Tile& tile, RasterPaint& paint) {
    paint.kind = RasterPaintKind::Pattern;
    paint.opacity = pattern.opacity;
    paint.stops.clear();
    const RasterMatrix toPixels = Concat(matrix, ToRaster(pattern.toDrawing));
    if (pattern.image >= 0) {
        if (static_cast<size_t>(pattern.image) >= drawing_.images.size()) return false;
        const SvgImage& image = drawing_.images[static_cast<size_t>(pattern.image)];
        // The size must match exactly, 800 bytes for 10 by 20, so an image without decoded pixels
        // is skipped and the canvas never reads past the buffer.
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
            return false;
        paint.tile = reinterpret_cast<const uint32_t*>(image.pixels.data());
        paint.tileWidth = image.width, paint.tileHeight = image.height;
        paint.tileRepeat = false;
        paint.toCanvas = Concat(toPixels, ToRaster(pattern.contentToPattern));
        return true;
    }
    // Written as a negated test so that NaN is refused too. At the depth limit the content one
    // level down would not be drawn, so no empty tile is made for it.
    if (!(pattern.width > 0) || !(pattern.height > 0) || depth >= kSvgMaxReferenceDepth) return false;
    // The tile is drawn at about the size it is shown, within bounds that keep
    // a tiny tile from costing per repeat and a huge one from costing memory.
    const double shownWidth = std::hypot(toPixels.a, toPixels.b) * pattern.width;
    // The length of the transformed axis, so a turned pattern keeps its scale: c = -3 and d = 4
    // give 5, and a height of 10 is shown 50 pixels high.
    const double shownHeight = std::hypot(toPixels.c, toPixels.d) * pattern.height;
    if (!std::isfinite(shownWidth) || !std::isfinite(shownHeight)) return false;
    const double side = std::min(kSvgMaxPatternSide, std::max({canvasWidth, canvasHeight, 1}));
    // The small subtraction keeps rounding noise from adding a pixel: 20.0000001 stays 20 instead
    // of becoming 21.
    double width = std::clamp(std::ceil(shownWidth - 1e-6), 1.0, side);
    double height = std::clamp(std::ceil(shownHeight - 1e-6), 1.0, side);
    // Tiles inside tiles get a quarter of the pixels per level: each tile's
    // canvas may hold layers of its own, so the sum stays a few tiles' worth.
    const double most = kSvgMaxPatternPixels / std::pow(4.0, depth);
    if (width * height > most) {
        // Both sides shrink by the same factor, hence the root: four times too many pixels halves
        // each side. Neither side drops below 1.
        const double shrink = std::sqrt(most / (width * height));
        width = std::max(1.0, std::floor(width * shrink)), height = std::max(1.0, std::floor(height * shrink));
    }
    const int tileWidth = static_cast<int>(width), tileHeight = static_cast<int>(height);
    // Taken from the rounded size, so one whole pattern cell fills the tile edge to edge and
    // repeats meet: 7.5 units in 8 pixels give a scale of about 1.067.
    const double sx = tileWidth / pattern.width, sy = tileHeight / pattern.height;
    if (!tile.Shows(pattern, tileWidth, tileHeight)) {
        // Invalid until the drawing is done, so a refusal just below cannot leave a tile that
        // Shows would match.
        tile.valid = false;
        const size_t pixels = static_cast<size_t>(tileWidth) * tileHeight;
        // Clearing the tile has its price too: 256 by 256 pixels cost 4097 units before anything
        // is drawn in it.
        if (!work_.Spend(pixels / 16 + 1)) return false;
        tile.bits.assign(pixels * 4, 0);
        // Brings the cell's corner to the tile's origin: with x = 10 and a scale of 2, the shift
        // is -20 and 10 lands on pixel 0.
        const RasterMatrix patternToTile{sx, 0, 0, sy, -pattern.x * sx, -pattern.y * sy};
        {
            RasterCanvas tileCanvas(tile.bits.data(), tileWidth, tileHeight, work_);
            DrawContent(tileCanvas, pattern.content, Concat(patternToTile, ToRaster(pattern.contentToPattern)), depth + 1);
        }
        // A tile cut short by the budget is shown this once, never reused.
        tile.valid = !work_.exhausted;
        tile.content = pattern.content, tile.contentToPattern = pattern.contentToPattern;
        tile.x = pattern.x, tile.y = pattern.y, tile.width = pattern.width, tile.height = pattern.height;
        tile.tileWidth = tileWidth, tile.tileHeight = tileHeight;
    }
    paint.tile = reinterpret_cast<const uint32_t*>(tile.bits.data());
    paint.tileWidth = tileWidth, paint.tileHeight = tileHeight;
    paint.tileRepeat = pattern.repeat;
    // Undoes patternToTile before going to the canvas: with x = 10 and a scale of 2, tile pixel 20
    // is 20 / 2 + 10 = 20 in pattern units.
    paint.toCanvas = Concat(toPixels, RasterMatrix{1 / sx, 0, 0, 1 / sy, pattern.x, pattern.y});
    return true;
}

// A pattern takes precedence over gradient and colour. A pattern index past the array paints
// nothing, while a gradient index past its array falls back to the flat colour.
bool Painter::Paint(uint32_t argb, int32_t gradient, int32_t pattern, const RasterMatrix& matrix, int depth,
                    const RasterCanvas& canvas, Tile& tile, RasterPaint& paint) {
    if (pattern >= 0) {
        if (static_cast<size_t>(pattern) >= drawing_.patterns.size()) return false;
        return PatternPaint(drawing_.patterns[static_cast<size_t>(pattern)], matrix, depth, canvas.Width(),
                            canvas.Height(), tile, paint);
    }
    PaintOf(drawing_, argb, gradient, matrix, paint);
    return true;
}

// Takes marks in array order and never goes back, so they must be sorted by beforeShape. Content
// drawn through a reference comes back into this function with a greater depth.
void Painter::Draw(RasterCanvas& canvas, const SvgShape* shapes, size_t shapeCount, const SvgGroupMark* marks,
                   size_t markCount, const RasterMatrix& matrix, int depth) {
    // Locals rather than members: drawing a tile re-enters Draw while the outer call still has to
    // fill or stroke its own path, and the inner call must not overwrite it.
    RasterPath path;
    RasterPaint paint;
    Tile tile;
    // What each open group pushed, to pop the same on closing.
    struct Open {
        // Whether a layer and a clip were pushed on the canvas when the group opened.
        bool layer, clip;
        int32_t clipAfterFilter;  // the group's clip, for a filtered group (-1: none)
        float opacity;
        int32_t filter;
        int32_t mask;
        // Where the group's shapes begin; with the closing mark it gives the range handed to the
        // filter.
        uint32_t firstShape;
    };
    std::vector<Open> open;
    size_t mark = 0;
    // The index must have been checked by the caller. It overwrites the shared path, so it may not
    // run between building a shape's outline and painting it.
    auto pushClip = [&](int32_t index) {
        const SvgClip& clip = drawing_.clips[static_cast<size_t>(index)];
        BuildPath(drawing_, clip.firstVerb, clip.verbCount, clip.firstPoint, clip.pointCount, path);
        canvas.PushClip(path, matrix, clip.evenOdd ? RasterFillRule::EvenOdd : RasterFillRule::NonZero);
    };
    // A group goes through its filter, then its clip, then its mask, and is
    // blended with its opacity.
    auto close = [&](const Open& group, uint32_t endShape) {
        // The filter gets a pointer and a count, so both ends are held within the array and in
        // order: a mark at 9 in a list of 5 shapes gives the empty range 5 to 5.
        const uint32_t first = std::min<uint32_t>(group.firstShape, static_cast<uint32_t>(shapeCount));
        const uint32_t end = std::clamp<uint32_t>(endShape, first, static_cast<uint32_t>(shapeCount));
        const SvgMatrix toPixels{matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
        const bool clipAfter = group.clipAfterFilter >= 0;
        // The filter runs separately only when a clip or mask must follow it; otherwise
        // PopSvgGroupLayer below is given the filter as it pops the layer.
        if (group.filter >= 0 && (group.mask >= 0 || clipAfter)) {
            FilterSvgGroupLayer(drawing_, group.filter, shapes + first, end - first, toPixels, canvas, work_);
            if (clipAfter) {
                pushClip(group.clipAfterFilter);
                canvas.ClipLayer();
                canvas.PopClip();
            }
        }
        if (group.mask >= 0) {
            const SvgMask& mask = drawing_.masks[static_cast<size_t>(group.mask)];
            // The mask's content is drawn on a layer of its own above the group's. PopMask then
            // finishes the group with its opacity, so a masked group takes neither PopLayer
            // branch.
            canvas.PushMaskLayer();
            bool region = false;
            if (mask.region >= 0 && static_cast<size_t>(mask.region) < drawing_.clips.size()) {
                const SvgClip& clip = drawing_.clips[static_cast<size_t>(mask.region)];
                BuildPath(drawing_, clip.firstVerb, clip.verbCount, clip.firstPoint, clip.pointCount, path);
                canvas.PushClip(path, matrix, RasterFillRule::NonZero);
                region = true;
            }
            DrawContent(canvas, mask.content, Concat(matrix, ToRaster(mask.toDrawing)), depth + 1);
            // The region limits only the mask's content and must be off the clip stack before the
            // mask is applied.
            if (region) canvas.PopClip();
            canvas.PopMask(group.opacity, mask.alpha);
        } else if (group.layer && clipAfter) {
            canvas.PopLayer(group.opacity);  // filtered already
        } else if (group.layer) {
            PopSvgGroupLayer(drawing_, group.filter, shapes + first, end - first, toPixels, group.opacity, canvas, work_);
        }
        // The clip was pushed before the layer, so it comes off after it.
        if (group.clip) canvas.PopClip();
    };
    // Applies the marks due before the given shape. A group around shapes 2 and 3 has an opening
    // mark at 2 and a closing one at 4, so it is closed just before shape 4 is drawn.
    auto applyMarks = [&](size_t before) {
        for (; mark < markCount && marks[mark].beforeShape <= before; ++mark) {
            const SvgGroupMark& m = marks[mark];
            if (!m.open) {
                // A closing mark with no open group is ignored.
                if (open.empty()) continue;
                const Open group = open.back();
                open.pop_back();
                close(group, m.beforeShape);
                continue;
            }
            const bool masked = m.mask >= 0 && static_cast<size_t>(m.mask) < drawing_.masks.size();
            const bool filtered = m.filter >= 0 && static_cast<size_t>(m.filter) < drawing_.filters.size();
            // Opacity, a mask or a filter acts on the group as a whole and needs a layer; a group
            // with just a clip draws straight onto the canvas. References outside the arrays
            // become -1, as if the group had none.
            Open group{m.opacity < 1 || masked || filtered, false, -1, m.opacity, filtered ? m.filter : -1,
                       masked ? m.mask : -1, m.beforeShape};
            if (m.clip >= 0 && static_cast<size_t>(m.clip) < drawing_.clips.size()) {
                // A filter comes before the clip: a filtered group is clipped as a whole when it closes.
                if (filtered) {
                    group.clipAfterFilter = m.clip;
                } else {
                    pushClip(m.clip);
                    group.clip = true;
                }
            }
            if (group.layer) canvas.PushLayer();
            open.push_back(group);
        }
    };
    for (size_t index = 0; index < shapeCount; ++index) {
        applyMarks(index);
        const SvgShape& shape = shapes[index];
        // Tested after the marks, so a group opened just now is still closed by the code after the
        // loop.
        if (canvas.Expired()) break;
        // The top byte is alpha: 0x00FF0000 alone fills nothing, 0x80FF0000 does. A gradient or
        // pattern counts whatever the flat colour's alpha.
        const bool filled = (shape.fill >> 24) || shape.fillGradient >= 0 || shape.fillPattern >= 0;
        const bool stroked =
            ((shape.stroke >> 24) || shape.strokeGradient >= 0 || shape.strokePattern >= 0) && shape.strokeWidth > 0;
        const bool marked = shape.markerCount > 0;
        if (!filled && !stroked && !marked) continue;
        BuildPath(drawing_, shape.firstVerb, shape.verbCount, shape.firstPoint, shape.pointCount, path);
        if (path.Empty()) continue;
        // Fill, then stroke, then markers, each over the one before. The paint is rebuilt for the
        // stroke, and the tile may be redrawn for it, so the fill must be finished first.
        if (filled && Paint(shape.fill, shape.fillGradient, shape.fillPattern, matrix, depth, canvas, tile, paint))
            canvas.Fill(path, matrix, shape.evenOdd ? RasterFillRule::EvenOdd : RasterFillRule::NonZero, paint);
        if (stroked && Paint(shape.stroke, shape.strokeGradient, shape.strokePattern, matrix, depth, canvas, tile, paint))
            canvas.Stroke(path, matrix, StrokeOf(drawing_, shape), paint);
        if (marked && uint64_t{shape.firstMarker} + shape.markerCount <= drawing_.markers.size()) {
            // The budget is asked before each marker, since one shape can place a great many of
            // them.
            for (uint32_t i = 0; i < shape.markerCount && !canvas.Expired(); ++i) {
                const SvgMarkerPlacement& placement = drawing_.markers[shape.firstMarker + i];
                DrawContent(canvas, placement.content, Concat(matrix, ToRaster(placement.toDrawing)), depth + 1);
            }
        }
    }
    // Groups still open (the budget ran out inside them) are closed so that
    // what they hold is shown as far as it got.
    applyMarks(SIZE_MAX);
    while (!open.empty()) {
        // Closed before it is popped, because close holds a reference to the entry. The innermost
        // group goes first, as the canvas's layers and clips are stacked.
        close(open.back(), static_cast<uint32_t>(shapeCount));
        open.pop_back();
    }
}

}  // namespace

// The buffer belongs to the caller and needs four bytes for each pixel. Nothing is returned when
// the budget runs out; the work object keeps that state, and the buffer holds what was drawn until
// then.
void DrawSvgOnCanvas(const SvgDrawing& drawing, const SvgMatrix& toPixels, uint8_t* bits, int width, int height,
                     RasterWork& work) {
    RasterCanvas canvas(bits, width, height, work);
    Painter painter(drawing, work);
    painter.Draw(canvas, drawing.shapes.data(), drawing.shapes.size(), drawing.marks.data(), drawing.marks.size(),
                 ToRaster(toPixels), 0);
}
