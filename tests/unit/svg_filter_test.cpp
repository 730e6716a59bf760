// Filter effects of the software SVG path: the blur, the parsed records,
// each primitive's pixels, and hostile filters ending within bounded work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/svg/svg_draw.h"
#include "engines/svg/svg_filter.h"
#include "engines/svg/svg_parse.h"

namespace {

// The 100 by 100 viewBox equals the width and height, and Draw fits the drawing into 100 by 100
// pixels, so one user unit is one pixel. The tests rely on this: a probe at (40, 40) is also the
// user-space point (40, 40). A different size here would shift the expected values throughout.
std::string Svg(const std::string& content) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">" + content +
           "</svg>";
}

// Rows run from the top, tightly packed, with 4 bytes a pixel. When fitting fails, bits stays
// empty, and At checks no bounds, so tests that probe many pixels assert the width first.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> bits;
    // 0xAARRGGBB, premultiplied as stored.
    uint32_t At(int x, int y) const {
        // The cast comes before the multiplication so that the index is computed in size_t rather
        // than int. At(5, 5) on a canvas 100 wide starts at byte (5 * 100 + 5) * 4 = 2020.
        const uint8_t* p = &bits[(static_cast<size_t>(y) * width + x) * 4];
        // Bytes lie in memory as blue, green, red, alpha, so 0, 0, 255, 255 reads as 0xFFFF0000,
        // opaque red. Each byte is widened to unsigned before its shift, because 255 << 24 does
        // not fit a signed int.
        return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
};

// Takes the caller's RasterWork by reference, so a test can set a limit beforehand and read what
// was spent afterwards.
Canvas Draw(const std::string& svg, RasterWork& work) {
    Canvas canvas;
    SvgDrawing drawing;
    // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and so
    // cannot be used in a function that returns a Canvas.
    EXPECT_TRUE(ParseSvgDrawing(svg, drawing));
    SvgMatrix toPixels;
    if (!FitSvgDrawing(drawing, 100, 100, &canvas.width, &canvas.height, &toPixels)) return canvas;
    // The canvas starts fully transparent, so a pixel that nothing draws on reads as exactly 0.
    // The probes that expect 0 depend on it.
    canvas.bits.assign(static_cast<size_t>(canvas.width) * canvas.height * 4, 0);
    DrawSvgOnCanvas(drawing, toPixels, canvas.bits.data(), canvas.width, canvas.height, work);
    return canvas;
}

Canvas Draw(const std::string& svg) {
    RasterWork work;
    return Draw(svg, work);
}

// Channels differ by at most `tolerance`.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 2) {
    // Compares the four bytes one by one, alpha included, since a difference of the whole words
    // would let a small error in a high channel look huge. With tolerance 2, 0xFF363636 matches
    // 0xFF373534 but not 0xFF393636.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = (actual >> shift) & 255, e = (expected >> shift) & 255;
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "%08X, expected %08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// All four bytes are set to 255, which is opaque white and valid as premultiplied colour. The
// square must lie inside the picture, as the loops do not clip.
std::vector<uint8_t> Square(int size, int left, int top, int side) {
    std::vector<uint8_t> bits(static_cast<size_t>(size) * size * 4, 0);
    for (int y = top; y < top + side; ++y)
        for (int x = left; x < left + side; ++x) std::fill_n(&bits[(static_cast<size_t>(y) * size + x) * 4], 4, uint8_t{255});
    return bits;
}

// Alpha is every fourth byte, beginning at index 3. An opaque square of side 60 sums to 3600 * 255
// = 918000.
uint64_t AlphaSum(const std::vector<uint8_t>& bits) {
    uint64_t sum = 0;
    for (size_t i = 3; i < bits.size(); i += 4) sum += bits[i];
    return sum;
}

}  // namespace

// ------------------------------------------------------------------- blur

