// Text of the software SVG path: characters and white space, positions,
// font properties, layout over a glyph source, the platform's outline
// records and the system's fonts.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engines/svg/svg_draw.h"
#include "engines/svg/svg_parse.h"
#include "engines/svg/svg_text.h"

namespace {

// The default root makes a 200 by 100 viewport, which the percentage and position tests below
// count on. Passing another root replaces the whole attribute string, so both width and height
// must be given again.
std::string Svg(const std::string& content, const std::string& root = "width=\"200\" height=\"100\"") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + root + ">" + content + "</svg>";
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else out += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
    return out;
}

// Every glyph is a box half an em wide and tall standing on the baseline,
// advancing half an em; it counts what it is asked for.
class BoxGlyphs : public SvgGlyphSource {
public:
    // The run is ignored because outlines and advances are in em units; the layout scales them by
    // the font size. The returned pointer refers to a member, so it is valid for as long as this
    // source lives.
    const SvgGlyph* Glyph(const SvgTextRun&, char16_t character) override {
        ++calls;
        if (character == u' ') return &space_;
        return &box_;
    }
    size_t calls = 0;

    BoxGlyphs() {
        // Five verbs go with four points, since Close takes none. The y axis points down, so -0.5
        // is half an em above the baseline.
        box_.verbs = {SvgVerb::Move, SvgVerb::Line, SvgVerb::Line, SvgVerb::Line, SvgVerb::Close};
        box_.points = {{0, 0}, {0.5f, 0}, {0.5f, -0.5f}, {0, -0.5f}};
        box_.advance = 0.5;
        // The space has an advance but no verbs: it moves the pen and adds nothing to the outline.
        space_.advance = 0.5;
    }

private:
    SvgGlyph box_, space_;
};

struct Bounds {
    // The empty box is inverted and infinite, so the first point replaces all four sides through
    // min and max. Sides that are still infinite afterwards mean that nothing was found, which the
    // font tests check with isfinite.
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
};

// This takes every stored point, curve control points included. For the straight-sided boxes of
// BoxGlyphs the result is exact; for curves it could be larger than the visible outline.
Bounds ShapeBounds(const SvgDrawing& drawing, const SvgShape& shape) {
    Bounds b;
    for (uint32_t i = 0; i < shape.pointCount; ++i) {
        const SvgPoint& p = drawing.points[shape.firstPoint + i];
        b.left = std::min<double>(b.left, p.x), b.right = std::max<double>(b.right, p.x);
        b.top = std::min<double>(b.top, p.y), b.bottom = std::max<double>(b.bottom, p.y);
    }
    return b;
}

// The drawing drawn at its own size on a transparent canvas.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> bits;
    // Pixels are four bytes with alpha last, in rows without padding. The cast comes before the
    // multiplication so that the index is computed in size_t.
    uint8_t Alpha(int x, int y) const { return bits[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
    // Columns and rows holding a pixel of at least half coverage.
    Bounds Inked() const {
        // The result holds inclusive pixel indices, not edges: a bar covering columns 109 to 118
        // has left 109 and right 118, so its width is right - left + 1.
        Bounds b;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Alpha(x, y) >= 128) {
                    b.left = std::min<double>(b.left, x), b.right = std::max<double>(b.right, x);
                    b.top = std::min<double>(b.top, y), b.bottom = std::max<double>(b.bottom, y);
                }
        return b;
    }
};

// The drawing is taken by non-const reference because the layout writes the glyph outlines into
// it. Draw each parsed drawing once, as the tests do.
Canvas Draw(SvgDrawing& drawing, SvgGlyphSource& glyphs, RasterWork& work) {
    Canvas canvas;
    SvgMatrix toPixels;
    // The drawing's own size is passed as the target, with fractions cut off by the cast. When the
    // fit is refused, the canvas comes back without any bits, so Alpha must not be called on it.
    if (!FitSvgDrawing(drawing, static_cast<int>(drawing.width), static_cast<int>(drawing.height), &canvas.width,
                       &canvas.height, &toPixels))
        return canvas;
    // All-zero bytes are the transparent start, so any alpha found later was put there by the
    // drawing step.
    canvas.bits.assign(static_cast<size_t>(canvas.width) * canvas.height * 4, 0);
    // Layout has to come before drawing: after parsing, text shapes have their paints but no
    // verbs, and would leave the canvas empty.
    LayOutSvgText(drawing, glyphs, work);
    DrawSvgOnCanvas(drawing, toPixels, canvas.bits.data(), canvas.width, canvas.height, work);
    return canvas;
}

}  // namespace

// ------------------------------------------------------------- characters

