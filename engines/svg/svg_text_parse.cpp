// Reading text elements: font properties, the characters of <text> and its
// <tspan>s with white space handled as xml:space says, and their positions.
#include "engines/svg/svg_parse_internal.h"

#include <algorithm>
#include <cmath>

namespace svgparse {

namespace {

// A font-size: a length, or a factor of the inherited size (em, %), or a keyword.
bool ParseFontSize(std::string_view value, float inherited, float& size) {
    // `size` is written on success only, so a value that can't be read leaves the caller's size as
    // it was.
    value = Trim(value);
    static const struct {
        std::string_view name;
        float size;
    } kKeywords[] = {{"xx-small", 9},  {"x-small", 10}, {"small", 13},   {"medium", 16},
                     {"large", 18},    {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48}};
    for (const auto& keyword : kKeywords)
        if (value == keyword.name) return size = keyword.size, true;
    if (value == "larger") return size = inherited * 1.2f, true;
    if (value == "smaller") return size = inherited / 1.2f, true;
    // ScanNumber moves p past the number, which leaves the unit in [p, end). With an inherited
    // size of 20, "50%" gives 50 / 100 * 20 = 10. Any other unit, or none, goes to ParseLength
    // with the whole value, number included.
    const char* p = value.data();
    const char* end = p + value.size();
    double number = 0;
    if (!ScanNumber(p, end, number)) return false;
    const std::string_view unit(p, static_cast<size_t>(end - p));
    double result = 0;
    if (IEquals(unit, "em")) result = number * inherited;
    else if (unit == "%") result = number / 100 * inherited;
    else if (!ParseLength(value, inherited, result)) return false;
    if (!std::isfinite(result) || result < 0) return false;
    size = static_cast<float>(std::min(result, kSvgMaxFontSize));
    return true;
}

// The relative keywords step by range: from 400, "bolder" gives 700 and "lighter" 100; from 600
// they give 900 and 400. `weight` is written on success only.
bool ParseFontWeight(std::string_view value, uint16_t inherited, uint16_t& weight) {
    value = Trim(value);
    if (value == "normal") return weight = 400, true;
    if (value == "bold") return weight = 700, true;
    if (value == "bolder") return weight = static_cast<uint16_t>(inherited < 400 ? 400 : inherited < 600 ? 700 : 900), true;
    if (value == "lighter") return weight = static_cast<uint16_t>(inherited > 700 ? 700 : inherited > 500 ? 400 : 100), true;
    const char* p = value.data();
    double number = 0;
    // The number has to use up the whole value, so "700px" is refused.
    if (!ScanNumber(p, p + value.size(), number) || p != value.data() + value.size()) return false;
    // The negated range also turns NaN away. The cast below drops a fraction, so 550.7 becomes
    // 550.
    if (!(number >= 1 && number <= 1000)) return false;
    weight = static_cast<uint16_t>(number);
    return true;
}

// --------------------------------------------------------------- characters

struct Collector {
    const Document& document;
    TextStyler& styler;
    size_t room;
    double widthBase, heightBase;
    // These vectors belong to the caller and are appended to. `chars` and `positions` grow in
    // step, and so do `pieces` and `styles`; code that adds or removes entries must keep both
    // pairs aligned, because SpreadLists uses character indexes on `positions`.
    std::u16string& chars;
    std::vector<SvgTextPosition>& positions;
    std::vector<TextPiece>& pieces;
    std::vector<Style>& styles;
    bool lastWasSpace = true;  // leading white space of the text is dropped
    bool lastPreserved = false;
    size_t firstChar = 0;      // where this text element's characters begin
    // Position lists of each element, applied outer first so inner ones win.
    struct Lists {
        // Raw attribute text, read by SpreadLists once the characters are known. [begin, end)
        // covers the characters of nested elements too.
        std::string_view x, y, dx, dy;
        size_t begin = 0, end = 0;
    };
    std::vector<Lists> lists;

    bool Full() const { return chars.size() - firstChar >= room; }