TEST(SvgBlur, SpreadsAnEdgeSymmetricallyAndKeepsTheInk) {
    struct Case {
        double deviation;
        int spread;  // pixels beyond the edge that still get some ink (the boxes' reach)
    };
    // Below 2 pixels the Gaussian kernel is used, from 2 on the three boxes.
    for (const Case c : {Case{1.0, 3}, Case{3.0, 7}, Case{6.5, 17}}) {
        // A square of 60 from 40 on: its middle row is a long edge, whatever the deviation.
        const int size = 140;
        // The square covers 40 to 99 of 140, which leaves 40 clear pixels on each side. That is
        // more than the widest reach in the table, 17, so no ink can fall off the picture and the
        // sums before and after are comparable.
        std::vector<uint8_t> bits = Square(size, 40, 40, 60);
        const uint64_t before = AlphaSum(bits);
        RasterWork work;
        ASSERT_TRUE(BlurPixels(bits.data(), size, size, c.deviation, c.deviation, work)) << c.deviation;
        // Captures bits by reference, so it reads the picture that BlurPixels has changed in
        // place.
        auto alpha = [&](int x, int y) { return bits[(static_cast<size_t>(y) * size + x) * 4 + 3]; };
        // The one percent, 9180 of 918000, leaves room for rounding each pixel to a byte.
        EXPECT_NEAR(static_cast<double>(AlphaSum(bits)), static_cast<double>(before), before * 0.01) << c.deviation;
        // Column 39 is the last one outside the square and 40 the first inside. A symmetric kernel
        // gives the outer pixel just what the inner one loses, so the two add up to full alpha. A
        // kernel shifted by even one pixel breaks this.
        EXPECT_NEAR(alpha(39, 70) + alpha(40, 70), 255, 4) << c.deviation << ": half at the edge between them";
        EXPECT_GT(alpha(40, 70), 128) << c.deviation;
        EXPECT_EQ(alpha(40, 70), alpha(99, 70)) << c.deviation << ": left and right edges alike";
        EXPECT_EQ(alpha(70, 40), alpha(40, 70)) << c.deviation << ": rows and columns alike";
        // The middle is about 30 pixels from every edge, so the whole kernel falls on opaque
        // pixels. Weights that do not add up to one would show here.
        EXPECT_EQ(alpha(70, 70), 255) << c.deviation << ": the middle stays";
        // For deviation 3 the reach is 7, so column 34 must have ink and, in the next check,
        // column 31 must have none. Columns 32 and 33 are left unchecked, as the faint tail may
        // round either way.
        EXPECT_GT(alpha(40 - c.spread + 1, 70), 0) << c.deviation;
        EXPECT_EQ(alpha(40 - c.spread - 2, 70), 0) << c.deviation << ": nothing beyond the reach";
        // The same bound, 140 * 140 * 8 = 156800, holds for each deviation, so a wider blur may
        // not cost work in proportion to its width.
        EXPECT_LT(work.spent, uint64_t{size} * size * 8) << c.deviation;
    }
}

TEST(SvgBlur, OneAxisAndHugeOrBrokenDeviationsStayBounded) {
    const int size = 64;
    std::vector<uint8_t> bits = Square(size, 20, 20, 20);
    RasterWork work;
    ASSERT_TRUE(BlurPixels(bits.data(), size, size, 4, 0, work));
    // Row 19 touches the top of the square, so the slightest vertical spread would show there.
    // Column 17, checked next, is three pixels left of the square and well within the horizontal
    // blur.
    EXPECT_EQ(bits[(static_cast<size_t>(19) * size + 30) * 4 + 3], 0) << "no vertical spread";
    EXPECT_GT(bits[(static_cast<size_t>(30) * size + 17) * 4 + 3], 0) << "horizontal spread";

    // Infinity and NaN are tried besides a merely huge value because NaN makes every ordered
    // comparison false, so an upper limit written as a plain comparison does not catch it.
    for (double deviation : {1e9, double(HUGE_VAL), double(NAN)}) {
        // A fresh square for each round, since the blur overwrites its input.
        std::vector<uint8_t> square = Square(size, 20, 20, 20);
        RasterWork bounded;
        ASSERT_TRUE(BlurPixels(square.data(), size, size, deviation, deviation, bounded)) << deviation;
        EXPECT_LT(bounded.spent, uint64_t{size} * size * 8) << deviation << ": the cost is the picture's, not the box's";
        // The square starts with 400 * 255 = 102000 of alpha, so less than 64 left means that
        // practically every pixel has rounded to zero.
        EXPECT_LT(AlphaSum(square), 64u) << deviation << ": spread into almost nothing";
    }
}

