// Gradient elements: attributes and stops, inherited through href chains.
#include "engines/svg/svg_parse_internal.h"

#include <algorithm>

namespace svgparse {

namespace {

// Resolves one gradient element into a template plus a run of stops, walking from the element
// along its href links. The nearest gradient to supply a value wins, so each later hop only fills
// gaps; the stops come whole from the first gradient that yields any and are never merged. All
// gradients append to one shared stop vector, and a template refers to its part by first index and
// count, so entries already in that vector must not be moved or removed.
bool IsGradient(std::string_view name) { return name == "linearGradient" || name == "radialGradient"; }

// The stops that are the gradient's own children.
void ReadStops(const Document& document, const Node& gradient, std::vector<SvgStop>& stops, size_t& count) {
    std::vector<Attribute> attributes;
    float last = 0;
    count = 0;
    for (int32_t child = gradient.firstChild; child >= 0; child = document.nodes[static_cast<size_t>(child)].nextSibling) {
        const Node& node = document.nodes[static_cast<size_t>(child)];
        if (node.name != "stop") continue;
        // The cap counts the whole shared vector, so a late gradient may get only some of its
        // stops, or none.
        if (stops.size() >= kSvgMaxStops) return;
        ReadAttributes(document, node, attributes);
        uint32_t color = 0xFF000000u;
        float opacity = 1;
        double offset = 0;
        // Attributes go through this first and style declarations second, so a style declaration
        // overwrites the attribute. A malformed colour leaves the previous value standing.
        auto apply = [&](std::string_view name, std::string_view value) {
            if (name == "stop-color") ParseSvgColor(value, color);
            else if (name == "stop-opacity") opacity = Opacity(value, opacity);
            else if (name == "offset") {
                const char* p = value.data();
                const char* end = p + value.size();
                SkipSpaces(p, end);
                // ScanNumber leaves p just past the number, so "50%" is seen as 50 followed by '%'
                // and becomes 0.5.
                if (ScanNumber(p, end, offset) && p < end && *p == '%') offset /= 100;
            }
        };
        for (const Attribute& attribute : attributes) apply(attribute.name, attribute.value);
        ForEachDeclaration(FindAttribute(attributes, "style"), apply);
        // Offsets never go back: a smaller one takes the largest before it.
        const float at = static_cast<float>(std::clamp(offset, static_cast<double>(last), 1.0));
        // Offsets 0.6, 0.3, 1.4 are stored as 0.6, 0.6, 1. As this never exceeds 1, the clamp's
        // lower bound stays valid.
        last = at;
        // The colour's own alpha and stop-opacity multiply: "#FF000080" at opacity 0.5 gives 128 *
        // 0.5 = 64.
        const uint32_t alpha = ToByte((color >> 24) * static_cast<double>(opacity));
        stops.push_back({at, alpha << 24 | (color & 0xFFFFFFu)});
        ++count;
    }
}

}  // namespace

std::string_view ReferencedId(const std::vector<Attribute>& attributes) {
    std::string_view reference = FindAttribute(attributes, "xlink:href");
    if (reference.empty()) reference = FindAttribute(attributes, "href");
    reference = Trim(reference);
    if (reference.size() < 2 || reference[0] != '#') return {};
    return reference.substr(1);
}

bool ReadGradient(const Document& document, int32_t index, IdLookup& ids, std::vector<SvgStop>& stops,
                  GradientTemplate& out) {
    if (index < 0 || static_cast<size_t>(index) >= document.nodes.size() ||
        !IsGradient(document.nodes[static_cast<size_t>(index)].name))
        return false;
    out = GradientTemplate{};
    out.kind = document.nodes[static_cast<size_t>(index)].name == "radialGradient" ? SvgGradientKind::Radial
                                                                                   : SvgGradientKind::Linear;
    // The defaults are also legal values, so flags record what is settled: an explicit "pad" must
    // block a "reflect" further along.
    bool haveUnits = false, haveSpread = false, haveTransform = false, haveStops = false;
    std::vector<Attribute> attributes;
    std::vector<int32_t> visited;
    for (int hops = 0; hops <= kSvgMaxHrefChain && index >= 0; ++hops) {
        // A chain such as A to B to A ends here, keeping what was gathered.
        if (std::find(visited.begin(), visited.end(), index) != visited.end()) break;
        visited.push_back(index);
        const Node& node = document.nodes[static_cast<size_t>(index)];
        if (!IsGradient(node.name)) break;
        ReadAttributes(document, node, attributes);
        auto take = [&](std::string_view name, std::string_view& field) {
            if (field.empty()) field = Trim(FindAttribute(attributes, name));
        };
        // Geometry attributes are inherited only from gradients of the same kind.
        const bool sameKind = (node.name == "radialGradient") == (out.kind == SvgGradientKind::Radial);
        // A radial gradient linking to a linear one skips its geometry but still takes its units,
        // spread, transform and stops.
        if (sameKind) {
            take("x1", out.x1), take("y1", out.y1), take("x2", out.x2), take("y2", out.y2);
            take("cx", out.cx), take("cy", out.cy), take("r", out.r), take("fx", out.fx), take("fy", out.fy);
        }
        if (!haveUnits && HasAttribute(attributes, "gradientUnits")) {
            haveUnits = true;
            out.userSpace = Trim(FindAttribute(attributes, "gradientUnits")) == "userSpaceOnUse";
        }
        if (!haveSpread && HasAttribute(attributes, "spreadMethod")) {
            haveSpread = true;
            const std::string_view spread = Trim(FindAttribute(attributes, "spreadMethod"));
            out.spread = spread == "reflect" ? SvgSpread::Reflect : spread == "repeat" ? SvgSpread::Repeat : SvgSpread::Pad;
        }
        // Presence settles it: a malformed transform leaves the reset matrix and still blocks
        // inheritance.
        if (!haveTransform && HasAttribute(attributes, "gradientTransform")) {
            haveTransform = true;
            ParseSvgTransform(FindAttribute(attributes, "gradientTransform"), out.transform);
        }
        if (!haveStops) {
            // Taken before appending, so the run starts at this gradient's first stop.
            const size_t first = stops.size();
            size_t count = 0;
            ReadStops(document, node, stops, count);
            if (count) {
                haveStops = true;
                out.firstStop = static_cast<uint32_t>(first);
                out.stopCount = static_cast<uint32_t>(count);
            }
        }
        const std::string_view reference = ReferencedId(attributes);
        index = reference.empty() ? -1 : ids.Find(reference);
    }
    return true;
}

}  // namespace svgparse