TEST(SvgTextCharacters, WhiteSpaceEntitiesAndMarkupAsATable) {
    struct Case {
        const char* name;
        const char* content;
        std::u16string expected;
    };
    // In the second row the line breaks vanish and the six spaces of indentation become one,
    // giving "a b". With preserve, the tab and the line break each turn into a space instead, so
    // two spaces follow the b. In the entity row, &#65; and &#x42; decode to A and B, while the
    // unknown name and the zero code stay as written. In the UTF-8 row, the stray byte and the
    // whole four-byte sequence give one replacement mark each.
    const Case cases[] = {
        {"leading, trailing and repeated spaces collapse", "<text>  Hello   world  </text>", u"Hello world"},
        {"line breaks go, the indentation after them collapses", "<text>a\n      b\r\n</text>", u"a b"},
        {"a tab is a space", "<text>a\tb</text>", u"a b"},
        {"collapsing runs across tspans", "<text>a <tspan> b </tspan> c</text>", u"a b c"},
        {"xml:space preserve keeps every space, line breaks become spaces",
         "<text xml:space=\"preserve\"> a\tb\n </text>", u" a b  "},
        {"preserve on a tspan only", "<text>a   <tspan xml:space=\"preserve\">  b</tspan></text>", u"a   b"},
        {"entities", "<text>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&bogus;&#0;</text>", u"<&>\"'AB&bogus;&#0;"},
        {"CDATA is taken as written", "<text><![CDATA[x<y & z]]></text>", u"x<y & z"},
        {"comments, titles and unknown elements carry no characters",
         "<text>a<!-- c -->b<title>t</title><desc>d</desc>c</text>", u"abc"},
        {"UTF-8 decodes, a bad byte and a character beyond the basic plane are marks",
         "<text>\xC3\xA9\xE2\x82\xAC\xFF\xF0\x9F\x98\x80</text>", u"\u00E9\u20AC\uFFFD\uFFFD"},
        {"a tspan not displayed has no characters", "<text>a<tspan display=\"none\">b</tspan>c</text>", u"ac"},
        {"nested tspans and links", "<text>a<tspan>b<tspan>c</tspan><a>d</a></tspan>e</text>", u"abcde"},
        {"a self-closing tspan holds nothing", "<text>a<tspan/>b</text>", u"ab"},
    };
    for (const Case& c : cases) {
        SvgDrawing drawing;
        ASSERT_TRUE(ParseSvgDrawing(Svg(c.content), drawing)) << c.name;
        EXPECT_EQ(Utf8(drawing.textChars), Utf8(c.expected)) << c.name;
        // Positions run parallel to the characters, one entry for each, and are indexed with the
        // same number.
        EXPECT_EQ(drawing.textPositions.size(), drawing.textChars.size()) << c.name;
        // Summing the run lengths catches characters that were stored without a run, and runs that
        // claim more characters than there are.
        uint32_t covered = 0;
        for (const SvgTextRun& run : drawing.textRuns) covered += run.charCount;
        EXPECT_EQ(covered, drawing.textChars.size()) << c.name << ": every character belongs to a run";
    }
}

// The outer x list serves a, b and c; the tspan's lists start afresh at d. Spaces and commas both
// separate values, and a percentage in x is taken of the viewport width.
TEST(SvgTextCharacters, PositionListsSpreadOverCharactersInnerOnesWin) {
    SvgDrawing drawing;
    ASSERT_TRUE(ParseSvgDrawing(
        Svg("<text x=\"10 20 30%\" y=\"5\" dx=\"1,2\">abc<tspan x=\"99\" dy=\"7 8\">de</tspan>f</text>"), drawing));
    ASSERT_EQ(Utf8(drawing.textChars), "abcdef");
    const std::vector<SvgTextPosition>& p = drawing.textPositions;
    EXPECT_FLOAT_EQ(p[0].x, 10);
    EXPECT_FLOAT_EQ(p[1].x, 20);
    EXPECT_FLOAT_EQ(p[2].x, 60) << "30% of the 200 wide viewport";
    EXPECT_FLOAT_EQ(p[3].x, 99) << "the tspan's own list wins";
    // NaN stands for "no absolute position here", so the character follows the pen. The tspan
    // gives a single x, used up by d, and the outer list has ended as well, which leaves e without
    // one.
    EXPECT_TRUE(std::isnan(p[4].x));
    EXPECT_FLOAT_EQ(p[0].y, 5);
    // A single y places the first character and is not repeated for the following ones.
    EXPECT_TRUE(std::isnan(p[1].y));
    EXPECT_FLOAT_EQ(p[0].dx, 1);
    EXPECT_FLOAT_EQ(p[1].dx, 2);
    // Offsets use 0 and not NaN when nothing is given, because they are added to the pen position.
    EXPECT_FLOAT_EQ(p[2].dx, 0);
    EXPECT_FLOAT_EQ(p[3].dy, 7);
    EXPECT_FLOAT_EQ(p[4].dy, 8);
    // The tspan's dy list ends with the tspan, so f gets no offset from it.
    EXPECT_FLOAT_EQ(p[5].dy, 0);
    // Returning to the outer text after the tspan opens a new run instead of extending the first.
    // The first and third runs still name the same element, which is checked below.
    ASSERT_EQ(drawing.textRuns.size(), 3u) << "text, tspan, text again";
    EXPECT_EQ(drawing.textRuns[0].charCount, 3u);
    EXPECT_EQ(drawing.textRuns[1].charCount, 2u);
    EXPECT_EQ(drawing.textRuns[0].element, drawing.textRuns[2].element);
}

