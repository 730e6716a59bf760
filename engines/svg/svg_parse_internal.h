// The pieces of the SVG parser shared between its files: the number and
// colour grammar (svg_parse_numbers.cpp), the element tree
// (svg_parse_xml.cpp), style sheets and the cascade (svg_parse_style.cpp) and
// path geometry (svg_parse_path.cpp); svg_parse.cpp walks the tree with them.
// Only those files include this.
#pragma once
#include "engines/svg/svg_parse.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace svgparse {

constexpr double kPi = 3.14159265358979323846;
// Drawing units beyond this cannot be stored as finite floats after transforms.
constexpr double kCoordinateLimit = 1e15;

// ---------------------------------------------------------------- characters

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsWordChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IEquals(std::string_view a, std::string_view b);
bool IStartsWith(std::string_view text, std::string_view prefix);
std::string_view Trim(std::string_view text);

// ------------------------------------------------------------------- numbers

// Reads one number of the SVG grammar at p and moves p past it; clamped to
// ±kSvgNumberLimit, never infinite.
bool ScanNumber(const char*& p, const char* end, double& value);
void SkipSpaces(const char*& p, const char* end);
void SkipSpacesAndComma(const char*& p, const char* end);
// A length with an optional unit, in user units; `percentBase` is 100%.
bool ParseLength(std::string_view text, double percentBase, double& value);
uint8_t ToByte(double value);  // rounded and clamped to 0…255

// ------------------------------------------------------------------ matrices

SvgMatrix Multiply(const SvgMatrix& m, const SvgMatrix& n);  // n first, then m
inline SvgMatrix Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
inline SvgMatrix Scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
bool IsFiniteMatrix(const SvgMatrix& m);
// The transform that shows the view box inside a viewport of the given size.
SvgMatrix ViewBoxTransform(double viewX, double viewY, double viewWidth, double viewHeight, double width,
                           double height, double alignX, double alignY, bool stretch, bool slice);
void ParseAspect(std::string_view value, double& alignX, double& alignY, bool& stretch, bool& slice);
bool ParseViewBox(std::string_view value, double box[4]);

// -------------------------------------------------------------- element tree

struct Node {
    std::string_view name;  // local name, without an "svg:" prefix
    uint32_t attributesBegin = 0, attributesEnd = 0;
    uint32_t contentBegin = 0, contentEnd = 0;
    int32_t parent = -1, firstChild = -1, lastChild = -1, nextSibling = -1;
};

struct Document {
    std::string_view text;
    std::vector<Node> nodes;  // nodes[0] is the root <svg>
};

// Builds the element tree without recursion; false when the text has no
// <svg> root. Text is skipped; the content of each element is remembered for
// <style>. A truncated file keeps what was complete.
bool ScanElements(std::string_view text, Document& document);

struct Attribute {
    std::string_view name;
    std::string_view value;
};

// Replaces `attributes` with the node's, in the order written.
void ReadAttributes(const Document& document, const Node& node, std::vector<Attribute>& attributes);
std::string_view FindAttribute(const std::vector<Attribute>& attributes, std::string_view name);  // empty if absent
bool HasAttribute(const std::vector<Attribute>& attributes, std::string_view name);

// --------------------------------------------------------------- style sheets

enum class SelectorKind : uint8_t { Universal, Type, Class, Id, TypeClass };

struct CssRule {
    SelectorKind kind;
    std::string_view type;  // element name for Type and TypeClass
    std::string_view key;   // class or id
    uint32_t specificity;
    uint32_t order;
    std::string_view declarations;
};

struct StyleSheet {
    std::vector<CssRule> rules;
    std::unordered_map<std::string_view, std::vector<uint32_t>> byClass, byId, byType;
    std::vector<uint32_t> universal;
};

void ParseStyleSheet(std::string_view css, StyleSheet& sheet);
// Every <style> element's rules into `sheet`; false when there is none.
bool LoadStyleSheets(const Document& document, StyleSheet& sheet);

