// Style sheets, presentation attributes and the cascade.
#include "engines/svg/svg_parse_internal.h"

#include <algorithm>

namespace svgparse {

namespace {

// Bytes from 0x80 up are accepted, so names in UTF-8 pass without being decoded.
bool IsIdentifier(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsWordChar(c) && c != '-' && !(static_cast<unsigned char>(c) >= 0x80)) return false;
    return true;
}

void AddSelector(StyleSheet& sheet, std::string_view selector, std::string_view declarations) {
    selector = Trim(selector);
    // The order is the rule's index in the sheet, so it keeps growing when several style elements
    // fill the same sheet, and later rules win ties.
    CssRule rule{SelectorKind::Universal, {}, {}, 0, static_cast<uint32_t>(sheet.rules.size()), declarations};
    if (selector == "*") {
        rule.kind = SelectorKind::Universal;
    } else if (!selector.empty() && selector[0] == '.' && IsIdentifier(selector.substr(1))) {
        // The weights are 100 for an id, 10 for a class and 1 for a type, so "rect.a" gets 11 and
        // beats ".a", while "*" stays at 0.
        rule = {SelectorKind::Class, {}, selector.substr(1), 10, rule.order, declarations};
    } else if (!selector.empty() && selector[0] == '#' && IsIdentifier(selector.substr(1))) {
        rule = {SelectorKind::Id, {}, selector.substr(1), 100, rule.order, declarations};
    } else if (IsIdentifier(selector)) {
        rule = {SelectorKind::Type, selector, {}, 1, rule.order, declarations};
    } else {
        // Splits at the first dot only, so "rect.a.b" is rejected: "a.b" is not an identifier. A
        // rejected selector adds no rule, but the others in its comma list still do.
        const size_t dot = selector.find('.');
        if (dot == std::string_view::npos || !IsIdentifier(selector.substr(0, dot)) ||
            !IsIdentifier(selector.substr(dot + 1)))
            return;  // combinators, attributes and pseudo-classes are not matched
        rule = {SelectorKind::TypeClass, selector.substr(0, dot), selector.substr(dot + 1), 11, rule.order, declarations};
    }
    const uint32_t index = static_cast<uint32_t>(sheet.rules.size());
    sheet.rules.push_back(rule);
    // Each rule goes into exactly one index, so ApplySheet looks only at rules that could match. A
    // type with a class is filed under its class, and the type is checked on lookup.
    switch (rule.kind) {
        case SelectorKind::Universal: sheet.universal.push_back(index); break;
        case SelectorKind::Type: sheet.byType[rule.type].push_back(index); break;
        case SelectorKind::Class:
        case SelectorKind::TypeClass: sheet.byClass[rule.key].push_back(index); break;
        case SelectorKind::Id: sheet.byId[rule.key].push_back(index); break;
    }
}

// Position past a "/* */" comment at p, or p itself.
size_t SkipCssComment(std::string_view css, size_t p) {
    if (css.compare(p, 2, "/*") != 0) return p;
    const size_t close = css.find("*/", p + 2);
    // An unclosed comment swallows the rest of the sheet.
    return close == std::string_view::npos ? css.size() : close + 2;
}

// The paint is written only on success, so a value that is not understood leaves the inherited or
// earlier one in force.
bool ParsePaint(std::string_view value, Paint& paint) {
    value = Trim(value);
    if (value.empty() || value == "inherit") return false;
    if (value == "none") {
        paint = {};
        return true;
    }
    if (IEquals(value, "currentColor")) {
        paint = {PaintKind::CurrentColor};
        return true;
    }
    if (IStartsWith(value, "url(")) {
        const size_t close = value.find(')');
        if (close == std::string_view::npos) return false;
        std::string_view reference = Trim(value.substr(4, close - 4));
        if (!reference.empty() && (reference.front() == '"' || reference.front() == '\'')) {
            reference.remove_prefix(1);
            if (!reference.empty() && (reference.back() == '"' || reference.back() == '\'')) reference.remove_suffix(1);
        }
        // Only references into the same document, written with '#', are accepted; the '#' is not
        // stored.
        if (reference.empty() || reference.front() != '#') return false;
        Paint result{PaintKind::Reference, 0, reference.substr(1)};
        // Text after the parenthesis is a fallback, as in "url(#g) red". If it cannot be read, the
        // reference is still accepted, just without a fallback.
        const std::string_view fallback = Trim(value.substr(close + 1));
        if (IEquals(fallback, "currentColor")) {
            result.hasFallback = result.fallbackIsCurrent = true;
        } else if (fallback == "none") {
            result.hasFallback = true;
        } else if (ParseSvgColor(fallback, result.fallback)) {
            result.hasFallback = true;
        }
        paint = result;
        return true;
    }
    uint32_t argb = 0;
    if (!ParseSvgColor(value, argb)) return false;
    paint = {PaintKind::Color, argb};
    return true;
}

// Every styled element may add a dash array to the pool: it is bounded like the points.
constexpr size_t kMaxPooledDashes = 1u << 20;

// Sets one property over whatever the style already holds, so the order of calls decides which
// source wins. Most values that fail to parse leave the field as it was, and "inherit" works by
// doing nothing, since ComputeStyle starts from a copy of the parent.
void ApplyProperty(Style& style, std::string_view name, std::string_view value, const StyleContext& context) {
    value = Trim(value);
    if (value.empty() || value == "inherit") return;
    if (name == "fill") {
        ParsePaint(value, style.fill);
    } else if (name == "stroke") {
        ParsePaint(value, style.stroke);
    } else if (name == "color") {
        uint32_t argb = 0;
        if (ParseSvgColor(value, argb)) style.color = argb;
    } else if (name == "fill-opacity") {
        style.fillOpacity = Opacity(value, style.fillOpacity);
    } else if (name == "stroke-opacity") {
        style.strokeOpacity = Opacity(value, style.strokeOpacity);
    } else if (name == "opacity") {
        // Opacity multiplies into the value already there, which starts as the parent's. Callers
        // that may apply it more than once for an element must first reset it to the parent's
        // value, or the declarations would compound.
        style.opacity *= Opacity(value, 1);
    } else if (name == "stroke-width") {
        double width = 0;
        if (ParseLength(value, context.diagonal, width) && width >= 0) style.strokeWidth = static_cast<float>(width);
    } else if (name == "stroke-miterlimit") {
        double limit = 0;
        if (ParseLength(value, 0, limit) && limit >= 1) style.miterLimit = static_cast<float>(limit);
    } else if (name == "fill-rule") {
        if (value == "evenodd") style.evenOdd = true;
        else if (value == "nonzero") style.evenOdd = false;
    } else if (name == "stroke-linecap") {
        if (value == "round") style.cap = SvgLineCap::Round;
        else if (value == "square") style.cap = SvgLineCap::Square;
        else if (value == "butt") style.cap = SvgLineCap::Butt;
    } else if (name == "stroke-linejoin") {
        if (value == "round") style.join = SvgLineJoin::Round;
        else if (value == "bevel") style.join = SvgLineJoin::Bevel;
        else if (value == "miter" || value == "miter-clip" || value == "arcs") style.join = SvgLineJoin::Miter;
    } else if (name == "stroke-dasharray") {
        if (value == "none") {
            style.dashCount = 0;
            return;
        }
        // Every styled element may add to the pool: it is bounded like the points.
        if (!context.dashPool || context.dashPool->size() > kMaxPooledDashes) return;
        std::vector<float>& pool = *context.dashPool;
        const size_t first = pool.size();
        const char* p = value.data();
        const char* end = p + value.size();
        bool valid = true;
        double sum = 0;
        // At most 64 lengths are read per list and the rest is ignored. Entries go straight into
        // the shared pool after first, which is why a failure has to cut the pool back.
        while (p < end && pool.size() - first < 64) {
            const char* start = p;
            while (p < end && *p != ',' && !IsSpace(*p)) ++p;
            double length = 0;
            if (p > start) {
                if (!ParseLength(std::string_view(start, static_cast<size_t>(p - start)), context.diagonal, length) ||
                    length < 0) {
                    valid = false;
                    break;
                }
                pool.push_back(static_cast<float>(length));
                sum += length;
            }
            SkipSpacesAndComma(p, end);
        }
        const size_t count = pool.size() - first;
        // A list that is empty or adds up to zero means a solid line, so dashCount is cleared. A
        // malformed one is ignored, and the dashes set earlier remain. The pool returns to its old
        // size in both cases.
        if (!valid || count == 0 || !(sum > 0)) {
            pool.resize(first);
            if (valid) style.dashCount = 0;
            return;
        }
        // Dashes and gaps alternate, so an odd list is repeated to make it even: 5 3 2 becomes 5 3
        // 2 5 3 2. Without this, dashes and gaps would not swap roles on the second pass.
        if (count % 2)
            for (size_t i = 0; i < count; ++i) pool.push_back(pool[first + i]);
        // The style keeps an index and a count rather than a pointer, because the pool may move as
        // later elements add to it.
        style.firstDash = static_cast<uint32_t>(first);
        style.dashCount = static_cast<uint32_t>(pool.size() - first);
    } else if (name == "stroke-dashoffset") {
        double offset = 0;
        if (ParseLength(value, context.diagonal, offset)) style.dashOffset = static_cast<float>(offset);
    } else if (name == "display") {
        style.displayNone = value == "none";
    } else if (name == "visibility") {
        style.visible = value == "visible";
    } else if (name == "clip-path") {
        ParsePaint(value, style.clipPath);
    } else if (name == "clip-rule") {
        if (value == "evenodd") style.clipEvenOdd = true;
        else if (value == "nonzero") style.clipEvenOdd = false;
    } else if (name == "mask") {
        ParsePaint(value, style.mask);
    } else if (name == "marker-start" || name == "marker-mid" || name == "marker-end" || name == "marker") {
        Paint marker;
        // "none" has to pass here so that an element can remove an inherited marker; plain colours
        // are turned away.
        if (!ParsePaint(value, marker) || (marker.kind != PaintKind::Reference && marker.kind != PaintKind::None)) return;
        // Each test excludes the other two long names, so the shorthand "marker" passes all three
        // and sets every position.
        if (name != "marker-mid" && name != "marker-end") style.markerStart = marker;
        if (name != "marker-start" && name != "marker-end") style.markerMid = marker;
        if (name != "marker-start" && name != "marker-mid") style.markerEnd = marker;
    } else if (name == "filter") {
        ParsePaint(value, style.filter);
    } else {
        ApplyTextProperty(style, name, value);
    }
}

// Decides which attributes count as styling, so that geometry and other attributes never reach
// ApplyProperty. The "marker" shorthand is absent from this list, though ApplyProperty knows it
// from declarations.
bool IsStyleProperty(std::string_view name) {
    static const std::string_view names[] = {"fill",           "stroke",          "color",           "fill-opacity",
                                             "stroke-opacity", "opacity",         "stroke-width",    "stroke-miterlimit",
                                             "fill-rule",      "stroke-linecap",  "stroke-linejoin", "stroke-dasharray",
                                             "stroke-dashoffset", "display",      "visibility",      "clip-path",
                                             "clip-rule",      "filter",          "mask",            "marker-start",
                                             "marker-mid",     "marker-end"};
    for (std::string_view known : names)
        if (known == name) return true;
    return IsTextProperty(name);
}

// The rules of `sheet` that match the element, applied by specificity and
// order, as far as the work limit allows.
void ApplySheet(std::string_view elementName, const std::vector<Attribute>& attributes, const StyleSheet& sheet,
                const Style& parent, const StyleContext& context, Style& style) {
    uint64_t unbounded = 0;
    // The counter lives in the context, so elements computed with the same context draw on one
    // budget. With no counter, a local one and the largest limit make the checks below harmless.
    uint64_t& work = context.sheetWork ? *context.sheetWork : unbounded;
    if (context.sheetWork && work >= kSvgMaxStyleWork) return;
    const uint64_t limit = context.sheetWork ? kSvgMaxStyleWork : UINT64_MAX;
    // Each candidate list is counted before it is copied, so a sheet of rules
    // that all match costs at most the limit once, not once per element.
    std::vector<uint32_t> matched;
    auto meet = [&](const std::vector<uint32_t>& rules) {
        // The subtraction cannot wrap, because work never exceeds limit. Setting work to the limit
        // on refusal makes later elements skip the sheet at once, and this element gets no sheet
        // rules at all.
        if (rules.size() > limit - work) {
            work = limit;
            return false;
        }
        work += rules.size();
        return true;
    };
    if (!meet(sheet.universal)) return;
    matched = sheet.universal;
    if (auto found = sheet.byType.find(elementName); found != sheet.byType.end()) {
        if (!meet(found->second)) return;
        matched.insert(matched.end(), found->second.begin(), found->second.end());
    }
    const std::string_view id = FindAttribute(attributes, "id");
    if (!id.empty())
        if (auto found = sheet.byId.find(id); found != sheet.byId.end()) {
            if (!meet(found->second)) return;
            matched.insert(matched.end(), found->second.begin(), found->second.end());
        }
    std::string_view classes = FindAttribute(attributes, "class");
    while (!classes.empty()) {
        classes = Trim(classes);
        size_t length = 0;
        while (length < classes.size() && !IsSpace(classes[length])) ++length;
        if (length == 0) break;
        if (auto found = sheet.byClass.find(classes.substr(0, length)); found != sheet.byClass.end()) {
            if (!meet(found->second)) return;
            // The class index mixes both kinds of rule, so for "rect.a" the element name still has
            // to agree.
            for (uint32_t rule : found->second)
                if (sheet.rules[rule].kind != SelectorKind::TypeClass || sheet.rules[rule].type == elementName)
                    matched.push_back(rule);
        }
        classes.remove_prefix(length);
    }
    // Weaker rules come first, so that stronger ones overwrite them. Orders are unique, so only
    // the same rule can compare equal; class="a a" collects it twice, the sort puts the copies
    // side by side, and unique removes one.
    std::sort(matched.begin(), matched.end(), [&](uint32_t x, uint32_t y) {
        const CssRule &a = sheet.rules[x], &b = sheet.rules[y];
        return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
    });
    matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
    for (uint32_t rule : matched) {
        const std::string_view declarations = sheet.rules[rule].declarations;
        // Applying text is charged by length: 40 characters cost 40 / 16 + 1 = 3. If the budget
        // ends here, the weaker rules already applied stay in effect.
        const uint64_t cost = declarations.size() / 16 + 1;
        if (cost > limit - work) {
            work = limit;
            return;
        }
        work += cost;
        ForEachDeclaration(declarations, [&](std::string_view name, std::string_view value) {
            if (name == "opacity") style.opacity = parent.opacity;  // the last one wins
            ApplyProperty(style, name, value, context);
        });
    }
}

}  // namespace

