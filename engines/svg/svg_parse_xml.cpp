// Scanning SVG text: the root-tag rewrite and the element tree.
#include "engines/svg/svg_parse_internal.h"

#include <algorithm>

using namespace svgparse;

namespace {

// Position just past markup that is not an element (comment, processing
// instruction, declaration) starting at `at`, or npos when it never ends.
size_t SkipNonElement(std::string_view text, size_t at) {
    // The callers have already seen "!" or "?" after the "<", so whatever fits none of the three
    // fixed openings is scanned as a declaration. compare() and find() stop at the end of the
    // text, so a short tail simply fails to match.
    if (text.compare(at, 4, "<!--") == 0) {
        const size_t close = text.find("-->", at + 4);
        return close == std::string_view::npos ? close : close + 3;
    }
    if (text.compare(at, 9, "<![CDATA[") == 0) {
        const size_t close = text.find("]]>", at + 9);
        return close == std::string_view::npos ? close : close + 3;
    }
    if (text.compare(at, 2, "<?") == 0) {
        const size_t close = text.find("?>", at + 2);
        return close == std::string_view::npos ? close : close + 2;
    }
    // <!DOCTYPE …> with an optional internal subset in brackets.
    int brackets = 0;
    char quote = 0;
    // A ">" counts as the end only outside quotes and brackets. In <!DOCTYPE svg [<!ENTITY a
    // "b">]> the ">" after "b" is met with brackets at 1 and passed over, and the last one ends
    // the declaration.
    for (size_t i = at + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            // Held at zero because a stray "]" would otherwise leave the count negative, and the
            // test for zero at ">" would then fail.
            brackets = std::max(0, brackets - 1);
        } else if (c == '>' && brackets == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Byte range of one attribute in the source text, from its name through its closing quote. A begin
// of npos means the attribute was not met, and FitSvgRootText tests for that.
struct AttributeSpan {
    size_t begin = std::string_view::npos;  // start of the name
    size_t end = 0;                         // past the value
};

// Maps a tag name to the one the element tree stores: "rect" and "svg:rect" both give "rect",
// while "x:rect" gives "-foreign". No XML name can start with a hyphen, so that marker cannot
// collide with a real element. The prefix is compared as text; xmlns declarations are not
// consulted.
std::string_view LocalName(std::string_view name) {
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos) return name;
    // Elements of other namespaces (editor metadata) never draw.
    return name.substr(0, colon) == "svg" ? name.substr(colon + 1) : std::string_view("-foreign");
}

}  // namespace

// Returns a copy of the text whose root tag carries the given width and height, plus a
// preserveAspectRatio if it had none. For 200 by 100, <svg width="10"> becomes <svg width="200"
// height="100" preserveAspectRatio="xMidYMid meet">. The bytes outside those edits are copied as
// they are. When no root tag is found, or it never ends, the text comes back unchanged.
std::string FitSvgRootText(std::string_view text, int width, int height) {
    size_t root = std::string_view::npos;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && (text[at + 1] == '!' || text[at + 1] == '?')) {
            // Comments and declarations are stepped over whole, so an "<svg" written inside one is
            // not taken for the root.
            const size_t past = SkipNonElement(text, at);
            if (past == std::string_view::npos) break;
            // The loop header searches from at + 1, so stepping back by one makes the search
            // resume exactly at past.
            at = past - 1;
            continue;
        }
        // The character after "<svg" must not continue the word, otherwise a longer tag name with
        // the same beginning would match. The comparison ignores case, while ScanElements accepts
        // the root name in lower case only.
        if (at + 4 <= text.size() && IEquals(text.substr(at, 4), "<svg") &&
            (at + 4 == text.size() || !IsWordChar(text[at + 4]))) {
            root = at;
            break;
        }
    }
    if (root == std::string_view::npos) return std::string(text);

    // Walk the root tag's attributes, honouring quotes, up to its ">".
    AttributeSpan widthSpan, heightSpan;
    bool hasAspect = false;
    size_t close = std::string_view::npos;  // index of the tag's ">"
    bool selfClosing = false;
    size_t p = root + 4;
    while (p < text.size()) {
        const char c = text[p];
        if (IsSpace(c)) {
            ++p;
            continue;
        }
        if (c == '>') {
            close = p;
            break;
        }
        if (c == '/' && p + 1 < text.size() && text[p + 1] == '>') {
            close = p + 1;
            selfClosing = true;
            break;
        }
        const size_t nameStart = p;
        while (p < text.size() && !IsSpace(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != '/') ++p;
        if (p == nameStart) {
            // The name scan stops at "/" and "=", so without this step the loop would stay on such
            // a character forever.
            ++p;  // a stray "/" or "="
            continue;
        }
        const std::string_view name = text.substr(nameStart, p - nameStart);
        // q looks ahead over spaces for "=" while p stays at the end of the name. An attribute
        // without a value therefore has a span that ends with its name, and the spaces after it
        // survive.
        size_t q = p;
        while (q < text.size() && IsSpace(text[q])) ++q;
        if (q < text.size() && text[q] == '=') {
            ++q;
            while (q < text.size() && IsSpace(text[q])) ++q;
            if (q < text.size() && (text[q] == '"' || text[q] == '\'')) {
                // The value runs to the next quote of the same kind, so a ">" or the other kind of
                // quote inside it does not end the tag.
                const size_t quoteEnd = text.find(text[q], q + 1);
                if (quoteEnd == std::string_view::npos) return std::string(text);
                q = quoteEnd + 1;
            } else {
                while (q < text.size() && !IsSpace(text[q]) && text[q] != '>') ++q;
            }
            p = q;
        }
        // The first occurrence is the one replaced; a repeated attribute leaves the recorded span
        // alone.
        if (IEquals(name, "width") && widthSpan.begin == std::string_view::npos) widthSpan = {nameStart, p};
        if (IEquals(name, "height") && heightSpan.begin == std::string_view::npos) heightSpan = {nameStart, p};
        if (IEquals(name, "preserveAspectRatio")) hasAspect = true;
    }
    if (close == std::string_view::npos) return std::string(text);

    const std::string widthAttribute = "width=\"" + std::to_string(width) + "\"";
    const std::string heightAttribute = "height=\"" + std::to_string(height) + "\"";
    // Collects what the tag lacks. Every piece starts with a space, because it is put directly
    // behind the last attribute or the tag name.
    std::string inserted;
    if (widthSpan.begin == std::string_view::npos) inserted += " " + widthAttribute;
    if (heightSpan.begin == std::string_view::npos) inserted += " " + heightAttribute;
    if (!hasAspect) inserted += " preserveAspectRatio=\"xMidYMid meet\"";

    struct Replacement {
        size_t begin, end;
        const std::string* with;
    };
    // At most two edits, held as ranges of the original text. They point at the two attribute
    // strings above, which live until the function returns.
    Replacement replacements[2];
    int count = 0;
    if (widthSpan.begin != std::string_view::npos) replacements[count++] = {widthSpan.begin, widthSpan.end, &widthAttribute};
    if (heightSpan.begin != std::string_view::npos)
        replacements[count++] = {heightSpan.begin, heightSpan.end, &heightAttribute};
    // The copy below runs through the text once from front to back, so the edits must be in source
    // order. A root that writes height before width needs the swap.
    if (count == 2 && replacements[1].begin < replacements[0].begin) std::swap(replacements[0], replacements[1]);

    // For "/>" close is the index of ">", so one less is the slash and the new attributes land in
    // front of it.
    const size_t insertAt = selfClosing ? close - 1 : close;
    std::string result;
    result.reserve(text.size() + inserted.size() + 64);
    size_t copied = 0;
    // Each round copies the untouched text since the last edit, adds the new attribute and moves
    // copied past the old one.
    for (int i = 0; i < count; ++i) {
        result.append(text.substr(copied, replacements[i].begin - copied));
        result += *replacements[i].with;
        copied = replacements[i].end;
    }
    result.append(text.substr(copied, insertAt - copied));
    result += inserted;
    result.append(text.substr(insertAt));
    return result;
}