// Calls `apply(name, value)` for each "name: value" of a declaration block.
template <typename Apply>
void ForEachDeclaration(std::string_view block, Apply&& apply) {
    while (!block.empty()) {
        size_t end = 0;
        int parentheses = 0;
        for (; end < block.size(); ++end) {
            if (block[end] == '(') ++parentheses;
            else if (block[end] == ')') parentheses = std::max(0, parentheses - 1);
            else if (block[end] == ';' && parentheses == 0) break;
        }
        const std::string_view declaration = block.substr(0, end);
        const size_t colon = declaration.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = Trim(declaration.substr(colon + 1));
            const size_t important = value.find('!');
            if (important != std::string_view::npos) value = Trim(value.substr(0, important));
            apply(Trim(declaration.substr(0, colon)), value);
        }
        if (end >= block.size()) break;
        block.remove_prefix(end + 1);
    }
}

// -------------------------------------------------------------------- styles

enum class PaintKind : uint8_t { None, Color, CurrentColor, Reference };

struct Paint {
    PaintKind kind = PaintKind::None;
    uint32_t argb = 0;
    std::string_view reference;  // id without "#"
    bool hasFallback = false;
    uint32_t fallback = 0;
    bool fallbackIsCurrent = false;
};

struct Style {
    Paint fill{PaintKind::Color, 0xFF000000u};
    Paint stroke;
    uint32_t color = 0xFF000000u;
    float fillOpacity = 1, strokeOpacity = 1;
    float opacity = 1;  // the element's own, times its ancestors'
    float strokeWidth = 1;
    float miterLimit = 4;
    float dashOffset = 0;
    uint32_t firstDash = 0, dashCount = 0;  // into the parser's dash pool; in user units
    bool evenOdd = false;
    bool visible = true;
    bool displayNone = false;
    SvgLineCap cap = SvgLineCap::Butt;
    SvgLineJoin join = SvgLineJoin::Miter;
    Paint clipPath;  // a reference, or none; the element's own
    bool clipEvenOdd = false;
    // Text (svg_text_parse.cpp) and filters (svg_filter_parse.cpp).
    std::string_view fontFamily;
    float fontSize = 16;
    uint16_t fontWeight = 400;
    bool italic = false;
    SvgTextAnchor textAnchor = SvgTextAnchor::Start;
    Paint filter;  // a reference, or none; the element's own
    Paint mask;  // likewise
    Paint markerStart, markerMid, markerEnd;  // references, inherited
};

// Text and filter properties; false when `name` is none of them.
bool ApplyTextProperty(Style& style, std::string_view name, std::string_view value);
bool IsTextProperty(std::string_view name);

// An opacity value (number or percentage) clamped to 0…1; `current` when malformed.
float Opacity(std::string_view value, float current);

// Context of the element being styled: what percentages mean, where dash
// arrays are pooled.
struct StyleContext {
    double diagonal = 100;  // percentage base of stroke widths and dashes
    std::vector<float>* dashPool = nullptr;
    // Spent by the style sheet's matching (may be null: not counted): one unit
    // per rule an element meets, one per 16 bytes of declarations applied.
    uint64_t* sheetWork = nullptr;
};

// The element's style: the parent's, then its presentation attributes, the
// matching rules of `sheet` (may be null) by specificity and order, and its
// style attribute. Once `context.sheetWork` would pass kSvgMaxStyleWork the
// sheet is no longer applied (to this element and every later one): the
// index of the sheet makes an element meet only rules that can match it, and
// this bounds sheets whose rules all match every element.
void ComputeStyle(std::string_view elementName, const std::vector<Attribute>& attributes, const StyleSheet* sheet,
                  const Style& parent, const StyleContext& context, Style& style);

// ----------------------------------------------------------------- geometry