// Adds rules to whatever the sheet already holds, and the cap counts them all, so several style
// elements share it. Each turn of the loop moves p forward past a comment, a marker, an at-rule, a
// stray statement or a rule.
void ParseStyleSheet(std::string_view css, StyleSheet& sheet) {
    constexpr size_t kMaxRules = 20000;
    size_t p = 0;
    while (p < css.size() && sheet.rules.size() < kMaxRules) {
        const size_t skipped = SkipCssComment(css, p);
        if (skipped != p) {
            p = skipped;
            continue;
        }
        if (IsSpace(css[p]) || css[p] == '}') {
            ++p;
            continue;
        }
        // Only the markers are stepped over; the rules between them are read as usual.
        if (css.compare(p, 9, "<![CDATA[") == 0) {
            p += 9;
            continue;
        }
        if (css.compare(p, 3, "]]>") == 0 || css.compare(p, 4, "<!--") == 0 || css.compare(p, 3, "-->") == 0) {
            p += css[p] == '<' ? 4 : 3;
            continue;
        }
        const size_t open = css.find_first_of("{;", p);
        if (open == std::string_view::npos) break;
        if (css[p] == '@') {
            // At-rules: a statement up to ";" or a block with nested braces, all skipped.
            if (css[open] == ';') {
                p = open + 1;
                continue;
            }
            // In "@media x{a{b}}" the depth goes 1, 2, 1, 0, and reading resumes after the brace
            // that brings it to 0. If none does, p ends past the text and the loop stops.
            int depth = 0;
            size_t q = open;
            for (; q < css.size(); ++q) {
                if (css[q] == '{') ++depth;
                else if (css[q] == '}' && --depth == 0) break;
            }
            p = q + 1;
            continue;
        }
        // A semicolon before any brace ends a stray statement, and dropping it keeps its text from
        // being read as part of the next selector.
        if (css[open] == ';') {
            p = open + 1;
            continue;
        }
        const size_t close = css.find('}', open);
        const std::string_view declarations =
            css.substr(open + 1, (close == std::string_view::npos ? css.size() : close) - open - 1);
        std::string_view selectors = css.substr(p, open - p);
        // Every selector in a list becomes a rule of its own with the same declarations, so "a,
        // .b" adds two rules that are weighed separately.
        while (!selectors.empty() && sheet.rules.size() < kMaxRules) {
            const size_t comma = selectors.find(',');
            AddSelector(sheet, selectors.substr(0, comma), declarations);
            if (comma == std::string_view::npos) break;
            selectors.remove_prefix(comma + 1);
        }
        if (close == std::string_view::npos) break;
        p = close + 1;
    }
}