// ----------------------------------------------------------------- records

TEST(SvgFilterRecords, PrimitivesAndInputsAreRead) {
    SvgDrawing drawing;
    ASSERT_TRUE(ParseSvgDrawing(
        Svg("<filter id=\"f\" filterUnits=\"userSpaceOnUse\" x=\"10%\" y=\"5\" width=\"50\" height=\"60\" "
            "primitiveUnits=\"objectBoundingBox\" color-interpolation-filters=\"sRGB\">"
            "<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"2 3\" result=\"blur\"/>"
            "<feOffset dx=\"4\" dy=\"-5\" result=\"self\" in=\"self\"/>"
            "<feFlood style=\"flood-color:#ff0000;flood-opacity:0.5\" color-interpolation-filters=\"linearRGB\"/>"
            "<feComposite in2=\"blur\" operator=\"arithmetic\" k1=\"1\" k2=\"0.5\" k3=\"-1\" k4=\"0.25\"/>"
            "<feColorMatrix type=\"saturate\" values=\"0\"/>"
            "<feBlend in=\"BackgroundImage\" in2=\"nowhere\" mode=\"screen\"/>"
            "<feMerge><feMergeNode in=\"blur\"/><feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge>"
            "<feGaussianBlur stdDeviation=\"-4\"/>"
            "</filter><rect width=\"10\" height=\"10\" filter=\"url(#f)\"/>"),
        drawing));
    ASSERT_EQ(drawing.filters.size(), 1u);
    const SvgFilter& filter = drawing.filters[0];
    EXPECT_TRUE(filter.userSpaceRegion);
    EXPECT_TRUE(filter.boundingBoxPrimitives);
    // A percentage in user space is taken of the viewBox: 10% of 100 is 10. The plain 5 of y is
    // used as it stands.
    EXPECT_DOUBLE_EQ(filter.x, 10);
    EXPECT_DOUBLE_EQ(filter.y, 5);
    EXPECT_DOUBLE_EQ(filter.width, 50);
    // The merge nodes are not primitives of their own. They are kept as inputs of their feMerge,
    // so the eight counts only the direct children.
    ASSERT_EQ(filter.primitiveCount, 8u);
    // The primitives of a drawing share one array, and a filter names its run by first index and
    // count. An input of 0 or more is an index within that run, while the kSvgFilter constants
    // stand for the special sources.
    const SvgFilterPrimitive* p = drawing.filterPrimitives.data() + filter.firstPrimitive;
    EXPECT_EQ(p[0].kind, SvgFilterKind::Blur);
    EXPECT_EQ(p[0].in, kSvgFilterSourceAlpha);
    EXPECT_DOUBLE_EQ(p[0].stdDeviationX, 2);
    EXPECT_DOUBLE_EQ(p[0].stdDeviationY, 3);
    // Inherited from the sRGB set on the filter element; p[2] below sets linearRGB itself and
    // overrides it.
    EXPECT_FALSE(p[0].linearRgb);
    EXPECT_EQ(p[1].in, 0) << "its own name is not known yet: the previous result";
    EXPECT_DOUBLE_EQ(p[1].dy, -5);
    // An opacity of 0.5 gives 127.5, rounded to 0x80. The red stays at FF, so the record holds the
    // flood colour before premultiplication.
    EXPECT_EQ(p[2].flood, 0x80FF0000u);
    EXPECT_TRUE(p[2].linearRgb);
    EXPECT_EQ(p[3].op, SvgCompositeOp::Arithmetic);
    // This feComposite has no in attribute and so takes the result just before it, the flood at
    // index 2, while in2 finds "blur" at index 0.
    EXPECT_EQ(p[3].in, 2);
    EXPECT_EQ(p[3].in2, 0);
    EXPECT_DOUBLE_EQ(p[3].k3, -1);
    // The matrix is stored by rows of five, so the entry at row r, column c is r * 5 + c. Indexes
    // 0, 6 and 12 are the diagonal, one luminance weight each for red, green and blue.
    EXPECT_NEAR(p[4].values[0], 0.213, 1e-6) << "saturation 0: every row is the luminance";
    EXPECT_NEAR(p[4].values[6], 0.715, 1e-6);
    EXPECT_NEAR(p[4].values[12], 0.072, 1e-6);
    EXPECT_EQ(p[5].in, kSvgFilterTransparent);
    EXPECT_EQ(p[5].in2, 4) << "an unknown name: the previous result";
    EXPECT_EQ(p[5].mode, SvgBlendMode::Screen);
    ASSERT_EQ(p[6].inputCount, 3u);
    EXPECT_EQ(drawing.filterInputs[p[6].firstInput], 0);
    // The second node names no input, so it takes the result before the merge, the blend at index
    // 5.
    EXPECT_EQ(drawing.filterInputs[p[6].firstInput + 1], 5);
    EXPECT_EQ(drawing.filterInputs[p[6].firstInput + 2], kSvgFilterSourceGraphic);
    EXPECT_DOUBLE_EQ(p[7].stdDeviationX, 0) << "a negative deviation blurs nothing";
    // An unfiltered shape leaves marks empty, as the next test checks. The first of the two marks
    // carries the filter's index.
    ASSERT_EQ(drawing.marks.size(), 2u) << "the filtered shape gets a group of its own";
    EXPECT_EQ(drawing.marks[0].filter, 0);
}