TEST(SvgTextCharacters, FontPropertiesAsATable) {
    struct Case {
        const char* name;
        const char* attributes;
        float size;
        uint16_t weight;
        bool italic;
        SvgTextAnchor anchor;
        const char* family;
    };
    // Sizes are in pixels and the inherited size is 16: 12pt is 12 * 96 / 72 = 16, 2em is 32 and
    // 150% is 24. A refused value leaves the inherited one in place, so NaN in the attribute and
    // -4 in the style together still give 16. The family string keeps its quotes and commas;
    // splitting it is the job of SvgFontFaceCandidates.
    const Case cases[] = {
        {"defaults", "", 16, 400, false, SvgTextAnchor::Start, ""},
        {"attributes", "font-size=\"30\" font-weight=\"bold\" font-style=\"italic\" text-anchor=\"middle\" "
                       "font-family=\"'Liberation Sans', serif\"",
         30, 700, true, SvgTextAnchor::Middle, "'Liberation Sans', serif"},
        {"style wins over attributes", "font-size=\"30\" style=\"font-size:12pt;text-anchor:end;font-weight:300\"", 16,
         300, false, SvgTextAnchor::End, ""},
        {"em and percent of the inherited size", "style=\"font-size:2em\"", 32, 400, false, SvgTextAnchor::Start, ""},
        {"percent", "font-size=\"150%\"", 24, 400, false, SvgTextAnchor::Start, ""},
        {"a huge size is clamped", "font-size=\"1e30\"", static_cast<float>(kSvgMaxFontSize), 400, false,
         SvgTextAnchor::Start, ""},
        {"NaN and negative sizes are ignored", "font-size=\"NaN\" style=\"font-size:-4\"", 16, 400, false,
         SvgTextAnchor::Start, ""},
        {"keywords", "font-size=\"x-large\" font-weight=\"bolder\" font-style=\"oblique\"", 24, 700, true,
         SvgTextAnchor::Start, ""},
        {"weights out of range are ignored", "font-weight=\"5000\" text-anchor=\"sideways\"", 16, 400, false,
         SvgTextAnchor::Start, ""},
    };
    for (const Case& c : cases) {
        SvgDrawing drawing;
        // One character without a tspan gives exactly one run, so the checks below can read the
        // first run directly.
        ASSERT_TRUE(ParseSvgDrawing(Svg(std::string("<text ") + c.attributes + ">x</text>"), drawing)) << c.name;
        ASSERT_EQ(drawing.textRuns.size(), 1u) << c.name;
        const SvgTextRun& run = drawing.textRuns[0];
        EXPECT_FLOAT_EQ(run.fontSize, c.size) << c.name;
        EXPECT_EQ(run.weight, c.weight) << c.name;
        EXPECT_EQ(run.italic, c.italic) << c.name;
        EXPECT_EQ(run.anchor, c.anchor) << c.name;
        EXPECT_EQ(run.family, c.family) << c.name;
    }
}

