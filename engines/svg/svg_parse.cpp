// The walk over the element tree that turns shapes into the drawing's paths
// and paints: nested viewports, <use> and <symbol>, gradients, clips, text
// and filters (referenced content is in svg_parse_content.cpp).
#include "engines/svg/svg_parser.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

using namespace svgparse;

namespace svgparse {

// Every style of the walk goes through here, so all of them share the drawing's dash list and its
// styleWork counter. Percentages without an axis of their own refer to the viewport's diagonal.
void Parser::ComputeStyle(int32_t index, const std::vector<Attribute>& attributes, const Style& parent,
                          const Viewport& viewport, Style& style) {
    const StyleContext context{viewport.Diagonal(), &drawing_.dashes, &drawing_.styleWork};
    svgparse::ComputeStyle(document_.nodes[static_cast<size_t>(index)].name, attributes, hasSheet_ ? &sheet_ : nullptr,
                           parent, context, style);
}

// The viewport a nested <svg>, or a <symbol> through its <use>, establishes:
// width and height from `sizeAttributes` (the outer viewport's by default),
// view box and alignment from `boxAttributes` appended to `matrix`, and what
// percentages inside refer to. False when it is empty or not finite.
bool Parser::NestedViewport(const std::vector<Attribute>& sizeAttributes, const std::vector<Attribute>& boxAttributes,
                            const Viewport& outer, SvgMatrix& matrix, Viewport& inner) {
    // Percentages are taken against the outer viewport, so width="50%" inside one 400 wide gives
    // 200.
    double width = outer.width, height = outer.height;
    ParseLength(FindAttribute(sizeAttributes, "width"), outer.width, width);
    ParseLength(FindAttribute(sizeAttributes, "height"), outer.height, height);
    if (!(width > 0) || !(height > 0)) return false;
    inner = {width, height};
    double box[4];
    if (ParseViewBox(FindAttribute(boxAttributes, "viewBox"), box)) {
        double alignX, alignY;
        bool stretch, slice;
        ParseAspect(FindAttribute(boxAttributes, "preserveAspectRatio"), alignX, alignY, stretch, slice);
        matrix = Multiply(matrix, ViewBoxTransform(box[0], box[1], box[2], box[3], width, height, alignX, alignY,
                                                   stretch, slice));
        // Lengths inside are now in view box units. With a size of 200 × 100 and the view box "0 0
        // 20 10", matrix gains a scale of 10 and a width of 50% inside is 10 units, which is 100
        // outside.
        inner = {box[2], box[3]};
    }
    return IsFiniteMatrix(matrix);
}

// The index from id to node is built on the first lookup, by one pass over all nodes, so a
// document without references never pays for it. Returns -1 for an unknown id.
int32_t Parser::FindById(std::string_view id) {
    if (!idsBuilt_) {
        idsBuilt_ = true;
        std::vector<Attribute> attributes;
        for (size_t i = 0; i < document_.nodes.size(); ++i) {
            ReadAttributes(document_, document_.nodes[i], attributes);
            const std::string_view value = FindAttribute(attributes, "id");
            // emplace keeps the entry already there, so of elements with the same id the first in
            // document order is found.
            if (!value.empty()) ids_.emplace(value, static_cast<int32_t>(i));
        }
    }
    const auto found = ids_.find(id);
    return found == ids_.end() ? -1 : found->second;
}

// Reads a gradient element once and keeps the result by node index, so its stops are stored once
// in drawing_.stops and shared by all shapes that use it. A node that is not readable as a
// gradient gives null and is not remembered.
const GradientTemplate* Parser::Gradient(int32_t index) {
    const auto known = gradients_.find(index);
    if (known != gradients_.end()) return &known->second;
    GradientTemplate gradient;
    if (!ReadGradient(document_, index, *this, drawing_.stops, gradient)) return nullptr;
    return &gradients_.emplace(index, gradient).first->second;
}

// A gradient's colour halfway along it, premultiplied while mixed: what a
// shape's flat colour says about its gradient.
bool Parser::GradientColor(int32_t index, uint32_t& argb) {
    const GradientTemplate* gradient = Gradient(index);
    if (!gradient || gradient->stopCount == 0) return false;
    // Taken after the Gradient call, which may append to drawing_.stops and move its storage.
    const SvgStop* stops = drawing_.stops.data() + gradient->firstStop;
    const uint32_t count = gradient->stopCount;
    auto channels = [](uint32_t color, double out[4]) {
        const double alpha = (color >> 24) / 255.0;
        out[0] = alpha;
        out[1] = ((color >> 16) & 255) * alpha, out[2] = ((color >> 8) & 255) * alpha, out[3] = (color & 255) * alpha;
    };
    double mixed[4];
    uint32_t after = 0;
    while (after < count && stops[after].offset < 0.5f) ++after;
    // When the stops all lie on one side of the middle, the nearest end stop gives the colour, as
    // the gradient is constant beyond it.
    if (after == 0 || after == count) {
        channels(stops[after == 0 ? 0 : count - 1].argb, mixed);
    } else {
        const SvgStop &a = stops[after - 1], &b = stops[after];
        double ca[4], cb[4];
        channels(a.argb, ca);
        channels(b.argb, cb);
        // For stops at 0.25 and 0.75, t is 0.25 / 0.5 = 0.5. Mixed premultiplied, opaque red and
        // fully transparent blue then give alpha 0.5 and red 127.5, which divides back to pure red
        // at half alpha with no blue in it.
        const double t = b.offset > a.offset ? (0.5 - a.offset) / (b.offset - a.offset) : 1;
        for (int i = 0; i < 4; ++i) mixed[i] = ca[i] + (cb[i] - ca[i]) * t;
    }
    // No alpha means no colour to recover, and the divisions below would be by zero. The gradient
    // still counts as found.
    if (mixed[0] <= 0) {
        argb = 0;
        return true;
    }
    argb = static_cast<uint32_t>(ToByte(mixed[0] * 255)) << 24 | static_cast<uint32_t>(ToByte(mixed[1] / mixed[0])) << 16 |
           static_cast<uint32_t>(ToByte(mixed[2] / mixed[0])) << 8 | ToByte(mixed[3] / mixed[0]);
    return true;
}

// The shape's own use of a gradient: its numbers resolved against the
// shape's bounding box or the viewport. -1 when the shape paints flat.
int32_t Parser::UseGradient(int32_t index, const SvgMatrix& ctm, const Viewport& viewport, const SvgShape& shape,
                            float opacity) {
    // Two failures are told apart. -1 means the gradient cannot be used and the shape keeps the
    // flat middle colour that ResolvePaint gave it; -2 means its bounding box has no area and the
    // paint is dropped. Callers must turn -2 into -1 before they store it.
    const GradientTemplate* found = Gradient(index);
    if (!found || found->stopCount == 0 || drawing_.gradients.size() >= kSvgMaxGradientUses) return -1;
    const GradientTemplate& t = *found;
    SvgGradient gradient;
    gradient.kind = t.kind;
    gradient.spread = t.spread;
    gradient.firstStop = t.firstStop;
    gradient.stopCount = t.stopCount;
    gradient.opacity = opacity;
    SvgMatrix space = ctm;
    if (!t.userSpace) {
        // The bounding box in the element's own units: its points taken back through its transform.
        const double det = ctm.a * ctm.d - ctm.b * ctm.c;
        // The transform has to be inverted to get the box, and a flattened one has no inverse. For
        // a scale of 2 and a shift of 10 in x, the stored point (30, 8) goes back to (20, 8)
        // without the shift, det is 4, and the local point is (10, 4).
        if (!std::isfinite(det) || det == 0) return -1;
        double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
        for (uint32_t i = 0; i < shape.pointCount; ++i) {
            const SvgPoint& p = drawing_.points[shape.firstPoint + i];
            const double x = p.x - ctm.e, y = p.y - ctm.f;
            const double lx = (ctm.d * x - ctm.c * y) / det, ly = (ctm.a * y - ctm.b * x) / det;
            left = std::min(left, lx), right = std::max(right, lx), top = std::min(top, ly), bottom = std::max(bottom, ly);
        }
        // A box without area has no units to lay the gradient in: the shape is not painted with it.
        if (!(right > left) || !(bottom > top)) return -2;
        // Maps the unit square onto the box, so that the gradient's 0 to 1 spans the shape. The
        // gradient's own transform is applied inside this space.
        space = Multiply(ctm, SvgMatrix{right - left, 0, 0, bottom - top, left, top});
    }
    gradient.toDrawing = Multiply(space, t.transform);
    if (!IsFiniteMatrix(gradient.toDrawing)) return -1;
    // In bounding box units the base is 1, so "50%" and "0.5" mean the same.
    const double width = t.userSpace ? viewport.width : 1, height = t.userSpace ? viewport.height : 1;
    const double diagonal = t.userSpace ? viewport.Diagonal() : 1;
    auto number = [](std::string_view text, double base, double fallback) {
        double value = fallback;
        if (!text.empty() && !ParseLength(text, base, value)) value = fallback;
        return value;
    };
    if (t.kind == SvgGradientKind::Linear) {
        // The defaults run from the left edge to the right edge of the space, at y = 0.
        gradient.x1 = number(t.x1, width, 0), gradient.y1 = number(t.y1, height, 0);
        gradient.x2 = number(t.x2, width, width), gradient.y2 = number(t.y2, height, 0);
    } else {
        gradient.cx = number(t.cx, width, width / 2), gradient.cy = number(t.cy, height, height / 2);
        gradient.r = number(t.r, diagonal, diagonal / 2);
        // The focus defaults to the centre, so cx and cy must be worked out first.
        gradient.fx = number(t.fx, width, gradient.cx), gradient.fy = number(t.fy, height, gradient.cy);
    }
    drawing_.gradients.push_back(gradient);
    return static_cast<int32_t>(drawing_.gradients.size() - 1);
}

// Turns a paint into a flat colour with opacity applied, and a gradient node index when it refers
// to a gradient. False means nothing is painted. A reference to a pattern is no gradient and would
// end in the fallback here, which is why DrawShape looks for patterns before calling this.
bool Parser::ResolvePaint(const Paint& paint, const Style& style, float opacity, uint32_t& argb, int32_t& gradient) {
    uint32_t color = 0;
    gradient = -1;
    switch (paint.kind) {
        case PaintKind::None: return false;
        case PaintKind::Color: color = paint.argb; break;
        case PaintKind::CurrentColor: color = style.color; break;
        case PaintKind::Reference: {
            const int32_t target = FindById(paint.reference);
            if (target >= 0 && GradientColor(target, color)) {
                // Painted with the gradient even where its middle is transparent.
                gradient = target;
                // The middle colour stays in argb as the stand-by for a gradient that UseGradient
                // then refuses.
                argb = ToByte((color >> 24) * static_cast<double>(opacity)) << 24 | (color & 0xFFFFFFu);
                return opacity > 0;
            }
            // Reached when the id is unknown, or its element is no gradient or has no stops.
            if (!paint.hasFallback) return false;
            color = paint.fallbackIsCurrent ? style.color : paint.fallback;
            break;
        }
    }
    const double alpha = (color >> 24) * static_cast<double>(opacity);
    const uint32_t a = ToByte(alpha);
    // A colour whose alpha rounds down to nothing is reported as no paint, so that a shape with no
    // other paint is not stored.
    if (a == 0) return false;
    argb = a << 24 | (color & 0xFFFFFFu);
    return true;
}

// The geometry of a shape element, added to `builder`.
void Parser::AddGeometry(std::string_view name, const std::vector<Attribute>& attributes, const Viewport& viewport,
                         PathBuilder& builder) {
    // An attribute that is missing and one that does not parse both give the fallback; the radii
    // below use -1 as a fallback to recognise this case.
    auto length = [&](std::string_view attribute, double base, double fallback = 0) {
        double value = fallback;
        const std::string_view text = FindAttribute(attributes, attribute);
        if (!text.empty() && !ParseLength(text, base, value)) value = fallback;
        return value;
    };
    const double w = viewport.width, h = viewport.height, diagonal = viewport.Diagonal();
    if (name == "path") {
        AddPathData(FindAttribute(attributes, "d"), builder);
    } else if (name == "rect") {
        const double x = length("x", w), y = length("y", h);
        const double width = length("width", w), height = length("height", h);
        if (!(width > 0) || !(height > 0)) return;
        const bool hasRx = HasAttribute(attributes, "rx"), hasRy = HasAttribute(attributes, "ry");
        double rx = length("rx", w, -1), ry = length("ry", h, -1);
        // A radius left at -1 takes the other one's value, before the clamp. For rx="20" alone on
        // a rectangle 30 wide and 100 high, both start at 20, then rx is cut to 15 and ry stays
        // 20.
        if (rx < 0 && ry >= 0) rx = ry;
        if (ry < 0 && rx >= 0) ry = rx;
        if (!hasRx && !hasRy) rx = ry = 0;
        rx = std::clamp(rx, 0.0, width / 2);
        ry = std::clamp(ry, 0.0, height / 2);
        if (rx > 0 && ry > 0) {
            // Clockwise from the end of the top left corner; the last arc comes back to this
            // starting point.
            builder.MoveTo(x + rx, y);
            builder.LineTo(x + width - rx, y);
            builder.ArcTo(rx, ry, 0, false, true, x + width, y + ry);
            builder.LineTo(x + width, y + height - ry);
            builder.ArcTo(rx, ry, 0, false, true, x + width - rx, y + height);
            builder.LineTo(x + rx, y + height);
            builder.ArcTo(rx, ry, 0, false, true, x, y + height - ry);
            builder.LineTo(x, y + ry);
            builder.ArcTo(rx, ry, 0, false, true, x + rx, y);
        } else {
            builder.MoveTo(x, y);
            builder.LineTo(x + width, y);
            builder.LineTo(x + width, y + height);
            builder.LineTo(x, y + height);
        }
        builder.Close();
    } else if (name == "circle") {
        const double r = length("r", diagonal);
        if (!(r > 0)) return;
        builder.Ellipse(length("cx", w), length("cy", h), r, r);
    } else if (name == "ellipse") {
        double rx = length("rx", w, -1), ry = length("ry", h, -1);
        if (rx < 0) rx = ry;  // "auto"
        if (ry < 0) ry = rx;
        // Also catches the case where neither radius was given and both are still -1.
        if (!(rx > 0) || !(ry > 0)) return;
        builder.Ellipse(length("cx", w), length("cy", h), rx, ry);
    } else if (name == "line") {
        builder.MoveTo(length("x1", w), length("y1", h));
        builder.LineTo(length("x2", w), length("y2", h));
    } else if (name == "polyline" || name == "polygon") {
        AddPointList(FindAttribute(attributes, "points"), builder);
        if (name == "polygon") builder.Close();
    }
}

// The builder appends verbs and points directly to the drawing, already taken through ctm. Each
// way out that keeps no shape must therefore call Discard to take them back, and the ranges stored
// in the shape are measured from where the builder started.
void Parser::DrawShape(std::string_view name, const std::vector<Attribute>& attributes, const Style& style,
                       const SvgMatrix& ctm, const Viewport& viewport) {
    PathBuilder builder(drawing_, ctm, budgetSpent_);
    AddGeometry(name, attributes, viewport, builder);
    if (builder.Empty()) return builder.Discard();
    // Counted before the paints are looked at, so a drawing whose shapes are all unpainted is
    // still accepted by Run as a drawing.
    ++drawing_.geometryCount;

    SvgShape shape;
    int32_t fillGradient = -1, strokeGradient = -1;
    // A pattern paint is resolved once the geometry (its bounding box) is known.
    auto patternElement = [&](const Paint& paint) -> int32_t {
        if (!style.visible || paint.kind != PaintKind::Reference) return -1;
        const int32_t target = FindById(paint.reference);
        return target >= 0 && document_.nodes[static_cast<size_t>(target)].name == "pattern" ? target : -1;
    };
    // One factor for stroke width and dashes, since they are stored as single numbers: the square
    // root of the area scale. A scale of 2 by 8 gives 4, and a stroke of 3 becomes 12.
    const double scale = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
    const double strokeWidth = style.strokeWidth * scale;
    const bool strokable = strokeWidth > 0 && std::isfinite(strokeWidth);
    const int32_t fillPattern = patternElement(style.fill);
    const int32_t strokePattern = strokable ? patternElement(style.stroke) : -1;
    // A pattern goes first and skips ResolvePaint, so shape.fill is not set by it.
    const bool filled = fillPattern >= 0 || (style.visible && ResolvePaint(style.fill, style, style.fillOpacity * style.opacity,
                                                                           shape.fill, fillGradient));
    const bool stroked = strokePattern >= 0 || (style.visible && strokable &&
                                                ResolvePaint(style.stroke, style, style.strokeOpacity * style.opacity,
                                                             shape.stroke, strokeGradient));
    // Lines that carry markers are kept even with neither fill nor stroke, because the markers are
    // drawn on their own.
    const bool markable = style.visible && (name == "path" || name == "line" || name == "polyline" || name == "polygon") &&
                          (style.markerStart.kind == PaintKind::Reference || style.markerMid.kind == PaintKind::Reference ||
                           style.markerEnd.kind == PaintKind::Reference);
    if (!filled && !stroked && !markable) return builder.Discard();
    // The colours are cleared because ResolvePaint may have written one for a paint that ends up
    // unused, and a pattern takes the place of the flat colour.
    if (!filled || fillPattern >= 0) shape.fill = 0;
    if (!stroked || strokePattern >= 0) shape.stroke = 0;
    shape.firstVerb = static_cast<uint32_t>(builder.FirstVerb());
    shape.verbCount = static_cast<uint32_t>(drawing_.verbs.size() - builder.FirstVerb());
    shape.firstPoint = static_cast<uint32_t>(builder.FirstPoint());
    shape.pointCount = static_cast<uint32_t>(drawing_.points.size() - builder.FirstPoint());
    shape.evenOdd = style.evenOdd;
    shape.strokeWidth = stroked ? static_cast<float>(std::min(strokeWidth, kCoordinateLimit)) : 0.0f;
    shape.miterLimit = style.miterLimit;
    shape.cap = style.cap;
    shape.join = style.join;
    if (stroked && style.dashCount) {
        // The style's dashes lie in the same list in user units and may be shared by other
        // elements, so a scaled copy is appended instead of changing them.
        shape.firstDash = static_cast<uint32_t>(drawing_.dashes.size());
        for (uint32_t i = 0; i < style.dashCount; ++i)
            drawing_.dashes.push_back(static_cast<float>(drawing_.dashes[style.firstDash + i] * scale));
        shape.dashCount = style.dashCount;
        shape.dashOffset = static_cast<float>(style.dashOffset * scale);
    }
    // Extents of the stored shapes, from which Run derives the view when the root gives neither a
    // view box nor a full size.
    for (uint32_t i = 0; i < shape.pointCount; ++i) {
        const SvgPoint& point = drawing_.points[shape.firstPoint + i];
        minX_ = std::min<double>(minX_, point.x), maxX_ = std::max<double>(maxX_, point.x);
        minY_ = std::min<double>(minY_, point.y), maxY_ = std::max<double>(maxY_, point.y);
    }
    if (stroked) maxStroke_ = std::max(maxStroke_, shape.strokeWidth);
    if (filled && fillGradient >= 0) {
        // Comes after the point range is set, because a bounding box gradient is measured from
        // those points.
        shape.fillGradient = UseGradient(fillGradient, ctm, viewport, shape, style.fillOpacity * style.opacity);
        // A box without area drops the paint altogether, while -1 leaves the middle colour in
        // shape.fill to be painted flat.
        if (shape.fillGradient == -2) shape.fill = 0, shape.fillGradient = -1;
    }
    if (stroked && strokeGradient >= 0) {
        shape.strokeGradient = UseGradient(strokeGradient, ctm, viewport, shape, style.strokeOpacity * style.opacity);
        if (shape.strokeGradient == -2) shape.stroke = 0, shape.strokeGradient = -1;
    }
    if (fillPattern >= 0) shape.fillPattern = UsePattern(fillPattern, ctm, viewport, shape, style.fillOpacity * style.opacity);
    if (strokePattern >= 0)
        shape.strokePattern = UsePattern(strokePattern, ctm, viewport, shape, style.strokeOpacity * style.opacity);
    if (markable) PlaceMarkers(style, ctm, viewport, shape);
    drawing_.shapes.push_back(shape);
}

// A <text> element: one shape per piece of its characters, each holding a
// run that the text layout fills with glyph outlines later.
void Parser::DrawText(int32_t index, const Style& style, const SvgMatrix& ctm, const Viewport& viewport) {
    // The inner min keeps the subtraction of unsigned sizes from wrapping when the list is already
    // full.
    const size_t room = kSvgMaxTextChars - std::min(kSvgMaxTextChars, drawing_.textChars.size());
    if (room == 0 || drawing_.textRuns.size() >= kSvgMaxTextRuns) return;
    std::vector<TextPiece> pieces;
    std::vector<Style> styles;
    textViewport_ = viewport;
    // Fills pieces and styles in step: styles[i] belongs to pieces[i]. The characters and
    // positions go straight into the drawing's lists.
    CollectText(document_, index, style, *this, room, viewport.width, viewport.height, drawing_.textChars,
                drawing_.textPositions, pieces, styles);
    // One number for all runs of this element, so that the pieces of a line can be recognised as
    // belonging together.
    const uint32_t element = textElements_++;
    const double scale = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
    for (size_t i = 0; i < pieces.size() && drawing_.textRuns.size() < kSvgMaxTextRuns; ++i) {
        const Style& pieceStyle = styles[i];
        if (pieces[i].charCount == 0 || !(pieceStyle.fontSize > 0)) continue;
        ++drawing_.geometryCount;
        SvgShape shape;
        // The shape has no outlines yet, so it starts at the current end of both lists without
        // adding to them.
        shape.firstVerb = static_cast<uint32_t>(drawing_.verbs.size());
        shape.firstPoint = static_cast<uint32_t>(drawing_.points.size());
        int32_t fillGradient = -1, strokeGradient = -1;
        const bool filled = pieceStyle.visible && ResolvePaint(pieceStyle.fill, pieceStyle,
                                                               pieceStyle.fillOpacity * pieceStyle.opacity, shape.fill,
                                                               fillGradient);
        const double strokeWidth = pieceStyle.strokeWidth * scale;
        const bool stroked = pieceStyle.visible && strokeWidth > 0 && std::isfinite(strokeWidth) &&
                             ResolvePaint(pieceStyle.stroke, pieceStyle, pieceStyle.strokeOpacity * pieceStyle.opacity,
                                          shape.stroke, strokeGradient);
        // Characters drawn with neither paint still take their place in the line.
        if (!filled) shape.fill = 0;
        if (!stroked) shape.stroke = 0;
        shape.strokeWidth = static_cast<float>(std::min(strokeWidth, kCoordinateLimit));
        shape.miterLimit = pieceStyle.miterLimit;
        shape.cap = pieceStyle.cap;
        shape.join = pieceStyle.join;
        // Gradients in the text's bounding box would need its outlines: those
        // paint with their middle colour.
        if (filled && fillGradient >= 0) {
            // With no points to measure, a bounding box gradient comes back as -2. Unlike in
            // DrawShape, that keeps the flat colour, as the missing box says nothing about the
            // text's real size. Gradients in user space work as usual.
            shape.fillGradient = UseGradient(fillGradient, ctm, viewport, shape, pieceStyle.fillOpacity * pieceStyle.opacity);
            if (shape.fillGradient < 0) shape.fillGradient = -1;
        }
        if (stroked && strokeGradient >= 0) {
            shape.strokeGradient =
                UseGradient(strokeGradient, ctm, viewport, shape, pieceStyle.strokeOpacity * pieceStyle.opacity);
            if (shape.strokeGradient < 0) shape.strokeGradient = -1;
        }
        SvgTextRun run;
        // The index the shape gets from the push_back below; nothing may be added to shapes in
        // between.
        run.shape = static_cast<uint32_t>(drawing_.shapes.size());
        run.element = element;
        run.firstChar = pieces[i].firstChar;
        run.charCount = pieces[i].charCount;
        run.family.assign(pieceStyle.fontFamily.substr(0, kSvgMaxFamilyBytes));
        run.fontSize = pieceStyle.fontSize;
        run.weight = pieceStyle.fontWeight;
        run.italic = pieceStyle.italic;
        run.anchor = pieceStyle.textAnchor;
        run.toDrawing = ctm;
        drawing_.shapes.push_back(shape);
        drawing_.textRuns.push_back(std::move(run));
    }
}

// Visits the children in document order, which is painting order, and stops as soon as the budget
// is spent.
void Parser::WalkChildren(int32_t index, const Style& style, const SvgMatrix& ctm, const Viewport& viewport, int depth,
                          int useDepth) {
    for (int32_t child = document_.nodes[static_cast<size_t>(index)].firstChild; child >= 0 && !budgetSpent_;
         child = document_.nodes[static_cast<size_t>(child)].nextSibling)
        Walk(child, style, ctm, viewport, depth + 1, useDepth);
}

// Handles what all drawn elements have in common (style, transform, opacity, clip, mask, filter)
// and leaves the element's own content to WalkElement. A group that needs any of these is
// bracketed by marks in drawing_.marks: opened before the content is walked, completed or
// withdrawn afterwards, once the shapes it produced are known.
void Parser::Walk(int32_t index, const Style& parentStyle, const SvgMatrix& ctm, const Viewport& viewport, int depth,
                  int useDepth) {
    if (budgetSpent_ || depth > kSvgMaxDepth) return;
    walkDepth_ = depth;
    // Depth alone does not bound the work, since <use> can multiply content: five levels of groups
    // that each use the next one ten times make 100000 visits. Content reached through <use> has a
    // second count of its own. When either runs out the walk ends, and the shapes stored so far
    // remain in the drawing.
    if (++visits_ > kSvgMaxVisits || (useDepth > 0 && ++useVisits_ > kSvgMaxUseVisits)) {
        budgetSpent_ = true;
        return;
    }
    const Node& node = document_.nodes[static_cast<size_t>(index)];
    const std::string_view name = node.name;
    const bool container = name == "g" || name == "a" || name == "switch" || name == "svg";
    const bool shape = name == "path" || name == "rect" || name == "circle" || name == "ellipse" || name == "line" ||
                       name == "polyline" || name == "polygon";
    // Everything else, such as definitions, gradients and symbols, is not drawn where it stands
    // and is reached by reference.
    if (!container && !shape && name != "use" && name != "text" && name != "image") return;

    std::vector<Attribute> attributes;
    ReadAttributes(document_, node, attributes);
    Style style;
    ComputeStyle(index, attributes, parentStyle, viewport, style);
    if (style.displayNone) return;

    SvgMatrix local;
    const std::string_view transform = FindAttribute(attributes, "transform");
    if (!transform.empty()) ParseSvgTransform(transform, local);
    SvgMatrix matrix = Multiply(ctm, local);
    if (!IsFiniteMatrix(matrix)) return;

    // Opacity of the element itself, and whether it gets a layer: a group
    // shows its overlapping content blended once; deeper than the layers
    // allow, the opacity folds into its shapes as before.
    const float own = parentStyle.opacity > 0 ? std::clamp(style.opacity / parentStyle.opacity, 0.0f, 1.0f) : 1.0f;
    // style.opacity already includes the ancestors', so own is the quotient: a parent at 0.5 and a
    // style at 0.2 give 0.4. A fully transparent element needs no layer, and the two marks asked
    // for are the opening and the closing one.
    const bool wantsLayer = own < 1 && style.opacity > 0 && layerDepth_ < kSvgMaxLayerDepth &&
                            drawing_.marks.size() + 2 <= kSvgMaxMarks;
    int32_t clipElement = -1;
    if (style.clipPath.kind == PaintKind::Reference && clipDepth_ < kSvgMaxClipDepth &&
        drawing_.marks.size() + 2 <= kSvgMaxMarks) {
        // A reference to a missing element, or to one that is not a clipPath, leaves the element
        // unclipped.
        clipElement = FindById(style.clipPath.reference);
        if (clipElement >= 0 && document_.nodes[static_cast<size_t>(clipElement)].name != "clipPath") clipElement = -1;
    }
    int32_t filter = -1;
    if (style.filter.kind == PaintKind::Reference && layerDepth_ < kSvgMaxLayerDepth &&
        drawing_.marks.size() + 2 <= kSvgMaxMarks) {
        const int32_t filterElement = FindById(style.filter.reference);
        if (filterElement >= 0)
            filter = ReadFilter(document_, filterElement, matrix, viewport.width, viewport.height, drawing_);
    }
    int32_t maskElement = -1;
    if (style.mask.kind == PaintKind::Reference && layerDepth_ + 2 <= kSvgMaxLayerDepth &&
        drawing_.marks.size() + 2 <= kSvgMaxMarks) {
        maskElement = FindById(style.mask.reference);
        if (maskElement >= 0 && document_.nodes[static_cast<size_t>(maskElement)].name != "mask") maskElement = -1;
    }
    if (!wantsLayer && clipElement < 0 && maskElement < 0 && filter < 0)
        return WalkElement(index, attributes, style, matrix, viewport, depth, useDepth);

    // A clip path clipped by another adds a nested group per link.
    const std::vector<int32_t> clips = clipElement >= 0 ? ClipChain(clipElement, viewport) : std::vector<int32_t>{};
    const size_t extraClips = clips.empty() ? 0 : clips.size() - 1;
    Style inner = style;
    // The layer will apply own, so the content gets the parent's opacity back; otherwise it would
    // count twice.
    if (wantsLayer) inner.opacity = parentStyle.opacity;
    // Kept as positions and not as references, because walking the content can grow both lists and
    // move them.
    const size_t openMark = drawing_.marks.size();
    const size_t firstShape = drawing_.shapes.size();
    // The outermost mark carries the opacity and the filter, and later the mask. Its clip starts
    // at -1 and is filled in after the walk.
    drawing_.marks.push_back({static_cast<uint32_t>(firstShape), true, wantsLayer ? own : 1.0f, -1, filter});
    for (size_t i = 0; i < extraClips; ++i) drawing_.marks.push_back({static_cast<uint32_t>(firstShape), true, 1.0f, -1});
    // A mask counts as two layers, in line with the depth test made when it was looked up. Both
    // counters must be taken back by the same amounts after the walk.
    const int layers = (wantsLayer || filter >= 0 ? 1 : 0) + (maskElement >= 0 ? 2 : 0);
    layerDepth_ += layers, clipDepth_ += static_cast<int>(clips.size());
    WalkElement(index, attributes, inner, matrix, viewport, depth, useDepth);
    layerDepth_ -= layers, clipDepth_ -= static_cast<int>(clips.size());
    const size_t shapes = drawing_.shapes.size() - firstShape;
    // Without a clip, mask or filter, one shape with a single paint looks the same with the opacity folded in.
    const bool single = shapes == 1 && !(drawing_.shapes.back().fill >> 24 && drawing_.shapes.back().stroke >> 24) &&
                        drawing_.shapes.back().markerCount == 0 &&
                        !(drawing_.shapes.back().fillPattern >= 0 && drawing_.shapes.back().stroke >> 24);
    // True when the content left marks of its own. Withdrawing this group cuts the list back to
    // openMark and would take those marks with it, so with shapes present it is not done.
    const bool nested = drawing_.marks.size() > openMark + 1 + extraClips;
    if (shapes == 0 || (clips.empty() && maskElement < 0 && filter < 0 && single && !nested)) {
        drawing_.marks.resize(openMark);
        // The content was walked without own, so it has to be put into the shape now that no layer
        // will apply it.
        if (shapes == 1) FoldOpacity(drawing_.shapes.back(), own);
        return;
    }
    // Clips are built after the content because objectBoundingBox units need the box of the shapes
    // from firstShape on. For a chain of three, extraClips is 2, and clips 0, 1 and 2 go to the
    // marks openMark, openMark + 1 and openMark + 2.
    for (size_t i = 0; i < clips.size(); ++i)
        drawing_.marks[openMark + i].clip = BuildClip(clips[i], matrix, viewport, firstShape);
    if (maskElement >= 0) drawing_.marks[openMark].mask = BuildMask(maskElement, matrix, viewport, firstShape, depth);
    // One closing mark for each opening one, extraClips + 1 in all, so the brackets stay balanced.
    for (size_t i = 0; i <= extraClips; ++i)
        drawing_.marks.push_back({static_cast<uint32_t>(drawing_.shapes.size()), false, 1, -1});
}

// Multiplies a group's opacity into a single shape in place of a layer. Gradients and patterns
// carry their own opacity, apart from the flat colours, so their records are scaled too.
void Parser::FoldOpacity(SvgShape& shape, float opacity) {
    auto fold = [&](uint32_t& argb) { argb = ToByte((argb >> 24) * static_cast<double>(opacity)) << 24 | (argb & 0xFFFFFFu); };
    fold(shape.fill);
    fold(shape.stroke);
    if (shape.fillGradient >= 0) drawing_.gradients[static_cast<size_t>(shape.fillGradient)].opacity *= opacity;
    if (shape.strokeGradient >= 0) drawing_.gradients[static_cast<size_t>(shape.strokeGradient)].opacity *= opacity;
    if (shape.fillPattern >= 0) drawing_.patterns[static_cast<size_t>(shape.fillPattern)].opacity *= opacity;
    if (shape.strokePattern >= 0) drawing_.patterns[static_cast<size_t>(shape.strokePattern)].opacity *= opacity;
}

// The clip outline of a <clipPath>: the union of its shapes, laid out in the
// user space of the element it clips, or in that element's bounding box
// (the shapes from `firstShape` on) for objectBoundingBox units. -1 when no
// clip applies; a clip path with no shapes clips everything away.
int32_t Parser::BuildClip(int32_t clipElement, const SvgMatrix& ctm, const Viewport& viewport, size_t firstShape) {
    const Node& clipNode = document_.nodes[static_cast<size_t>(clipElement)];
    std::vector<Attribute> attributes;
    ReadAttributes(document_, clipNode, attributes);
    SvgMatrix space = ctm;
    SvgMatrix local;
    const std::string_view transform = FindAttribute(attributes, "transform");
    if (!transform.empty()) ParseSvgTransform(transform, local);
    if (Trim(FindAttribute(attributes, "clipPathUnits")) == "objectBoundingBox") {
        double box[4];
        // Without a usable box the units mean nothing, and the element is left unclipped.
        if (!LocalBox(firstShape, ctm, box)) return -1;
        space = Multiply(ctm, SvgMatrix{box[2], 0, 0, box[3], box[0], box[1]});
    }
    space = Multiply(space, local);
    if (!IsFiniteMatrix(space)) return -1;
    SvgClip clip;
    clip.firstVerb = static_cast<uint32_t>(drawing_.verbs.size());
    clip.firstPoint = static_cast<uint32_t>(drawing_.points.size());
    bool allEvenOdd = true, any = false;
    Style clipStyle;
    // Starts from a default style, not from the clipped element's: a clip path inherits nothing
    // from where it is used.
    ComputeStyle(clipElement, attributes, Style{}, viewport, clipStyle);
    for (int32_t child = clipNode.firstChild; child >= 0 && !budgetSpent_;
         child = document_.nodes[static_cast<size_t>(child)].nextSibling) {
        auto isShape = [](std::string_view name) {
            return name == "path" || name == "rect" || name == "circle" || name == "ellipse" || name == "line" ||
                   name == "polyline" || name == "polygon";
        };
        const Node* node = &document_.nodes[static_cast<size_t>(child)];
        // Groups, text and other children add nothing to the outline.
        if (!isShape(node->name) && node->name != "use") continue;
        if (++visits_ > kSvgMaxVisits) {
            budgetSpent_ = true;
            break;
        }
        std::vector<Attribute> childAttributes;
        ReadAttributes(document_, *node, childAttributes);
        Style style;
        ComputeStyle(child, childAttributes, clipStyle, viewport, style);
        if (style.displayNone || !style.visible) continue;
        SvgMatrix childLocal;
        const std::string_view childTransform = FindAttribute(childAttributes, "transform");
        if (!childTransform.empty()) ParseSvgTransform(childTransform, childLocal);
        SvgMatrix matrix = Multiply(space, childLocal);
        int32_t shapeIndex = child;
        if (node->name == "use") {
            // A <use> of one shape clips with that shape, moved by the use.
            const std::string_view reference = ReferencedId(childAttributes);
            shapeIndex = reference.empty() ? -1 : FindById(reference);
            // The target must itself be a shape, so a <use> of a group or of another <use> is
            // skipped and no cycle can arise here.
            if (shapeIndex < 0 || !isShape(document_.nodes[static_cast<size_t>(shapeIndex)].name)) continue;
            double x = 0, y = 0;
            ParseLength(FindAttribute(childAttributes, "x"), viewport.width, x);
            ParseLength(FindAttribute(childAttributes, "y"), viewport.height, y);
            // From the outside in, the order is the transform of the <use>, its x and y, then the
            // shape's own transform.
            matrix = Multiply(matrix, Translation(x, y));
            node = &document_.nodes[static_cast<size_t>(shapeIndex)];
            // A copy, since style is overwritten below while the shape inherits from the <use>.
            const Style useStyle = style;
            ReadAttributes(document_, *node, childAttributes);
            ComputeStyle(shapeIndex, childAttributes, useStyle, viewport, style);
            if (style.displayNone || !style.visible) continue;
            SvgMatrix shapeLocal;
            const std::string_view shapeTransform = FindAttribute(childAttributes, "transform");
            if (!shapeTransform.empty()) ParseSvgTransform(shapeTransform, shapeLocal);
            matrix = Multiply(matrix, shapeLocal);
        }
        if (!IsFiniteMatrix(matrix)) continue;
        // Outlines are appended one after another, with no other output between them, so a single
        // range of verbs and points covers the whole clip.
        PathBuilder builder(drawing_, matrix, budgetSpent_);
        AddGeometry(node->name, childAttributes, viewport, builder);
        // Each shape is a figure of its own: the next starts with a move.
        if (!builder.Empty()) {
            any = true;
            allEvenOdd = allEvenOdd && style.clipEvenOdd;
        }
    }
    clip.verbCount = static_cast<uint32_t>(drawing_.verbs.size() - clip.firstVerb);
    clip.pointCount = static_cast<uint32_t>(drawing_.points.size() - clip.firstPoint);
    // The clip has one fill rule for all its figures: even-odd if each figure that added geometry
    // asks for it, and nonzero as soon as one does not. Without figures the flag is false.
    clip.evenOdd = any && allEvenOdd;
    drawing_.clips.push_back(clip);
    return static_cast<int32_t>(drawing_.clips.size() - 1);
}

// Draws one element whose style and matrix Walk has already worked out, its transform included.
// matrix is passed by value because <use> and nested <svg> extend it for their content.
void Parser::WalkElement(int32_t index, const std::vector<Attribute>& attributes, const Style& style,
                         SvgMatrix matrix, const Viewport& viewport, int depth, int useDepth) {
    const Node& node = document_.nodes[static_cast<size_t>(index)];
    const std::string_view name = node.name;
    const bool shape = name == "path" || name == "rect" || name == "circle" || name == "ellipse" || name == "line" ||
                       name == "polyline" || name == "polygon";
    if (shape) return DrawShape(name, attributes, style, matrix, viewport);
    if (name == "text") return DrawText(index, style, matrix, viewport);
    if (name == "image") return DrawImage(attributes, style, matrix, viewport);
    if (name == "use") {
        // Stops cycles of references. An element that uses itself is caught below, while a pair
        // that use each other run on until this depth is reached.
        if (useDepth >= kSvgMaxUseDepth) return;
        const std::string_view reference = ReferencedId(attributes);
        if (reference.empty()) return;
        const int32_t target = FindById(reference);
        if (target < 0 || target == index) return;
        double x = 0, y = 0;
        ParseLength(FindAttribute(attributes, "x"), viewport.width, x);
        ParseLength(FindAttribute(attributes, "y"), viewport.height, y);
        matrix = Multiply(matrix, Translation(x, y));
        const Node& referenced = document_.nodes[static_cast<size_t>(target)];
        // Back through Walk and not WalkElement, so that the target's own style, transform, clip
        // and opacity are applied inside the <use>.
        if (referenced.name != "symbol") return Walk(target, style, matrix, viewport, depth + 1, useDepth + 1);
        // A symbol is a nested viewport sized by the <use>.
        std::vector<Attribute> symbolAttributes;
        ReadAttributes(document_, referenced, symbolAttributes);
        Style symbolStyle;
        ComputeStyle(target, symbolAttributes, style, viewport, symbolStyle);
        if (symbolStyle.displayNone) return;
        Viewport inner;
        // Size from the <use>, view box from the symbol: the two attribute lists must not be
        // swapped.
        if (!NestedViewport(attributes, symbolAttributes, viewport, matrix, inner)) return;
        return WalkChildren(target, symbolStyle, matrix, inner, depth + 1, useDepth + 1);
    }
    // The root is node 0 and is excluded, since its size and view box are settled in Run and
    // applied by FitSvgDrawing.
    if (name == "svg" && index != 0) {
        double x = 0, y = 0;
        ParseLength(FindAttribute(attributes, "x"), viewport.width, x);
        ParseLength(FindAttribute(attributes, "y"), viewport.height, y);
        matrix = Multiply(matrix, Translation(x, y));
        Viewport inner;
        if (!NestedViewport(attributes, attributes, viewport, matrix, inner)) return;
        return WalkChildren(index, style, matrix, inner, depth, useDepth);
    }
    if (name == "switch") {
        // Only the first child is drawn: conditions are taken as met.
        for (int32_t child = node.firstChild; child >= 0; child = document_.nodes[static_cast<size_t>(child)].nextSibling) {
            const std::string_view childName = document_.nodes[static_cast<size_t>(child)].name;
            if (childName == "-foreign" || childName == "foreignObject") continue;
            return Walk(child, style, matrix, viewport, depth + 1, useDepth);
        }
        return;
    }
    WalkChildren(index, style, matrix, viewport, depth, useDepth);
}

// Settles the root's size and view, walks its children and fills in the drawing's dimensions. The
// order matters: percentages inside need the viewport before the walk, while a view taken from the
// content needs the extents that the walk collects. False means there is nothing to show or no
// usable size.
bool Parser::Run() {
    hasSheet_ = LoadStyleSheets(document_, sheet_);
    std::vector<Attribute> attributes;
    ReadAttributes(document_, document_.nodes[0], attributes);

    double box[4] = {};
    const bool hasViewBox = ParseViewBox(FindAttribute(attributes, "viewBox"), box);
    ParseAspect(FindAttribute(attributes, "preserveAspectRatio"), drawing_.alignX, drawing_.alignY, drawing_.stretch,
                drawing_.slice);
    // Percentages have nothing to refer to at the root: they count as absent.
    auto rootLength = [&](std::string_view name, double& value) {
        const std::string_view text = Trim(FindAttribute(attributes, name));
        if (text.empty() || text.back() == '%') return false;
        return ParseLength(text, 0, value);
    };
    double width = 0, height = 0;
    const bool hasWidth = rootLength("width", width), hasHeight = rootLength("height", height);
    if (hasWidth && !(width > 0)) return false;
    if (hasHeight && !(height > 0)) return false;
    // A missing side follows the view box's proportions: width 50 with a box of 200 × 100 gives
    // height 50 × 100 / 200 = 25.
    if (hasViewBox) {
        if (!hasWidth && !hasHeight) width = box[2], height = box[3];
        else if (!hasWidth) width = height * box[2] / box[3];
        else if (!hasHeight) height = width * box[3] / box[2];
    }

    Style root;
    // Without a view box, a side that is not given counts as 100 units for percentages.
    const Viewport viewport = hasViewBox ? Viewport{box[2], box[3]}
                                         : Viewport{hasWidth ? width : 100.0, hasHeight ? height : 100.0};
    ComputeStyle(0, attributes, Style{}, viewport, root);
    if (root.displayNone) return false;
    // The children are walked directly, not through Walk, so the root itself opens no group; the
    // matrix starts as the identity and all points are stored in the root's user units.
    WalkChildren(0, root, SvgMatrix{}, viewport, 0, 0);
    if (drawing_.geometryCount == 0) return false;

    if (hasViewBox) {
        drawing_.viewX = box[0], drawing_.viewY = box[1], drawing_.viewWidth = box[2], drawing_.viewHeight = box[3];
    } else if (hasWidth && hasHeight) {
        drawing_.viewWidth = width, drawing_.viewHeight = height;
    } else {
        // No size at all: show what was drawn, strokes included.
        if (drawing_.shapes.empty()) {
            minX_ = minY_ = 0;
            maxX_ = maxY_ = 1;
        }
        // Half of the widest stroke on each side, as a stroke reaches half its width past the
        // outline.
        const double pad = maxStroke_ / 2.0;
        drawing_.viewX = minX_ - pad, drawing_.viewY = minY_ - pad;
        // The floor keeps a horizontal or vertical line, whose extent is zero one way, from giving
        // an empty view.
        drawing_.viewWidth = std::max(maxX_ - minX_ + 2 * pad, 1e-6);
        drawing_.viewHeight = std::max(maxY_ - minY_ + 2 * pad, 1e-6);
        // Also reached with just one side given; the other follows the drawn extent. For content
        // of 40 × 20 and a height of 10, the width is 10 × 40 / 20 = 20.
        if (!hasWidth) width = hasHeight ? height * drawing_.viewWidth / drawing_.viewHeight : drawing_.viewWidth;
        if (!hasHeight) height = hasWidth ? width * drawing_.viewHeight / drawing_.viewWidth : drawing_.viewHeight;
        drawing_.alignX = drawing_.alignY = 0.5;
        drawing_.stretch = drawing_.slice = false;
    }
    drawing_.width = width;
    drawing_.height = height;
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0 &&
           std::isfinite(drawing_.viewWidth) && std::isfinite(drawing_.viewHeight) && drawing_.viewWidth > 0 &&
           drawing_.viewHeight > 0;
}


}  // namespace svgparse