    // Adds one character or drops it as white space. Without `preserve`, line breaks vanish before
    // blanks are collapsed, so "a\n b" becomes "a b" but "a\nb" becomes "ab".
    void Append(char32_t c, int32_t node, const Style& style, bool preserve) {
        if (Full()) return;
        if (c == '\r' || c == '\n') {
            if (!preserve) return;
            c = ' ';
        }
        if (c == '\t') c = ' ';
        // lastWasSpace carries across elements: a blank that ends one tspan swallows a collapsible
        // blank that starts the next.
        if (c == ' ' && !preserve && lastWasSpace) return;
        lastWasSpace = c == ' ';
        lastPreserved = preserve;
        // Characters beyond the basic plane would need two positions; one mark stands for them.
        const char16_t unit = c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) ? u'\uFFFD' : static_cast<char16_t>(c);
        // A piece is an unbroken run of characters directly in one node. Coming back to the parent
        // changes the node, so "a<tspan>b</tspan>c" gives three pieces, the first and third with
        // the parent's node.
        if (pieces.empty() || pieces.back().node != node || pieces.back().firstChar + pieces.back().charCount != chars.size()) {
            pieces.push_back({node, static_cast<uint32_t>(chars.size()), 0});
            styles.push_back(style);
        }
        chars.push_back(unit);
        positions.push_back({});
        ++pieces.back().charCount;
    }

    // Character data in [begin, end): entities, CDATA; markup of elements
    // that were not recorded and comments are skipped.
    void Data(size_t begin, size_t end, int32_t node, const Style& style, bool preserve) {
        const std::string_view text = document.text;
        size_t p = begin;
        while (p < end && !Full()) {
            const unsigned char c = static_cast<unsigned char>(text[p]);
            if (c == '<') {
                // CDATA content gets no entity decoding, so "&amp;" inside it stays five
                // characters. An unclosed section runs to `end`.
                if (text.compare(p, 9, "<![CDATA[") == 0) {
                    const size_t close = text.find("]]>", p + 9);
                    const size_t stop = close == std::string_view::npos || close > end ? end : close;
                    for (size_t q = p + 9; q < stop && !Full();) Append(DecodeUtf8(text, q, stop), node, style, preserve);
                    p = stop == end ? end : stop + 3;
                    continue;
                }
                // `close` lands on the '>' of a tag or on the first '-' of "-->", and the
                // character found there picks the step of 1 or 3. Text between the tags of an
                // unrecorded element is still taken.
                const size_t close = text.compare(p, 4, "<!--") == 0 ? text.find("-->", p + 4) : text.find('>', p);
                if (close == std::string_view::npos || close >= end) return;
                p = close + (text[close] == '>' ? 1 : 3);
                continue;
            }
            if (c == '&') {
                const size_t semicolon = text.find(';', p);
                // The limit of 10 leaves room for "&#x10FFFF;", whose semicolon is 9 places on. A
                // reference that can't be decoded falls through to the last line of the loop,
                // which adds the '&' itself as a character.
                if (semicolon != std::string_view::npos && semicolon < end && semicolon - p <= 10) {
                    const std::string_view name = text.substr(p + 1, semicolon - p - 1);
                    char32_t decoded = 0;
                    if (name == "amp") decoded = '&';
                    else if (name == "lt") decoded = '<';
                    else if (name == "gt") decoded = '>';
                    else if (name == "quot") decoded = '"';
                    else if (name == "apos") decoded = '\'';
                    else if (name.size() > 1 && name[0] == '#') {
                        const bool hex = name[1] == 'x' || name[1] == 'X';
                        uint32_t value = 0;
                        bool valid = name.size() > (hex ? 2u : 1u);
                        // Holding `value` at 0x110000, one past the last code point, keeps a long
                        // digit string from overflowing. "#x41" goes 4, then 4 * 16 + 1 = 65.
                        for (size_t i = hex ? 2 : 1; i < name.size() && valid; ++i) {
                            const char d = Lower(name[i]);
                            const int digit = IsDigit(d) ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10 : -1;
                            if (digit < 0) valid = false;
                            else value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);
                        }
                        if (valid && value > 0 && value < 0x110000) decoded = value;
                    }
                    if (decoded) {
                        Append(decoded, node, style, preserve);
                        p = semicolon + 1;
                        continue;
                    }
                }
            }
            Append(DecodeUtf8(text, p, end), node, style, preserve);
        }
    }