TEST(SvgFilterRecords, FiltersThatCannotBeDrawnLeaveTheShapeUnfiltered) {
    std::string chain;
    // The <= makes the chain one primitive longer than the maximum. The hostile test below uses
    // exactly the maximum and expects it to be drawn.
    for (size_t i = 0; i <= kSvgMaxFilterPrimitives; ++i) chain += "<feOffset dx=\"1\"/>";
    // One case for each reason to refuse: an unsupported primitive, no primitives, a region
    // without width, too many primitives, an id that belongs to another kind of element, and an id
    // that does not exist.
    const std::string cases[] = {
        "<filter id=\"f\"><feGaussianBlur stdDeviation=\"2\"/><feTurbulence baseFrequency=\"0.1\"/></filter>",
        "<filter id=\"f\"></filter>",
        "<filter id=\"f\" width=\"0\"><feOffset/></filter>",
        "<filter id=\"f\">" + chain + "</filter>",
        "<linearGradient id=\"f\"/>",
        "<filter id=\"g\"><feOffset/></filter>",
    };
    for (const std::string& filter : cases) {
        SvgDrawing drawing;
        ASSERT_TRUE(ParseSvgDrawing(Svg(filter + "<rect width=\"10\" height=\"10\" fill=\"red\" filter=\"url(#f)\"/>"),
                                    drawing))
            << filter;
        EXPECT_TRUE(drawing.filters.empty()) << filter;
        // The first case matters most here: its blur is read before the unsupported feTurbulence
        // is met, so the parser has to take back a record it has already added.
        EXPECT_TRUE(drawing.filterPrimitives.empty()) << filter << ": nothing half-read stays";
        ASSERT_EQ(drawing.shapes.size(), 1u) << filter;
        EXPECT_TRUE(drawing.marks.empty()) << filter;
        const Canvas canvas = Draw(Svg(filter + "<rect width=\"10\" height=\"10\" fill=\"red\" filter=\"url(#f)\"/>"));
        EXPECT_EQ(canvas.At(5, 5), 0xFFFF0000u) << filter << ": drawn as if it had no filter";
    }
}

// ----------------------------------------------------------------- pixels

