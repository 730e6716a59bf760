/*
 * Tests the DXF engine along its path: text is parsed into a drawing, the drawing is measured and
 * laid out in a pixel box, and the layout is drawn as ink on white. Inputs are mostly built in
 * memory as group pairs. Parser tests look at the shapes and the point array they share, render
 * tests go through a file and RenderDxfFile, and cost tests draw straight into a pixel buffer and
 * read the work counter. Expected pixels come from the layout rule: 0.9 of the tighter fit,
 * centred, with y pointing up in the drawing and down in the bitmap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/white_canvas.h"
#include "engines/cad/dxf.h"
#include "engines/cad/dxf_parse.h"
#include "engines/raster/raster_canvas.h"
#include "engines/raster/raster_coverage.h"
#include "base/engine_bitmap.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"
#include "tests/support/text_mutation.h"

namespace {

// The pen colour of the engine. Red lies furthest from white, so the tests read coverage from it:
// 255 is no ink, 32 is full ink.
constexpr COLORREF kInk = RGB(32, 91, 176);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Group pairs as a CAD program writes them: right-aligned codes, CR LF.
struct DxfText {
    // The pairs so far, without an end marker. Tests join these texts to build larger drawings.
    std::string text;
    // Codes are padded to three characters: 0 becomes "  0" and 10 becomes " 10". The size test
    // avoids an unsigned wrap for codes longer than that.
    DxfText& Pair(int code, const std::string& value) {
        std::string codeText = std::to_string(code);
        text += std::string(codeText.size() < 3 ? 3 - codeText.size() : 0, ' ') + codeText + "\r\n" + value + "\r\n";
        return *this;
    }
    DxfText& Entity(const std::string& name) { return Pair(0, name); }
    // The y code is the x code plus 10, so the default writes 10 and 20, and 11 writes 11 and 21
    // for the end of a line.
    DxfText& At(double x, double y, int xCode = 10) {
        return Pair(xCode, Number(x)).Pair(xCode + 10, Number(y));
    }
    static std::string Number(double value) {
        char buffer[64];
        // Six decimals and no exponent, so 1e11 is written out in full and steps of 0.0001
        // survive.
        std::snprintf(buffer, sizeof(buffer), "%.6f", value);
        return buffer;
    }
    // Adds the end marker to a copy. The builder itself can be extended afterwards.
    std::string File() const { return text + "  0\r\nEOF\r\n"; }
};

// The section is left open, so callers can append further entities to the result.
DxfText Line(double x1, double y1, double x2, double y2) {
    DxfText dxf;
    dxf.Entity("SECTION").Pair(2, "ENTITIES").Entity("LINE").Pair(8, "0").At(x1, y1).At(x2, y2, 11);
    return dxf;
}

void Render(const std::string& content, int boxWidth, int boxHeight, Rendered& out) {
    ScratchFolder folder;
    const std::wstring path = folder / L"drawing.dxf";
    WriteFileBytes(path, content);
    // The sizes are written into out before Take receives the bitmap, because the render call is
    // its argument.
    out.Take(RenderDxfFile(path.c_str(), boxWidth, boxHeight, &out.width, &out.height));
}

DxfDrawing Parse(const std::string& content, size_t budget = kDxfSplinePointBudget) {
    DxfDrawing drawing;
    // EXPECT and not ASSERT, since ASSERT can only be used in functions that return nothing.
    EXPECT_TRUE(ParseDxf(content, drawing, budget));
    return drawing;
}

// All shapes share one point array and each owns a run of it. A shape with first point 4 and count
// 3 has the points 4, 5 and 6; they are returned as a copy.
std::vector<DxfPoint> PointsOf(const DxfDrawing& drawing, size_t shape) {
    const DxfShape& s = drawing.shapes[shape];
    return {drawing.points.begin() + s.firstPoint, drawing.points.begin() + s.firstPoint + s.pointCount};
}

// The degree stays at its default. Eight knots are what four points need at degree 3 (4 + 3 + 1),
// and with four equal knots at each end the curve is the plain cubic Bezier of these points.
DxfEntity BezierSpline() {
    DxfEntity spline;
    spline.kind = DxfKind::Spline;
    spline.points = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    spline.knots = {0, 0, 0, 0, 1, 1, 1, 1};
    return spline;
}

}  // namespace

TEST(DxfParse, GroupCodesAndNumbersReadLikeTheCLibrary) {
    const struct {
        const char* line;
        bool read;
        int32_t code;
    } codes[] = {{"  10\r", true, 10},     {"0", true, 0},       {" +71", true, 71},      {"-5", true, -5},
                 {"abc", false, 0},        {"", false, 0},       {"\r", false, 0},        {"12abc", true, 12},
                 {"99999999999999999999999", true, INT32_MAX}, {"-99999999999999", true, INT32_MIN}};
    for (const auto& c : codes) {
        // A start value that no row expects, so a code reported as read but never stored is
        // noticed.
        int32_t code = 12345;
        EXPECT_EQ(ParseDxfGroupCode(c.line, &code), c.read) << c.line;
        if (c.read) {
            EXPECT_EQ(code, c.code) << c.line;
        }
    }
    const struct {
        const char* line;
        double value;
    } numbers[] = {{"1.5\r", 1.5}, {"  -2e3", -2000}, {"+3", 3},     {"abc", 0},  {"", 0},
                   {".25", 0.25},  {"7.5xyz", 7.5},  {"0x10", 16},   {"1e-999", 0}};
    // Text after the number is ignored and text without a number counts as 0. Hexadecimal is
    // accepted as strtod does, so 0x10 gives 16.
    for (const auto& n : numbers) EXPECT_EQ(ParseDxfNumber(n.line), n.value) << n.line;
    // NaN is unequal to itself and could not be checked by the comparison used for the table.
    EXPECT_TRUE(std::isnan(ParseDxfNumber("nan")));
    EXPECT_EQ(ParseDxfNumber("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseDxfNumber("-inf"), -std::numeric_limits<double>::infinity());
}

TEST(DxfParse, NumbersConvertExactlyLikeStrtod) {
    // The quick path for plain decimals must give the same double as the full
    // conversion, to the last bit, whatever the format and the digit count.
    std::mt19937_64 random(42);
    const char* const formats[] = {"%.6f", "%.17g", "%e", "%.3e", "%.12f", "%g", "%.0f", "%.19g"};
    char text[128];
    for (int i = 0; i < 200000; ++i) {
        double value;
        // Four kinds of value: thousandths within a million of zero, full 53-bit mantissas scaled
        // by powers of two from -110 to 29, values below about 2e-11, and up to five digits times
        // a power of ten from -30 to 29.
        switch (i % 4) {
            case 0: value = static_cast<double>(random() % 2000000001) / 1000 - 1e6; break;
            case 1: value = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 140) - 110); break;
            case 2: value = static_cast<double>(random()) * 1e-30; break;
            default: value = static_cast<double>(random() % 100000) * std::pow(10.0, static_cast<int>(random() % 60) - 30);
        }
        std::snprintf(text, sizeof(text), formats[i % std::size(formats)], value);
        const double expected = std::strtod(text, nullptr);
        const double got = ParseDxfNumber(text);
        // Compares the bytes, because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof(double)), 0) << text << " gave " << got;
    }
    // Edges of the conversion: 9007199254740993 is 2^53 + 1 and has no double of its own, 1e22 is
    // the largest power of ten a double holds exactly, 4.9e-324 is the smallest positive double,
    // and "1e" ends before its exponent has a digit.
    for (const char* text : {"123456789012345678901234567890", "0.1234567890123456789012", "9007199254740993",
                             "1e22", "1e23", "4.9e-324", "2.2250738585072014e-308", "-0.0", "1e", "1e+", "5.", ".5e1"}) {
        const double expected = std::strtod(text, nullptr);
        const double got = ParseDxfNumber(text);
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof(double)), 0) << text << " gave " << got;
    }
}

TEST(DxfParse, CollectsEachDrawableKindFromEverySection) {
    DxfText dxf;
    // Header coordinates belong to no entity. Had -999 been collected, the extent checked at the
    // end would show it.
    dxf.Entity("SECTION").Pair(2, "HEADER").Pair(9, "$EXTMIN").At(-999, -999);
    dxf.Entity("ENDSEC").Entity("SECTION").Pair(2, "BLOCKS").Entity("BLOCK").Pair(2, "B").At(5, 5);
    dxf.Entity("CIRCLE").At(1, 2).Pair(40, "3").Entity("ENDBLK");
    dxf.Entity("ENDSEC").Entity("SECTION").Pair(2, "ENTITIES");
    dxf.Entity("LINE").At(0, 0).At(10, 5, 11);
    dxf.Entity("ARC").At(4, 4).Pair(40, "2").Pair(50, "30").Pair(51, "120");
    dxf.Entity("POINT").At(7, 8);
    dxf.Entity("LWPOLYLINE").Pair(90, "3").At(0, 0).At(1, 1).At(2, 0).Pair(10, "9");  // unpaired x
    // The single point kept is the one of the POLYLINE itself. A vertex taken from (50, 50) would
    // raise the largest x from 10 to 50.
    dxf.Entity("POLYLINE").At(0, 0).Entity("VERTEX").At(50, 50).Entity("SEQEND");
    dxf.Entity("TEXT").At(100, 100).Pair(1, "ignored");
    dxf.Entity("line").At(200, 200);  // names are case-sensitive
    const DxfDrawing drawing = Parse(dxf.File());

    // The circle comes first because shapes keep the order of the file and the blocks section
    // precedes the entities.
    ASSERT_EQ(drawing.shapes.size(), 6u);
    const DxfKind kinds[] = {DxfKind::Circle, DxfKind::Line, DxfKind::Arc, DxfKind::Point, DxfKind::LwPolyline,
                             DxfKind::Polyline};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(drawing.shapes[i].kind, kinds[i]) << i;
    EXPECT_EQ(drawing.shapes[0].radius, 3);
    EXPECT_EQ(PointsOf(drawing, 1)[1].x, 10);
    EXPECT_EQ(PointsOf(drawing, 1)[1].y, 5);
    EXPECT_EQ(drawing.shapes[2].startAngle, 30);
    EXPECT_EQ(drawing.shapes[2].endAngle, 120);
    EXPECT_EQ(drawing.shapes[3].endAngle, 360) << "default end angle";
    EXPECT_EQ(drawing.shapes[4].pointCount, 3u);
    EXPECT_EQ(PointsOf(drawing, 4)[2].x, 2);
    EXPECT_EQ(drawing.shapes[5].pointCount, 1u) << "VERTEX groups are separate entities";

    const DxfExtent extent = MeasureDxfDrawing(drawing);
    EXPECT_EQ(extent.minX, -2);  // the circle at (1, 2) with radius 3
    // The top comes from the point at (7, 8). The circle reaches y = 5 and the arc y = 6.
    EXPECT_EQ(extent.maxY, 8);
    EXPECT_EQ(extent.maxX, 10);
}

TEST(DxfParse, ReadingKeepsGoingPastBadCodeLinesAndStopsAtAMissingValue) {
    // "x" and its value are dropped as one pair; the LINE still gets its 11.
    std::string text = "  0\nLINE\n 10\n1\nx\n20\n 20\n2\n 11\n3\n 21\n4\n  0\nPOINT\n 10\n";
    DxfDrawing drawing = Parse(text);
    ASSERT_EQ(drawing.shapes.size(), 2u);
    // Dropping just the "x" line would shift the pairing: "20" would become the code and the next
    // line its value, giving a y of 20.
    EXPECT_EQ(PointsOf(drawing, 0)[0].y, 2);
    EXPECT_EQ(PointsOf(drawing, 0)[1].x, 3);
    EXPECT_EQ(PointsOf(drawing, 1)[0].x, 0) << "a code without a value line is not read";

    // Pairs before the first code 0, a UTF-8 mark and UTF-16 text.
    drawing = Parse("\xEF\xBB\xBF 10\n5\n  0\nPOINT\n 10\n6\n 20\n7");
    // The leading pair 10/5 comes before any entity and is dropped, or x would be 5. The last
    // value counts although no line break follows it.
    ASSERT_EQ(drawing.shapes.size(), 1u);
    EXPECT_EQ(PointsOf(drawing, 0)[0].x, 6);
    EXPECT_EQ(PointsOf(drawing, 0)[0].y, 7);
    const std::string narrow = "0\nPOINT\n10\n-4\n20\n9.5\n";
    std::string wide = "\xFF\xFE";
    // Little-endian, to match the mark: the character first, then a zero byte.
    for (char c : narrow) wide += std::string{c, '\0'};
    drawing = Parse(wide);
    ASSERT_EQ(drawing.shapes.size(), 1u);
    EXPECT_EQ(PointsOf(drawing, 0)[0].x, -4);
    EXPECT_EQ(PointsOf(drawing, 0)[0].y, 9.5);
}

TEST(DxfParse, UnusableNumbersLeaveTheirEntityOut) {
    DxfText dxf;
    dxf.Entity("LINE").Pair(10, "nan").Pair(20, "0").Pair(11, "1").Pair(21, "1");
    dxf.Entity("LINE").Pair(10, "1e999").Pair(20, "0");
    // Finite, but larger than the coordinates the parser accepts.
    dxf.Entity("POINT").Pair(10, "2e12").Pair(20, "0");
    dxf.Entity("CIRCLE").At(0, 0).Pair(40, "-inf");
    dxf.Entity("ARC").At(0, 0).Pair(40, "1").Pair(50, "nan");
    // One bad vertex drops the whole polyline, including its good first point.
    dxf.Entity("LWPOLYLINE").At(0, 0).Pair(10, "5").Pair(20, "inf");
    dxf.Entity("POINT").At(3, 4);  // the only usable one
    const DxfDrawing drawing = Parse(dxf.File());
    ASSERT_EQ(drawing.shapes.size(), 1u);
    EXPECT_EQ(drawing.shapes[0].kind, DxfKind::Point);
    const DxfExtent extent = MeasureDxfDrawing(drawing);
    EXPECT_EQ(extent.minX, 2.5);
    EXPECT_EQ(extent.maxX, 3.5) << "a single point gets an extent of one unit around it";
    EXPECT_EQ(extent.minY, 3.5);
}

TEST(DxfParse, DegreeIsClampedBeforeItBecomesAnInteger) {
    // 2.9 is cut to 2 and the result is held between 1 and 16, with NaN ending at 1. Converting
    // 1e300 or infinity to int before clamping would be undefined behaviour.
    const struct {
        const char* value;
        int degree;
    } cases[] = {{"2", 2}, {"2.9", 2}, {"0", 1}, {"-7", 1}, {"nan", 1}, {"1e300", 16}, {"inf", 16}, {"40", 16}};
    for (const auto& c : cases) {
        // A spline of degree p flattens with n + p + 1 knots and not with one
        // fewer: the two together pin the degree that was read.
        for (int missing : {0, 1}) {
            DxfText dxf;
            dxf.Entity("SPLINE").Pair(71, c.value);
            for (int i = 0; i < 20; ++i) dxf.At(i, i % 3);
            for (int i = 0; i < 20 + c.degree + 1 - missing; ++i) dxf.Pair(40, std::to_string(i));
            const DxfDrawing drawing = Parse(dxf.File());
            ASSERT_EQ(drawing.shapes.size(), 1u) << c.value;
            // Twenty points give 12 × 20 = 240 intervals and so 241 points. For "2.9", read as
            // degree 2, 23 knots flatten the spline and 22 leave its 20 control points.
            EXPECT_EQ(drawing.shapes[0].pointCount, missing ? 20u : 241u) << c.value << " missing " << missing;
        }
    }
}

TEST(DxfSpline, CubicBezierKnotsGiveTheBezierCurve) {
    DxfEntity spline = BezierSpline();
    const DxfPoint middle = EvaluateBSpline(spline, 0.5);
    EXPECT_NEAR(middle.x, 50, 1e-9);
    EXPECT_NEAR(middle.y, 75, 1e-9);  // (0 + 3·100 + 3·100 + 0) / 8
    // The weights at 0.25 are 27, 27, 9 and 1 in 64ths, so x is 100 × 10 / 64 = 15.625 and y is
    // 100 × 36 / 64 = 56.25.
    const DxfPoint quarter = EvaluateBSpline(spline, 0.25);
    EXPECT_NEAR(quarter.x, 100 * (3 * 0.25 * 0.75 * 0.25 + 0.25 * 0.25 * 0.25) + 0, 1e-9);
    EXPECT_NEAR(quarter.y, 100 * (3 * 0.25 * 0.75 * 0.75 + 3 * 0.25 * 0.25 * 0.75), 1e-9);

    FlattenSpline(spline);
    ASSERT_EQ(spline.points.size(), 97u) << "12 × 4 is raised to 96 intervals";
    EXPECT_EQ(spline.points.front().x, 0);
    EXPECT_EQ(spline.points.front().y, 0);
    EXPECT_NEAR(spline.points.back().x, 100, 1e-12);
    EXPECT_NEAR(spline.points.back().y, 0, 1e-12);
    // Index 48 of 96 intervals is the middle of the curve, t = 0.5, with the height computed
    // above.
    EXPECT_NEAR(spline.points[48].y, 75, 1e-9);
}

TEST(DxfSpline, UnusableKnotVectorsKeepTheControlPoints) {
    // Each row has one reason to be refused. Seven knots are one short of 4 + 3 + 1; in the second
    // row the curve would run from knot 3 to knot 4, which are both 1; the degree 4 row has ten
    // knots, more than the nine required, so just the degree is at fault.
    const struct {
        const char* why;
        std::vector<double> knots;
        int degree;
    } cases[] = {
        {"too few knots", {0, 0, 0, 0, 1, 1, 1}, 3},
        {"empty parameter range", {0, 0, 0, 1, 1, 1, 1, 1}, 3},
        {"degree not below the point count", {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, 4},
        {"NaN knot", {0, 0, 0, 0, std::nan(""), 1, 1, 1}, 3},
        {"huge knot", {0, 0, 0, 0, 1, 1, 1, 1e300}, 3},
    };
    for (const auto& c : cases) {
        DxfEntity spline = BezierSpline();
        spline.knots = c.knots;
        spline.degree = c.degree;
        FlattenSpline(spline);
        EXPECT_EQ(spline.points.size(), 4u) << c.why;
    }
    // The same points and knots as a usable spline, so the kind alone decides that nothing
    // happens.
    DxfEntity line;
    line.kind = DxfKind::LwPolyline;
    line.points = BezierSpline().points;
    line.knots = BezierSpline().knots;
    FlattenSpline(line);
    EXPECT_EQ(line.points.size(), 4u) << "only splines are flattened";
    EXPECT_EQ(EvaluateBSpline(DxfEntity{}, 0.5).x, 0) << "no control point at all";
}

TEST(DxfSpline, KnotsThatThrowTheCurveAwayKeepTheControlPoints) {
    // Knots out of order give weights far outside 0…1 (here up to 1e11):
    // the curve leaves any sane range.
    DxfText dxf;
    dxf.Entity("SPLINE").Pair(71, "2");
    // The control points 0, 1e11 and 2e11 are themselves within the accepted range. That makes
    // them a valid fallback when the curve is not.
    for (int i = 0; i < 3; ++i) dxf.At(i * 1e11, 0);
    for (const char* knot : {"0", "0", "0", "1", "1e-11", "1"}) dxf.Pair(40, knot);
    const DxfDrawing drawing = Parse(dxf.File());
    ASSERT_EQ(drawing.shapes.size(), 1u);
    EXPECT_EQ(drawing.shapes[0].pointCount, 3u);
    for (const DxfPoint& p : PointsOf(drawing, 0)) EXPECT_LE(std::fabs(p.x), kDxfMaxMagnitude);
}

TEST(DxfSpline, FlattenedPointsShareABudget) {
    DxfText dxf;
    for (int s = 0; s < 5; ++s) {
        dxf.Entity("SPLINE").Pair(71, "3");
        for (const DxfPoint& p : BezierSpline().points) dxf.At(p.x + s, p.y);
        for (double k : BezierSpline().knots) dxf.Pair(40, std::to_string(k));
    }
    // 341 points: three splines use 97 each, 291 in all. The 50 left are too few for a fourth, so
    // it and the fifth keep their four control points.
    const DxfDrawing drawing = Parse(dxf.File(), 3 * 97 + 50);
    ASSERT_EQ(drawing.shapes.size(), 5u);
    const uint32_t expected[] = {97, 97, 97, 4, 4};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(drawing.shapes[i].pointCount, expected[i]) << i;

    // A spline with a million control points still comes out as the bounded
    // number of points (how fast that is, tools/bench/cad_bench measures).
    DxfEntity big;
    big.kind = DxfKind::Spline;
    big.degree = 3;
    for (int i = 0; i < 1000000; ++i) big.points.push_back({static_cast<double>(i), static_cast<double>(i % 7)});
    // One knot per point plus degree plus one, the fewest that let the spline be flattened.
    for (int i = 0; i < 1000004; ++i) big.knots.push_back(static_cast<double>(i));
    FlattenSpline(big);
    // The interval count is 12 per control point, but at least 96 and at most 1200, and a curve
    // has one point more than it has intervals.
    EXPECT_EQ(big.points.size(), 1201u);
}

TEST(DxfLayout, BoxIsClampedAndTheDrawingCentred) {
    DxfExtent extent{0, 0, 100, 50};
    const struct {
        int boxWidth, boxHeight, width, height;
    } cases[] = {{800, 600, 800, 600}, {100, 100, 320, 240}, {4000, 3000, 1800, 1400}, {-5, 0, 320, 240}};
    // Width is held between 320 and 1800 and height between 240 and 1400, each by itself, so a
    // negative or zero box gets the smallest size.
    for (const auto& c : cases) {
        const DxfLayout layout = LayoutDxfDrawing(extent, c.boxWidth, c.boxHeight);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
    }
    const DxfLayout layout = LayoutDxfDrawing(extent, 800, 600);
    // 0.9 × min(800 / 100, 600 / 50) = 7.2. The drawing's centre (50, 25) lands on (400, 300), so
    // x = 0 is at 400 - 360 = 40 and y = 0 at 300 + 180 = 480.
    EXPECT_DOUBLE_EQ(layout.scale, 7.2);
    EXPECT_EQ(DxfPixelX(layout, 0), 40);
    EXPECT_EQ(DxfPixelY(layout, 0), 480);
    EXPECT_EQ(DxfPixelX(layout, 100), 760);
    EXPECT_EQ(DxfPixelY(layout, 50), 120);
    // Out-of-range values never reach an int conversion unclamped.
    EXPECT_EQ(DxfPixelX(layout, 1e300), 1 << 22);
    // Negative because y is flipped: a point far up in the drawing lies far above the bitmap.
    EXPECT_EQ(DxfPixelY(layout, 1e300), -(1 << 22));
    EXPECT_EQ(DxfPixelX(layout, std::nan("")), 0);
    EXPECT_EQ(DxfPixelRadius(layout, 1e300), 1 << 22);
    // A radius never falls below one pixel, so tiny circles stay visible.
    EXPECT_EQ(DxfPixelRadius(layout, -3), 1);
}

TEST(DxfRender, LineIsCentredAndScaled) {
    Rendered r;
    Render(Line(0, 0, 100, 50).File(), 800, 600, r);
    ASSERT_NE(r.bitmap, nullptr);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 600);
    // (0, 0) lands on (40, 480) and (100, 50) on (760, 120).
    for (int i = 0; i <= 10; ++i) {
        // Eleven points along the line: 720 pixels across and 360 up, divided into ten steps.
        const int x = 40 + 72 * i, y = 480 - 36 * i;
        EXPECT_TRUE(r.Near(x, y, kInk, 1)) << x << "," << y;
    }
    EXPECT_EQ(r.At(40, 300), kWhite);
    EXPECT_EQ(r.At(760, 480), kWhite);
    EXPECT_FALSE(r.Near(30, 490, kInk, 4)) << "nothing beyond the end points";
    EXPECT_FALSE(r.Near(770, 110, kInk, 4));
    for (int y = 0; y < r.height; y += 37)
        for (int x = 0; x < r.width; x += 41) ASSERT_EQ(r.pixels.At(x, y)[3], 255) << "opaque everywhere";
    // Anti-aliased: every pixel is ink over white at some coverage, and the
    // coverage adds up to the pen's area: 805 pixels long, 2 wide, round ends.
    double ink = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const COLORREF c = r.At(x, y);
            const double coverage = (255.0 - GetRValue(c)) / (255 - 32);
            // Green and blue must show the same coverage as red, within 2 for rounding. Ink
            // blended over anything but white would fail here.
            ASSERT_NEAR(GetGValue(c), 255 - coverage * (255 - 91), 2) << x << "," << y;
            ASSERT_NEAR(GetBValue(c), 255 - coverage * (255 - 176), 2) << x << "," << y;
            ink += coverage;
        }
    // 805 is the length of a 720 by 360 diagonal. The two round ends, half circles of radius 1,
    // add the 3.14.
    EXPECT_NEAR(ink, 805 * 2 + 3.14, 16);
    EXPECT_GT(r.Count(kInk), 700) << "the line's middle is solid ink";
}

TEST(DxfRender, Utf16FilesDrawLikeTheirUtf8Original) {
    DxfText dxf = Line(0, 0, 100, 50);
    dxf.Entity("CIRCLE").At(50, 25).Pair(40, "20").Entity("POINT").At(90, 10);
    const std::string utf8 = dxf.File();
    const auto utf16 = [&](bool bigEndian, bool mark) {
        std::string bytes = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        // The text is plain ASCII, so the other byte of each unit is zero. Braces build a
        // two-character string, where a literal starting with a zero byte would count as empty.
        for (char c : utf8) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    Rendered original;
    Render(utf8, 400, 300, original);
    ASSERT_NE(original.bitmap, nullptr);
    EXPECT_EQ(Parse(utf8).shapes.size(), 3u);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"LE with mark", utf16(false, true)},
                 {"BE with mark", utf16(true, true)},
                 {"LE without mark", utf16(false, false)},
                 {"BE without mark", utf16(true, false)}};
    // The rows without a mark leave the zero bytes as the one sign of the encoding and its byte
    // order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.bytes).shapes.size(), 3u);
        Rendered r;
        Render(c.bytes, 400, 300, r);
        ASSERT_NE(r.bitmap, nullptr);
        ASSERT_EQ(r.width, original.width);
        ASSERT_EQ(r.height, original.height);
        EXPECT_TRUE(r.pixels.bgra == original.pixels.bgra) << "same pixels";
    }
}

TEST(DxfRender, BoxIsWidenedOrCapped) {
    const std::string file = Line(0, 0, 100, 50).File();
    const struct {
        int boxWidth, boxHeight, width, height;
    } cases[] = {{100, 100, 320, 240}, {4000, 3000, 1800, 1400}};
    for (const auto& c : cases) {
        Rendered r;
        Render(file, c.boxWidth, c.boxHeight, r);
        ASSERT_NE(r.bitmap, nullptr);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        // The sizes reported to the caller and those of the bitmap itself have to agree.
        EXPECT_EQ(r.pixels.width, c.width);
        EXPECT_EQ(r.pixels.height, c.height);
    }
}

TEST(DxfRender, CircleArcAndPointAreDrawnWhereTheyBelong) {
    DxfText circle;
    circle.Entity("CIRCLE").At(0, 0).Pair(40, "10");
    Rendered r;
    Render(circle.File(), 800, 600, r);
    ASSERT_NE(r.bitmap, nullptr);
    // Extent −10…10: scale 0.9 × 600 / 20 = 27, radius 270 around (400, 300).
    for (auto [x, y] : {std::pair{670, 300}, {130, 300}, {400, 30}, {400, 570}, {591, 109}, {209, 491}})
        EXPECT_TRUE(r.Near(x, y, kInk)) << x << "," << y;
    EXPECT_EQ(r.At(400, 300), kWhite) << "circles are not filled";
    EXPECT_FALSE(r.Near(400, 25, kInk, 2));

    const struct {
        const char* start;
        const char* end;
        bool upperRight, lowerRight, upperLeft, lowerLeft;
    } arcs[] = {{"0", "90", true, false, false, false},
                {"270", "90", true, true, false, false},
                {"90", "180", false, false, true, false},
                {"180", "270", false, false, false, true}};
    // Angles run counter-clockwise from the right, so 270 to 90 passes through 0 and covers the
    // right half. An arc is laid out by its whole circle, which is why the four probes stay where
    // the full circle had them.
    for (const auto& a : arcs) {
        DxfText arc;
        arc.Entity("ARC").At(0, 0).Pair(40, "10").Pair(50, a.start).Pair(51, a.end);
        Rendered ra;
        Render(arc.File(), 800, 600, ra);
        ASSERT_NE(ra.bitmap, nullptr);
        EXPECT_EQ(ra.Near(591, 109, kInk), a.upperRight) << a.start << "→" << a.end;
        EXPECT_EQ(ra.Near(591, 491, kInk), a.lowerRight) << a.start << "→" << a.end;
        EXPECT_EQ(ra.Near(209, 109, kInk), a.upperLeft) << a.start << "→" << a.end;
        EXPECT_EQ(ra.Near(209, 491, kInk), a.lowerLeft) << a.start << "→" << a.end;
    }

    DxfText point;
    point.Entity("POINT").At(5, 5);
    Rendered rp;
    Render(point.File(), 800, 600, rp);
    ASSERT_NE(rp.bitmap, nullptr);
    // A 5 × 5 outline from (398, 298): ink around the centre, nothing further out.
    EXPECT_TRUE(rp.Near(400, 300, kInk, 2));
    EXPECT_GT(rp.Count(kInk), 8);
    EXPECT_LT(rp.Count(kInk), 40);
    EXPECT_FALSE(rp.Near(400, 300 - 8, kInk, 2));
}

TEST(DxfRender, PolylinesAndSplinesAreOpenPaths) {
    DxfText dxf;
    dxf.Entity("LWPOLYLINE").At(0, 0).At(100, 0).At(100, 100);
    dxf.Entity("SPLINE").Pair(71, "3");
    for (const DxfPoint& p : BezierSpline().points) dxf.At(p.x + 200, p.y);
    for (double k : BezierSpline().knots) dxf.Pair(40, std::to_string(k));
    Rendered r;
    Render(dxf.File(), 800, 600, r);
    ASSERT_NE(r.bitmap, nullptr);
    // Extent 0…300 × 0…100: scale 0.9 × min(6, 8/3) = 2.4, centre (150, 50) on (400, 300).
    EXPECT_TRUE(r.Near(40 + 120, 420, kInk, 1)) << "bottom edge of the polyline";
    // The edge x = 100 lies at 400 - 50 × 2.4 = 280, and y = 25 at 300 + 25 × 2.4 = 360.
    EXPECT_TRUE(r.Near(280, 360, kInk, 1)) << "right edge";
    // This pixel is the drawing's (50, 50), the middle of the line that would join the last vertex
    // to the first.
    EXPECT_FALSE(r.Near(160, 300, kInk, 3)) << "the path is not closed";
    // The spline's top at t = 0.5 is (250, 75); its control point (200, 100) is not on it.
    EXPECT_TRUE(r.Near(640, 240, kInk, 1));
    EXPECT_FALSE(r.Near(520, 180, kInk, 3));
}

TEST(DxfRender, NothingDrawableGivesNull) {
    ScratchFolder folder;
    DxfText onlyText;
    onlyText.Entity("SECTION").Pair(2, "ENTITIES").Entity("TEXT").At(1, 1).Pair(1, "hello");
    DxfText bad;
    bad.Entity("LINE").Pair(10, "nan").Pair(20, "1e999");
    // The binary file's string has its length given because it contains a zero byte. After its
    // opening bytes come pairs that would draw a point, so the null result is due to that opening.
    const std::string cases[] = {"", "\r\n", onlyText.File(), bad.File(),
                                 std::string("AutoCAD Binary DXF\r\n\x1a\0\n0\nPOINT\n10\n1\n20\n2\n", 41), "  0\r\n"};
    int index = 0;
    for (const std::string& content : cases) {
        const std::wstring path = folder / (L"case" + std::to_wstring(index++) + L".dxf");
        WriteFileBytes(path, content);
        // Values no render reports, so any write to them on failure shows.
        int width = -1, height = -1;
        HBITMAP bitmap = RenderDxfFile(path.c_str(), 800, 600, &width, &height);
        EXPECT_EQ(bitmap, nullptr) << index;
        EXPECT_EQ(width, -1) << "sizes are written only with a bitmap";
        if (bitmap) DeleteObject(bitmap);
    }
    EXPECT_EQ(RenderDxfFile((folder / L"missing.dxf").c_str(), 800, 600, nullptr, nullptr), nullptr);
    EXPECT_EQ(RenderDxfFile(nullptr, 800, 600, nullptr, nullptr), nullptr);
}

TEST(DxfRender, OnlyTheFirst16MiBAreRead) {
    // A line, a comment long enough to pass the limit, then a point far away.
    std::string file = Line(0, 0, 100, 50).text;
    // The comment's value alone is as long as the limit, so the point behind it lies outside what
    // is read. Had it been read, the extent would grow to 100000 and the line shrink to a speck.
    file += "999\r\n" + std::string(kDxfMaxFileBytes, 'c') + "\r\n";
    file += "  0\r\nPOINT\r\n 10\r\n100000\r\n 20\r\n100000\r\n";
    Rendered r;
    Render(file, 800, 600, r);
    ASSERT_NE(r.bitmap, nullptr);
    EXPECT_TRUE(r.Near(400, 300, kInk, 1)) << "laid out for the line alone";
    EXPECT_TRUE(r.Near(40, 480, kInk, 1));
}

// Fixed, so every run checks the same mutants; a few seconds' work here.
constexpr int kDxfFuzzRuns = 3000;

TEST(DxfHostile, HugeDrawingsEndWithinTheWorkBudget) {
    // A small limit set for this test, so that the budget, and not the amount of input, bounds the
    // drawing.
    constexpr uint64_t kLimit = 10000000;
    DxfText circles, polyline, splines;
    circles.Entity("SECTION").Pair(2, "ENTITIES");
    for (int i = 0; i < 50000; ++i) circles.Entity("CIRCLE").At(0, 0).Pair(40, "1e9");
    polyline.Entity("SECTION").Pair(2, "ENTITIES").Entity("LWPOLYLINE");
    // More vertices than the engine's 16 MiB read holds in this form (about 25 bytes each).
    for (int i = 0; i < 1000000; ++i) polyline.At(i % 2 ? 100 : 0, i * 0.0001);
    splines.Entity("SECTION").Pair(2, "ENTITIES");
    for (int s = 0; s < 3000; ++s) {
        splines.Entity("SPLINE").Pair(71, "3");
        for (int i = 0; i < 100; ++i) splines.At(i, (i + s) % 7 * 10.0);
        // The clamp gives four knots of 0 and four of 97 at the ends, and 104 knots fit 100 points
        // at degree 3, so these splines are flattened and not kept as control points.
        for (int k = 0; k < 104; ++k) splines.Pair(40, std::to_string(std::clamp(k - 3, 0, 97)));
    }
    const struct {
        const char* name;
        const DxfText& dxf;
    } cases[] = {{"50,000 circles of radius 1e9", circles},
                 {"a polyline of 1,000,000 vertices", polyline},
                 {"3,000 splines of 100 control points", splines}};
    for (const auto& c : cases) {
        const DxfDrawing drawing = Parse(c.dxf.File());
        ASSERT_FALSE(drawing.shapes.empty()) << c.name;
        const DxfLayout layout = LayoutDxfDrawing(MeasureDxfDrawing(drawing), 1024, 1024);
        std::vector<uint8_t> bits(static_cast<size_t>(layout.width) * layout.height * 4, 0xFF);
        RasterWork work;
        work.limit = kLimit;
        DrawDxfOnCanvas(drawing, layout, bits.data(), work);
        // The limit is not exact: an overrun of up to 70,000 units is accepted.
        EXPECT_LE(work.spent, kLimit + 70000) << c.name;
        size_t inked = 0;
        // Index 2 of each pixel is red, which is 255 on white paper and lower wherever ink fell.
        for (size_t i = 0; i < bits.size(); i += 4) inked += bits[i + 2] != 255;
        EXPECT_GT(inked, 1000u) << c.name << " shows what it drew";
    }
}

namespace {

struct DrawnDxf {
    DxfLayout layout;
    std::vector<uint8_t> bits;
    uint64_t spent = 0;
    bool finished = false;
};

// Parses, lays out in a square box and draws with the default work limit. The spent units and
// whether the drawing was completed are returned with the pixels.
DrawnDxf DrawDxf(const DxfText& dxf, int box) {
    DrawnDxf out;
    const DxfDrawing drawing = Parse(dxf.File());
    out.layout = LayoutDxfDrawing(MeasureDxfDrawing(drawing), box, box);
    // Not white: the drawing paints its own background.
    out.bits.assign(static_cast<size_t>(out.layout.width) * out.layout.height * 4, 0x00);
    RasterWork work;
    DrawDxfOnCanvas(drawing, out.layout, out.bits.data(), work);
    out.spent = work.spent;
    out.finished = !work.exhausted;
    return out;
}

}  // namespace

TEST(DxfCost, RepeatedShapesAddNoWorkAndNoInk) {
    DxfText once, repeated;
    once.Entity("SECTION").Pair(2, "ENTITIES").Entity("CIRCLE").At(0, 0).Pair(40, "1e9");
    repeated.Entity("SECTION").Pair(2, "ENTITIES");
    for (int i = 0; i < 50000; ++i) repeated.Entity("CIRCLE").At(0, 0).Pair(40, "1e9");
    const DrawnDxf single = DrawDxf(once, 1024), many = DrawDxf(repeated, 1024);
    ASSERT_TRUE(many.finished);
    // Byte for byte the same. Blending the repeats one over another would darken the half-covered
    // edge pixels.
    EXPECT_EQ(many.bits, single.bits);
    // Each repeat costs a few units for being read and recognised, not a stroke.
    EXPECT_LE(many.spent, single.spent + 50000 * 4);
    // Makes sure the single circle costs a real stroke, so that the small allowance per repeat
    // means something.
    EXPECT_GT(single.spent, 1000u);
}

TEST(DxfCost, SmallCirclesAndPointsDrawWhatTheirStrokeDraws) {
    // Circles of pixel radius 1 to 10 (and points) beside a line that sets the
    // extent to 0…100 on a 1000 × 1000 box: 9 pixels per unit.
    DxfText dxf;
    dxf.Entity("SECTION").Pair(2, "ENTITIES").Entity("LINE").At(0, 0).At(100, 100, 11);
    std::vector<std::pair<double, double>> circles;  // centre x, radius in units
    // At 9 pixels per unit the radius becomes r + 0.09 pixels. The extra 0.01 units keep it above
    // the whole number, so cutting off the fraction gives exactly r.
    for (int r = 1; r <= 10; ++r) circles.push_back({8.0 * r, r / 9.0 + 0.01});
    for (const auto& [x, radius] : circles) dxf.Entity("CIRCLE").At(x, 20).Pair(40, DxfText::Number(radius));
    dxf.Entity("POINT").At(50, 70);
    const DrawnDxf drawn = DrawDxf(dxf, 1000);
    ASSERT_TRUE(drawn.finished);
    // The same shapes stroked one by one on a canvas of their own.
    std::vector<uint8_t> expected(drawn.bits.size(), 0xFF);
    RasterWork work;
    RasterCanvas canvas(expected.data(), drawn.layout.width, drawn.layout.height, work);
    RasterStroke pen;
    pen.width = 2;
    pen.cap = RasterCap::Round;
    pen.join = RasterJoin::Round;
    RasterPaint ink;
    // A COLORREF keeps red in its lowest byte, while this value holds alpha, red, green and blue
    // from the top down, so the channels are placed one by one.
    ink.argb = 0xFF000000u | (GetRValue(kInk) << 16) | (GetGValue(kInk) << 8) | GetBValue(kInk);
    RasterPath line;
    line.MoveTo(DxfPixelX(drawn.layout, 0), DxfPixelY(drawn.layout, 0));
    line.LineTo(DxfPixelX(drawn.layout, 100), DxfPixelY(drawn.layout, 100));
    canvas.Stroke(line, {}, pen, ink);
    for (const auto& [x, radius] : circles) {
        RasterPath circle;
        const double r = DxfPixelRadius(drawn.layout, radius);
        circle.AddEllipse(DxfPixelX(drawn.layout, x), DxfPixelY(drawn.layout, 20), r, r);
        canvas.Stroke(circle, {}, pen, ink);
    }
    RasterPath point;
    // The half pixel centres the ellipse on the 5 × 5 outline: from 398 to 403 for a point at
    // pixel 400.
    point.AddEllipse(DxfPixelX(drawn.layout, 50) + 0.5, DxfPixelY(drawn.layout, 70) + 0.5, 2.5, 2.5);
    canvas.Stroke(point, {}, pen, ink);
    // The thin pen estimates edge coverage from the distance to the pen's
    // middle; the canvas's stroke measures the area exactly.
    int worst = 0;
    size_t inked = 0;
    double drawnInk = 0, expectedInk = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        worst = std::max(worst, std::abs(int(expected[i]) - int(drawn.bits[i])));
        inked += i % 4 == 2 && drawn.bits[i] != 255;
        if (i % 4 == 2) drawnInk += 255 - drawn.bits[i], expectedInk += 255 - expected[i];
    }
    EXPECT_LE(worst, 28);
    // Single pixels may differ by up to 28 levels, but the total ink must agree within 2 percent,
    // so a pen that is systematically too thin or too thick fails.
    EXPECT_NEAR(drawnInk / expectedInk, 1.0, 0.02);
    EXPECT_GT(inked, 1500u);
}

TEST(DxfCost, ManyDistinctSmallCirclesStayCheap) {
    // 40,000 circles of pixel radius 2 on a 200 × 200 grid: each is a ring the
    // thin pen draws pixel by pixel, a few dozen units of work.
    DxfText dxf;
    dxf.Entity("SECTION").Pair(2, "ENTITIES");
    for (int i = 0; i < 40000; ++i) dxf.Entity("CIRCLE").At(i % 200 * 5, i / 200 * 5).Pair(40, "2.0");
    const DrawnDxf drawn = DrawDxf(dxf, 1024);
    ASSERT_TRUE(drawn.finished);
    // The circles span 999 units, from -2 to 997. The scale is 0.9 × 1024 / 999, about 0.92, and
    // the radius of 1.85 pixels is cut to 1.
    EXPECT_EQ(DxfPixelRadius(drawn.layout, 2.0), 1);
    EXPECT_LE(drawn.spent, 40000u * 40);
    size_t inked = 0;
    // Starts at 2 to look at the red byte of each pixel.
    for (size_t i = 2; i < drawn.bits.size(); i += 4) inked += drawn.bits[i] != 255;
    EXPECT_GT(inked, drawn.bits.size() / 4 / 2);
}

TEST(DxfCost, StrokesDrawnTogetherShowTheirUnion) {
    // Lines drawn one way and back, crossing each other and a closed polyline:
    // where they overlap the ink is full, never cancelled.
    DxfText dxf;
    dxf.Entity("SECTION").Pair(2, "ENTITIES");
    dxf.Entity("LINE").At(0, 0).At(100, 100, 11);
    dxf.Entity("LINE").At(100, 100).At(0, 0, 11);
    dxf.Entity("LINE").At(100, 0).At(0, 100, 11);
    // The last vertex repeats the first, so the outline is closed by its own points and does not
    // depend on the flag.
    dxf.Entity("LWPOLYLINE").Pair(70, "1").At(50, 20).At(80, 50).At(50, 80).At(20, 50).At(50, 20);
    const DrawnDxf drawn = DrawDxf(dxf, 400);
    ASSERT_TRUE(drawn.finished);
    auto at = [&](double x, double y) {
        const size_t i = (static_cast<size_t>(DxfPixelY(drawn.layout, y)) * drawn.layout.width + DxfPixelX(drawn.layout, x)) * 4;
        return RGB(drawn.bits[i + 2], drawn.bits[i + 1], drawn.bits[i]);
    };
    // Each probe is a crossing: (50, 50) of the two diagonals, the others of a diagonal with an
    // edge of the polyline. At (35, 35), for example, the edge from (20, 50) to (50, 20) meets the
    // rising diagonal.
    for (auto [x, y] : {std::pair{50.0, 50.0}, {35.0, 35.0}, {65.0, 35.0}, {35.0, 65.0}, {65.0, 65.0}})
        EXPECT_EQ(at(x, y), kInk) << x << "," << y;
    // Inside the closed polyline but on no line: the outline is not filled.
    EXPECT_EQ(at(50, 35), kWhite);
}

TEST(DxfCost, ManyShapesOnSeveralThreadsDrawWhatTheirHalvesDraw) {
    // Enough shapes for the drawing to be shared among threads, band by band;
    // each half alone is drawn on one thread. Ink only darkens, so the whole
    // is the darker of the halves pixel by pixel. The frame, in both, fixes
    // the layout.
    DxfText whole, halves[2];
    for (DxfText* dxf : {&whole, &halves[0], &halves[1]}) {
        dxf->Entity("SECTION").Pair(2, "ENTITIES");
        dxf->Entity("LWPOLYLINE").Pair(70, "1").At(-200, -200).At(1200, -200).At(1200, 1200).At(-200, 1200).At(-200, -200);
    }
    for (int i = 0; i < 1800; ++i) {
        DxfText entity;
        // Positions stay within 0 to 996 and the largest radius is 150, so nothing reaches past
        // the frame at -200 and 1200 to change the extent.
        const double x = i * 37 % 997, y = i * 53 % 991;
        switch (i % 4) {
            case 0: entity.Entity("LINE").At(x, y).At(1000 - y, x + 3.5, 11); break;
            case 1: entity.Entity("CIRCLE").At(x, y).Pair(40, std::to_string(1 + i % 150)); break;
            case 2: entity.Entity("ARC").At(x, y).Pair(40, std::to_string(2 + i % 90)).Pair(50, "10").Pair(51, "250"); break;
            default:
                entity.Entity("LWPOLYLINE");
                for (int k = 0; k < 16; ++k) entity.At(x + k * 7 % 60, y + k * 3.3);
                break;
        }
        whole.text += entity.text;
        // Lines and arcs go to the first half, circles and polylines to the second, since the kind
        // follows from i % 4.
        halves[i % 2].text += entity.text;
    }
    const DrawnDxf all = DrawDxf(whole, 1024), first = DrawDxf(halves[0], 1024), second = DrawDxf(halves[1], 1024);
    ASSERT_TRUE(all.finished && first.finished && second.finished);
    // Pixels can be compared only if all three drawings share one layout.
    for (const DrawnDxf* half : {&first, &second})
        ASSERT_TRUE(half->layout.width == all.layout.width && half->layout.height == all.layout.height && half->layout.scale == all.layout.scale &&
                    half->layout.centreX == all.layout.centreX && half->layout.centreY == all.layout.centreY);
    size_t differing = 0, inked = 0;
    for (size_t i = 0; i < all.bits.size(); ++i) {
        // The smaller byte is the darker one, as ink lowers each colour channel. Alpha is the same
        // in both halves and passes through unchanged.
        differing += all.bits[i] != std::min(first.bits[i], second.bits[i]);
        inked += all.bits[i] != 255;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(inked, all.bits.size() / 20);
}

TEST(DxfFuzz, MutatedDrawingsNeverCrash) {
    DxfText seed;
    seed.Entity("SECTION").Pair(2, "ENTITIES");
    seed.Entity("LINE").At(0, 0).At(10, 5, 11);
    seed.Entity("CIRCLE").At(3, 3).Pair(40, "2");
    seed.Entity("ARC").At(4, 4).Pair(40, "2").Pair(50, "30").Pair(51, "300");
    seed.Entity("POINT").At(7, 8);
    seed.Entity("LWPOLYLINE").At(0, 0).At(1, 1).At(2, 0);
    seed.Entity("SPLINE").Pair(71, "3");
    for (const DxfPoint& p : BezierSpline().points) seed.At(p.x / 10, p.y / 10);
    for (double k : BezierSpline().knots) seed.Pair(40, std::to_string(k));
    const std::string original = seed.File();
    // Pieces that attack different rules: numbers out of range or not finite, line breaks that
    // shift the pairing of codes and values, starts of splines with a high degree, and a UTF-16
    // mark in the middle of the text.
    const TextMutation mutation{{"nan", "1e999", "-1e308", "inf", "0x1p1023", "99999999999", "\n", "\r\n",
                                 "  0\nSPLINE\n", " 71\n16\n", " 40\n", "\xFF\xFE", "-0"},
                                8, 12, nullptr};

    std::mt19937 random(20240611);
    ScratchFolder folder;
    const std::wstring path = folder / L"fuzz.dxf";
    int drawn = 0;
    for (int runs = 0; runs < kDxfFuzzRuns; ++runs) {
        const std::string text = MutateText(original, mutation, random);
        DxfDrawing drawing;
        // Parsing reports success for damaged text as well. What it could not use is missing from
        // the drawing.
        ASSERT_TRUE(ParseDxf(text, drawing));
        for (const DxfPoint& p : drawing.points) {
            // A NaN fails this comparison too, so the check also covers coordinates that are not
            // numbers.
            ASSERT_LE(std::fabs(p.x), kDxfMaxMagnitude);
            ASSERT_LE(std::fabs(p.y), kDxfMaxMagnitude);
        }
        // A shape's run must end within the shared array. The sum is taken in 64 bits so that it
        // cannot wrap and look valid.
        for (const DxfShape& shape : drawing.shapes)
            ASSERT_LE(uint64_t{shape.firstPoint} + shape.pointCount, drawing.points.size());
        // Writing and rendering a file is slow, so one mutant in 25 goes through it, 120 in all.
        if (runs % 25 == 0) {
            WriteFileBytes(path, text);
            const bool shown = DrawsFillingTheBox(RenderDxfFile, path, 400, 300);
            // A bitmap is due exactly when the parser found a shape.
            EXPECT_EQ(shown, !drawing.shapes.empty());
            drawn += shown;
        }
    }
    // Without one drawn mutant the render check would have seen nothing but empty drawings.
    EXPECT_GT(drawn, 0);
}

TEST(DxfMakeOpaque, SetsAlphaInPlaceAndLeavesOtherBitmapsAlone) {
    uint8_t* bits = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(3, 2, &bits);
    ASSERT_NE(bitmap, nullptr);
    // The bytes run from 0 to 161, so none is 255 beforehand and each alpha byte has to change.
    for (int i = 0; i < 24; ++i) bits[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(MakeOpaque(bitmap), bitmap);
    PixelImage image;
    ASSERT_TRUE(ReadBitmapPixels(bitmap, image));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(image.bgra[i], i % 4 == 3 ? 255 : i * 7) << i;
    DeleteObject(bitmap);

    // A device-dependent bitmap goes through the pixel read and write.
    HDC screen = GetDC(nullptr);
    HBITMAP compatible = CreateCompatibleBitmap(screen, 4, 4);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(compatible, nullptr);
    {
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, compatible);
        HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
        const RECT all{0, 0, 4, 4};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        // The bitmap is taken out of the device context before MakeOpaque and the pixel read need
        // it.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    EXPECT_EQ(MakeOpaque(compatible), compatible);
    PixelImage opaque;
    ASSERT_TRUE(ReadBitmapPixels(compatible, opaque));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = opaque.At(x, y);
            // Blue comes first in memory, so the colour (10, 20, 30) is read back as 30, 20, 10.
            EXPECT_EQ(p[0], 30) << x << "," << y;
            EXPECT_EQ(p[1], 20) << x << "," << y;
            EXPECT_EQ(p[2], 10) << x << "," << y;
            EXPECT_EQ(p[3], 255) << x << "," << y;
        }
    DeleteObject(compatible);

    // A bitmap of another depth is not touched.
    const uint16_t stripes[8] = {0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500};
    HBITMAP mono = CreateBitmap(8, 8, 1, 1, stripes);
    PixelImage before, after;
    ASSERT_TRUE(ReadBitmapPixels(mono, before));
    EXPECT_EQ(MakeOpaque(mono), mono);
    ASSERT_TRUE(ReadBitmapPixels(mono, after));
    EXPECT_EQ(before.bgra, after.bgra);
    DeleteObject(mono);
    EXPECT_EQ(MakeOpaque(nullptr), nullptr);
}
