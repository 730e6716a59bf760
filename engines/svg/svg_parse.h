// The logic behind the SVG engine, apart from any drawing API: the root-tag
// rewrite for Direct2D, the crop of Direct2D's output and the parser of the
// software path. Only the engine and its tests include this.
#pragma once
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/raster/raster_path.h"

// Files outside 1 byte … 32 MiB are not drawn by either path.
constexpr uint64_t kSvgMaxFileBytes = 33554432;
// What a hostile file can make the parser hold or do.
constexpr int kSvgMaxDepth = 128;             // deeper elements are ignored with their content
constexpr size_t kSvgMaxElements = 500000;    // the rest of the file is ignored
constexpr size_t kSvgMaxPoints = 8000000;     // path points over all shapes, <use> copies included
constexpr size_t kSvgMaxVisits = 1000000;     // elements drawn, <use> copies included
constexpr size_t kSvgMaxUseVisits = 200000;   // of which inside <use> copies
constexpr int kSvgMaxUseDepth = 16;           // <use> inside referenced content
constexpr double kSvgNumberLimit = 1e9;       // numbers beyond are clamped to ±this
constexpr size_t kSvgMaxStops = 1u << 20;     // gradient stops over all gradients
constexpr size_t kSvgMaxGradientUses = 1u << 18;  // shapes painted with a gradient; more paint flat
constexpr int kSvgMaxHrefChain = 16;          // gradients inheriting through href
constexpr int kSvgMaxLayerDepth = 6;          // groups with an opacity nested deeper fold it into their shapes
constexpr int kSvgMaxClipDepth = 6;           // clips nested deeper are ignored
constexpr size_t kSvgMaxMarks = 1u << 18;     // group marks; groups beyond draw without layer or clip
constexpr int kSvgMaxReferenceDepth = 6;      // masks, patterns and markers inside each other's content
constexpr size_t kSvgMaxMarkerInstances = 1u << 18;  // markers placed over all shapes; the rest are not
constexpr int kSvgMaxPatternSide = 4096;      // pixels a pattern tile is drawn with, per side (and no more than the canvas')
constexpr double kSvgMaxPatternPixels = 1 << 22;  // and in all
constexpr size_t kSvgMaxImageBytes = 16u << 20;      // decoded data: URI bytes over all images
constexpr uint64_t kSvgMaxImagePixels = 1u << 24;    // pixels a side times a side, per embedded image
constexpr int kSvgMaxImageSide = 8192;               // and per side
// Style-sheet rules met by elements plus 16-byte pieces of their declarations
// applied, over the whole drawing; counted on the drawing's work budget too.
constexpr uint64_t kSvgMaxStyleWork = 1u << 22;

// The text with its root tag laid out at width × height: width and height
// attributes set (replaced or inserted) and preserveAspectRatio="xMidYMid meet"
// inserted when the tag has none. Text without a complete root tag comes back
// unchanged. Attributes are found by walking the tag, so stroke-width is never
// taken for width, a quoted ">" does not end the tag and a "<svg" inside a
// comment is not the root; the walk is linear, whatever the tag's length.
std::string FitSvgRootText(std::string_view text, int width, int height);

// Crop box of a rendered BGRA picture: the visible pixels (alpha above 3)
// with a margin of max(3, min(width, height) / 50), clipped to the picture.
// False when no pixel is visible.
struct SvgCrop {
    int left = 0;
    int top = 0;
    int right = 0;   // inclusive
    int bottom = 0;  // inclusive
};
bool FindSvgContentCrop(const uint8_t* pixels, int width, int height, size_t rowPitch, SvgCrop& crop);

// 2-D affine transform: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct SvgMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The canvas's own verbs, so that a shape's outline is a canvas path as it
// stands (Quad takes two points, Cubic three; the parser writes quadratic
// curves as the cubics they are).
using SvgVerb = RasterVerb;
enum class SvgLineCap : uint8_t { Butt, Round, Square };
enum class SvgLineJoin : uint8_t { Miter, Round, Bevel };

struct SvgPoint {
    float x = 0;
    float y = 0;
};

enum class SvgGradientKind : uint8_t { Linear, Radial };
enum class SvgSpread : uint8_t { Pad, Reflect, Repeat };

struct SvgStop {
    float offset = 0;   // 0…1, never decreasing along a gradient's stops
    uint32_t argb = 0;  // straight alpha, stop-opacity applied
};

// A gradient as one shape paints with it: geometry in gradient units, and the
// matrix from those units to drawing units (the shape's transform, its
// bounding box for objectBoundingBox units, and gradientTransform).
struct SvgGradient {
    SvgGradientKind kind = SvgGradientKind::Linear;
    SvgSpread spread = SvgSpread::Pad;
    double x1 = 0, y1 = 0, x2 = 1, y2 = 0;
    double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5;
    SvgMatrix toDrawing;
    uint32_t firstStop = 0, stopCount = 0;  // into the drawing's stops
    float opacity = 1;                      // fill- or stroke-opacity with the element's opacity
};