namespace svgparse {

// Builds the element tree without recursion. Text is skipped; the content of
// each element is remembered for <style>. A truncated file keeps what was
// complete; elements nested deeper than kSvgMaxDepth are dropped with their
// content; end tags that match no open element are ignored.
bool ScanElements(std::string_view text, Document& document) {
    // Node offsets count from the start of this text, byte order mark included, so ReadAttributes
    // can slice it directly.
    document.text = text;
    // open and openNames are parallel stacks and must grow and shrink together, since an end tag
    // is looked up in one and applied through the other.
    std::vector<int32_t> open;    // indices of open recorded elements
    std::vector<std::string_view> openNames;
    int dropped = 0;              // open elements below the depth limit
    size_t at = 0;
    // Steps over a UTF-8 byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        if (at + 1 >= text.size()) break;
        const char next = text[at + 1];
        if (next == '!' || next == '?') {
            const size_t past = SkipNonElement(text, at);
            if (past == std::string_view::npos) break;
            at = past;
            continue;
        }
        if (next == '/') {
            const size_t close = text.find('>', at);
            if (close == std::string_view::npos) break;
            const std::string_view name = Trim(text.substr(at + 2, close - at - 2));
            // While elements are being dropped, end tags are only counted and their names are not
            // compared. Recording resumes once the count is back at zero.
            if (dropped > 0) {
                --dropped;
            } else {
                // Close the innermost open element of that name and everything inside it.
                for (size_t i = open.size(); i-- > 0;) {
                    // With svg, g and path open, </g> matches at i = 1. Both path and g then get
                    // their content end here, and the stacks shrink to svg alone. A name that
                    // matches nothing leaves the stacks as they were.
                    if (openNames[i] != name) continue;
                    for (size_t j = open.size(); j-- > i;) document.nodes[open[j]].contentEnd = static_cast<uint32_t>(at);
                    open.resize(i);
                    openNames.resize(i);
                    break;
                }
                // Scanning stops here, so whatever follows the root's end tag is not read. The
                // test for nodes keeps a stray end tag before the root from ending the scan.
                if (open.empty() && !document.nodes.empty()) return true;  // the root is complete
            }
            at = close + 1;
            continue;
        }
        // A start tag: its name, then attributes up to ">" or "/>", honouring quotes.
        size_t p = at + 1;
        while (p < text.size() && !IsSpace(text[p]) && text[p] != '>' && text[p] != '/') ++p;
        // The name as written, prefix included. End tags are compared with this form, so <svg:g>
        // is closed by </svg:g>.
        const std::string_view rawName = text.substr(at + 1, p - at - 1);
        const size_t attributesBegin = p;
        size_t close = std::string_view::npos;
        bool selfClosing = false;
        while (p < text.size()) {
            const char c = text[p];
            // A quoted value is jumped over whole, which keeps a ">" inside it from ending the
            // tag. A quote that never closes leaves close at npos and the text counts as
            // truncated.
            if (c == '"' || c == '\'') {
                const size_t quoteEnd = text.find(c, p + 1);
                if (quoteEnd == std::string_view::npos) break;
                p = quoteEnd + 1;
                continue;
            }
            if (c == '>') {
                close = p;
                selfClosing = p > attributesBegin && text[p - 1] == '/';
                break;
            }
            ++p;
        }
        if (close == std::string_view::npos) break;  // truncated inside a tag
        // Set before the checks below, so that each continue goes on behind this tag.
        at = close + 1;
        if (rawName.empty()) continue;
        if (document.nodes.empty()) {
            // The first element decides: unless it is svg, the text is refused before any node is
            // recorded.
            if (LocalName(rawName) != "svg") return false;
        } else if (open.empty()) {
            break;  // anything after a complete root is not part of the drawing
        }
        if (dropped > 0 || static_cast<int>(open.size()) >= kSvgMaxDepth) {
            // A self-closing tag has no end tag to count back down, so it must not raise the
            // count.
            if (!selfClosing) ++dropped;
            continue;
        }
        // At the element limit the scan ends as it does for truncated text: the elements recorded
        // so far stay, and those still open run to the end of the text.
        if (document.nodes.size() >= kSvgMaxElements) break;
        Node node;
        node.name = LocalName(rawName);
        node.attributesBegin = static_cast<uint32_t>(attributesBegin);
        // Leaves the "/" of "/>" out of the attribute range.
        node.attributesEnd = static_cast<uint32_t>(selfClosing ? close - 1 : close);
        // The content starts out empty, which is final for a self-closing element. For others the
        // end is filled in by the end tag or by the truncation step at the bottom.
        node.contentBegin = node.contentEnd = static_cast<uint32_t>(close + 1);
        const int32_t index = static_cast<int32_t>(document.nodes.size());
        if (!open.empty()) {
            // This reference is good only until the push_back below, which may move the nodes.
            // Links between nodes are indices for the same reason.
            Node& parent = document.nodes[open.back()];
            node.parent = open.back();
            // lastChild lets a child be appended without walking its siblings, and keeps them in
            // document order.
            if (parent.lastChild >= 0) document.nodes[parent.lastChild].nextSibling = index;
            else parent.firstChild = index;
            parent.lastChild = index;
        }
        document.nodes.push_back(node);
        if (!selfClosing) {
            open.push_back(index);
            openNames.push_back(rawName);
        } else if (open.empty()) {
            return true;  // <svg/>
        }
    }
    // Truncated: elements still open end with the text.
    for (int32_t index : open) document.nodes[index].contentEnd = static_cast<uint32_t>(text.size());
    return !document.nodes.empty();
}