    // One code point of UTF-8 at p (moved past it); a malformed byte is U+FFFD.
    static char32_t DecodeUtf8(std::string_view text, size_t& p, size_t end) {
        // Needs p < end. When a continuation byte is absent or wrong, p stays on the byte that
        // didn't fit, so that byte is read afresh as the next character.
        const unsigned char lead = static_cast<unsigned char>(text[p++]);
        if (lead < 0x80) return lead;
        int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
        if (lead >= 0xF5) extra = -1;
        if (extra < 0) return 0xFFFD;
        // The mask keeps 5, 4 or 3 bits of the lead for 1, 2 or 3 extra bytes. C3 A9 starts as 3
        // and becomes 3 << 6 | 0x29 = 0xE9.
        char32_t value = lead & (0x3F >> extra);
        for (int i = 0; i < extra; ++i) {
            if (p >= end || (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80) return 0xFFFD;
            value = value << 6 | (static_cast<unsigned char>(text[p++]) & 0x3F);
        }
        return value;
    }

    // Text is found as the gaps between child tags: Data reads up to each child, the child
    // recurses, and the rest follows the last one. `preserve` is a by-value copy, so an xml:space
    // setting ends with its element.
    void Element(int32_t index, const Style& style, bool preserve, int depth) {
        const Node& node = document.nodes[static_cast<size_t>(index)];
        std::vector<Attribute> attributes;
        ReadAttributes(document, node, attributes);
        const std::string_view space = FindAttribute(attributes, "xml:space");
        if (space == "preserve") preserve = true;
        else if (space == "default") preserve = false;
        // Pushed before the children's entries, which puts outer lists first. It is reached by
        // index later because the recursion can reallocate `lists`.
        const size_t listIndex = lists.size();
        lists.push_back({FindAttribute(attributes, "x"), FindAttribute(attributes, "y"), FindAttribute(attributes, "dx"),
                         FindAttribute(attributes, "dy"), chars.size(), chars.size()});
        size_t cursor = node.contentBegin;
        for (int32_t child = node.firstChild; child >= 0 && !Full();
             child = document.nodes[static_cast<size_t>(child)].nextSibling) {
            const Node& childNode = document.nodes[static_cast<size_t>(child)];
            // The child's tag starts at the "<" before its attributes; its name holds none.
            const size_t tagStart = document.text.rfind('<', childNode.attributesBegin);
            if (tagStart == std::string_view::npos || tagStart < cursor) break;
            Data(cursor, tagStart, index, style, preserve);
            // An open tag's content starts one byte past attributesEnd, after the '>'. Any other
            // distance is taken as "/>", and then there is no closing tag to step over.
            const bool selfClosing = childNode.attributesEnd + 1 != childNode.contentBegin;
            size_t after = childNode.contentBegin;
            if (!selfClosing) {
                const size_t close = document.text.find('>', childNode.contentEnd);
                after = close == std::string_view::npos ? node.contentEnd : close + 1;
            }
            const std::string_view name = childNode.name;
            // Other children are left out along with their text, since the cursor moves past the
            // whole child whether or not it was entered.
            if ((name == "tspan" || name == "a" || name == "textPath") && depth < kSvgMaxDepth) {
                std::vector<Attribute> childAttributes;
                ReadAttributes(document, childNode, childAttributes);
                Style childStyle;
                if (styler.StyleOf(child, childAttributes, style, childStyle)) Element(child, childStyle, preserve, depth + 1);
            }
            // The cursor never moves back or leaves this element's content, so no character data
            // is taken twice.
            cursor = std::max(cursor, std::min<size_t>(after, node.contentEnd));
        }
        if (!Full() && cursor < node.contentEnd) Data(cursor, node.contentEnd, index, style, preserve);
        lists[listIndex].end = chars.size();
    }

    // Gives the n-th value of a list to the n-th character of its element. With x="0 10 20" around
    // "abc" and x="50" on a tspan holding "b", the characters end up at 0, 50 and 20. Spare values
    // are ignored, and characters without one keep what they had.
    void SpreadLists() {
        for (const Lists& list : lists) {
            auto spread = [&](std::string_view values, double base, float SvgTextPosition::*field) {
                const char* p = values.data();
                const char* end = p + values.size();
                SkipSpaces(p, end);
                // `end` was noted before CollectText removed a trailing space, so it can lie one
                // past the positions that remain.
                for (size_t i = list.begin; i < std::min(list.end, positions.size()) && p < end; ++i) {
                    const char* start = p;
                    double number = 0;
                    // A value that can't be read ends its list, while those before it stay
                    // applied. The number is scanned only to get past it; ParseLength then reads
                    // the token again with its unit.
                    if (!ScanNumber(p, end, number)) return;
                    while (p < end && !IsSpace(*p) && *p != ',') ++p;
                    double length = 0;
                    if (!ParseLength(std::string_view(start, static_cast<size_t>(p - start)), base, length)) return;
                    positions[i].*field = static_cast<float>(length);
                    SkipSpacesAndComma(p, end);
                }
            };
            spread(list.x, widthBase, &SvgTextPosition::x);
            spread(list.y, heightBase, &SvgTextPosition::y);
            spread(list.dx, widthBase, &SvgTextPosition::dx);
            spread(list.dy, heightBase, &SvgTextPosition::dy);
        }
    }
};

}  // namespace

