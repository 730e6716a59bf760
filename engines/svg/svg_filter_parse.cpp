// Reading <filter> elements and their primitives into the drawing's records.
#include "engines/svg/svg_parse_internal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace svgparse {

namespace {

// Numbers of a list attribute ("2", "2 3", "1,0,0,…"); at most `limit`.
size_t Numbers(std::string_view text, double* out, size_t limit) {
    // Reading stops at the first thing that is not a number and keeps what came before it: "3 4 x
    // 5" gives 2. The limit keeps the writes inside the caller's array, so numbers past it are
    // ignored rather than refused.
    const char* p = text.data();
    const char* end = p + text.size();
    size_t count = 0;
    SkipSpaces(p, end);
    while (p < end && count < limit) {
        double value = 0;
        if (!ScanNumber(p, end, value)) break;
        out[count++] = value;
        SkipSpacesAndComma(p, end);
    }
    return count;
}

// An attribute, or the same property in the element's style attribute (the
// latter wins, as a declaration does over a presentation attribute).
std::string_view Property(const std::vector<Attribute>& attributes, std::string_view name) {
    std::string_view value = FindAttribute(attributes, name);
    // The callback runs after the presentation attribute has been read, so a matching declaration
    // replaces it, and of several matching ones the last visited stays. With neither present the
    // result is an empty view, which the callers read as absent.
    ForEachDeclaration(FindAttribute(attributes, "style"), [&](std::string_view key, std::string_view text) {
        if (key == name) value = text;
    });
    return Trim(value);
}

// flood-color with flood-opacity applied; black when absent or malformed.
uint32_t FloodColor(const std::vector<Attribute>& attributes) {
    uint32_t color = 0xFF000000u;
    const std::string_view text = Property(attributes, "flood-color");
    // Set back to black on failure, so the result does not depend on what a failed parse left in
    // color.
    if (!text.empty() && !ParseSvgColor(text, color)) color = 0xFF000000u;
    const float opacity = Opacity(Property(attributes, "flood-opacity"), 1);
    // Opacity scales the alpha byte alone and the colour bytes stay unpremultiplied: 0xFFFF0000
    // with opacity 0.2 gets alpha 255 × 0.2 = 51 and keeps red at 255.
    return static_cast<uint32_t>(ToByte((color >> 24) * static_cast<double>(opacity))) << 24 | (color & 0xFFFFFFu);
}

// Fills a 4 × 5 matrix, row by row, that mixes each colour channel with the weighted grey 0.213,
// 0.715, 0.072. At s = 1 it is the identity (0.213 + 0.787 = 1, 0.715 - 0.715 = 0); at s = 0 the
// three colour rows are equal and the picture turns grey. Each colour row sums to 1 for every s,
// so greys are left as they are.
void SaturateMatrix(double s, float m[20]) {
    const double v[20] = {0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0, 0,
                          0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s, 0, 0,
                          0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s, 0, 0,
                          0, 0, 0, 1, 0};
    for (int i = 0; i < 20; ++i) m[i] = static_cast<float>(v[i]);
}

// The same layout for a hue turn. The cosine and the sine factors of each colour row sum to 0, so
// the row sums to 1 at every angle and greys keep their value; at 0 degrees the matrix is the
// identity.
void HueRotateMatrix(double degrees, float m[20]) {
    const double radians = degrees * kPi / 180, c = std::cos(radians), s = std::sin(radians);
    const double v[20] = {0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928, 0, 0,
                          0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283, 0, 0,
                          0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072, 0, 0,
                          0, 0, 0, 1, 0};
    for (int i = 0; i < 20; ++i) m[i] = static_cast<float>(v[i]);
}

}  // namespace