TEST(SvgTextCharacters, TextWithoutOtherShapesIsADrawingAndItsPaintsResolve) {
    SvgDrawing drawing;
    ASSERT_TRUE(ParseSvgDrawing(Svg("<g fill=\"#00ff00\"><text stroke=\"red\" stroke-width=\"2\">a<tspan "
                                    "fill=\"none\">b</tspan></text></g>"),
                                drawing));
    // The tspan changes the fill, so its run needs a shape of its own. Fill and stroke that are
    // not set on the text itself come from the enclosing group.
    ASSERT_EQ(drawing.shapes.size(), 2u);
    // Paints are stored with alpha in the top byte, then red, green and blue: #00ff00 becomes
    // 0xFF00FF00. No paint is 0, which differs from opaque black.
    EXPECT_EQ(drawing.shapes[0].fill, 0xFF00FF00u);
    EXPECT_EQ(drawing.shapes[0].stroke, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(drawing.shapes[0].strokeWidth, 2);
    EXPECT_EQ(drawing.shapes[1].fill, 0u) << "fill none";
    EXPECT_EQ(drawing.shapes[0].verbCount, 0u) << "outlines come with the layout";
}

// ----------------------------------------------------------------- layout

TEST(SvgTextLayout, AnchorsShiftWholeChunksAcrossRuns) {
    struct Case {
        const char* name;
        const char* text;
        double left;  // of the first glyph
        double right; // of the last glyph
    };
    // Font size 20: each glyph is 10 wide and advances 10.
    const Case cases[] = {
        {"start", "<text x=\"100\" y=\"50\" font-size=\"20\">ab<tspan>cd</tspan></text>", 100, 140},
        {"middle over the tspan too", "<text x=\"100\" y=\"50\" font-size=\"20\" text-anchor=\"middle\">ab<tspan "
                                      "fill=\"red\">cd</tspan></text>", 80, 120},
        {"end", "<text x=\"100\" y=\"50\" font-size=\"20\" text-anchor=\"end\">abcd</text>", 60, 100},
        {"dx moves the pen within the chunk", "<text x=\"100\" y=\"50\" font-size=\"20\" text-anchor=\"end\" "
                                              "dx=\"0 5\">abcd</text>", 55, 100},
        {"the anchor of the chunk's first character counts",
         "<text x=\"100\" y=\"50\" font-size=\"20\" text-anchor=\"end\">ab<tspan text-anchor=\"start\">cd</tspan></text>",
         60, 100},
    };
    for (const Case& c : cases) {
        SvgDrawing drawing;
        ASSERT_TRUE(ParseSvgDrawing(Svg(c.text), drawing)) << c.name;
        BoxGlyphs glyphs;
        RasterWork work;
        LayOutSvgText(drawing, glyphs, work);
        double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
        // The tspan rows spread the text over several shapes, so the extent of the chunk is the
        // union of their bounds.
        for (const SvgShape& shape : drawing.shapes) {
            const Bounds b = ShapeBounds(drawing, shape);
            left = std::min(left, b.left), right = std::max(right, b.right);
            top = std::min(top, b.top), bottom = std::max(bottom, b.bottom);
        }
        EXPECT_NEAR(left, c.left, 1e-4) << c.name;
        EXPECT_NEAR(right, c.right, 1e-4) << c.name;
        EXPECT_NEAR(top, 40, 1e-4) << c.name << ": half an em above the baseline";
        EXPECT_NEAR(bottom, 50, 1e-4) << c.name;
        // One lookup per character: measuring the chunk for its anchor must not ask the source for
        // the same glyphs a second time.
        EXPECT_EQ(glyphs.calls, 4u) << c.name;
    }
}

// The second x value lands on b and starts a new chunk there, so each chunk is anchored
// separately. The transform is already applied to the stored points, which is why they are
// compared with transformed numbers.
TEST(SvgTextLayout, AbsolutePositionsStartChunksAndTransformsApply) {
    SvgDrawing drawing;
    ASSERT_TRUE(ParseSvgDrawing(
        Svg("<text transform=\"translate(10 0) scale(2)\" x=\"0 40\" y=\"20\" font-size=\"10\" "
            "text-anchor=\"middle\">ab c</text>"),
        drawing));
    BoxGlyphs glyphs;
    RasterWork work;
    LayOutSvgText(drawing, glyphs, work);
    // Both chunks share one run and one paint, so they end up in a single shape.
    ASSERT_EQ(drawing.shapes.size(), 1u);
    const SvgShape& shape = drawing.shapes[0];
    ASSERT_EQ(shape.verbCount, 15u) << "three boxes; the space has no outline";
    // First chunk "a" (5 wide) centred on 0; second chunk "b c" (15 wide) centred on 40.
    std::vector<double> lefts;
    // The walk keeps a separate point index because verbs and points do not advance together.
    // Counting one point for each verb but Close is right for Move and Line; a cubic would need
    // three.
    for (uint32_t v = 0, point = 0; v < shape.verbCount; ++v) {
        if (drawing.verbs[shape.firstVerb + v] == SvgVerb::Move) lefts.push_back(drawing.points[shape.firstPoint + point].x);
        if (drawing.verbs[shape.firstVerb + v] != SvgVerb::Close) ++point;
    }
    ASSERT_EQ(lefts.size(), 3u);
    // With 5 wide glyphs, a starts at 0 - 2.5. The chunk "b c" starts at 40 - 7.5 = 32.5, and c
    // follows two advances later at 42.5. Scaling by 2 and then moving by 10 gives 5, 75 and 95.
    EXPECT_NEAR(lefts[0], 10 + 2 * -2.5, 1e-4);
    EXPECT_NEAR(lefts[1], 10 + 2 * 32.5, 1e-4);
    EXPECT_NEAR(lefts[2], 10 + 2 * 42.5, 1e-4);
    const Bounds b = ShapeBounds(drawing, shape);
    EXPECT_NEAR(b.bottom, 40, 1e-4) << "baseline 20, scaled by 2";
    // The box is 5 high at font size 10, so its top is (20 - 5) * 2 = 30.
    EXPECT_NEAR(b.top, 30, 1e-4);
}

// Excessive input must still parse and draw, with the stored text held to the limits. The bounds
// are checked on counters and not on a clock, so the speed of the machine does not decide the
// result.
TEST(SvgTextLayout, HostileTextEndsWithinBoundedWork) {
    struct Case {
        const char* name;
        std::string svg;
    };
    std::string megabyte(1 << 20, 'x');
    std::string tspans;
    // The font size cycles from 8 to 12, so neighbouring tspans always differ and cannot be
    // treated as one uniform run.
    for (int i = 0; i < 10000; ++i) tspans += "<tspan dx=\"1\" font-size=\"" + std::to_string(8 + i % 5) + "\">ab</tspan>";
    std::string longList = "<text x=\"";
    for (int i = 0; i < 200000; ++i) longList += "1 ";
    longList += "\">abc</text>";
    const Case cases[] = {
        {"a 1 MB text node", Svg("<text y=\"50\">" + megabyte + "</text>")},
        {"10,000 tspans", Svg("<text y=\"50\">" + tspans + "</text>")},
        {"font sizes of 1e30 and NaN", Svg("<text font-size=\"1e30\" y=\"50\">big</text><text font-size=\"NaN\" "
                                           "y=\"60\">nan</text>")},
        {"200,000 positions for three characters", Svg(longList)},
        {"many text elements", [] {
             // The lambda is called on the spot, which lets the table entry be built with a loop.
             std::string many;
             for (int i = 0; i < 30000; ++i) many += "<text x=\"" + std::to_string(i % 200) + "\" y=\"50\">ab</text>";
             return Svg(many);
         }()},
    };
    for (const Case& c : cases) {
        SvgDrawing drawing;
        ASSERT_TRUE(ParseSvgDrawing(c.svg, drawing)) << c.name;
        EXPECT_LE(drawing.textChars.size(), kSvgMaxTextChars) << c.name;
        EXPECT_LE(drawing.textRuns.size(), kSvgMaxTextRuns) << c.name;
        BoxGlyphs glyphs;
        RasterWork work;
        const Canvas canvas = Draw(drawing, glyphs, work);
        // A positive width shows that the fit succeeded, so the limits below are checked on a
        // drawing that really went through layout and rasterising.
        EXPECT_GT(canvas.width, 0) << c.name;
        EXPECT_LE(glyphs.calls, kSvgMaxTextChars) << c.name;
        EXPECT_LT(work.spent, uint64_t{60000000}) << c.name;
        EXPECT_FALSE(work.exhausted) << c.name;
    }
}

// -------------------------------------------------------------- outlines

namespace {

// GGO_NATIVE records: a polygon header, then curves.
struct OutlineBytes {
    std::vector<uint8_t> bytes;
    // Start of the current polygon header, kept as an offset because a pointer would dangle when
    // the vector grows.
    size_t polygon = 0;

    // FIXED holds a 16-bit fraction followed by a signed 16-bit whole part. On little-endian
    // Windows that is the memory of a LONG in 16.16 form, so 1.5 is stored as 0x00018000. Copying
    // the bytes avoids splitting negative values by hand.
    static POINTFX Fx(double x, double y) {
        POINTFX p;
        const LONG fx = static_cast<LONG>(std::lround(x * 65536)), fy = static_cast<LONG>(std::lround(y * 65536));
        std::memcpy(&p.x, &fx, sizeof fx);
        std::memcpy(&p.y, &fy, sizeof fy);
        return p;
    }
    // Call this before Curve. The size field covers just the header at first and grows with each
    // curve added.
    void Polygon(double x, double y) {
        polygon = bytes.size();
        TTPOLYGONHEADER header{};
        header.cb = sizeof header;
        header.dwType = TT_POLYGON_TYPE;
        header.pfxStart = Fx(x, y);
        Append(&header, sizeof header);
    }
    // The record is written field by field, type, count and then points, because the platform's
    // struct declares room for a single point.
    void Curve(WORD type, std::initializer_list<std::pair<double, double>> points) {
        const WORD count = static_cast<WORD>(points.size());
        Append(&type, sizeof type);
        Append(&count, sizeof count);
        for (const auto& point : points) {
            const POINTFX p = Fx(point.first, point.second);
            Append(&p, sizeof p);
        }
        // The header's size must cover the header and all curves so far, so it is patched after
        // each one. A polygon with a one-point line has 16 + 4 + 8 = 28 bytes.
        DWORD cb = static_cast<DWORD>(bytes.size() - polygon);
        std::memcpy(bytes.data() + polygon, &cb, sizeof cb);
    }
    void Append(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

}  // namespace

// The third argument is the em size in outline units: dividing by 100 brings coordinates to one
// em, and y is negated because font outlines point up while the drawing points down.
TEST(SvgGlyphOutline, ReadsLinesAndSplinesScaledAndFlipped) {
    OutlineBytes outline;
    outline.Polygon(0, 0);
    outline.Curve(TT_PRIM_LINE, {{100, 0}});
    outline.Curve(TT_PRIM_QSPLINE, {{100, 100}, {0, 100}, {0, 50}});
    SvgGlyph glyph;
    ASSERT_TRUE(ReadGlyphOutline(outline.bytes.data(), outline.bytes.size(), 100, glyph));
    // Three spline points make two curves: the first two lie off the curve and the last on it,
    // with an implied on-curve point halfway between the first two. Each quadratic is stored as a
    // cubic.
    const std::vector<SvgVerb> verbs = {SvgVerb::Move, SvgVerb::Line, SvgVerb::Cubic, SvgVerb::Cubic, SvgVerb::Close};
    ASSERT_EQ(glyph.verbs, verbs);
    // Move and Line take one point each and the two cubics three each, making 8. The cubics
    // therefore end at indices 4 and 7.
    ASSERT_EQ(glyph.points.size(), 8u);
    EXPECT_FLOAT_EQ(glyph.points[1].x, 1);
    EXPECT_FLOAT_EQ(glyph.points[1].y, 0);
    // The first quadratic ends at the implied midpoint (0.5, 1), flipped to y = -1.
    EXPECT_FLOAT_EQ(glyph.points[4].x, 0.5f);
    EXPECT_FLOAT_EQ(glyph.points[4].y, -1);
    // Its first cubic control point lies two thirds of the way to the off-curve point (1, 1).
    EXPECT_FLOAT_EQ(glyph.points[2].x, 1);
    // The curve starts at (1, 0), so two thirds of the way to (1, 1) is y = 2/3, negative after
    // the flip.
    EXPECT_NEAR(glyph.points[2].y, -2.0 / 3, 1e-6);
    EXPECT_FLOAT_EQ(glyph.points[7].x, 0);
    EXPECT_FLOAT_EQ(glyph.points[7].y, -0.5f);
}

TEST(SvgGlyphOutline, BrokenRecordsAreRefusedAsATable) {
    OutlineBytes good;
    good.Polygon(0, 0);
    good.Curve(TT_PRIM_LINE, {{1, 0}, {1, 1}});
    good.Curve(TT_PRIM_CSPLINE, {{1, 2}, {0, 2}, {0, 1}});
    SvgGlyph glyph;
    // The untouched record has to be accepted first; otherwise the refusals below would prove
    // nothing about the single change made in each.
    ASSERT_TRUE(ReadGlyphOutline(good.bytes.data(), good.bytes.size(), 1, glyph));
    ASSERT_EQ(glyph.verbs.size(), 5u);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each case works on its own copy of the valid bytes, so a refusal comes from that one change.
    auto with = [&](auto change) {
        std::vector<uint8_t> bytes = good.bytes;
        change(bytes);
        return bytes;
    };
    auto setDword = [](std::vector<uint8_t>& b, size_t at, DWORD v) { std::memcpy(b.data() + at, &v, sizeof v); };
    auto setWord = [](std::vector<uint8_t>& b, size_t at, WORD v) { std::memcpy(b.data() + at, &v, sizeof v); };
    const size_t firstCurve = sizeof(TTPOLYGONHEADER);
    // The header takes 16 bytes, so the first curve starts at 16. Its type, count and two points
    // take 20 more, which puts the second at 36. The point count lies 2 bytes into each curve,
    // after the type.
    const size_t secondCurve = firstCurve + 4 + 2 * sizeof(POINTFX);
    // Offset 0 is the polygon size and offset 4 its type. The cut inside a curve drops 3 of 64
    // bytes but leaves the size at 64, so the header claims more than the buffer holds.
    const Case cases[] = {
        {"cut inside the header", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 10)},
        {"cut inside a curve", std::vector<uint8_t>(good.bytes.begin(), good.bytes.end() - 3)},
        {"polygon size beyond the buffer", with([&](auto& b) { setDword(b, 0, static_cast<DWORD>(b.size() + 1)); })},
        {"polygon size smaller than its header", with([&](auto& b) { setDword(b, 0, 4); })},
        {"polygon size of 4 GB", with([&](auto& b) { setDword(b, 0, 0xFFFFFFFFu); })},
        {"wrong polygon type", with([&](auto& b) { setDword(b, 4, 7); })},
        {"point count beyond the polygon", with([&](auto& b) { setWord(b, firstCurve + 2, 0xFFFF); })},
        {"zero points", with([&](auto& b) { setWord(b, firstCurve + 2, 0); })},
        {"unknown curve type", with([&](auto& b) { setWord(b, firstCurve, 9); })},
        {"cubic points not in threes", with([&](auto& b) { setWord(b, secondCurve + 2, 2); })},
    };
    for (const Case& c : cases) {
        SvgGlyph broken;
        EXPECT_FALSE(ReadGlyphOutline(c.bytes.data(), c.bytes.size(), 1, broken)) << c.name;
    }
    // A glyph of more points than allowed is refused too.
    OutlineBytes huge;
    huge.Polygon(0, 0);
    // Each line record adds 4 points, so one record beyond a quarter of the limit passes it. The
    // records themselves are well formed, which leaves the point count as the reason for refusal.
    for (size_t i = 0; i < kSvgMaxGlyphPoints / 4 + 1; ++i) huge.Curve(TT_PRIM_LINE, {{1, 0}, {1, 1}, {0, 1}, {0, 0}});
    EXPECT_FALSE(ReadGlyphOutline(huge.bytes.data(), huge.bytes.size(), 1, glyph));
}

TEST(SvgFontFaces, FamilyListsMapToFacesInOrder) {
    struct Case {
        const char* families;
        std::vector<std::wstring> first;  // the leading candidates
    };
    // Quotes and surrounding spaces are stripped, generic names match in any case, and a repeated
    // face is listed once. A generic name expands to several faces, and Helvetica brings
    // Liberation Sans along as a substitute. In the last row neither the non-ASCII name nor
    // cursive leads the list, which begins with Arial.
    const Case cases[] = {
        {"", {L"Times New Roman", L"Liberation Serif", L"DejaVu Serif", L"Tahoma"}},
        {"sans-serif", {L"Arial", L"Liberation Sans", L"DejaVu Sans", L"Tahoma", L"Times New Roman"}},
        {"'My Font', monospace", {L"My Font", L"Courier New", L"Liberation Mono", L"DejaVu Sans Mono"}},
        {" \"Helvetica\" , serif", {L"Helvetica", L"Liberation Sans", L"Times New Roman"}},
        {"Arial, Arial, SANS-SERIF", {L"Arial", L"Liberation Sans", L"DejaVu Sans"}},
        {"Caf\xC3\xA9, cursive", {L"Arial", L"Liberation Sans"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::wstring> faces = SvgFontFaceCandidates(c.families);
        // This guards the indexing below. The table names a prefix, so further candidates may
        // follow it.
        ASSERT_GE(faces.size(), c.first.size()) << c.families;
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(faces[i], c.first[i]) << c.families << " #" << i;
        EXPECT_EQ(std::count(faces.begin(), faces.end(), L"Tahoma"), 1) << "the last resort is there once";
    }
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "Face" + std::to_string(i) + ",";
    EXPECT_LE(SvgFontFaceCandidates(many).size(), 24u) << "a long list is not tried to its end";
}

// ------------------------------------------------------------ system fonts

TEST(SvgSystemFonts, GlyphsAreDrawnAtTheirSizeAndAnchor) {
    // "I" in a sans face is one bar: as wide as its stem, as tall as the cap height (about 0.7 em).
    auto inked = [](const std::string& text) {
        SvgDrawing drawing;
        EXPECT_TRUE(ParseSvgDrawing(Svg(text, "width=\"400\" height=\"200\""), drawing));
        std::unique_ptr<SvgGlyphSource> fonts = MakeSystemGlyphSource();
        RasterWork work;
        return Draw(drawing, *fonts, work).Inked();
    };
    const Bounds start = inked("<text x=\"100\" y=\"150\" font-family=\"Liberation Sans\" font-size=\"100\">I</text>");
    // If no pixel reached half coverage the sides stay infinite, and the arithmetic below would be
    // meaningless.
    ASSERT_TRUE(std::isfinite(start.left)) << "the glyph drew";
    // The baseline at y 150 is the lower edge of pixel row 149, the last row the letter covers.
    EXPECT_NEAR(start.bottom, 149, 2) << "standing on the baseline";
    EXPECT_NEAR(start.bottom - start.top + 1, 69, 4) << "cap height of about 0.69 em";
    EXPECT_NEAR(start.left, 109, 4) << "after the side bearing";
    EXPECT_NEAR(start.right - start.left + 1, 10, 3) << "one stem";

    const Bounds end =
        inked("<text x=\"300\" y=\"150\" font-family=\"Liberation Sans\" font-size=\"100\" text-anchor=\"end\">I</text>");
    // The gap between x and the stem in the first drawing is the left side bearing, about 9
    // pixels. The letter is symmetric, so the same gap is expected on the right: 300 - 9 - 1 = 290
    // for the last inked column.
    EXPECT_NEAR(end.right, 300 - (start.left - 100) - 1, 3) << "the advance ends at x";
    const Bounds bold = inked(
        "<text x=\"100\" y=\"150\" font-family=\"Liberation Sans\" font-size=\"100\" font-weight=\"bold\">I</text>");
    EXPECT_GT(bold.right - bold.left, start.right - start.left + 3) << "a bolder stem";

    // Monospace gives "i" the width of "m"; a proportional face does not.
    const Bounds monoI = inked("<text x=\"10\" y=\"150\" font-family=\"monospace\" font-size=\"60\">iiiii.</text>");
    const Bounds monoM = inked("<text x=\"10\" y=\"150\" font-family=\"monospace\" font-size=\"60\">mmmmm.</text>");
    const Bounds sansI = inked("<text x=\"10\" y=\"150\" font-family=\"sans-serif\" font-size=\"60\">iiiii.</text>");
    const Bounds sansM = inked("<text x=\"10\" y=\"150\" font-family=\"sans-serif\" font-size=\"60\">mmmmm.</text>");
    EXPECT_NEAR(monoI.right, monoM.right, 3);
    // At size 60 the five wide letters must push the full stop more than 40 pixels further, well
    // beyond rounding.
    EXPECT_LT(sansI.right + 40, sansM.right);
}

TEST(SvgSystemFonts, StrokedTextLeavesCountersOpenAndFilledTextFillsThem) {
    // The paint attributes are the one thing that varies, so both canvases hold the same letter at
    // the same place and can be compared pixel by pixel.
    auto draw = [](const std::string& paint) {
        SvgDrawing drawing;
        EXPECT_TRUE(ParseSvgDrawing(Svg("<text x=\"20\" y=\"170\" font-family=\"Liberation Sans\" font-size=\"200\" " +
                                            paint + ">O</text>",
                                        "width=\"200\" height=\"200\""),
                                    drawing));
        std::unique_ptr<SvgGlyphSource> fonts = MakeSystemGlyphSource();
        RasterWork work;
        return Draw(drawing, *fonts, work);
    };
    const Canvas filled = draw("fill=\"black\"");
    const Canvas stroked = draw("fill=\"none\" stroke=\"black\" stroke-width=\"3\"");
    const Bounds ring = filled.Inked();
    ASSERT_TRUE(std::isfinite(ring.left));
    // The middle of the inked box falls inside the hole of the O, and the row cy crosses the ring
    // where its left side is nearly vertical.
    const int cx = static_cast<int>((ring.left + ring.right) / 2), cy = static_cast<int>((ring.top + ring.bottom) / 2);
    EXPECT_EQ(filled.Alpha(cx, cy), 0) << "the counter of O is a hole";
    // Left side of the ring: filled solid across its thickness, stroked only at its two edges.
    const int thick = static_cast<int>(ring.left) + 10;
    EXPECT_EQ(filled.Alpha(thick, cy), 255);
    // A stroke 3 wide reaches 1.5 pixels to either side of the outline. Ten pixels in from the
    // left edge lies between the strokes of the outer and the inner contour.
    EXPECT_EQ(stroked.Alpha(thick, cy), 0);
    // The threshold is below full alpha because the contour need not line up with the pixel grid,
    // so a pixel near the edge may be partly covered.
    EXPECT_GT(stroked.Alpha(static_cast<int>(ring.left) + 1, cy), 100);
}