TEST(SvgFilterPixels, EachPrimitiveAsATable) {
    struct Probe {
        int x, y;
        uint32_t expected;  // premultiplied 0xAARRGGBB
    };
    // The region text is pasted into the filter's start tag. When it is empty the default region
    // applies: the box from 20 to 60 grown by 10% of 40, hence 16 to 64. This also clips moved
    // pictures, so the offset by 10 would reach column 70 but is cut at 64, and its probe sits at
    // 62.
    struct Case {
        const char* name;
        std::string filter;  // the primitives of a filter in sRGB
        std::string region = "";
        std::vector<Probe> probes;
    };
    // The filtered shape: an opaque red square from 20 to 60.
    const Case cases[] = {
        {"offset moves the picture", "<feOffset dx=\"10\" dy=\"-5\"/>", "",
         {{62, 30, 0xFFFF0000u}, {25, 57, 0}, {35, 35, 0xFFFF0000u}, {62, 58, 0}}},
        {"flood fills the region, in user units",
         "<feFlood flood-color=\"#0000ff\" flood-opacity=\"0.5\"/>", "filterUnits=\"userSpaceOnUse\" x=\"10\" y=\"10\" width=\"30\" height=\"80\"",
         {{12, 85, 0x80000080u}, {50, 50, 0}, {5, 5, 0}}},
        {"the default region reaches 10% beyond the box", "<feFlood flood-color=\"#00ff00\"/>", "",
         {{17, 17, 0xFF00FF00u}, {63, 63, 0xFF00FF00u}, {13, 40, 0}, {67, 40, 0}}},
        {"composite in keeps the flood where the source is",
         "<feFlood flood-color=\"#0000ff\"/><feComposite in2=\"SourceGraphic\" operator=\"in\"/>", "",
         {{40, 40, 0xFF0000FFu}, {18, 18, 0}}},
        {"composite out keeps it where the source is not",
         "<feFlood flood-color=\"#0000ff\"/><feComposite in2=\"SourceGraphic\" operator=\"out\"/>", "",
         {{40, 40, 0}, {18, 18, 0xFF0000FFu}}},
        {"composite atop", "<feFlood flood-color=\"#0000ff\" flood-opacity=\"0.5\"/><feComposite in2=\"SourceGraphic\" operator=\"atop\"/>",
         "", {{40, 40, 0xFF800080u}, {18, 18, 0}}},
        {"composite xor", "<feFlood flood-color=\"#0000ff\"/><feComposite in2=\"SourceGraphic\" operator=\"xor\"/>", "",
         {{40, 40, 0}, {18, 18, 0xFF0000FFu}}},
        {"composite arithmetic: 0.5·in + 0.5·in2",
         "<feFlood flood-color=\"#0000ff\"/><feComposite in2=\"SourceGraphic\" operator=\"arithmetic\" k2=\"0.5\" k3=\"0.5\"/>",
         "", {{40, 40, 0xFF800080u}, {18, 18, 0x80000080u}}},
        {"colour matrix swaps red and blue, halves alpha",
         "<feColorMatrix values=\"0 0 1 0 0  0 1 0 0 0  1 0 0 0 0  0 0 0 0.5 0\"/>", "", {{40, 40, 0x80000080u}}},
        {"saturation 0 leaves the luminance", "<feColorMatrix type=\"saturate\" values=\"0\"/>", "",
         {{40, 40, 0xFF363636u}}},
        {"hue turned half a circle", "<feColorMatrix type=\"hueRotate\" values=\"180\"/>", "", {{40, 40, 0xFF006D6Du}}},
        {"luminance to alpha", "<feColorMatrix type=\"luminanceToAlpha\"/>", "", {{40, 40, 0x36000000u}}},
        {"blend multiply", "<feFlood flood-color=\"#808080\"/><feBlend in2=\"SourceGraphic\" mode=\"multiply\"/>", "",
         {{40, 40, 0xFF800000u}, {18, 18, 0xFF808080u}}},
        {"blend screen", "<feFlood flood-color=\"#0000ff\"/><feBlend in2=\"SourceGraphic\" mode=\"screen\"/>", "",
         {{40, 40, 0xFFFF00FFu}}},
        {"blend darken", "<feFlood flood-color=\"#808080\"/><feBlend in2=\"SourceGraphic\" mode=\"darken\"/>", "",
         {{40, 40, 0xFF800000u}}},
        {"blend lighten", "<feFlood flood-color=\"#808080\"/><feBlend in2=\"SourceGraphic\" mode=\"lighten\"/>", "",
         {{40, 40, 0xFFFF8080u}}},
        {"merge lays inputs in order",
         "<feFlood flood-color=\"#00ff00\" result=\"green\"/><feOffset in=\"SourceGraphic\" dx=\"10\" result=\"moved\"/>"
         "<feMerge><feMergeNode in=\"green\"/><feMergeNode in=\"moved\"/></feMerge>",
         "", {{18, 40, 0xFF00FF00u}, {40, 40, 0xFFFF0000u}}},
        {"source alpha is black", "<feOffset in=\"SourceAlpha\"/>", "", {{40, 40, 0xFF000000u}}},
        {"a name that comes later is the previous result",
         "<feFlood flood-color=\"#0000ff\" result=\"a\"/><feOffset in=\"b\" dx=\"0\" result=\"b\"/>", "",
         {{40, 40, 0xFF0000FFu}}},
        {"a drop shadow under the picture", "<feDropShadow dx=\"10\" dy=\"10\" stdDeviation=\"0\" flood-color=\"#0000ff\" "
                                            "flood-opacity=\"0.5\"/>", "x=\"-0.5\" y=\"-0.5\" width=\"2\" height=\"2\"",
         {{65, 65, 0x80000080u}, {40, 40, 0xFFFF0000u}, {15, 15, 0}}},
        {"primitive units in the box", "<feOffset dx=\"0.25\"/>", "primitiveUnits=\"objectBoundingBox\"",
         {{62, 40, 0xFFFF0000u}, {25, 40, 0}}},
    };
    for (const Case& c : cases) {
        // The filter is set to sRGB so that the arithmetic applies to the byte values directly. In
        // the default linear light the half-way colours of the table would come out lighter.
        const Canvas canvas = Draw(Svg("<filter id=\"f\" color-interpolation-filters=\"sRGB\" " + c.region + ">" +
                                       c.filter + "</filter><rect x=\"20\" y=\"20\" width=\"40\" height=\"40\" "
                                                  "fill=\"#ff0000\" filter=\"url(#f)\"/>"));
        // Fatal, so that a canvas which could not be set up ends the test before At indexes an
        // empty vector.
        ASSERT_EQ(canvas.width, 100) << c.name;
        for (const Probe& probe : c.probes)
            EXPECT_TRUE(Near(canvas.At(probe.x, probe.y), probe.expected)) << c.name << " at " << probe.x << ", " << probe.y;
    }
}

