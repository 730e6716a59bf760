/*
 * Paints a parsed drawing onto a pixel buffer, going through its shapes in order and merging in
 * the group marks that fall between them. Marks due at a shape's index open or close groups first,
 * pushing and popping clips and layers on the canvas like a stack. The shape's outline is then
 * rebuilt from the drawing's shared arrays, filled, and stroked under one matrix. A single path
 * and paint object serve the whole run, so their contents hold just until the next build. When the
 * canvas reports that it has expired, drawing stops early but open groups are still unwound.
 */
#include "engines/svg_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/raster/raster_canvas.h"
#include "engines/svg_filter.h"

namespace {

RasterMatrix ToRaster(const SvgMatrix& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

// An outline of the drawing's arrays as a canvas path, in drawing units.
void BuildPath(const SvgDrawing& drawing, uint32_t firstVerb, uint32_t verbCount, uint32_t firstPoint,
               uint32_t pointCount, RasterPath& path) {
    // Cleared first because the caller reuses one path object; a range that fails the next test
    // then leaves an empty outline, with nothing of the previous shape in it.
    path.verbs.clear();
    path.points.clear();
    // The sums are widened to 64 bits, since a first index near 2^32 plus a count would wrap
    // around in 32 bits and pass the test.
    if (uint64_t{firstVerb} + verbCount > drawing.verbs.size() ||
        uint64_t{firstPoint} + pointCount > drawing.points.size())
        return;
    const SvgVerb* verbs = drawing.verbs.data() + firstVerb;
    const SvgPoint* points = drawing.points.data() + firstPoint;
    uint32_t next = 0;
    // Points are consumed in step with the verbs: one for a move or line, three for a cubic, none
    // for a close. If the verbs ask for more than pointCount, the outline keeps the segments read
    // so far.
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

RasterStroke StrokeOf(const SvgDrawing& drawing, const SvgShape& shape) {
    RasterStroke stroke;
    stroke.width = shape.strokeWidth;
    stroke.cap = shape.cap == SvgLineCap::Round    ? RasterCap::Round
                 : shape.cap == SvgLineCap::Square ? RasterCap::Square
                                                   : RasterCap::Butt;
    stroke.join = shape.join == SvgLineJoin::Round   ? RasterJoin::Round
                  : shape.join == SvgLineJoin::Bevel ? RasterJoin::Bevel
                                                     : RasterJoin::Miter;
    // A miter ratio cannot be smaller than 1, so lower limits are raised to it.
    stroke.miterLimit = std::max(1.0f, shape.miterLimit);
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
    // The object still holds the previous shape's values, so it is reset to a solid paint without
    // stops. The early returns below keep that state: a gradient index or stop range outside the
    // arrays falls back to the flat colour.
    paint.kind = RasterPaintKind::Solid;
    paint.argb = argb;
    paint.opacity = 1;
    paint.stops.clear();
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
    paint.toCanvas = Concat(toPixels, ToRaster(gradient.toDrawing));
    paint.stops.reserve(gradient.stopCount);
    for (uint32_t i = 0; i < gradient.stopCount; ++i) {
        const SvgStop& stop = drawing.stops[gradient.firstStop + i];
        paint.stops.push_back({stop.offset, stop.argb});
    }
}

}  // namespace

void DrawSvgOnCanvas(const SvgDrawing& drawing, const SvgMatrix& toPixels, uint8_t* bits, int width, int height,
                     RasterWork& work) {
    RasterCanvas canvas(bits, width, height, work);
    const RasterMatrix matrix = ToRaster(toPixels);
    RasterPath path;
    RasterPaint paint;
    // What each open group pushed, to pop the same on closing.
    struct Open {
        bool layer, clip;
        float opacity;
        int32_t filter;
        uint32_t firstShape;
    };
    std::vector<Open> open;
    size_t mark = 0;
    auto applyMarks = [&](size_t before) {
        // The mark counter persists between calls, so a mark is handled once. This relies on the
        // marks being sorted by beforeShape, because a large value holds back whatever follows it.
        for (; mark < drawing.marks.size() && drawing.marks[mark].beforeShape <= before; ++mark) {
            const SvgGroupMark& m = drawing.marks[mark];
            if (!m.open) {
                // A close without an open group is passed over; the loop header still advances to
                // the next mark.
                if (open.empty()) continue;
                const Open group = open.back();
                open.pop_back();
                // Undone in reverse of opening: the clip was pushed before the layer, so the layer
                // has to go first.
                if (group.layer)
                    PopSvgGroupLayer(drawing, group.filter, group.firstShape, m.beforeShape, toPixels, group.opacity,
                                     canvas, work);
                if (group.clip) canvas.PopClip();
                continue;
            }
            // A layer is requested for an opacity below 1 or for a filter; a group with neither
            // draws straight onto the canvas.
            Open group{m.opacity < 1 || m.filter >= 0, false, m.opacity, m.filter, m.beforeShape};
            if (m.clip >= 0 && static_cast<size_t>(m.clip) < drawing.clips.size()) {
                const SvgClip& clip = drawing.clips[static_cast<size_t>(m.clip)];
                // This overwrites the shared path, so marks have to be applied before the shape's
                // own outline is built.
                BuildPath(drawing, clip.firstVerb, clip.verbCount, clip.firstPoint, clip.pointCount, path);
                canvas.PushClip(path, matrix, clip.evenOdd ? RasterFillRule::EvenOdd : RasterFillRule::NonZero);
                group.clip = true;
            }
            if (group.layer) canvas.PushLayer();
            open.push_back(group);
        }
    };
    for (size_t index = 0; index < drawing.shapes.size(); ++index) {
        applyMarks(index);
        const SvgShape& shape = drawing.shapes[index];
        if (canvas.Expired()) break;
        // The top byte is alpha, so a fill of 0x00FF0000 counts as none unless a gradient is set.
        const bool filled = (shape.fill >> 24) || shape.fillGradient >= 0;
        const bool stroked = ((shape.stroke >> 24) || shape.strokeGradient >= 0) && shape.strokeWidth > 0;
        if (!filled && !stroked) continue;
        BuildPath(drawing, shape.firstVerb, shape.verbCount, shape.firstPoint, shape.pointCount, path);
        if (path.Empty()) continue;
        // Filled before stroked, so that the stroke lies on top of the fill.
        if (filled) {
            PaintOf(drawing, shape.fill, shape.fillGradient, matrix, paint);
            canvas.Fill(path, matrix, shape.evenOdd ? RasterFillRule::EvenOdd : RasterFillRule::NonZero, paint);
        }
        if (stroked) {
            PaintOf(drawing, shape.stroke, shape.strokeGradient, matrix, paint);
            canvas.Stroke(path, matrix, StrokeOf(drawing, shape), paint);
        }
    }
    // Groups still open (the budget ran out inside them) are closed so that
    // what they hold is shown as far as it got.
    applyMarks(SIZE_MAX);
    // Unwinds from the innermost group outwards, using the end of the shape list as the closing
    // position.
    while (!open.empty()) {
        if (open.back().layer)
            PopSvgGroupLayer(drawing, open.back().filter, open.back().firstShape,
                             static_cast<uint32_t>(drawing.shapes.size()), toPixels, open.back().opacity, canvas, work);
        if (open.back().clip) canvas.PopClip();
        open.pop_back();
    }
}
