// The parser's walk over the element tree, shared by the files that hold its
// parts: svg_parse.cpp (elements, shapes, clips, the root) and
// svg_parse_content.cpp (patterns, masks, markers and embedded pictures).
#pragma once

#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/svg/svg_parse_internal.h"

namespace svgparse {

// The size that relative lengths are resolved against; it starts at 100 by 100.
struct Viewport {
    double width = 100, height = 100;
    // The length SVG uses for percentages that belong to neither axis, such as a radius. A square
    // gives its own side, and 300 by 400 gives sqrt(125000), about 353.6.
    double Diagonal() const { return std::sqrt((width * width + height * height) / 2); }
};

// Carries the state of one conversion from a Document to an SvgDrawing. The two base classes let
// outside code ask for ids and styles through narrow interfaces, while the walk itself stays
// private.
class Parser : public IdLookup, public TextStyler {
public:
    // Only references are kept, so the document and the drawing must both outlive the parser.
    Parser(const Document& document, SvgDrawing& drawing) : document_(document), drawing_(drawing) {}
    int32_t Find(std::string_view id) override { return FindById(id); }
    bool StyleOf(int32_t node, const std::vector<Attribute>& attributes, const Style& parent, Style& style) override {
        // The interface passes no viewport, so the one in textViewport_ is used. It has to be
        // current before anything calls StyleOf.
        ComputeStyle(node, attributes, parent, textViewport_, style);
        // The style is computed either way; false tells the caller that the element has display
        // none.
        return !style.displayNone;
    }

    bool Run();

private:
    void ComputeStyle(int32_t index, const std::vector<Attribute>& attributes, const Style& parent,
                      const Viewport& viewport, Style& style);
    bool NestedViewport(const std::vector<Attribute>& sizeAttributes, const std::vector<Attribute>& boxAttributes,
                        const Viewport& outer, SvgMatrix& matrix, Viewport& inner);
    void Walk(int32_t index, const Style& parentStyle, const SvgMatrix& ctm, const Viewport& viewport, int depth,
              int useDepth);
    void WalkChildren(int32_t index, const Style& style, const SvgMatrix& ctm, const Viewport& viewport, int depth,
                      int useDepth);
    void DrawShape(std::string_view name, const std::vector<Attribute>& attributes, const Style& style,
                   const SvgMatrix& ctm, const Viewport& viewport);
    void AddGeometry(std::string_view name, const std::vector<Attribute>& attributes, const Viewport& viewport,
                     PathBuilder& builder);
    // The matrix comes by value here, unlike in Walk, so changes to it stay within this element
    // and do not reach its siblings.
    void WalkElement(int32_t index, const std::vector<Attribute>& attributes, const Style& style, SvgMatrix matrix,
                     const Viewport& viewport, int depth, int useDepth);
    void DrawText(int32_t index, const Style& style, const SvgMatrix& ctm, const Viewport& viewport);
    int32_t BuildClip(int32_t clipElement, const SvgMatrix& ctm, const Viewport& viewport, size_t firstShape);
    // Referenced content: patterns, masks, markers and embedded images.
    template <typename WalkContent>
    int32_t Capture(WalkContent&& walk);
    bool EnterReference(int32_t element);
    // Removes the innermost entry without checking for one, so it may run only when references_ is
    // not empty, and references must be left in the reverse order of entering.
    void LeaveReference() { references_.pop_back(); }
    bool LocalBox(size_t firstShape, const SvgMatrix& ctm, double box[4]) const;
    bool PointsBox(size_t firstPoint, size_t pointCount, const SvgMatrix& ctm, double box[4]) const;
    int32_t RectClip(const SvgMatrix& ctm, double x, double y, double width, double height);
    std::vector<int32_t> ClipChain(int32_t clipElement, const Viewport& viewport);
    int32_t BuildMask(int32_t maskElement, const SvgMatrix& ctm, const Viewport& viewport, size_t firstShape, int depth);
    int32_t UsePattern(int32_t element, const SvgMatrix& ctm, const Viewport& viewport, const SvgShape& shape,
                       float opacity);
    void PlaceMarkers(const Style& style, const SvgMatrix& ctm, const Viewport& viewport, SvgShape& shape);
    void DrawImage(const std::vector<Attribute>& attributes, const Style& style, const SvgMatrix& ctm,
                   const Viewport& viewport);
    void FoldOpacity(SvgShape& shape, float opacity);
    int32_t FindById(std::string_view id);
    bool ResolvePaint(const Paint& paint, const Style& style, float opacity, uint32_t& argb, int32_t& gradient);
    const GradientTemplate* Gradient(int32_t index);
    bool GradientColor(int32_t index, uint32_t& argb);
    int32_t UseGradient(int32_t index, const SvgMatrix& ctm, const Viewport& viewport, const SvgShape& shape,
                        float opacity);

    const Document& document_;
    SvgDrawing& drawing_;
    StyleSheet sheet_;
    bool hasSheet_ = false;
    // The keys are views that own no characters, so the text they point into must stay alive and
    // unmoved as long as the map is used.
    std::unordered_map<std::string_view, int32_t> ids_;
    // An unordered_map keeps its elements in place when it grows, so a pointer to one template
    // stays good while others are added.
    std::unordered_map<int32_t, GradientTemplate> gradients_;  // by element, read once each
    // A separate flag is needed because an empty map could also belong to a document without ids.
    bool idsBuilt_ = false;
    size_t visits_ = 0;
    size_t useVisits_ = 0;
    bool budgetSpent_ = false;
    // Starts inverted, so the first value folded in by min and max sets both ends: an x of 5 gives
    // 5 and 5. While minX_ is above maxX_ the box is empty.
    double minX_ = HUGE_VAL, minY_ = HUGE_VAL, maxX_ = -HUGE_VAL, maxY_ = -HUGE_VAL;
    int layerDepth_ = 0, clipDepth_ = 0;
    float maxStroke_ = 0;
    Viewport textViewport_;
    uint32_t textElements_ = 0;
    // Used as a stack: the last entry is the innermost reference.
    std::vector<int32_t> references_;  // masks, patterns and markers whose content is being read
    std::unordered_map<int32_t, int32_t> patternContents_, markerContents_;  // by element, read once each
    size_t imageBytes_ = 0;
    int walkDepth_ = 0;  // of the element being walked, for content read from inside it
};

}  // namespace svgparse