TEST(SvgFilterPixels, LinearLightIsTheDefaultAndShadowsFallBehindTheirShape) {
    // Halving red is 0.5 in sRGB, but 0.5 of linear light, which is 0.737 in sRGB.
    const std::string shape = "<rect x=\"20\" y=\"20\" width=\"40\" height=\"40\" fill=\"#ff0000\" filter=\"url(#f)\"/>";
    // Only the red row is scaled. Expected are 0.5 * 255, rounded to 0x80, in sRGB and 0.737 * 255
    // = 188, or 0xBC, in linear light.
    const std::string halve = "<feColorMatrix values=\"0.5 0 0 0 0  0 1 0 0 0  0 0 1 0 0  0 0 0 1 0\"/>";
    const Canvas linear = Draw(Svg("<filter id=\"f\">" + halve + "</filter>" + shape));
    const Canvas srgb = Draw(Svg("<filter id=\"f\" color-interpolation-filters=\"sRGB\">" + halve + "</filter>" + shape));
    const Canvas primitive = Draw(Svg("<filter id=\"f\" color-interpolation-filters=\"sRGB\">" +
                                      halve.substr(0, 15) + " color-interpolation-filters=\"linearRGB\"" + halve.substr(15) +
                                      "</filter>" + shape));
    EXPECT_TRUE(Near(srgb.At(40, 40), 0xFF800000u));
    EXPECT_TRUE(Near(linear.At(40, 40), 0xFFBC0000u));
    EXPECT_TRUE(Near(primitive.At(40, 40), 0xFFBC0000u)) << "the primitive's own space wins";

    // The region grows by half the box on each side, to 0 to 80, to leave room for a shadow that
    // covers 30 to 70 plus its blur. The first feMergeNode has no input and so takes the offset
    // shadow; the second lays the shape over it. Black is the same in both colour spaces, so the
    // linear default does not affect the probes.
    const Canvas shadow = Draw(Svg(
        "<filter id=\"f\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feGaussianBlur in=\"SourceAlpha\" "
        "stdDeviation=\"2\"/><feOffset dx=\"10\" dy=\"10\"/><feMerge><feMergeNode/><feMergeNode in=\"SourceGraphic\"/>"
        "</feMerge></filter>" + shape));
    EXPECT_EQ(shadow.At(40, 40), 0xFFFF0000u) << "the shape on top";
    // (62, 62) is outside the shape, which ends at 60, yet 8 pixels inside the shadow, far enough
    // from its edge for full alpha under a deviation of 2.
    EXPECT_TRUE(Near(shadow.At(62, 62), 0xFF000000u)) << "its shadow beside it";
    EXPECT_EQ(shadow.At(15, 15), 0u);
    // Column 70 is the first one beyond the unblurred shadow. A hard edge would give 0 or 255
    // there, so the wide band from 40 to 215 tells soft from hard without fixing the exact kernel.
    const uint32_t edge = shadow.At(70, 50);
    EXPECT_GT(edge >> 24, 40u);
    EXPECT_LT(edge >> 24, 215u) << "the shadow's edge is soft";
}