// These names must match the branches of ApplyTextProperty, which returns false for any other.
bool IsTextProperty(std::string_view name) {
    return name == "font-family" || name == "font-size" || name == "font-weight" || name == "font-style" ||
           name == "text-anchor";
}

// True means the name is a text property, not that its value was good; a bad value leaves the
// field alone. `style` has to come in with the inherited values, since "em" and "bolder" are
// worked out from them.
bool ApplyTextProperty(Style& style, std::string_view name, std::string_view value) {
    value = Trim(value);
    if (name == "font-family") {
        if (!value.empty() && value != "inherit") style.fontFamily = value.substr(0, kSvgMaxFamilyBytes);
    } else if (name == "font-size") {
        ParseFontSize(value, style.fontSize, style.fontSize);
    } else if (name == "font-weight") {
        ParseFontWeight(value, style.fontWeight, style.fontWeight);
    } else if (name == "font-style") {
        if (value == "italic" || value == "oblique") style.italic = true;
        else if (value == "normal") style.italic = false;
    } else if (name == "text-anchor") {
        if (value == "start") style.textAnchor = SvgTextAnchor::Start;
        else if (value == "middle") style.textAnchor = SvgTextAnchor::Middle;
        else if (value == "end") style.textAnchor = SvgTextAnchor::End;
    } else {
        return false;
    }
    return true;
}

void CollectText(const Document& document, int32_t index, const Style& style, TextStyler& styler, size_t room,
                 double widthBase, double heightBase, std::u16string& chars, std::vector<SvgTextPosition>& positions,
                 std::vector<TextPiece>& pieces, std::vector<Style>& styles) {
    Collector collector{document, styler, room, widthBase, heightBase, chars, positions, pieces, styles};
    // The vectors may already hold other text elements, so the room limit and the trailing space
    // check count from here.
    collector.firstChar = chars.size();
    const size_t firstPiece = pieces.size();
    collector.Element(index, style, false, 0);
    // A trailing space of collapsed text goes, with its piece if it was all.
    if (chars.size() > collector.firstChar && chars.back() == u' ' && !collector.lastPreserved &&
        pieces.size() > firstPiece) {
        // Collapsing leaves at most one such space, so a single pop is enough. An emptied piece
        // goes together with its style to keep the two vectors aligned.
        chars.pop_back();
        positions.pop_back();
        if (--pieces.back().charCount == 0) {
            pieces.pop_back();
            styles.pop_back();
        }
    }
    collector.SpreadLists();
}

}  // namespace svgparse