// Geometry of one element, appended to the drawing in drawing units through
// the current transform; stops adding (and sets `budgetSpent`) once the
// drawing holds kSvgMaxPoints points.
class PathBuilder {
public:
    PathBuilder(SvgDrawing& drawing, const SvgMatrix& ctm, bool& budgetSpent)
        : drawing_(drawing), ctm_(ctm), budgetSpent_(budgetSpent), firstVerb_(drawing.verbs.size()),
          firstPoint_(drawing.points.size()) {}

    void MoveTo(double x, double y) {
        cx_ = sx_ = x;
        cy_ = sy_ = y;
        pendingMove_ = true;
    }
    void LineTo(double x, double y) {
        if (!Begin(1)) return;
        Emit(SvgVerb::Line, {{x, y}});
        cx_ = x, cy_ = y;
    }
    void CubicTo(double x1, double y1, double x2, double y2, double x, double y) {
        if (!Begin(3)) return;
        Emit(SvgVerb::Cubic, {{x1, y1}, {x2, y2}, {x, y}});
        cx_ = x, cy_ = y;
    }
    void QuadTo(double x1, double y1, double x, double y) {
        CubicTo(cx_ + 2.0 / 3 * (x1 - cx_), cy_ + 2.0 / 3 * (y1 - cy_), x + 2.0 / 3 * (x1 - x), y + 2.0 / 3 * (y1 - y),
                x, y);
    }
    void Close() {
        if (!pendingMove_ && drawing_.verbs.size() > firstVerb_ && drawing_.verbs.back() != SvgVerb::Close)
            drawing_.verbs.push_back(SvgVerb::Close);
        cx_ = sx_, cy_ = sy_;
        pendingMove_ = true;
    }
    void ArcTo(double rx, double ry, double rotation, bool largeArc, bool sweep, double x, double y);
    void Ellipse(double cx, double cy, double rx, double ry);
    // The canvas path's segments, in this builder's local units.
    void Append(const RasterPath& path, bool skipFirstMove);

    double X() const { return cx_; }
    double Y() const { return cy_; }
    bool Empty() const { return drawing_.verbs.size() == firstVerb_; }
    size_t FirstVerb() const { return firstVerb_; }
    size_t FirstPoint() const { return firstPoint_; }
    void Discard() {
        drawing_.verbs.resize(firstVerb_);
        drawing_.points.resize(firstPoint_);
    }

private:
    struct Local {
        double x, y;
    };

    bool Begin(size_t points) {
        if (budgetSpent_ || drawing_.points.size() + points + 1 > kSvgMaxPoints) {
            budgetSpent_ = true;
            return false;
        }
        if (pendingMove_) {
            // A drawing command after "Z" starts its subpath where the last one started.
            Emit(SvgVerb::Move, {{cx_, cy_}});
            pendingMove_ = false;
        }
        return true;
    }
    void Emit(SvgVerb verb, std::initializer_list<Local> points) {
        drawing_.verbs.push_back(verb);
        for (const Local& point : points) {
            const double x = ctm_.a * point.x + ctm_.c * point.y + ctm_.e;
            const double y = ctm_.b * point.x + ctm_.d * point.y + ctm_.f;
            drawing_.points.push_back({static_cast<float>(std::isfinite(x) ? std::clamp(x, -kCoordinateLimit, kCoordinateLimit) : 0),
                                       static_cast<float>(std::isfinite(y) ? std::clamp(y, -kCoordinateLimit, kCoordinateLimit) : 0)});
        }
    }

    SvgDrawing& drawing_;
    const SvgMatrix& ctm_;
    bool& budgetSpent_;
    size_t firstVerb_, firstPoint_;
    double cx_ = 0, cy_ = 0, sx_ = 0, sy_ = 0;
    bool pendingMove_ = true;
};

// Path data: every command, implicit repetition, relative forms, smooth
// curves. Stops at the first error and keeps what came before it.
void AddPathData(std::string_view data, PathBuilder& builder);
// The points of a polyline or polygon; an odd count drops the last number.
void AddPointList(std::string_view points, PathBuilder& builder);

// ----------------------------------------------------------------- gradients