// Fills one sheet from all style elements in node order, which sets the order of their rules. The
// result tells whether there was a style element with content, not whether any rule was kept.
bool LoadStyleSheets(const Document& document, StyleSheet& sheet) {
    bool found = false;
    for (const Node& node : document.nodes) {
        if (node.name != "style" || node.contentEnd <= node.contentBegin) continue;
        ParseStyleSheet(document.text.substr(node.contentBegin, node.contentEnd - node.contentBegin), sheet);
        found = true;
    }
    return found;
}

// Takes a number or a percentage and clamps it to 0 to 1, so "50%" gives 0.5 and "1.5" gives 1.
// Text that does not start with a number returns current.
float Opacity(std::string_view value, float current) {
    value = Trim(value);
    const char* p = value.data();
    const char* end = p + value.size();
    double number = 0;
    if (!ScanNumber(p, end, number)) return current;
    if (p < end && *p == '%') number /= 100;
    return static_cast<float>(std::clamp(number, 0.0, 1.0));
}

// Sources are applied from weakest to strongest: the parent's values, the element's attributes,
// the sheet, then the inline style. The parent has to be a separate object from style, since its
// opacity is read again after style has changed.
void ComputeStyle(std::string_view elementName, const std::vector<Attribute>& attributes, const StyleSheet* sheet,
                  const Style& parent, const StyleContext& context, Style& style) {
    style = parent;
    style.opacity = parent.opacity;
    style.displayNone = false;
    style.clipPath = {};  // not inherited
    style.filter = {};
    style.mask = {};
    for (const Attribute& attribute : attributes)
        if (IsStyleProperty(attribute.name)) ApplyProperty(style, attribute.name, attribute.value, context);
    if (sheet) ApplySheet(elementName, attributes, *sheet, parent, context, style);
    const std::string_view inlineStyle = FindAttribute(attributes, "style");
    if (!inlineStyle.empty())
        ForEachDeclaration(inlineStyle, [&](std::string_view name, std::string_view value) {
            // With a parent at 0.5 and an attribute of 0.4, style holds 0.2 here; an inline
            // opacity of 0.8 must give 0.5 * 0.8 = 0.4, so the attribute's factor is discarded
            // first.
            if (name == "opacity") style.opacity = parent.opacity;
            ApplyProperty(style, name, value, context);
        });
}

}  // namespace svgparse