// Appends one filter record and its primitives, and returns the record's index or -1 when the
// element is to be drawn unfiltered. A new record is made on each call, even for the same element,
// because toDrawing and the viewport-based region belong to the place of use.
int32_t ReadFilter(const Document& document, int32_t index, const SvgMatrix& ctm, double viewportWidth,
                   double viewportHeight, SvgDrawing& drawing) {
    if (index < 0 || static_cast<size_t>(index) >= document.nodes.size()) return -1;
    const Node& node = document.nodes[static_cast<size_t>(index)];
    if (node.name != "filter" || drawing.filters.size() >= kSvgMaxFilters) return -1;
    std::vector<Attribute> attributes;
    ReadAttributes(document, node, attributes);
    SvgFilter filter;
    filter.userSpaceRegion = Trim(FindAttribute(attributes, "filterUnits")) == "userSpaceOnUse";
    filter.boundingBoxPrimitives = Trim(FindAttribute(attributes, "primitiveUnits")) == "objectBoundingBox";
    filter.toDrawing = ctm;
    // Leaves value at its default when the attribute is absent or does not parse, so the defaults
    // must be in place before the calls below. In box units "-10%" is read against 100 as -10 and
    // becomes -0.1, while a plain "-0.1" is taken as it stands.
    auto regionNumber = [&](std::string_view name, double base, double& value) {
        const std::string_view text = Trim(FindAttribute(attributes, name));
        if (text.empty()) return;
        double parsed = 0;
        if (filter.userSpaceRegion) {
            if (ParseLength(text, base, parsed)) value = parsed;
        } else if (ParseLength(text, 100, parsed)) {
            // In the box's units a percentage is a fraction; a plain number already is one.
            value = text.back() == '%' ? parsed / 100 : parsed;
        }
    };
    // The user space default reaches a tenth of the viewport past each side: for a viewport 200
    // wide, x is -20 and width 240, so the region ends at 220.
    if (filter.userSpaceRegion) {
        filter.x = -0.1 * viewportWidth, filter.y = -0.1 * viewportHeight;
        filter.width = 1.2 * viewportWidth, filter.height = 1.2 * viewportHeight;
    }
    regionNumber("x", viewportWidth, filter.x);
    regionNumber("y", viewportHeight, filter.y);
    regionNumber("width", viewportWidth, filter.width);
    regionNumber("height", viewportHeight, filter.height);
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones.
    if (!(filter.width > 0) || !(filter.height > 0)) return -1;
    const std::string_view filterSpace = Property(attributes, "color-interpolation-filters");
    const bool filterLinear = filterSpace != "sRGB";

    // The primitives go straight into the drawing's shared lists, so the sizes on entry are kept
    // and fail cuts both lists back to them. A return of -1 after this point without fail would
    // leave orphaned records behind.
    const size_t firstPrimitive = drawing.filterPrimitives.size(), firstInput = drawing.filterInputs.size();
    auto fail = [&]() {
        drawing.filterPrimitives.resize(firstPrimitive);
        drawing.filterInputs.resize(firstInput);
        return -1;
    };
    std::unordered_map<std::string_view, int32_t> results;
    int32_t count = 0;
    // Gives one of the kSvgFilter constants or the number of an earlier primitive, counted from
    // this filter's first primitive and not from the start of drawing.filterPrimitives. The two
    // source names are tested before the results, so a result with such a name cannot hide them.
    auto input = [&](std::string_view name) -> int32_t {
        name = Trim(name);
        if (name == "SourceGraphic") return kSvgFilterSourceGraphic;
        if (name == "SourceAlpha") return kSvgFilterSourceAlpha;
        if (name == "BackgroundImage" || name == "BackgroundAlpha" || name == "FillPaint" || name == "StrokePaint")
            return kSvgFilterTransparent;
        if (!name.empty())
            if (const auto found = results.find(name); found != results.end()) return found->second;
        // None, or a name no earlier primitive gave (its own, a later one's):
        // the previous result, or the source for the first.
        return count == 0 ? kSvgFilterSourceGraphic : count - 1;
    };
    std::vector<Attribute> childAttributes;
    for (int32_t child = node.firstChild; child >= 0; child = document.nodes[static_cast<size_t>(child)].nextSibling) {
        const Node& childNode = document.nodes[static_cast<size_t>(child)];
        const std::string_view name = childNode.name;
        if (name == "-foreign" || name == "desc" || name == "title" || name == "metadata") continue;
        // Too many primitives reject the whole filter, since a chain cut short would show some
        // half-finished result.
        if (static_cast<size_t>(count) >= kSvgMaxFilterPrimitives) return fail();
        ReadAttributes(document, childNode, childAttributes);
        SvgFilterPrimitive p;
        // Both inputs are resolved before this primitive's own result name is stored below; that
        // order keeps references pointing backwards, so the chain has no cycles.
        p.in = input(FindAttribute(childAttributes, "in"));
        p.in2 = input(FindAttribute(childAttributes, "in2"));
        const std::string_view space = Property(childAttributes, "color-interpolation-filters");
        // Other values, and an absent attribute, take the filter element's setting, which is
        // linear unless it says "sRGB".
        p.linearRgb = space == "sRGB" ? false : space == "linearRGB" ? true : filterLinear;
        double numbers[20];
        if (name == "feGaussianBlur") {
            p.kind = SvgFilterKind::Blur;
            const size_t n = Numbers(FindAttribute(childAttributes, "stdDeviation"), numbers, 2);
            p.stdDeviationX = n ? std::max(0.0, numbers[0]) : 0;
            p.stdDeviationY = n > 1 ? std::max(0.0, numbers[1]) : p.stdDeviationX;
        } else if (name == "feOffset") {
            p.kind = SvgFilterKind::Offset;
            if (Numbers(FindAttribute(childAttributes, "dx"), numbers, 1)) p.dx = numbers[0];
            if (Numbers(FindAttribute(childAttributes, "dy"), numbers, 1)) p.dy = numbers[0];
        } else if (name == "feFlood") {
            p.kind = SvgFilterKind::Flood;
            p.flood = FloodColor(childAttributes);
        } else if (name == "feMerge") {
            p.kind = SvgFilterKind::Merge;
            // A merge names its inputs as a range of filterInputs. Nothing else is appended to
            // that list while the nodes are read, so the range stays contiguous; nodes past the
            // limit are dropped without failing the filter.
            p.firstInput = static_cast<uint32_t>(drawing.filterInputs.size());
            std::vector<Attribute> nodeAttributes;
            for (int32_t merge = childNode.firstChild; merge >= 0;
                 merge = document.nodes[static_cast<size_t>(merge)].nextSibling) {
                if (document.nodes[static_cast<size_t>(merge)].name != "feMergeNode") continue;
                if (p.inputCount >= kSvgMaxFilterPrimitives) break;
                ReadAttributes(document, document.nodes[static_cast<size_t>(merge)], nodeAttributes);
                drawing.filterInputs.push_back(input(FindAttribute(nodeAttributes, "in")));
                ++p.inputCount;
            }
        } else if (name == "feComposite") {
            p.kind = SvgFilterKind::Composite;
            const std::string_view op = Trim(FindAttribute(childAttributes, "operator"));
            p.op = op == "in" ? SvgCompositeOp::In : op == "out" ? SvgCompositeOp::Out : op == "atop" ? SvgCompositeOp::Atop
                   : op == "xor" ? SvgCompositeOp::Xor : op == "arithmetic" ? SvgCompositeOp::Arithmetic : SvgCompositeOp::Over;
            double* k[4] = {&p.k1, &p.k2, &p.k3, &p.k4};
            const char* names[4] = {"k1", "k2", "k3", "k4"};
            for (int i = 0; i < 4; ++i)
                if (Numbers(FindAttribute(childAttributes, names[i]), numbers, 1)) *k[i] = numbers[0];
        } else if (name == "feColorMatrix") {
            p.kind = SvgFilterKind::ColorMatrix;
            const std::string_view type = Trim(FindAttribute(childAttributes, "type"));
            const std::string_view values = FindAttribute(childAttributes, "values");
            const size_t n = Numbers(values, numbers, 20);
            if (type == "saturate") {
                SaturateMatrix(n ? std::clamp(numbers[0], 0.0, 1e3) : 1, p.values);
            } else if (type == "hueRotate") {
                // Whole turns are removed first: 450 becomes 90, and -90 stays as it is.
                HueRotateMatrix(n ? std::fmod(numbers[0], 360.0) : 0, p.values);
            } else if (type == "luminanceToAlpha") {
                // The colour rows are zero and the alpha row (values 15 to 19) weighs red, green
                // and blue, so the result is black whose alpha is the input's luminance.
                std::fill(std::begin(p.values), std::end(p.values), 0.0f);
                p.values[15] = 0.2125f, p.values[16] = 0.7154f, p.values[17] = 0.0721f;
            } else if (n == 20) {
                // Reached for every other type, absent included. A list with fewer than 20 numbers
                // leaves the record's default values in place.
                for (int i = 0; i < 20; ++i) p.values[i] = static_cast<float>(numbers[i]);
            }
        } else if (name == "feBlend") {
            p.kind = SvgFilterKind::Blend;
            const std::string_view mode = Trim(FindAttribute(childAttributes, "mode"));
            p.mode = mode == "multiply" ? SvgBlendMode::Multiply : mode == "screen" ? SvgBlendMode::Screen
                     : mode == "darken" ? SvgBlendMode::Darken : mode == "lighten" ? SvgBlendMode::Lighten
                                        : SvgBlendMode::Normal;
        } else if (name == "feDropShadow") {
            // The shadow as the primitives it stands for: the input blurred
            // and moved, coloured by a flood kept where it lies, under the input.
            if (static_cast<size_t>(count) + 5 > kSvgMaxFilterPrimitives) return fail();
            // Taken before count moves on: the merge at the end needs the input the element named.
            // The four copies of p also carry over its colour space.
            const int32_t source = p.in;
            SvgFilterPrimitive blur = p, offset = p, flood = p, shadow = p;
            blur.kind = SvgFilterKind::Blur;
            const size_t n = Numbers(FindAttribute(childAttributes, "stdDeviation"), numbers, 2);
            blur.stdDeviationX = n ? std::max(0.0, numbers[0]) : 2;
            blur.stdDeviationY = n > 1 ? std::max(0.0, numbers[1]) : blur.stdDeviationX;
            offset.kind = SvgFilterKind::Offset;
            // With count at 3, the blur is primitive 3, the offset 4 (reading 3), the flood 5, the
            // composite 6 (5 in 4) and the merge, pushed after the branches, 7. These numbers hold
            // only while the insert below keeps this order.
            offset.in = count;
            offset.dx = Numbers(FindAttribute(childAttributes, "dx"), numbers, 1) ? numbers[0] : 2;
            offset.dy = Numbers(FindAttribute(childAttributes, "dy"), numbers, 1) ? numbers[0] : 2;
            flood.kind = SvgFilterKind::Flood;
            flood.flood = FloodColor(childAttributes);
            shadow.kind = SvgFilterKind::Composite;
            shadow.op = SvgCompositeOp::In;
            shadow.in = count + 2;
            shadow.in2 = count + 1;
            drawing.filterPrimitives.insert(drawing.filterPrimitives.end(), {blur, offset, flood, shadow});
            // Now the number of the merge, so that count - 1 is the composite and a result name on
            // the element refers to the finished picture.
            count += 4;
            p.kind = SvgFilterKind::Merge;
            p.firstInput = static_cast<uint32_t>(drawing.filterInputs.size());
            p.inputCount = 2;
            drawing.filterInputs.push_back(count - 1);
            drawing.filterInputs.push_back(source);
        } else {
            // A primitive this renderer does not draw: the element goes unfiltered.
            return fail();
        }
        drawing.filterPrimitives.push_back(p);
        const std::string_view result = Trim(FindAttribute(childAttributes, "result"));
        // A name given twice refers to the latest primitive from here on; inputs resolved earlier
        // keep the number they got.
        if (!result.empty()) results[result] = count;
        ++count;
    }
    if (count == 0) return fail();
    filter.firstPrimitive = static_cast<uint32_t>(firstPrimitive);
    filter.primitiveCount = static_cast<uint32_t>(count);
    drawing.filters.push_back(filter);
    return static_cast<int32_t>(drawing.filters.size() - 1);
}

}  // namespace svgparse