// Finds elements by id for the readers that follow references.
class IdLookup {
public:
    virtual ~IdLookup() = default;
    virtual int32_t Find(std::string_view id) = 0;  // -1 when absent
};

// The id a same-document reference (xlink:href or href "#id") names, or empty.
std::string_view ReferencedId(const std::vector<Attribute>& attributes);

// A gradient element with what it inherits through href: attributes it does
// not set itself, and the stops of the first one in the chain that has any.
struct GradientTemplate {
    SvgGradientKind kind = SvgGradientKind::Linear;
    SvgSpread spread = SvgSpread::Pad;
    bool userSpace = false;  // gradientUnits="userSpaceOnUse"
    // As written; empty takes the default.
    std::string_view x1, y1, x2, y2, cx, cy, r, fx, fy;
    SvgMatrix transform;
    uint32_t firstStop = 0, stopCount = 0;  // into the drawing's stops
};

// Reads the gradient at `index`, following at most kSvgMaxHrefChain links and
// never one twice; its stops are appended to `stops` while they hold fewer
// than kSvgMaxStops. False when `index` is not a gradient element.
bool ReadGradient(const Document& document, int32_t index, IdLookup& ids, std::vector<SvgStop>& stops,
                  GradientTemplate& out);

// ---------------------------------------------------------------------- text

// One piece of a <text> element's characters with the element that holds it.
struct TextPiece {
    int32_t node = -1;
    uint32_t firstChar = 0, charCount = 0;
};

// Styles the text's descendants as the walk meets them.
class TextStyler {
public:
    virtual ~TextStyler() = default;
    // False when the element is not drawn (display:none).
    virtual bool StyleOf(int32_t node, const std::vector<Attribute>& attributes, const Style& parent,
                         Style& style) = 0;
};

// The characters of the <text> element at `index` and its <tspan> (and <a>)
// descendants, in order, with white space collapsed as xml:space says, the
// x / y / dx / dy lists spread over them, and one piece per stretch held by
// one element; `styles[i]` is the style of pieces[i]. Appends at most
// `room` characters. `lengthBase` is what percentages of x and y refer to.
void CollectText(const Document& document, int32_t index, const Style& style, TextStyler& styler, size_t room,
                 double widthBase, double heightBase, std::u16string& chars, std::vector<SvgTextPosition>& positions,
                 std::vector<TextPiece>& pieces, std::vector<Style>& styles);

// ------------------------------------------------------------------- filters

// The filter element at `index` read into the drawing's filters (its
// primitives appended): -1 when it is not a filter, has no primitive, or has
// one this renderer does not draw (the element is then drawn unfiltered).
int32_t ReadFilter(const Document& document, int32_t index, const SvgMatrix& ctm, double viewportWidth,
                   double viewportHeight, SvgDrawing& drawing);

}  // namespace svgparse

namespace svgparse {

// ------------------------------------------------------- images and markers

// The bytes of a base64 data: URI ("data:[type][;parameters];base64,…");
// false when it is not one, is not base64, or would hold more than `limit`
// bytes (checked before anything is allocated). Spaces in the data are skipped.
bool DecodeDataUri(std::string_view uri, size_t limit, std::string& bytes);

// A place on a path where a marker goes, with the path's direction there in
// degrees (the bisector where a segment ends and the next begins).
enum class MarkerPosition : uint8_t { Start, Mid, End };
struct MarkerVertex {
    double x = 0, y = 0;
    double angle = 0;
    MarkerPosition position = MarkerPosition::Mid;
};

// The vertices of the outline given as verbs and points: every subpath's
// start and every segment's end, the first one the start and the last one
// the end. At most `limit` are kept (those past it get no marker, but the
// path's last vertex is always the end).
void FindMarkerVertices(const SvgVerb* verbs, size_t verbCount, const SvgPoint* points, size_t pointCount,
                        size_t limit, std::vector<MarkerVertex>& out);

}  // namespace svgparse