// On each failure, running out of memory included, the caller gets an empty drawing and not a
// half-filled one.
bool ParseSvgDrawing(std::string_view text, SvgDrawing& drawing) {
    drawing = SvgDrawing{};
    if (text.size() > kSvgMaxFileBytes) return false;
    try {
        Document document;
        if (!ScanElements(text, document)) return false;
        Parser parser(document, drawing);
        if (parser.Run()) return true;
    } catch (const std::bad_alloc&) {
    }
    drawing = SvgDrawing{};
    return false;
}

// Fits the drawing into the box with its proportions kept, enlarging it if it is smaller. A
// drawing of 300 × 150 in a box of 100 × 100 has scale 1/3 and comes out as 100 × 50. The outputs
// may be null and are written only on success.
bool FitSvgDrawing(const SvgDrawing& drawing, int boxWidth, int boxHeight, int* width, int* height,
                   SvgMatrix* toPixels) {
    const int maxWidth = std::clamp(boxWidth, 1, 4096), maxHeight = std::clamp(boxHeight, 1, 4096);
    if (!(drawing.width > 0) || !(drawing.height > 0) || !std::isfinite(drawing.width) || !std::isfinite(drawing.height))
        return false;
    const double scale = std::min(maxWidth / drawing.width, maxHeight / drawing.height);
    if (!std::isfinite(scale) || !(scale > 0)) return false;
    // Rounding may push a side a hair past the box; it never grows the box.
    const int outWidth = static_cast<int>(std::clamp(std::ceil(drawing.width * scale - 1e-9), 1.0, double(maxWidth)));
    // The small subtraction keeps a product like 50.0000000001 from being rounded up to 51. A very
    // flat drawing still gets one pixel: 1000 × 1 in 100 × 100 has a height of 0.1, raised to 1.
    const int outHeight = static_cast<int>(std::clamp(std::ceil(drawing.height * scale - 1e-9), 1.0, double(maxHeight)));
    if (!(drawing.viewWidth > 0) || !(drawing.viewHeight > 0)) return false;
    // Read from right to left: the view rectangle is placed in the drawing's own size, and that is
    // scaled to pixels.
    const SvgMatrix matrix =
        Multiply(Scaling(scale, scale),
                 ViewBoxTransform(drawing.viewX, drawing.viewY, drawing.viewWidth, drawing.viewHeight, drawing.width,
                                  drawing.height, drawing.alignX, drawing.alignY, drawing.stretch, drawing.slice));
    if (!IsFiniteMatrix(matrix)) return false;
    if (width) *width = outWidth;
    if (height) *height = outHeight;
    if (toPixels) *toPixels = matrix;
    return true;
}