// One painted shape; its verbs, points and dashes are ranges of the drawing's
// arrays, in drawing units (the root element's user space).
struct SvgShape {
    uint32_t firstVerb = 0, verbCount = 0;
    uint32_t firstPoint = 0, pointCount = 0;
    uint32_t firstDash = 0, dashCount = 0;
    uint32_t fill = 0;    // 0xAARRGGBB, straight alpha; alpha 0 paints nothing
    uint32_t stroke = 0;  // likewise
    float strokeWidth = 0;
    float miterLimit = 4;
    float dashOffset = 0;
    bool evenOdd = false;
    SvgLineCap cap = SvgLineCap::Butt;
    SvgLineJoin join = SvgLineJoin::Miter;
    // Gradient paints, indices into the drawing's gradients; -1 for a flat
    // colour. `fill` and `stroke` then hold the gradient's middle colour.
    int32_t fillGradient = -1;
    int32_t strokeGradient = -1;
    // Pattern paints (patterns and embedded images), indices into the
    // drawing's patterns; they take the place of the colour or gradient.
    int32_t fillPattern = -1;
    int32_t strokePattern = -1;
    // Markers drawn after the shape: a range of the drawing's marker placements.
    uint32_t firstMarker = 0, markerCount = 0;
};

// The outline that a group's content shows through, in drawing units.
struct SvgClip {
    uint32_t firstVerb = 0, verbCount = 0;
    uint32_t firstPoint = 0, pointCount = 0;
    bool evenOdd = false;
};

// Opens or closes a group before the shape `beforeShape`: content between
// an opening and its closing is drawn into a layer blended with `opacity`,
// and only inside the clip if there is one. Marks nest like the elements.
struct SvgGroupMark {
    uint32_t beforeShape = 0;
    bool open = true;
    float opacity = 1;
    int32_t clip = -1;  // index into the drawing's clips
    int32_t filter = -1;  // index into the drawing's filters: the group's layer goes through it
    // A luminance mask over the group's content: index into the drawing's
    // masks. The mask's own content is drawn when the group closes.
    int32_t mask = -1;
};

// Shapes and group marks kept apart from the drawing's own (in the drawing's
// `contentShapes` and `contentMarks`): what a pattern tile, a marker or a
// mask draws. A mark's `beforeShape` counts from the content's first shape.
// Its geometry is in the content's own units.
struct SvgContent {
    uint32_t firstShape = 0, shapeCount = 0;
    uint32_t firstMark = 0, markCount = 0;
};

// A paint that repeats a tile of drawn content (a pattern) or shows one
// picture (an embedded image, `image` set, never repeated).
struct SvgPattern {
    int32_t content = -1;  // index into the drawing's contents
    int32_t image = -1;    // index into the drawing's images
    // The tile in pattern units, and the map from pattern units to drawing units.
    double x = 0, y = 0, width = 0, height = 0;
    SvgMatrix toDrawing;
    // Content units to pattern units (view box, objectBoundingBox content, the tile's offset).
    SvgMatrix contentToPattern;
    bool repeat = true;
    float opacity = 1;
};