TEST(SvgFilterPixels, FiltersApplyToGroupsAndText) {
    // The matrix swaps red and blue. Lime has neither and must come out unchanged, while the last
    // rectangle stands after the closing tag and shows that the filter ends with its group.
    const Canvas group = Draw(Svg(
        "<filter id=\"f\" color-interpolation-filters=\"sRGB\"><feColorMatrix values=\"0 0 1 0 0  0 1 0 0 0  1 0 0 0 0  "
        "0 0 0 1 0\"/></filter><g filter=\"url(#f)\"><rect x=\"10\" y=\"10\" width=\"20\" height=\"20\" fill=\"red\"/>"
        "<rect x=\"50\" y=\"50\" width=\"20\" height=\"20\" fill=\"lime\"/></g><rect x=\"80\" y=\"80\" width=\"10\" "
        "height=\"10\" fill=\"red\"/>"));
    EXPECT_EQ(group.At(20, 20), 0xFF0000FFu) << "inside the group: red turned blue";
    EXPECT_EQ(group.At(60, 60), 0xFF00FF00u);
    EXPECT_EQ(group.At(85, 85), 0xFFFF0000u) << "after the group: untouched";
}

// --------------------------------------------------------------- hostile

TEST(SvgFilterHostile, EndWithinBoundedWork) {
    std::string chain;
    // Exactly the maximum, so the filter is accepted and every blur really runs, each on the
    // result of the one before.
    for (size_t i = 0; i < kSvgMaxFilterPrimitives; ++i)
        chain += "<feGaussianBlur stdDeviation=\"3\" result=\"r" + std::to_string(i) + "\"/>";
    std::string merge = "<feMerge>";
    // Puts the load into a single primitive: one merge that reads the same full source again and
    // again.
    for (size_t i = 0; i < kSvgMaxFilterPrimitives - 1; ++i) merge += "<feMergeNode in=\"SourceGraphic\"/>";
    merge += "</feMerge>";
    std::string nested = "<rect width=\"50\" height=\"50\" fill=\"red\"/>";
    // Each round wraps the previous content in another filtered group, so the one rectangle passes
    // through 40 filters, one inside the other.
    for (int i = 0; i < 40; ++i) nested = "<g filter=\"url(#f)\">" + nested + "</g>";
    struct Case {
        const char* name;
        std::string content;
        // False only means that the ink is not checked; it does not demand an empty canvas.
        bool drawsSomething;
    };
    // The big regions test the clipping to the canvas. With a 1 by 1 box, a region from -500000 to
    // 500000 covers the whole canvas and must still show the flood. The one of 1e300 ends at x =
    // 0, just left of the canvas; such an edge fits no integer type, so it has to be clamped
    // before it becomes a pixel index.
    const Case cases[] = {
        {"a result that names itself", "<filter id=\"f\"><feOffset in=\"a\" result=\"a\" dx=\"3\"/><feComposite in=\"a\" in2=\"a\" result=\"a\"/></filter>"
                                       "<rect width=\"50\" height=\"50\" fill=\"red\" filter=\"url(#f)\"/>", true},
        {"a filter applied to itself", "<filter id=\"f\" filter=\"url(#f)\"><feOffset dx=\"3\"/></filter>"
                                       "<rect width=\"50\" height=\"50\" fill=\"red\" filter=\"url(#f)\"/>", true},
        {"a blur of deviation 1e9", "<filter id=\"f\"><feGaussianBlur stdDeviation=\"1e9\"/></filter>"
                                    "<rect width=\"50\" height=\"50\" fill=\"red\" filter=\"url(#f)\"/>", false},
        {"a region 1e6 times the box", "<filter id=\"f\" x=\"-5e5\" y=\"-5e5\" width=\"1e6\" height=\"1e6\"><feFlood "
                                       "flood-color=\"blue\"/></filter><rect width=\"1\" height=\"1\" filter=\"url(#f)\"/>", true},
        {"a region of 1e300 user units, all left of the canvas",
         "<filter id=\"f\" filterUnits=\"userSpaceOnUse\" x=\"-1e300\" width=\"1e300\">"
         "<feFlood flood-color=\"blue\"/></filter><rect width=\"1\" height=\"1\" filter=\"url(#f)\"/>", false},
        {"the longest chain of blurs", "<filter id=\"f\">" + chain + "</filter><rect width=\"50\" height=\"50\" fill=\"red\" "
                                       "filter=\"url(#f)\"/>", true},
        {"a merge of the most inputs", "<filter id=\"f\">" + merge + "</filter><rect width=\"50\" height=\"50\" fill=\"red\" "
                                       "filter=\"url(#f)\"/>", true},
        {"filtered groups nested 40 deep", "<filter id=\"f\"><feGaussianBlur stdDeviation=\"1\"/></filter>" + nested, true},
        {"a filter on every one of 3,000 shapes", [] {
             std::string many = "<filter id=\"f\"><feGaussianBlur stdDeviation=\"4\"/></filter>";
             // The shapes alone cover 90 * 90 * 3000 = 24.3 million pixels, nearly half the limit
             // set below, before any blurring is counted.
             for (int i = 0; i < 3000; ++i) many += "<rect width=\"90\" height=\"90\" fill=\"red\" filter=\"url(#f)\"/>";
             return many;
         }(), true},
    };
    for (const Case& c : cases) {
        RasterWork work;
        work.limit = 50000000;
        const Canvas canvas = Draw(Svg(c.content), work);
        ASSERT_EQ(canvas.width, 100) << c.name;
        // The work may pass the limit by a little, since a step already begun can finish. The
        // margin of 100000 is ten units for each of the canvas's 10000 pixels.
        EXPECT_LE(work.spent, work.limit + 100000) << c.name;
        uint64_t ink = 0;
        for (size_t i = 3; i < canvas.bits.size(); i += 4) ink += canvas.bits[i];
        // A budget that runs out may cut a drawing short, but must not leave the canvas blank in
        // these cases.
        if (c.drawsSomething) {
            EXPECT_GT(ink, 0u) << c.name;
        }
    }
}