// Splits the attribute range of a node on demand into the caller's vector, which is cleared first
// and so can be reused. Names and values are raw slices of the document text, with entities left
// as written. A name without "=" is recorded with an empty value.
void ReadAttributes(const Document& document, const Node& node, std::vector<Attribute>& attributes) {
    attributes.clear();
    const std::string_view text = document.text.substr(node.attributesBegin, node.attributesEnd - node.attributesBegin);
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && IsSpace(text[p])) ++p;
        const size_t nameStart = p;
        while (p < text.size() && !IsSpace(text[p]) && text[p] != '=' && text[p] != '/') ++p;
        if (p == nameStart) {
            // Steps over a stray "=" or "/", which cannot start a name. At the end of the text it
            // merely moves p past it, and the loop ends.
            ++p;
            continue;
        }
        Attribute attribute{text.substr(nameStart, p - nameStart), {}};
        while (p < text.size() && IsSpace(text[p])) ++p;
        if (p < text.size() && text[p] == '=') {
            ++p;
            while (p < text.size() && IsSpace(text[p])) ++p;
            if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
                const size_t quoteEnd = text.find(text[p], p + 1);
                // A value without its closing quote takes the rest of the range.
                const size_t valueEnd = quoteEnd == std::string_view::npos ? text.size() : quoteEnd;
                attribute.value = text.substr(p + 1, valueEnd - p - 1);
                p = valueEnd + 1;
            } else {
                const size_t valueStart = p;
                while (p < text.size() && !IsSpace(text[p])) ++p;
                attribute.value = text.substr(valueStart, p - valueStart);
            }
        }
        attributes.push_back(attribute);
    }
}

// Names are compared exactly, case included, and the first of several equal names wins. An absent
// attribute and one with an empty value both give an empty view; HasAttribute tells them apart.
std::string_view FindAttribute(const std::vector<Attribute>& attributes, std::string_view name) {
    for (const Attribute& attribute : attributes)
        if (attribute.name == name) return attribute.value;
    return {};
}

bool HasAttribute(const std::vector<Attribute>& attributes, std::string_view name) {
    for (const Attribute& attribute : attributes)
        if (attribute.name == name) return true;
    return false;
}

}  // namespace svgparse
