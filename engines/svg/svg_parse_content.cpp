// Referenced content of the parser's walk: patterns, masks and markers read
// into contents of their own, and embedded data: pictures.
#include "engines/svg/svg_parser.h"

#include <algorithm>
#include <cmath>

#include "engines/image/image_header.h"

namespace svgparse {

// ------------------------------------------------------ referenced content

// Runs `walk`, and moves the shapes and marks it added into a content of
// their own; the index of that content.
template <typename WalkContent>
int32_t Parser::Capture(WalkContent&& walk) {
    // Whatever lies past these two sizes after the walk was added by it and makes up the content.
    // The layer and clip depths are put back afterwards, so nothing the walk did to them changes
    // how deep later groups and clips may nest.
    const size_t firstShape = drawing_.shapes.size(), firstMark = drawing_.marks.size();
    const int layerDepth = layerDepth_, clipDepth = clipDepth_;
    walk();
    layerDepth_ = layerDepth, clipDepth_ = clipDepth;
    SvgContent content;
    // The content's ranges are taken after the walk, because a Capture nested inside it appends
    // its own shapes and marks to the same arrays. A start noted before the walk would pull those
    // into this content's range.
    content.firstShape = static_cast<uint32_t>(drawing_.contentShapes.size());
    content.shapeCount = static_cast<uint32_t>(drawing_.shapes.size() - firstShape);
    content.firstMark = static_cast<uint32_t>(drawing_.contentMarks.size());
    content.markCount = static_cast<uint32_t>(drawing_.marks.size() - firstMark);
    // Only the shape records and marks move. Verbs, points and dashes stay in the drawing's shared
    // arrays, so the ranges held by the copied shapes remain valid.
    drawing_.contentShapes.insert(drawing_.contentShapes.end(), drawing_.shapes.begin() + firstShape, drawing_.shapes.end());
    for (size_t i = firstMark; i < drawing_.marks.size(); ++i) {
        SvgGroupMark mark = drawing_.marks[i];
        // Makes the mark count from the content's first shape: with firstShape 10, a mark before
        // shape 12 becomes one before shape 2. The min keeps the unsigned subtraction from
        // wrapping below 0.
        mark.beforeShape -= static_cast<uint32_t>(std::min<size_t>(firstShape, mark.beforeShape));
        drawing_.contentMarks.push_back(mark);
    }
    // Cutting both arrays back leaves the drawing's own list as it was before the walk, so the
    // captured shapes are not painted a second time as ordinary ones.
    drawing_.shapes.resize(firstShape);
    drawing_.marks.resize(firstMark);
    drawing_.contents.push_back(content);
    return static_cast<int32_t>(drawing_.contents.size() - 1);
}

// Whether the element's content may be read now: not while it is being read
// already (a reference to itself), and not deeper than the limit.
bool Parser::EnterReference(int32_t element) {
    // `references_` is the stack of elements whose content is being read. A negative index, as
    // from an id that was not found, is refused too. The linear search is cheap because the stack
    // holds at most kSvgMaxReferenceDepth entries.
    if (element < 0 || static_cast<int>(references_.size()) >= kSvgMaxReferenceDepth ||
        std::find(references_.begin(), references_.end(), element) != references_.end())
        return false;
    // Each successful entry needs one LeaveReference on every way out of the caller. An entry left
    // behind would block that element for good and use up one of the few levels.
    references_.push_back(element);
    return true;
}

// The bounding box (x, y, width, height) of points in the user space of
// `ctm`; false when there are none or the matrix is singular.
bool Parser::PointsBox(size_t firstPoint, size_t pointCount, const SvgMatrix& ctm, double box[4]) const {
    // The determinant is needed to undo `ctm`, since the stored points are already in drawing
    // units. The range test also covers a shape whose points do not lie wholly in the array.
    const double det = ctm.a * ctm.d - ctm.b * ctm.c;
    if (!std::isfinite(det) || det == 0 || firstPoint + pointCount > drawing_.points.size()) return false;
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (size_t i = firstPoint; i < firstPoint + pointCount; ++i) {
        // The inverse of the matrix, written out: take off the translation, then apply the
        // inverted 2×2 part. With a = d = 2, b = c = 0 and e = 10, a stored x of 30 gives (2·20 −
        // 0) / 4 = 10 in user units.
        const double x = drawing_.points[i].x - ctm.e, y = drawing_.points[i].y - ctm.f;
        const double lx = (ctm.d * x - ctm.c * y) / det, ly = (ctm.a * y - ctm.b * x) / det;
        left = std::min(left, lx), right = std::max(right, lx), top = std::min(top, ly), bottom = std::max(bottom, ly);
    }
    // With no points the limits are still the infinities they started from, so right is below left
    // and the test fails. A single point or a straight horizontal line passes with a zero width or
    // height, which is why callers test for an area themselves.
    if (!(right >= left) || !(bottom >= top)) return false;
    box[0] = left, box[1] = top, box[2] = right - left, box[3] = bottom - top;
    return std::isfinite(box[2]) && std::isfinite(box[3]);
}

// The box of the shapes from `firstShape` on (content kept aside excluded).
bool Parser::LocalBox(size_t firstShape, const SvgMatrix& ctm, double box[4]) const {
    bool any = false;
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    // Runs to the end of the list, so it must be called after the group's shapes have been added
    // and before any that follow the group. Shapes without points, such as text not yet laid out,
    // are skipped and do not spoil the box.
    for (size_t i = firstShape; i < drawing_.shapes.size(); ++i) {
        double b[4];
        if (!PointsBox(drawing_.shapes[i].firstPoint, drawing_.shapes[i].pointCount, ctm, b)) continue;
        any = true;
        left = std::min(left, b[0]), top = std::min(top, b[1]);
        right = std::max(right, b[0] + b[2]), bottom = std::max(bottom, b[1] + b[3]);
    }
    if (!any) return false;
    box[0] = left, box[1] = top, box[2] = right - left, box[3] = bottom - top;
    return true;
}

// Adds a rectangle given in the user space of `ctm` to the drawing's clips and returns its index.
// The corners go through the matrix one by one, so a rotated or skewed space gives the right
// parallelogram. A rectangle of zero size is valid and lets nothing through; BuildMask relies on
// that to hide content.
int32_t Parser::RectClip(const SvgMatrix& ctm, double x, double y, double width, double height) {
    SvgClip clip;
    clip.firstVerb = static_cast<uint32_t>(drawing_.verbs.size());
    clip.firstPoint = static_cast<uint32_t>(drawing_.points.size());
    PathBuilder builder(drawing_, ctm, budgetSpent_);
    builder.MoveTo(x, y);
    builder.LineTo(x + width, y);
    builder.LineTo(x + width, y + height);
    builder.LineTo(x, y + height);
    builder.Close();
    clip.verbCount = static_cast<uint32_t>(drawing_.verbs.size() - clip.firstVerb);
    clip.pointCount = static_cast<uint32_t>(drawing_.points.size() - clip.firstPoint);
    drawing_.clips.push_back(clip);
    return static_cast<int32_t>(drawing_.clips.size() - 1);
}

// The clip path and those its own clip-path names in turn, each once, no
// more than the clip depth allows.
std::vector<int32_t> Parser::ClipChain(int32_t clipElement, const Viewport& viewport) {
    std::vector<int32_t> chain;
    std::vector<Attribute> attributes;
    // The clips already open count against the limit along with those collected here: with
    // clipDepth_ at 4, at most two are returned. The clip paths come back in the order they are
    // followed, the one the element names first.
    for (int32_t element = clipElement; element >= 0 && clipDepth_ + static_cast<int>(chain.size()) < kSvgMaxClipDepth;) {
        // Ends a cycle: if A names B and B names A, the chain is A, B.
        if (std::find(chain.begin(), chain.end(), element) != chain.end()) break;
        chain.push_back(element);
        ReadAttributes(document_, document_.nodes[static_cast<size_t>(element)], attributes);
        Style style;
        // Computed from a default parent style, so the clip path takes nothing from the element
        // that it clips; only its own clip-path value is used here.
        ComputeStyle(element, attributes, Style{}, viewport, style);
        if (style.clipPath.kind != PaintKind::Reference) break;
        element = FindById(style.clipPath.reference);
        if (element >= 0 && document_.nodes[static_cast<size_t>(element)].name != "clipPath") break;
    }
    return chain;
}

// A length of a mask, pattern or marker: a fraction of the box for
// objectBoundingBox units ("50%" is 0.5), else a length in user units.
static double UnitLength(const std::vector<Attribute>& attributes, std::string_view name, bool boxUnits, double base,
                         double fallback) {
    const std::string_view text = FindAttribute(attributes, name);
    double value = fallback;
    // A value that cannot be parsed counts as one not given. The fallback is assigned again so
    // that the result does not depend on what the failed parse left in `value`.
    if (!text.empty() && !ParseLength(text, boxUnits ? 1.0 : base, value)) value = fallback;
    return value;
}

// Turns a mask element into an SvgMask for the group whose shapes start at `firstShape`; those
// shapes must already be in the drawing, as their box may set the units. The result is -1, the
// value of a mark without a mask, when the mask may not be entered. Unlike patterns and markers, a
// mask's content is read anew for each use.
int32_t Parser::BuildMask(int32_t maskElement, const SvgMatrix& ctm, const Viewport& viewport, size_t firstShape,
                          int depth) {
    if (!EnterReference(maskElement)) return -1;
    std::vector<Attribute> attributes;
    ReadAttributes(document_, document_.nodes[static_cast<size_t>(maskElement)], attributes);
    // The two defaults differ: without the attributes, the region is measured in fractions of the
    // box while the content is in user units.
    const bool userSpace = Trim(FindAttribute(attributes, "maskUnits")) == "userSpaceOnUse";
    const bool contentBox = Trim(FindAttribute(attributes, "maskContentUnits")) == "objectBoundingBox";
    double box[4] = {0, 0, 0, 0};
    const bool hasBox = LocalBox(firstShape, ctm, box) && box[2] > 0 && box[3] > 0;
    const double w = viewport.width, h = viewport.height;
    // The default region reaches a tenth beyond the box, or the viewport, on each side: it starts
    // at -10% and is 120% wide and high.
    double x = UnitLength(attributes, "x", !userSpace, w, userSpace ? -0.1 * w : -0.1);
    double y = UnitLength(attributes, "y", !userSpace, h, userSpace ? -0.1 * h : -0.1);
    double width = UnitLength(attributes, "width", !userSpace, w, userSpace ? 1.2 * w : 1.2);
    double height = UnitLength(attributes, "height", !userSpace, h, userSpace ? 1.2 * h : 1.2);
    SvgMask mask;
    mask.toDrawing = ctm;
    if (!userSpace || contentBox) {
        // Without an area the box gives no units: the masked content is hidden.
        if (!hasBox) {
            // The mask is still recorded, with an empty region and no content. Returning -1 here
            // would draw the group unmasked instead of hiding it.
            mask.region = RectClip(ctm, 0, 0, 0, 0);
            LeaveReference();
            drawing_.masks.push_back(mask);
            return static_cast<int32_t>(drawing_.masks.size() - 1);
        }
        if (!userSpace) {
            // Fractions become user units. For a box at (100, 50) of 200 × 100, the defaults give
            // x = 100 − 0.1·200 = 80, y = 40, width 240 and height 120.
            x = box[0] + x * box[2], y = box[1] + y * box[3];
            width *= box[2], height *= box[3];
        }
        // One content unit becomes the box's width or height, counted from its corner, so the
        // content point (0.5, 0.5) lands on the middle of the box.
        if (contentBox) mask.toDrawing = Multiply(ctm, SvgMatrix{box[2], 0, 0, box[3], box[0], box[1]});
    }
    // Negative sizes become zero, which hides the content; passed on as they are, they would give
    // a rectangle on the other side of x and y.
    mask.region = RectClip(ctm, x, y, std::max(width, 0.0), std::max(height, 0.0));
    // mask-type, as an attribute or in the mask's style attribute.
    std::string_view type = Trim(FindAttribute(attributes, "mask-type"));
    // Runs after the attribute was read, so a declaration in the style attribute wins over it, and
    // the last of several wins over those before. Any value other than "alpha" leaves a luminance
    // mask.
    ForEachDeclaration(FindAttribute(attributes, "style"), [&](std::string_view name, std::string_view value) {
        if (name == "mask-type") type = value;
    });
    mask.alpha = type == "alpha";
    Style maskStyle;
    ComputeStyle(maskElement, attributes, Style{}, viewport, maskStyle);
    // Walked with the identity matrix, so the content stays in its own units and `toDrawing`
    // places it later. The reference is left only after the walk; otherwise content that names
    // this mask again would be read without end.
    mask.content = Capture([&] { WalkChildren(maskElement, maskStyle, SvgMatrix{}, viewport, depth + 1, 0); });
    LeaveReference();
    // Added only now, because masks used inside the content have been added during the walk; an
    // index taken earlier would point to one of those.
    drawing_.masks.push_back(mask);
    return static_cast<int32_t>(drawing_.masks.size() - 1);
}

// A pattern as one shape paints with it. The pattern's attributes and
// content may come through a chain of href links; the content is read once
// per element and shared by every shape that uses it.
int32_t Parser::UsePattern(int32_t element, const SvgMatrix& ctm, const Viewport& viewport, const SvgShape& shape,
                           float opacity) {
    if (drawing_.patterns.size() >= kSvgMaxGradientUses) return -1;
    std::vector<int32_t> chain;
    std::vector<std::vector<Attribute>> chainAttributes;
    // Collects the pattern and those it links to, nearest first, each with its attributes. The
    // walk ends at an element that is not a pattern, at one already seen, or at kSvgMaxHrefChain,
    // so a loop of links is harmless.
    for (int32_t at = element; at >= 0 && static_cast<int>(chain.size()) < kSvgMaxHrefChain;) {
        if (document_.nodes[static_cast<size_t>(at)].name != "pattern" ||
            std::find(chain.begin(), chain.end(), at) != chain.end())
            break;
        chain.push_back(at);
        chainAttributes.emplace_back();
        ReadAttributes(document_, document_.nodes[static_cast<size_t>(at)], chainAttributes.back());
        const std::string_view reference = ReferencedId(chainAttributes.back());
        at = reference.empty() ? -1 : FindById(reference);
    }
    if (chain.empty()) return -1;
    // The attribute from the first pattern of the chain that sets it.
    auto attribute = [&](std::string_view name) -> const std::vector<Attribute>& {
        for (const std::vector<Attribute>& attributes : chainAttributes)
            if (HasAttribute(attributes, name)) return attributes;
        // When no pattern sets the attribute, any of the sets will do: looking the name up in it
        // finds nothing and the caller's default applies.
        return chainAttributes.front();
    };
    int32_t contentElement = -1;
    // The content comes whole from the nearest pattern that has children; children of different
    // patterns in the chain are not mixed.
    for (int32_t at : chain)
        if (document_.nodes[static_cast<size_t>(at)].firstChild >= 0) {
            contentElement = at;
            break;
        }
    const bool userSpace = Trim(FindAttribute(attribute("patternUnits"), "patternUnits")) == "userSpaceOnUse";
    const bool contentBox =
        Trim(FindAttribute(attribute("patternContentUnits"), "patternContentUnits")) == "objectBoundingBox";
    double box[4] = {0, 0, 0, 0};
    const bool hasBox = PointsBox(shape.firstPoint, shape.pointCount, ctm, box) && box[2] > 0 && box[3] > 0;
    // The box is needed only when the tile or the content is measured in it, so a horizontal line
    // can still take a pattern given wholly in user units.
    if ((!userSpace || contentBox) && !hasBox) return -1;
    const double w = viewport.width, h = viewport.height;
    SvgPattern pattern;
    pattern.x = UnitLength(attribute("x"), "x", !userSpace, w, 0);
    pattern.y = UnitLength(attribute("y"), "y", !userSpace, h, 0);
    pattern.width = UnitLength(attribute("width"), "width", !userSpace, w, 0);
    pattern.height = UnitLength(attribute("height"), "height", !userSpace, h, 0);
    if (!userSpace) {
        pattern.x = box[0] + pattern.x * box[2], pattern.y = box[1] + pattern.y * box[3];
        pattern.width *= box[2], pattern.height *= box[3];
    }
    // Width and height default to 0, so a pattern that never sets them ends here. The negated form
    // also turns away NaN.
    if (!(pattern.width > 0) || !(pattern.height > 0)) return -1;
    // Multiply applies its right-hand matrix first: content is scaled below, then moved to the
    // tile's corner. A view box takes precedence over objectBoundingBox content units. Without
    // one, a 200 × 100 box at (10, 20) and a tile at its corner take the content point (0.5, 0.5)
    // to (100, 50) and then to (110, 70).
    SvgMatrix content = Translation(pattern.x, pattern.y);
    double viewBox[4];
    if (ParseViewBox(FindAttribute(attribute("viewBox"), "viewBox"), viewBox)) {
        double alignX, alignY;
        bool stretch, slice;
        ParseAspect(FindAttribute(attribute("preserveAspectRatio"), "preserveAspectRatio"), alignX, alignY, stretch, slice);
        content = Multiply(content, ViewBoxTransform(viewBox[0], viewBox[1], viewBox[2], viewBox[3], pattern.width,
                                                     pattern.height, alignX, alignY, stretch, slice));
    } else if (contentBox) {
        content = Multiply(content, Scaling(box[2], box[3]));
    }
    SvgMatrix transform;
    const std::string_view transformText = FindAttribute(attribute("patternTransform"), "patternTransform");
    // The result can be ignored because a malformed transform leaves the identity.
    if (!transformText.empty()) ParseSvgTransform(transformText, transform);
    pattern.toDrawing = Multiply(ctm, transform);
    pattern.contentToPattern = content;
    pattern.opacity = opacity;
    if (!IsFiniteMatrix(pattern.toDrawing) || !IsFiniteMatrix(pattern.contentToPattern)) return -1;
    if (contentElement < 0) return -1;  // nothing to repeat: the shape is not painted
    // Looked up before the reference is entered: content that was read earlier needs no walk, and
    // only the geometry worked out above belongs to this shape. The map is filled after the
    // capture, once the index is known.
    const auto known = patternContents_.find(contentElement);
    if (known != patternContents_.end()) {
        pattern.content = known->second;
    } else {
        if (!EnterReference(element)) return -1;
        std::vector<Attribute> contentAttributes;
        ReadAttributes(document_, document_.nodes[static_cast<size_t>(contentElement)], contentAttributes);
        Style contentStyle;
        ComputeStyle(contentElement, contentAttributes, Style{}, viewport, contentStyle);
        pattern.content =
            Capture([&] { WalkChildren(contentElement, contentStyle, SvgMatrix{}, viewport, walkDepth_ + 1, 0); });
        LeaveReference();
        patternContents_.emplace(contentElement, pattern.content);
    }
    drawing_.patterns.push_back(pattern);
    return static_cast<int32_t>(drawing_.patterns.size() - 1);
}

// Reads the shape's start, mid and end markers and records one placement per vertex that has a
// marker. `shape` must not be an element of `drawing_.shapes`: reading a marker's content can grow
// that vector and leave the reference dangling. The shape's verbs and points must be in the
// drawing already.
void Parser::PlaceMarkers(const Style& style, const SvgMatrix& ctm, const Viewport& viewport, SvgShape& shape) {
    struct Marker {
        int32_t content = -1;
        SvgMatrix base;  // content units → marker units, the reference point at the origin
        bool autoOrient = false, reverseAtStart = false;
        double angle = 0;
        bool strokeUnits = true;
    };
    // Placements are built straight in drawing units, so the matrix enters only as one scale and
    // one angle. The scale is the square root of the area factor: scaling by 2 and 8 gives 4.
    const double ctmScale = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
    const double ctmAngle = std::atan2(ctm.b, ctm.a) * 180 / kPi;
    auto read = [&](const Paint& paint, Marker& marker) {
        if (paint.kind != PaintKind::Reference) return false;
        const int32_t element = FindById(paint.reference);
        if (element < 0 || document_.nodes[static_cast<size_t>(element)].name != "marker") return false;
        std::vector<Attribute> attributes;
        ReadAttributes(document_, document_.nodes[static_cast<size_t>(element)], attributes);
        const double width = UnitLength(attributes, "markerWidth", false, viewport.width, 3);
        const double height = UnitLength(attributes, "markerHeight", false, viewport.height, 3);
        if (!(width > 0) || !(height > 0)) return false;
        SvgMatrix box;
        double viewBox[4];
        if (ParseViewBox(FindAttribute(attributes, "viewBox"), viewBox)) {
            double alignX, alignY;
            bool stretch, slice;
            ParseAspect(FindAttribute(attributes, "preserveAspectRatio"), alignX, alignY, stretch, slice);
            box = ViewBoxTransform(viewBox[0], viewBox[1], viewBox[2], viewBox[3], width, height, alignX, alignY, stretch,
                                   slice);
        }
        const double refX = UnitLength(attributes, "refX", false, viewport.width, 0);
        const double refY = UnitLength(attributes, "refY", false, viewport.height, 0);
        // The reference point is given in content units, so it goes through the view box first.
        // With a 10 × 10 view box shown at 3 × 3, refX 5 becomes 1.5, and moving by -1.5 puts that
        // point at the origin, around which the marker is turned and scaled.
        const double rx = box.a * refX + box.c * refY + box.e, ry = box.b * refX + box.d * refY + box.f;
        marker.base = Multiply(Translation(-rx, -ry), box);
        const std::string_view orient = Trim(FindAttribute(attributes, "orient"));
        marker.autoOrient = orient == "auto" || orient == "auto-start-reverse";
        marker.reverseAtStart = orient == "auto-start-reverse";
        if (!marker.autoOrient && !orient.empty()) {
            const char* p = orient.data();
            double angle = 0;
            if (ScanNumber(p, orient.data() + orient.size(), angle)) {
                const std::string_view unit = Trim(std::string_view(p, orient.data() + orient.size() - p));
                // Brings the angle to degrees: 100grad and 0.25turn both give 90. An unknown unit
                // is read as degrees.
                marker.angle = unit == "rad" ? angle * 180 / kPi : unit == "grad" ? angle * 0.9 : unit == "turn" ? angle * 360 : angle;
            }
        }
        marker.strokeUnits = Trim(FindAttribute(attributes, "markerUnits")) != "userSpaceOnUse";
        // Only the content is shared between shapes; the size, reference point and orientation
        // above are worked out on each call.
        const auto known = markerContents_.find(element);
        if (known != markerContents_.end()) {
            marker.content = known->second;
            return true;
        }
        // Refused while this marker's own content is being read, so a shape inside a marker that
        // names the same marker is drawn without it.
        if (!EnterReference(element)) return false;
        Style markerStyle;
        ComputeStyle(element, attributes, Style{}, viewport, markerStyle);
        marker.content = Capture([&] { WalkChildren(element, markerStyle, SvgMatrix{}, viewport, walkDepth_ + 1, 0); });
        LeaveReference();
        markerContents_.emplace(element, marker.content);
        return true;
    };
    Marker start, mid, end;
    // All three are read before anything is placed, as reading may add verbs, points and markers
    // of nested content. The pointers and `firstMarker` below must therefore be taken afterwards.
    const bool hasStart = read(style.markerStart, start), hasMid = read(style.markerMid, mid),
               hasEnd = read(style.markerEnd, end);
    if ((!hasStart && !hasMid && !hasEnd) || drawing_.markers.size() >= kSvgMaxMarkerInstances) return;
    std::vector<MarkerVertex> vertices;
    // The check above keeps the remaining allowance from wrapping below zero.
    FindMarkerVertices(drawing_.verbs.data() + shape.firstVerb, shape.verbCount, drawing_.points.data() + shape.firstPoint,
                       shape.pointCount, kSvgMaxMarkerInstances - drawing_.markers.size(), vertices);
    shape.firstMarker = static_cast<uint32_t>(drawing_.markers.size());
    for (const MarkerVertex& vertex : vertices) {
        const Marker* marker = vertex.position == MarkerPosition::Start ? (hasStart ? &start : nullptr)
                               : vertex.position == MarkerPosition::End ? (hasEnd ? &end : nullptr)
                                                                        : (hasMid ? &mid : nullptr);
        if (!marker || drawing_.markers.size() >= kSvgMaxMarkerInstances) continue;
        // A vertex's angle is measured on points in drawing units and already holds the matrix's
        // rotation. A fixed angle is given in user space, so that rotation is added to it.
        double angle = marker->autoOrient ? vertex.angle : marker->angle + ctmAngle;
        if (marker->reverseAtStart && vertex.position == MarkerPosition::Start) angle += 180;
        const double radians = angle * kPi / 180, c = std::cos(radians), s = std::sin(radians);
        // By default the marker grows with the line: a stroke width of 2 under a matrix scale of
        // 1.5 gives 3.
        const double scale = (marker->strokeUnits ? style.strokeWidth : 1.0) * ctmScale;
        SvgMarkerPlacement placement;
        placement.content = marker->content;
        // Read from right to left: `base` puts the reference point at the origin, then the marker
        // is scaled, turned and moved to the vertex.
        placement.toDrawing = Multiply(SvgMatrix{c * scale, s * scale, -s * scale, c * scale, vertex.x, vertex.y}, marker->base);
        if (IsFiniteMatrix(placement.toDrawing)) drawing_.markers.push_back(placement);
    }
    // Counted from the array, since vertices without a marker and placements that are not finite
    // were left out.
    shape.markerCount = static_cast<uint32_t>(drawing_.markers.size() - shape.firstMarker);
}

// An <image> showing a picture from a data: URI. The picture's size is read
// from its header here, so a picture claiming more than the limits is never
// handed to a decoder; other references are never followed.
void Parser::DrawImage(const std::vector<Attribute>& attributes, const Style& style, const SvgMatrix& ctm,
                       const Viewport& viewport) {
    if (!style.visible || !(style.opacity > 0)) return;
    std::string_view href = FindAttribute(attributes, "xlink:href");
    if (href.empty()) href = FindAttribute(attributes, "href");
    SvgImage image;
    // The first test also protects the subtraction from wrapping. The decoder is given only what
    // is left of the allowance shared by all images.
    if (imageBytes_ >= kSvgMaxImageBytes || !DecodeDataUri(href, kSvgMaxImageBytes - imageBytes_, image.encoded)) return;
    const FrameHeader header =
        ReadFrameHeader(MemoryByteSource(reinterpret_cast<const uint8_t*>(image.encoded.data()), image.encoded.size()));
    // The sides are checked before the product, which therefore cannot overflow. A picture of 4096
    // × 4096 is exactly at the pixel limit and passes; 8192 × 4096 does not.
    if (!header.readable || header.width < 1 || header.height < 1 || header.width > uint64_t(kSvgMaxImageSide) ||
        header.height > uint64_t(kSvgMaxImageSide) || header.width * header.height > kSvgMaxImagePixels)
        return;
    if (header.container != ImageContainer::Png && header.container != ImageContainer::Jpeg &&
        header.container != ImageContainer::Gif && header.container != ImageContainer::Bmp)
        return;
    image.width = static_cast<int>(header.width), image.height = static_cast<int>(header.height);
    auto length = [&](std::string_view name, double base, double fallback) {
        const std::string_view text = Trim(FindAttribute(attributes, name));
        double value = fallback;
        if (!text.empty() && text != "auto" && !ParseLength(text, base, value)) value = fallback;
        return value;
    };
    const double x = length("x", viewport.width, 0), y = length("y", viewport.height, 0);
    // Without a usable width or height, the picture's own pixels count as user units.
    const double width = length("width", viewport.width, image.width);
    const double height = length("height", viewport.height, image.height);
    if (!(width > 0) || !(height > 0)) return;
    double alignX, alignY;
    bool stretch, slice;
    ParseAspect(FindAttribute(attributes, "preserveAspectRatio"), alignX, alignY, stretch, slice);
    const SvgMatrix place = Multiply(Translation(x, y), ViewBoxTransform(0, 0, image.width, image.height, width, height,
                                                                        alignX, alignY, stretch, slice));
    if (!IsFiniteMatrix(place)) return;
    // The picture's rectangle, cut to the viewport (a sliced picture overflows it).
    const double left = std::max(x, place.e), top = std::max(y, place.f);
    const double right = std::min(x + width, place.e + place.a * image.width);
    const double bottom = std::min(y + height, place.f + place.d * image.height);
    if (!(right > left) || !(bottom > top)) return;

    PathBuilder builder(drawing_, ctm, budgetSpent_);
    builder.MoveTo(left, top);
    builder.LineTo(right, top);
    builder.LineTo(right, bottom);
    builder.LineTo(left, bottom);
    builder.Close();
    // Nothing about the image has been counted or stored so far, so giving up here leaves only the
    // path to take back.
    if (builder.Empty()) return builder.Discard();
    ++drawing_.geometryCount;
    imageBytes_ += image.encoded.size();
    SvgPattern pattern;
    // The image's index is the array's size before it is added. The picture is painted as a
    // pattern that does not repeat, so the tile's own x, y, width and height stay 0 and `place`
    // maps pixels to user units.
    pattern.image = static_cast<int32_t>(drawing_.images.size());
    pattern.toDrawing = ctm;
    pattern.contentToPattern = place;
    pattern.repeat = false;
    pattern.opacity = style.opacity;
    // Moved last, after its size was added to `imageBytes_`; the moved-from string no longer holds
    // it.
    drawing_.images.push_back(std::move(image));
    drawing_.patterns.push_back(pattern);
    SvgShape shape;
    shape.firstVerb = static_cast<uint32_t>(builder.FirstVerb());
    shape.verbCount = static_cast<uint32_t>(drawing_.verbs.size() - builder.FirstVerb());
    shape.firstPoint = static_cast<uint32_t>(builder.FirstPoint());
    shape.pointCount = static_cast<uint32_t>(drawing_.points.size() - builder.FirstPoint());
    shape.fillPattern = static_cast<int32_t>(drawing_.patterns.size() - 1);
    // Widens the bounds the parser keeps of what is drawn, in drawing units as the points are.
    for (uint32_t i = 0; i < shape.pointCount; ++i) {
        const SvgPoint& point = drawing_.points[shape.firstPoint + i];
        minX_ = std::min<double>(minX_, point.x), maxX_ = std::max<double>(maxX_, point.x);
        minY_ = std::min<double>(minY_, point.y), maxY_ = std::max<double>(maxY_, point.y);
    }
    drawing_.shapes.push_back(shape);
}

}  // namespace svgparse