// A picture from a data: URI: the encoded bytes as the file held them, and
// its pixels (premultiplied BGRA, top-down) once a decoder has read them.
struct SvgImage {
    std::string encoded;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// A mask: its content drawn through `toDrawing`, only inside the clip `region`.
struct SvgMask {
    int32_t content = -1;
    SvgMatrix toDrawing;
    int32_t region = -1;  // index into the drawing's clips
    bool alpha = false;   // mask-type: alpha, the content's coverage rather than its luminance
};

// One marker drawn on a shape: its content through `toDrawing`.
struct SvgMarkerPlacement {
    int32_t content = -1;
    SvgMatrix toDrawing;
};

// ---------------------------------------------------------------- text
// Text is laid out after parsing, with the system's fonts (svg_text.h): each
// run's outlines become the geometry of the shape it names, which the parser
// left without any. Runs of one <text> element share `element`, so that
// anchoring can span them.
constexpr size_t kSvgMaxTextChars = 1u << 16;  // characters over the whole drawing; the rest is dropped
constexpr size_t kSvgMaxTextRuns = 1u << 14;   // runs (a tspan's characters, say) over the whole drawing
constexpr double kSvgMaxFontSize = 1e5;        // user units; larger sizes are clamped
constexpr size_t kSvgMaxFamilyBytes = 256;

enum class SvgTextAnchor : uint8_t { Start, Middle, End };

// Where a character goes: an absolute x or y starts a new chunk (NaN when
// not given); dx and dy move the pen before it.
struct SvgTextPosition {
    float x = NAN, y = NAN;
    float dx = 0, dy = 0;
};

struct SvgTextRun {
    uint32_t shape = 0;                      // the shape its outlines become
    uint32_t element = 0;                    // the <text> element it belongs to
    uint32_t firstChar = 0, charCount = 0;   // into textChars and textPositions
    std::string family;                      // the font-family list as written
    float fontSize = 16;                     // user units
    uint16_t weight = 400;
    bool italic = false;
    SvgTextAnchor anchor = SvgTextAnchor::Start;
    SvgMatrix toDrawing;                     // the text's user units → drawing units
};

// -------------------------------------------------------------- filters
// A filter as one element uses it. The region and the primitives' numbers
// are kept as written (fractions of the bounding box where the units say
// so); the drawing resolves them against the group's box and scale.
constexpr size_t kSvgMaxFilterPrimitives = 64;   // per filter; more and the filter is dropped
constexpr size_t kSvgMaxFilters = 4096;          // filter uses over the drawing

enum class SvgFilterKind : uint8_t { Blur, Offset, Flood, Merge, Composite, ColorMatrix, Blend };
enum class SvgCompositeOp : uint8_t { Over, In, Out, Atop, Xor, Arithmetic };
enum class SvgBlendMode : uint8_t { Normal, Multiply, Screen, Darken, Lighten };
enum class SvgColorMatrixKind : uint8_t { Matrix, Saturate, HueRotate, LuminanceToAlpha };

// Inputs of a primitive: an earlier primitive's index in the same filter, or one of these.
constexpr int32_t kSvgFilterSourceGraphic = -1;
constexpr int32_t kSvgFilterSourceAlpha = -2;
constexpr int32_t kSvgFilterTransparent = -3;  // a name no earlier result has: nothing

struct SvgFilterPrimitive {
    SvgFilterKind kind = SvgFilterKind::Offset;
    bool linearRgb = true;  // color-interpolation-filters
    int32_t in = kSvgFilterSourceGraphic, in2 = kSvgFilterSourceGraphic;
    uint32_t firstInput = 0, inputCount = 0;  // feMerge: into the drawing's filterInputs
    double stdDeviationX = 0, stdDeviationY = 0;
    double dx = 0, dy = 0;
    uint32_t flood = 0;  // 0xAARRGGBB, straight alpha, flood-opacity applied
    SvgCompositeOp op = SvgCompositeOp::Over;
    double k1 = 0, k2 = 0, k3 = 0, k4 = 0;
    SvgBlendMode mode = SvgBlendMode::Normal;
    SvgColorMatrixKind matrixKind = SvgColorMatrixKind::Matrix;
    float values[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
};

struct SvgFilter {
    bool userSpaceRegion = false;      // filterUnits="userSpaceOnUse"
    bool boundingBoxPrimitives = false;  // primitiveUnits="objectBoundingBox"
    double x = -0.1, y = -0.1, width = 1.2, height = 1.2;
    SvgMatrix toDrawing;               // the filtered element's user units → drawing units
    uint32_t firstPrimitive = 0, primitiveCount = 0;
};

struct SvgDrawing {
    // Intrinsic size in pixels and the rectangle of drawing units it shows.
    double width = 0, height = 0;
    double viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    // preserveAspectRatio of the root: alignment 0, 0.5 or 1 per axis.
    double alignX = 0.5, alignY = 0.5;
    bool stretch = false;  // "none"
    bool slice = false;
    size_t geometryCount = 0;  // shape elements with geometry, painted or not
    std::vector<SvgShape> shapes;
    std::vector<SvgVerb> verbs;
    std::vector<SvgPoint> points;
    std::vector<float> dashes;
    std::vector<SvgGradient> gradients;
    std::vector<SvgStop> stops;
    std::vector<SvgClip> clips;
    std::vector<SvgGroupMark> marks;
    // Text (laid out by LayOutSvgText) and filters.
    std::vector<SvgTextRun> textRuns;
    std::u16string textChars;
    std::vector<SvgTextPosition> textPositions;
    std::vector<SvgFilter> filters;
    std::vector<SvgFilterPrimitive> filterPrimitives;
    std::vector<int32_t> filterInputs;
    // Content drawn through patterns, masks and markers, and what refers to it.
    std::vector<SvgContent> contents;
    std::vector<SvgShape> contentShapes;
    std::vector<SvgGroupMark> contentMarks;
    std::vector<SvgPattern> patterns;
    std::vector<SvgImage> images;
    std::vector<SvgMask> masks;
    std::vector<SvgMarkerPlacement> markers;
    // What matching the style sheet cost (at most kSvgMaxStyleWork): the
    // drawing starts its work budget spent by this much.
    uint64_t styleWork = 0;
};

// False when the text is not an SVG drawing, has no shape element with
// geometry, or has no usable size. Never throws.
bool ParseSvgDrawing(std::string_view text, SvgDrawing& drawing);

// The drawing scaled to fit the box (each side clamped to 1…4096), enlarged
// or reduced: the result size and the transform from drawing units to its
// pixels. False when no finite positive scale exists.
bool FitSvgDrawing(const SvgDrawing& drawing, int boxWidth, int boxHeight, int* width, int* height,
                   SvgMatrix* toPixels);

// Colour of a CSS/SVG colour value as 0xAARRGGBB; false when it is not one
// ("none", "currentColor" and url() are paints, not colours).
bool ParseSvgColor(std::string_view value, uint32_t& argb);
// A transform attribute; false (and identity) when it is malformed.
bool ParseSvgTransform(std::string_view value, SvgMatrix& matrix);
