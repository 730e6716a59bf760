// The SVG engine: root-tag rewrite, crop, parser and the software path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engines/svg/d2d1_svg.h"
#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "engines/svg/svg.h"
#include "engines/svg/svg_draw.h"
#include "engines/svg/svg_parse.h"
#include "tests/support/test_support.h"
#include "tests/support/text_mutation.h"

namespace {

// Compared with whole pixels from Pixel, so colour bytes as well as alpha must be zero. In
// premultiplied storage a fully clear pixel has no colour left, which makes one comparison enough
// for "nothing was drawn here".
constexpr uint32_t kTransparent = 0x00000000;

// 0xAARRGGBB of an engine pixel (premultiplied, as stored).
uint32_t Pixel(const PixelImage& image, int x, int y) {
    // Bytes lie in memory as blue, green, red, alpha, so p[3] goes to the top. Half-transparent
    // blue, stored as 80 00 00 80, reads as 0x80000080. The casts matter: a byte promotes to
    // signed int, and shifting a large alpha left by 24 would leave its range.
    const uint8_t* p = image.At(x, y);
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
           p[0];
}

// What one rendering gave back. ok turns true only after a bitmap came back and its pixels could
// be read; before that the other members keep the values set here, which lets a test see what a
// failed call left untouched.
struct Rendered {
    bool ok = false;
    // No picture can have a negative size, so -7 still standing after a call proves that the
    // engine did not write its out-parameters.
    int width = -7;
    int height = -7;
    bool software = false;
    PixelImage image;
};

// Fixture for the entry points that take a file path: a test passes SVG text, Write puts it into
// the scratch folder, Software or Engine renders the file, and Take turns the bitmap into a
// PixelImage that Pixel can sample.
class SvgFiles : public ::testing::Test {
protected:
    // Calls without a name share one path, so pass a name where two files must exist side by side.
    // The path is returned by value; callers take c_str() of the temporary inside the call
    // expression, which keeps it alive until that call returns.
    std::wstring Write(const std::string& text, const wchar_t* name = L"drawing.svg") {
        const std::wstring path = folder / name;
        WriteFileBytes(path, text);
        return path;
    }
    // Calls the software rasterizer directly, whatever Direct2D offers on the machine. The tests
    // that compare exact pixels use this helper, because the picture then has the fitted size and
    // is not cropped to its content.
    Rendered Software(const std::string& text, int boxWidth, int boxHeight) {
        Rendered result;
        HBITMAP bitmap = RasterizeSvgSoftware(Write(text).c_str(), boxWidth, boxHeight, &result.width, &result.height);
        Take(bitmap, result);
        return result;
    }
    // Goes through the public entry point, which may draw with either path and reports which one
    // in software. Pixel positions are therefore not comparable between machines; tests using it
    // check sizes, flags and null results.
    Rendered Engine(const std::string& text, int boxWidth, int boxHeight) {
        Rendered result;
        result.software = true;  // must be cleared on entry
        HBITMAP bitmap = RenderSvgFile(Write(text).c_str(), boxWidth, boxHeight, &result.width, &result.height,
                                       &result.software);
        Take(bitmap, result);
        return result;
    }
    // Takes ownership of the bitmap and deletes it once the pixels are copied into result.image. A
    // null bitmap is an allowed outcome: it leaves ok false and reports no failure, so the calling
    // test decides whether null was right. Otherwise the sizes the engine reported must equal
    // those of the real bitmap.
    static void Take(HBITMAP bitmap, Rendered& result) {
        if (!bitmap) return;
        result.ok = ReadBitmapPixels(bitmap, result.image);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.image.width, result.width);
        EXPECT_EQ(result.image.height, result.height);
        DeleteObject(bitmap);
    }

    // gtest builds a new fixture object for each test, so files written by one test are not
    // reached through another test's folder member.
    ScratchFolder folder;
};

// Wraps content in an XML declaration and a namespaced root. The attributes are pasted as they
// are, after 62 fixed characters, and the root is always closed. Tests that need a missing
// namespace or an unclosed root write their text by hand instead.
std::string Svg(const std::string& rootAttributes, const std::string& content) {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes + ">" + content +
           "</svg>";
}

}  // namespace

// ------------------------------------------------------------ root rewrite

TEST(SvgRootRewrite, CasesAsATable) {
    struct Case {
        const char* name;
        const char* input;
        const char* expected;
    };
    // The rows fix a strict output text. An attribute that exists is replaced where it stands,
    // name and quotes included; a missing one is added before the closing > or />, in the order
    // width, height, preserveAspectRatio. Untouched bytes survive: in the WIDTH row the blank
    // before > stays and the inserted text brings its own, hence two spaces before
    // preserveAspectRatio.
    const Case cases[] = {
        {"width and height in cm are replaced, the aspect inserted",
         "<svg viewBox=\"0 0 100 50\" width=\"10cm\" height=\"5cm\"><rect width=\"100\" height=\"50\"/></svg>",
         "<svg viewBox=\"0 0 100 50\" width=\"400\" height=\"400\" preserveAspectRatio=\"xMidYMid meet\">"
         "<rect width=\"100\" height=\"50\"/></svg>"},
        {"missing width and height are inserted before the >", "<svg viewBox=\"0 0 1 1\"><g/></svg>",
         "<svg viewBox=\"0 0 1 1\" width=\"400\" height=\"400\" preserveAspectRatio=\"xMidYMid meet\"><g/></svg>"},
        {"an existing preserveAspectRatio stays", "<svg preserveAspectRatio=\"none\" width=\"1\">",
         "<svg preserveAspectRatio=\"none\" width=\"400\" height=\"400\">"},
        {"upper-case WIDTH in single quotes is replaced", "<svg WIDTH='3in' height = \"2in\" >",
         "<svg width=\"400\" height=\"400\"  preserveAspectRatio=\"xMidYMid meet\">"},
        {"a root tag never closed stays as written", "<svg width=\"10\" height=\"10\"", "<svg width=\"10\" height=\"10\""},
        {"text without a root element stays", "<html><body>no drawing</body></html>",
         "<html><body>no drawing</body></html>"},
        {"<svgx is not the root", "<svgx width=\"1\">", "<svgx width=\"1\">"},
        {"only the root tag changes", "<svg><rect width=\"5\" height=\"6\" preserveAspectRatio=\"none\"/></svg>",
         "<svg width=\"400\" height=\"400\" preserveAspectRatio=\"xMidYMid meet\"><rect width=\"5\" height=\"6\" "
         "preserveAspectRatio=\"none\"/></svg>"},
        {"stroke-width is not the width", "<svg stroke-width=\"2\" viewBox=\"0 0 24 24\">",
         "<svg stroke-width=\"2\" viewBox=\"0 0 24 24\" width=\"400\" height=\"400\" "
         "preserveAspectRatio=\"xMidYMid meet\">"},
        {"a <svg inside a comment before the root is skipped",
         "<?xml version=\"1.0\"?><!-- <svg width=\"1\"> --><!DOCTYPE svg [<!ENTITY a \">\">]><svg height=\"9\">",
         "<?xml version=\"1.0\"?><!-- <svg width=\"1\"> --><!DOCTYPE svg [<!ENTITY a \">\">]><svg height=\"400\" "
         "width=\"400\" preserveAspectRatio=\"xMidYMid meet\">"},
        {"a quoted > does not end the tag", "<svg onload=\"a>b\" width=\"1\">",
         "<svg onload=\"a>b\" width=\"400\" height=\"400\" preserveAspectRatio=\"xMidYMid meet\">"},
        {"a self-closing root keeps its />", "<svg/>",
         "<svg width=\"400\" height=\"400\" preserveAspectRatio=\"xMidYMid meet\"/>"},
        {"height before width: both replaced in place", "<svg height='1' x='0' width='2'>",
         "<svg height=\"400\" x='0' width=\"400\" preserveAspectRatio=\"xMidYMid meet\">"},
    };
    // Every row asks for 400 × 400. EXPECT rather than ASSERT lets the remaining rows run after a
    // mismatch, and the name identifies the row in the output.
    for (const Case& c : cases) EXPECT_EQ(FitSvgRootText(c.input, 400, 400), c.expected) << c.name;
}

// How long this takes, tools/bench/svg_bench measures.
TEST(SvgRootRewrite, FiveMegabyteRootTagIsRewritten) {
    // Filler attributes are appended until the text reaches 5 × 2^20 = 5,242,880 bytes, all inside
    // one root tag.
    std::string text = "<svg";
    while (text.size() < 5u << 20) text += " data-x=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"";
    // The attribute to replace comes last, so the rewrite must get past all the filler to find it;
    // stopping early would leave the 7 in place and add a second width.
    text += " width=\"7\"><rect/></svg>";
    const std::string result = FitSvgRootText(text, 640, 480);
    // The new width stands in the old one's place, and the missing height and aspect follow it
    // directly before the >. Matching up to <rect/> also shows that the content after the tag is
    // still joined on correctly.
    EXPECT_NE(result.find(" width=\"640\" height=\"480\" preserveAspectRatio=\"xMidYMid meet\"><rect/>"),
              std::string::npos);
    EXPECT_EQ(result.find("width=\"7\""), std::string::npos);
}

// FitSvgRootElement adds file reading to the text rewrite. An empty file, a missing file, a null
// path and a file above the limit all give an empty string, so a caller cannot tell these cases
// apart by the result.
TEST_F(SvgFiles, FitRootElementReadsWithinTheSizeLimitOnly) {
    EXPECT_EQ(FitSvgRootElement(Write("<svg>").c_str(), 10, 20),
              "<svg width=\"10\" height=\"20\" preserveAspectRatio=\"xMidYMid meet\">");
    EXPECT_EQ(FitSvgRootElement(Write("", L"empty.svg").c_str(), 10, 20), "");
    EXPECT_EQ(FitSvgRootElement((folder / L"missing.svg").c_str(), 10, 20), "");
    EXPECT_EQ(FitSvgRootElement(nullptr, 10, 20), "");

    std::string big = Svg("viewBox=\"0 0 10 10\"", "<rect width=\"10\" height=\"10\"/>");
    // Padding with blanks after the closing tag keeps the drawing well formed, so the one byte
    // above the limit is the only reason to refuse it.
    big.resize(kSvgMaxFileBytes + 1, ' ');
    const std::wstring path = Write(big, L"big.svg");
    EXPECT_EQ(FitSvgRootElement(path.c_str(), 10, 20), "");
    FileBytes bytes;
    // The same file is refused with a limit one byte below its size and read with a limit equal to
    // its size: the limit is inclusive. After the refusal size must be 0, so no partly read
    // content can be mistaken for the file.
    EXPECT_FALSE(ReadWholeFile(path.c_str(), bytes, kSvgMaxFileBytes));
    EXPECT_EQ(bytes.size, 0u);
    EXPECT_TRUE(ReadWholeFile(path.c_str(), bytes, kSvgMaxFileBytes + 1));
    EXPECT_EQ(bytes.size, kSvgMaxFileBytes + 1);
}

TEST_F(SvgFiles, FortyMegabyteFileGivesNull) {
    std::string big = Svg("viewBox=\"0 0 10 10\"", "<rect width=\"10\" height=\"10\"/>");
    // 40 × 2^20 = 41,943,040 bytes, mostly blanks behind a valid drawing, so the size and not the
    // content makes both paths return null.
    big.resize(40u << 20, ' ');
    const Rendered engine = Engine(big, 100, 100);
    EXPECT_FALSE(engine.ok);
    // Engine sets the flag to true before the call. False here means that RenderSvgFile cleared it
    // even though it went on to fail.
    EXPECT_FALSE(engine.software);
    EXPECT_EQ(engine.width, -7) << "sizes are written only on success";
    EXPECT_FALSE(Software(big, 100, 100).ok);
}

// -------------------------------------------------------------------- crop

TEST(SvgCrop, VisiblePixelsWithTheMarginClippedToThePicture) {
    // A 100 × 50 drawing centred at 400 × 200 in a 400 × 400 box: margin 8.
    std::vector<uint8_t> pixels(400 * 4 * 400, 0);
    // Makes rows 100 to 299 opaque over the full width. Just the alpha byte, at offset 3 of each
    // pixel, is set and the colours stay 0, so the search must go by alpha: black content counts
    // as visible.
    for (int y = 100; y < 300; ++y)
        for (int x = 0; x < 400; ++x) pixels[(static_cast<size_t>(y) * 400 + x) * 4 + 3] = 255;
    SvgCrop crop;
    // The visible box is x 0 to 399 and y 100 to 299. A margin of 8 gives rows 92 to 307, while
    // the columns would become -8 to 407 and are cut back to 0 to 399.
    ASSERT_TRUE(FindSvgContentCrop(pixels.data(), 400, 400, 1600, crop));
    EXPECT_EQ(crop.left, 0);
    EXPECT_EQ(crop.right, 399);
    EXPECT_EQ(crop.top, 92);
    EXPECT_EQ(crop.bottom, 307);
    // The edges are inclusive, so a height needs the + 1: 307 - 92 + 1 = 216, the 200 visible rows
    // plus 8 on each side.
    EXPECT_EQ(crop.bottom - crop.top + 1, 216);

    // Alpha 3 is not visible; alpha 4 is. A small picture gets the margin of 3;
    // a row pitch wider than the row is honoured.
    std::vector<uint8_t> small(20 * 4 * 10 * 2, 0);
    // A row of 20 pixels takes 80 bytes but rows start 160 bytes apart. Code that worked out the
    // row start from the width would look for the pixels below in the wrong rows.
    const size_t pitch = 20 * 4 * 2;
    small[5 * pitch + 10 * 4 + 3] = 3;
    // One pixel at (10, 5) with alpha 3 is below the threshold, so nothing is visible and the
    // function returns false instead of giving an empty box.
    EXPECT_FALSE(FindSvgContentCrop(small.data(), 20, 10, pitch, crop));
    small[5 * pitch + 10 * 4 + 3] = 4;
    // With a second pixel at (18, 1) the visible box is x 10 to 18, y 1 to 5. The margin of 3
    // makes that x 7 to 21, y -2 to 8, and clipping to the 20 × 10 picture leaves x 7 to 19, y 0
    // to 8.
    small[1 * pitch + 18 * 4 + 3] = 4;
    ASSERT_TRUE(FindSvgContentCrop(small.data(), 20, 10, pitch, crop));
    EXPECT_EQ(crop.left, 7);
    EXPECT_EQ(crop.top, 0);
    EXPECT_EQ(crop.right, 19);
    EXPECT_EQ(crop.bottom, 8);
}

// ------------------------------------------------- Direct2D declarations

namespace {

// Itanium C++ ABI (what GCC uses): a pointer to a virtual member holds
// 1 + the byte offset of its vtable slot.
template <typename Member>
ptrdiff_t VtableSlot(Member member) {
    // Mirrors the two words of a pointer to member function. The adjustment is not used, but it
    // must be there for the sizes to match and the copy below to cover the whole object.
    struct {
        ptrdiff_t pointer;
        ptrdiff_t adjustment;
    } raw;
    // Stops the build on an ABI that stores these pointers in another size, where the arithmetic
    // below would mean nothing.
    static_assert(sizeof(member) == sizeof(raw));
    std::memcpy(&raw, &member, sizeof(raw));
    // With 8-byte pointers slot 49 lies at byte offset 392 and is stored as 393, so (393 - 1) / 8
    // gives 49 again.
    return (raw.pointer - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

}  // namespace

// COM calls go by slot number, not by name. One method too many or too few in a declaration
// compiles, yet each later call lands in a different function. With 92 base slots, 0 to 91, our
// declarations have to fill 92 to 114, which is 23 entries, before CreateSvgDocument can sit at
// 115.
TEST(SvgDirect2D, DeclaredSlotsMatchTheDocumentedVtable) {
    // The base that mingw declares has 92 slots, its last methods where Direct2D has them …
    EXPECT_EQ(VtableSlot(&ID2D1RenderTarget::EndDraw), 49);
    EXPECT_EQ(VtableSlot(&ID2D1RenderTarget::GetMaximumBitmapSize), 55);
    EXPECT_EQ(VtableSlot(&ID2D1DeviceContext::SetUnitMode), 80);
    EXPECT_EQ(VtableSlot(&ID2D1DeviceContext::GetEffectRequiredInputRectangles), 90);
    // … so our declarations put the two SVG methods where Direct2D has them.
    EXPECT_EQ(VtableSlot(&ID2D1DeviceContext5::CreateSvgDocument), 115);
    EXPECT_EQ(VtableSlot(&ID2D1DeviceContext5::DrawSvgDocument), 116);
    // The compiler takes this identifier from the declaration too. Data1 is the first of the
    // GUID's four fields; the other three are not compared here.
    EXPECT_EQ(__uuidof(ID2D1DeviceContext5).Data1, 0x7836d248u);
}

// ---------------------------------------------------------------- parser

TEST(SvgParse, ColoursAsATable) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t argb;
    };
    // Short hex digits are doubled, so #f80 is ff8800. Hex alpha is written last but returned in
    // the top byte: #0000ff80 gives 0x800000FF. Fractions round to the nearest step, so 0.5
    // becomes 128 and 25% becomes 64, and channels are clamped, so 300 gives 255 and -5 gives 0.
    // "none" and "currentColor" are refused because they are not colours by themselves;
    // "transparent" is one, with value 0.
    const Case cases[] = {
        {"#f80", true, 0xFFFF8800},          {"#FF8000", true, 0xFFFF8000},      {" #0000ff80 ", true, 0x800000FF},
        {"#f808", true, 0x88FF8800},         {"rgb(255, 0, 10)", true, 0xFFFF000A}, {"rgb(100%,50%,0%)", true, 0xFFFF8000},
        {"rgba(0,0,255,0.5)", true, 0x800000FF}, {"rgb(0 128 0 / 25%)", true, 0x40008000},
        {"rgb(300,-5,0)", true, 0xFFFF0000}, {"hsl(120, 100%, 25%)", true, 0xFF008000},
        {"RED", true, 0xFFFF0000},           {"aliceblue", true, 0xFFF0F8FF},    {"yellowgreen", true, 0xFF9ACD32},
        {"darkslategrey", true, 0xFF2F4F4F}, {"transparent", true, 0x00000000},
        {"#ggg", false, 0},                  {"#12345", false, 0},               {"rgb(1,2)", false, 0},
        {"rgb(1,2,3", false, 0},             {"reddish", false, 0},              {"none", false, 0},
        {"currentColor", false, 0},          {"", false, 0},                     {"rgb(nan,0,0)", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t argb = 0x12345678;
        EXPECT_EQ(ParseSvgColor(c.text, argb), c.ok) << c.text;
        // The value is compared just for accepted texts, so the test sets no rule for what argb
        // holds after a refusal.
        if (c.ok) {
            EXPECT_EQ(argb, c.argb) << c.text;
        }
    }
}

TEST(SvgParse, TransformsAsATable) {
    struct Case {
        const char* text;
        bool ok;
        SvgMatrix m;
    };
    // A point maps to x' = a·x + c·y + e and y' = b·x + d·y + f. In a list the rightmost transform
    // acts first: "translate(10,-5) scale(2)" takes (1, 1) to (2, 2) and then (12, -3), while
    // "scale(2),translate(1,1)" doubles the shift to (2, 2). A centre is moved out and back:
    // "rotate(90 10 10)" leaves (10, 10) fixed, hence e = 20 and f = 0.
    const Case cases[] = {
        {"matrix(1 2 3 4 5 6)", true, {1, 2, 3, 4, 5, 6}},
        {"translate(10)", true, {1, 0, 0, 1, 10, 0}},
        {"translate(10,-5) scale(2)", true, {2, 0, 0, 2, 10, -5}},
        {"scale(2, 3)", true, {2, 0, 0, 3, 0, 0}},
        {"rotate(90)", true, {0, 1, -1, 0, 0, 0}},
        {"rotate(90 10 10)", true, {0, 1, -1, 0, 20, 0}},
        {"skewX(45)", true, {1, 0, 1, 1, 0, 0}},
        {"skewY(45)", true, {1, 1, 0, 1, 0, 0}},
        {"scale(2),translate(1,1)", true, {2, 0, 0, 2, 2, 2}},
        {"translate(1e999) ", true, {1, 0, 0, 1, kSvgNumberLimit, 0}},
        {"rotate(45", false, {}},
        {"scale()", false, {}},
        {"spin(3)", false, {}},
        {"translate(nan)", false, {}},
        {"matrix(1 2 3)", false, {}},
    };
    for (const Case& c : cases) {
        // The matrix is compared on failing rows too, against a default SvgMatrix. A refused text
        // must therefore overwrite the nines with the default, and a caller that ignores the
        // return value still has a defined matrix.
        SvgMatrix m{9, 9, 9, 9, 9, 9};
        EXPECT_EQ(ParseSvgTransform(c.text, m), c.ok) << c.text;
        const double got[] = {m.a, m.b, m.c, m.d, m.e, m.f}, want[] = {c.m.a, c.m.b, c.m.c, c.m.d, c.m.e, c.m.f};
        // Sines and cosines of 90 degrees are not exact in binary, which is why the elements are
        // compared with a tolerance.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << c.text << " element " << i;
    }
}

TEST(SvgParse, PathCommandsGiveTheirPoints) {
    // Relative and absolute forms, implicit repetition after M, packed arc
    // flags, a subpath after Z starting at the closed one's start, S and T.
    SvgDrawing drawing;
    // Close carries no point, Move and Line carry one each and Cubic three, so the path gives 15
    // verbs and 25 + 1 points. In "a5 5 0 005 5" the two flags are packed against the next number:
    // they read 0, 0 and then 5. Arcs and quadratic curves are stored as cubics, so no verb for
    // them appears.
    ASSERT_TRUE(ParseSvgDrawing(
        Svg("viewBox=\"0 0 100 100\"",
            "<path d=\"M10,10 20,10 v10 H10 z l5-5 m20 0 h10 a5 5 0 005 5 c1 1 2 2 3 3 s4 4 5 5 q1 0 2 2 t2 2 "
            "Q0 0 1e999 1\" fill=\"red\"/>"),
        drawing));
    ASSERT_EQ(drawing.shapes.size(), 1u);
    const SvgShape& shape = drawing.shapes[0];
    using V = SvgVerb;
    // Shapes do not own their outline. They hold a start and a count into vectors shared by the
    // whole drawing, so a shape's verbs must be cut out by both values.
    const std::vector<V> verbs(drawing.verbs.begin() + shape.firstVerb,
                               drawing.verbs.begin() + shape.firstVerb + shape.verbCount);
    EXPECT_EQ(verbs, (std::vector<V>{V::Move, V::Line, V::Line, V::Line, V::Close, V::Move, V::Line, V::Move, V::Line,
                                     V::Cubic, V::Cubic, V::Cubic, V::Cubic, V::Cubic, V::Cubic}));
    // Indexes count from the shape's first point, not from the start of the shared vector.
    auto point = [&](uint32_t i) { return drawing.points[shape.firstPoint + i]; };
    auto expectPoint = [&](uint32_t i, float x, float y) {
        EXPECT_NEAR(point(i).x, x, 1e-3) << "point " << i;
        EXPECT_NEAR(point(i).y, y, 1e-3) << "point " << i;
    };
    expectPoint(0, 10, 10);
    expectPoint(1, 20, 10);
    expectPoint(2, 20, 20);
    expectPoint(3, 10, 20);
    expectPoint(4, 10, 10);  // after Z the pen is back at the start
    // "l" directly after Z has no move of its own, so the parser adds a Move at (10, 10), which is
    // point 4; the relative line then ends at (15, 5).
    expectPoint(5, 15, 5);
    expectPoint(6, 35, 5);
    expectPoint(7, 45, 5);
    // The quarter arc about (50, 5) ends at (50, 10); its control points lie on
    // the circle's tangents: straight down from the start, straight left of the end.
    expectPoint(10, 50, 10);
    EXPECT_NEAR(point(8).x, 45, 1e-3);
    // For a quarter circle of radius 5 the usual control distance is about 2.76, which puts the
    // controls near (45, 7.76) and (47.24, 10). The loose bounds merely rule out controls that
    // collapse onto the end points.
    EXPECT_GT(point(8).y, 5.5);
    EXPECT_NEAR(point(9).y, 10, 1e-3);
    EXPECT_LT(point(9).x, 49.5);
    expectPoint(13, 53, 13);
    expectPoint(14, 54, 14);  // S reflects the previous second control point (52, 12) about (53, 13)
    expectPoint(16, 58, 18);
    expectPoint(19, 60, 20);
    // A quadratic becomes a cubic by going two thirds of the way from each end to its control.
    // From (60, 20) towards the reflected control (61, 22) that is (60 + 2/3, 20 + 4/3).
    expectPoint(20, 60 + 2.0f / 3, 20 + 4.0f / 3);  // T reflects Q's control (59, 18) to (61, 22)
    expectPoint(22, 62, 22);
    // The end point of the last curve was written as 1e999. Floats near 1e9 are 64 apart, so the
    // comparison needs a wide tolerance.
    EXPECT_NEAR(point(25).x, 1e9, 1e3) << "a number beyond range is clamped";
}

TEST(SvgParse, IntrinsicSizeAndViewBoxAsATable) {
    struct Case {
        const char* attributes;
        double width, height, viewX, viewY, viewWidth, viewHeight;
    };
    // Lengths convert at 96 units per inch: 10cm is 377.95, 1in is 96 and 30pt is 40. One missing
    // side follows from the view box's shape, so width 40 with 20 × 10 gives height 20.
    // Percentages count as missing, and a view box of zero width is ignored. The last two rows use
    // the content: the rect spans 10 to 40 by 20 to 30, and half the stroke of 2 widens it to 32 ×
    // 12 at (9, 19).
    const Case cases[] = {
        {"width=\"10cm\" height=\"5cm\" viewBox=\"0 0 100 50\"", 377.95, 188.98, 0, 0, 100, 50},
        {"viewBox=\"-5 -5 20 10\"", 20, 10, -5, -5, 20, 10},
        {"width=\"40\" viewBox=\"0,0,20,10\"", 40, 20, 0, 0, 20, 10},
        {"height=\"1in\" viewBox=\"0 0 20 10\"", 192, 96, 0, 0, 20, 10},
        {"width=\"30pt\" height=\"60\"", 40, 60, 0, 0, 40, 60},
        {"width=\"100%\" height=\"100%\" viewBox=\"0 0 8 4\"", 8, 4, 0, 0, 8, 4},
        // No size anywhere: the drawn content with half the stroke around it.
        {"", 32, 12, 9, 19, 32, 12},
        {"viewBox=\"0 0 0 10\"", 32, 12, 9, 19, 32, 12},
    };
    for (const Case& c : cases) {
        SvgDrawing drawing;
        ASSERT_TRUE(ParseSvgDrawing(Svg(c.attributes, "<rect x=\"10\" y=\"20\" width=\"30\" height=\"10\" "
                                                      "stroke=\"red\" stroke-width=\"2\"/>"),
                                    drawing))
            << c.attributes;
        EXPECT_NEAR(drawing.width, c.width, 0.01) << c.attributes;
        EXPECT_NEAR(drawing.height, c.height, 0.01) << c.attributes;
        EXPECT_NEAR(drawing.viewX, c.viewX, 1e-6) << c.attributes;
        EXPECT_NEAR(drawing.viewY, c.viewY, 1e-6) << c.attributes;
        EXPECT_NEAR(drawing.viewWidth, c.viewWidth, 1e-6) << c.attributes;
        EXPECT_NEAR(drawing.viewHeight, c.viewHeight, 1e-6) << c.attributes;
    }
    SvgDrawing drawing;
    // A size that is missing is worked out, but one given as zero or negative makes the parse
    // fail, even with a usable view box or content.
    EXPECT_FALSE(ParseSvgDrawing(Svg("width=\"0\" viewBox=\"0 0 1 1\"", "<rect width=\"1\" height=\"1\"/>"), drawing));
    EXPECT_FALSE(ParseSvgDrawing(Svg("height=\"-3\"", "<rect width=\"1\" height=\"1\"/>"), drawing));
}

TEST(SvgParse, FittingScalesUpOrDownIntoTheClampedBox) {
    SvgDrawing drawing;
    ASSERT_TRUE(ParseSvgDrawing(Svg("viewBox=\"0 0 100 50\"", "<rect width=\"100\" height=\"50\"/>"), drawing));
    struct Case {
        int boxWidth, boxHeight, width, height;
        double scale;
    };
    // The scale is the smaller of box width / 100 and box height / 50: 400 × 400 gives min(4, 8) =
    // 4. Box sides are first clamped to 1 to 4096, so 9000 yields 40.96 and the box (0, -5)
    // becomes 1 × 1. The last two rows show the lower end: at scale 0.01 the height of 0.5 still
    // gives one pixel, and 3 × 1 gives min(0.03, 0.02).
    const Case cases[] = {{400, 400, 400, 200, 4}, {10, 400, 10, 5, 0.1}, {9000, 9000, 4096, 2048, 40.96},
                          {0, -5, 1, 1, 0.01},     {3, 1, 2, 1, 0.02}};
    for (const Case& c : cases) {
        int width = 0, height = 0;
        SvgMatrix m;
        ASSERT_TRUE(FitSvgDrawing(drawing, c.boxWidth, c.boxHeight, &width, &height, &m));
        EXPECT_EQ(width, c.width) << c.boxWidth << "x" << c.boxHeight;
        EXPECT_EQ(height, c.height) << c.boxWidth << "x" << c.boxHeight;
        EXPECT_NEAR(m.a, c.scale, 1e-9);
        EXPECT_NEAR(m.d, c.scale, 1e-9);
    }
    // A view box of another shape than the size is centred (xMidYMid meet).
    ASSERT_TRUE(ParseSvgDrawing(Svg("width=\"100\" height=\"100\" viewBox=\"0 0 100 50\"", "<rect/><circle r=\"1\"/>"),
                                drawing));
    SvgMatrix m;
    int width = 0, height = 0;
    // The 100 × 100 size fills the 200 × 200 box. The view box scales by 2 to 200 × 100, and the
    // spare 100 rows are split evenly, which gives f = 50.
    ASSERT_TRUE(FitSvgDrawing(drawing, 200, 200, &width, &height, &m));
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 200);
    EXPECT_NEAR(m.f, 50, 1e-9);
    EXPECT_NEAR(m.e, 0, 1e-9);
}

TEST(SvgParse, StylesCascadeAndInherit) {
    // Presentation attribute < style sheet (by specificity, then order) <
    // style attribute; fill and stroke inherit; a group's opacity is a layer
    // around its shapes, a single-paint shape's own opacity folds into its paint.
    SvgDrawing drawing;
    // The blue fill sits on the root, so shape 0 must inherit it through the group. The @media
    // block and the "g > rect" rule would turn the rects black if they were applied; the expected
    // colours show that both are passed over without harming the rules before them.
    ASSERT_TRUE(ParseSvgDrawing(
        Svg("viewBox=\"0 0 10 10\" fill=\"blue\"",
            "<style><![CDATA[ /* sheet */ .a { fill: #00ff00 } rect.a{fill:#0000ff} #b { fill: red } "
            "@media print { rect { fill: black } } g > rect { fill: black } ]]></style>"
            "<g opacity=\"0.5\" stroke=\"#fff\" stroke-width=\"2\">"
            "  <rect width=\"1\" height=\"1\"/>"                                      // 0: inherits blue
            "  <circle class=\"x a\" fill=\"red\" r=\"1\"/>"                         // 1: .a wins over fill=
            "  <rect class=\"a\" width=\"1\" height=\"1\"/>"                          // 2: rect.a wins over .a
            "  <rect id=\"b\" class=\"a\" width=\"1\" height=\"1\" style=\"fill:#123456\"/>"  // 3: style wins
            "  <rect width=\"1\" height=\"1\" style=\"opacity:0.5; fill-opacity:50%; stroke:none\"/>"  // 4
            "  <rect width=\"1\" height=\"1\" color=\"#808080\" fill=\"currentColor\" stroke=\"none\"/>"  // 5
            "  <rect width=\"1\" height=\"1\" fill=\"none\" stroke=\"none\"/>"        // not painted
            "  <rect width=\"1\" height=\"1\" display=\"none\"/>"                     // not drawn
            "  <rect width=\"1\" height=\"1\" visibility=\"hidden\"/>"                // not painted
            "  <rect width=\"0\" height=\"1\"/>"                                      // no geometry
            "</g>"),
        drawing));
    // Ten elements lead to six shapes and eight geometries. The element with display="none" and
    // the rect of zero width give neither; the unpainted and the hidden one count as geometry but
    // add no shape.
    ASSERT_EQ(drawing.shapes.size(), 6u);
    EXPECT_EQ(drawing.geometryCount, 8u);
    const auto& s = drawing.shapes;
    EXPECT_EQ(s[0].fill, 0xFF0000FFu);
    EXPECT_EQ(s[0].stroke, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(s[0].strokeWidth, 2);
    EXPECT_EQ(s[1].fill, 0xFF00FF00u);
    EXPECT_EQ(s[2].fill, 0xFF0000FFu);
    EXPECT_EQ(s[3].fill, 0xFF123456u);
    // The rect's opacity of 0.5 and its fill-opacity of 50% multiply to 0.25, which is 64 or 0x40
    // in the alpha byte. The group's own 0.5 is not in there; it is kept in the marks below.
    EXPECT_EQ(s[4].fill, 0x400000FFu) << "0.5 × 0.5";
    EXPECT_EQ(s[4].stroke >> 24, 0u);
    EXPECT_EQ(s[5].fill, 0xFF808080u);
    // A group layer is a pair of marks that refer to shape positions. Opening before shape 0 and
    // closing before shape 6 encloses shapes 0 to 5; the closing position is one past the last
    // shape.
    ASSERT_EQ(drawing.marks.size(), 2u);
    EXPECT_TRUE(drawing.marks[0].open);
    EXPECT_EQ(drawing.marks[0].beforeShape, 0u);
    EXPECT_FLOAT_EQ(drawing.marks[0].opacity, 0.5f);
    EXPECT_FALSE(drawing.marks[1].open);
    EXPECT_EQ(drawing.marks[1].beforeShape, 6u);
}

TEST(SvgParse, StyleSheetsMeetOnlyTheirKeysAndStopAtTheWorkLimit) {
    // Large enough that testing each rule against each element would take 20,000 × 20,000 = 400
    // million steps.
    constexpr int kCount = 20000;
    // Builds kCount small rects; the callback supplies the id or class attribute for each index.
    // The positions repeat every 100, which keeps the shapes inside the view box.
    auto rects = [](auto&& attribute) {
        std::string text;
        for (int i = 0; i < kCount; ++i)
            text += "<rect " + attribute(i) + " x=\"" + std::to_string(i % 100) + "\" width=\"1\" height=\"1\"/>";
        return text;
    };
    // One rule per element, by class or by id: each element meets its own rule only.
    std::string sheet = "<style>";
    // Odd indexes get an id rule and even ones a class rule, matching the attributes given to the
    // rects further down, so each rect has exactly one rule of its own.
    for (int i = 0; i < kCount; ++i) sheet += (i % 2 ? "#e" : ".c") + std::to_string(i) + "{fill:#ff0000}";
    SvgDrawing keyed;
    ASSERT_TRUE(ParseSvgDrawing(
        Svg("viewBox=\"0 0 100 100\"", sheet + "</style>" + rects([](int i) {
            return std::string(i % 2 ? "id=\"e" : "class=\"c") + std::to_string(i) + "\"";
        })),
        keyed));
    ASSERT_EQ(keyed.shapes.size(), size_t(kCount));
    for (const SvgShape& shape : keyed.shapes) ASSERT_EQ(shape.fill, 0xFFFF0000u);
    // Bounds the work at 40,000 units for 20,000 elements. It can hold only if rules are looked up
    // by their class or id and not tried one after the other.
    EXPECT_LE(keyed.styleWork, 2u * kCount) << "a rule and a piece of its declarations per element";

    // Every rule matches every element: the sheet is applied until the limit,
    // then the elements keep their own styles.
    std::string same = "<style>";
    for (int i = 0; i < kCount; ++i) same += ".a{fill:#ff0000}";
    SvgDrawing quadratic;
    ASSERT_TRUE(ParseSvgDrawing(
        Svg("viewBox=\"0 0 100 100\"", same + "</style>" + rects([](int) { return std::string("class=\"a\""); })),
        quadratic));
    ASSERT_EQ(quadratic.shapes.size(), size_t(kCount));
    // The work must stop exactly at the limit, neither short of it nor past it. Reaching the limit
    // is no parse error, as all the shapes are still there.
    EXPECT_EQ(quadratic.styleWork, kSvgMaxStyleWork);
    EXPECT_EQ(quadratic.shapes.front().fill, 0xFFFF0000u);
    // By the time the last rect is read the budget is spent, so it keeps the default black
    // although its class matches the sheet; the first rect was still coloured red.
    EXPECT_EQ(quadratic.shapes.back().fill, 0xFF000000u);
}

TEST(SvgParse, UseSymbolsNestedViewportsAndGradients) {
    SvgDrawing drawing;
    // The root declares no xlink prefix, yet xlink:href has to work just like href. The gradient
    // g1 has no stops of its own and takes those of g0, and elements inside defs appear only where
    // a use refers to them.
    ASSERT_TRUE(ParseSvgDrawing(
        Svg("viewBox=\"0 0 100 100\"",
            "<defs><linearGradient id=\"g0\"><stop offset=\"0\" stop-color=\"#000\"/>"
            "<stop offset=\"100%\" style=\"stop-color:#fff\"/></linearGradient>"
            "<linearGradient id=\"g1\" xlink:href=\"#g0\"/>"
            "<rect id=\"r\" width=\"10\" height=\"10\" fill=\"url(#g1)\"/>"
            "<symbol id=\"s\" viewBox=\"0 0 1 1\"><rect width=\"1\" height=\"1\" fill=\"url(#missing) green\"/></symbol>"
            "</defs>"
            "<use href=\"#r\" x=\"50\" y=\"20\"/>"
            "<use xlink:href=\"#s\" x=\"10\" y=\"10\" width=\"20\" height=\"20\"/>"
            "<svg x=\"60\" y=\"60\" width=\"20\" height=\"40\" viewBox=\"0 0 10 10\">"
            "<rect width=\"10\" height=\"10\" fill=\"url(#missing)\" stroke=\"red\"/></svg>"
            "<use href=\"#nothing\"/><use href=\"#u\" id=\"u\"/>"),
        drawing));
    // The two last uses add nothing: one names an id that does not exist, the other refers to
    // itself. Neither may fail the parse or recurse.
    ASSERT_EQ(drawing.shapes.size(), 3u);
    auto firstPoint = [&](size_t shape) { return drawing.points[drawing.shapes[shape].firstPoint]; };
    EXPECT_EQ(drawing.shapes[0].fill, 0xFF808080u) << "a gradient paints its middle colour";
    EXPECT_FLOAT_EQ(firstPoint(0).x, 50);
    EXPECT_FLOAT_EQ(firstPoint(0).y, 20);
    EXPECT_EQ(drawing.shapes[1].fill, 0xFF008000u) << "the fallback of a missing reference";
    EXPECT_FLOAT_EQ(firstPoint(1).x, 10);
    // The symbol's 1 × 1 view box is scaled to the 20 × 20 of the use, so the rect runs from x 10
    // to 30. Index 2 is the corner opposite the first one.
    EXPECT_FLOAT_EQ(drawing.points[drawing.shapes[1].firstPoint + 2].x, 30) << "the symbol is 20 wide";
    // The 10 × 10 view box meets a 20 × 40 viewport: scale 2, centred 10 down.
    EXPECT_EQ(drawing.shapes[2].fill >> 24, 0u);
    EXPECT_FLOAT_EQ(firstPoint(2).x, 60);
    EXPECT_FLOAT_EQ(firstPoint(2).y, 70);
    // The stroke has the default width of 1 and the nested viewport scales by 2. Widths are stored
    // after scaling, just like the points.
    EXPECT_FLOAT_EQ(drawing.shapes[2].strokeWidth, 2);
}

// ------------------------------------------------------------- device space

// ----------------------------------------------------------- software path

namespace {

// Every basic shape in a 200 × 100 drawing, each in its own colour.
const char kEachShape[] =
    "<rect x=\"10\" y=\"10\" width=\"30\" height=\"20\" fill=\"#ff0000\"/>"
    "<rect x=\"50\" y=\"10\" width=\"30\" height=\"30\" rx=\"10\" fill=\"blue\"/>"
    "<circle cx=\"110\" cy=\"25\" r=\"15\" fill=\"rgb(0,128,0)\"/>"
    "<ellipse cx=\"160\" cy=\"25\" rx=\"25\" ry=\"10\" fill=\"yellow\"/>"
    "<line x1=\"10\" y1=\"60\" x2=\"60\" y2=\"60\" stroke=\"black\" stroke-width=\"4\"/>"
    "<polyline points=\"70,50 90,90 110,50\" fill=\"none\" stroke=\"purple\" stroke-width=\"4\"/>"
    "<polygon points=\"120,50 150,50 135,90\" fill=\"orange\"/>"
    "<path d=\"M160 80 a 20 20 0 0 1 40 0 z\" fill=\"teal\"/>";

}  // namespace

TEST_F(SvgFiles, EachShapeAndAnArcAtKnownPlaces) {
    // The 200 × 100 drawing fits a 400 × 400 box at scale 2, so each pixel position below is twice
    // the drawing's unit. The rect at 10 to 40 by 10 to 30, for example, covers pixels 20 to 80 by
    // 20 to 60.
    const Rendered r = Software(Svg("width=\"200\" height=\"100\" viewBox=\"0 0 200 100\"", kEachShape), 400, 400);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 400);
    EXPECT_EQ(r.height, 200);
    const PixelImage& i = r.image;
    EXPECT_EQ(Pixel(i, 50, 40), 0xFFFF0000u) << "rect";
    EXPECT_EQ(Pixel(i, 21, 21), 0xFFFF0000u) << "rect, near its corner";
    EXPECT_EQ(Pixel(i, 17, 17), kTransparent) << "outside the rect";
    EXPECT_EQ(Pixel(i, 130, 50), 0xFF0000FFu) << "rounded rect";
    // With rx alone given, ry takes the same value. The corner's circle has its centre at pixel
    // (120, 40) and radius 20, and (102, 22) is about 25 away from it while still inside the plain
    // rectangle.
    EXPECT_EQ(Pixel(i, 102, 22), kTransparent) << "the rounded corner is cut";
    EXPECT_EQ(Pixel(i, 130, 22), 0xFF0000FFu) << "the top edge between the corners";
    EXPECT_EQ(Pixel(i, 220, 50), 0xFF008000u) << "circle";
    // The circle has its centre at (220, 50) and radius 30. A point 26 away in both directions is
    // almost 37 from the centre, so a plain square drawn in its place would be caught.
    EXPECT_EQ(Pixel(i, 194, 24), kTransparent) << "outside the circle, inside its square";
    EXPECT_EQ(Pixel(i, 360, 50), 0xFFFFFF00u) << "ellipse";
    EXPECT_EQ(Pixel(i, 320, 74), kTransparent) << "below the ellipse";
    EXPECT_EQ(Pixel(i, 70, 120), 0xFF000000u) << "line";
    EXPECT_EQ(Pixel(i, 70, 128), kTransparent) << "beside the line";
    EXPECT_EQ(Pixel(i, 160, 140), 0xFF800080u) << "polyline";
    // Pixel (180, 116) is unit (90, 58), between the two legs. A polyline that was closed and
    // filled would paint it.
    EXPECT_EQ(Pixel(i, 180, 116), kTransparent) << "the polyline is not filled";
    EXPECT_EQ(Pixel(i, 270, 126), 0xFFFFA500u) << "polygon";
    EXPECT_EQ(Pixel(i, 360, 140), 0xFF008080u) << "the arc's half disc";
    // The half disc has its centre at pixel (360, 160) and radius 40, so it reaches up to row 120.
    // Rows 125 and 115 hold that edge from both sides, and row 170 would be painted if the sweep
    // flag were read the wrong way round.
    EXPECT_EQ(Pixel(i, 360, 125), 0xFF008080u) << "near the top of the arc";
    EXPECT_EQ(Pixel(i, 360, 115), kTransparent) << "above the arc";
    EXPECT_EQ(Pixel(i, 360, 170), kTransparent) << "the other half of the circle";
    EXPECT_EQ(Pixel(i, 5, 195), kTransparent);
}

TEST_F(SvgFiles, TransformsAndViewBoxScaling) {
    // The view box starts at -50 and 100 units fill 200 pixels, so a pixel is 2 × (unit + 50). The
    // intrinsic size of 50 does not limit the result: the drawing is enlarged to the box.
    const Rendered r = Software(
        Svg("width=\"50\" height=\"50\" viewBox=\"-50 -50 100 100\"",
            "<g transform=\"translate(10 0) scale(2)\"><rect y=\"-5\" width=\"10\" height=\"10\" fill=\"red\"/></g>"
            "<rect transform=\"rotate(90)\" x=\"20\" y=\"-2\" width=\"20\" height=\"4\" fill=\"blue\"/>"
            "<rect transform=\"matrix(1 0 0 1 -40 -40) skewX(45)\" width=\"10\" height=\"10\" fill=\"lime\"/>"),
        200, 200);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 200);
    // Units -50…50 map to pixels 0…200: the red square spans units x 10…30, y -10…10.
    EXPECT_EQ(Pixel(r.image, 140, 100), 0xFFFF0000u);
    EXPECT_EQ(Pixel(r.image, 118, 100), kTransparent);
    EXPECT_EQ(Pixel(r.image, 162, 100), kTransparent);
    // Rotated a quarter turn, the blue bar stands at x -2…2, y 20…40.
    EXPECT_EQ(Pixel(r.image, 100, 160), 0xFF0000FFu);
    EXPECT_EQ(Pixel(r.image, 100, 136), kTransparent);
    // Skewed by 45°: at unit row y = 8 the square spans x 8…18 (plus the -40 shift).
    EXPECT_EQ(Pixel(r.image, 2 * (-40 + 13 + 50), 2 * (-40 + 8 + 50)), 0xFF00FF00u);
    // Unit x = 4 lies inside the square before the skew, which spans 0 to 10, and outside it
    // afterwards, so a lost skewX would show here.
    EXPECT_EQ(Pixel(r.image, 2 * (-40 + 4 + 50), 2 * (-40 + 8 + 50)), kTransparent);

    // A wide view box in a square viewport: centred, or at the top with xMinYMin.
    const std::string content = "<rect width=\"100\" height=\"50\" fill=\"red\"/>";
    // The picture is 100 rows high and the view box needs 50 of them, so the red lies in rows 25
    // to 74 with 25 clear rows above and below.
    const Rendered centred = Software(Svg("width=\"100\" height=\"100\" viewBox=\"0 0 100 50\"", content), 100, 100);
    ASSERT_TRUE(centred.ok);
    EXPECT_EQ(Pixel(centred.image, 50, 20), kTransparent);
    EXPECT_EQ(Pixel(centred.image, 50, 30), 0xFFFF0000u);
    EXPECT_EQ(Pixel(centred.image, 50, 80), kTransparent);
    // No "meet" follows the alignment here, so the drawing must still keep its shape; it moves to
    // the top and fills rows 0 to 49.
    const Rendered top = Software(
        Svg("width=\"100\" height=\"100\" viewBox=\"0 0 100 50\" preserveAspectRatio=\"xMinYMin\"", content), 100, 100);
    ASSERT_TRUE(top.ok);
    EXPECT_EQ(Pixel(top.image, 50, 20), 0xFFFF0000u);
    EXPECT_EQ(Pixel(top.image, 50, 60), kTransparent);
    // With "none" the two axes scale separately: the height is doubled to fill all 100 rows, so
    // samples near both ends are red.
    const Rendered stretched = Software(
        Svg("width=\"100\" height=\"100\" viewBox=\"0 0 100 50\" preserveAspectRatio=\"none\"", content), 100, 100);
    ASSERT_TRUE(stretched.ok);
    EXPECT_EQ(Pixel(stretched.image, 50, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(stretched.image, 50, 95), 0xFFFF0000u);
}

TEST_F(SvgFiles, FillRulesOpacityAndStrokes) {
    const Rendered r = Software(
        Svg("viewBox=\"0 0 100 100\"",
            // Two nested squares drawn the same way round: evenodd leaves a hole, nonzero does not.
            "<path fill-rule=\"evenodd\" d=\"M0 0h40v40H0z M10 10h20v20H10z\" fill=\"red\"/>"
            "<path d=\"M50 0h40v40H50z M60 10h20v20H60z\" fill=\"red\"/>"
            "<rect x=\"0\" y=\"50\" width=\"40\" height=\"40\" fill=\"blue\" fill-opacity=\"0.5\"/>"
            "<rect x=\"60\" y=\"60\" width=\"20\" height=\"20\" fill=\"none\" stroke=\"black\" stroke-width=\"6\"/>"),
        100, 100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Pixel(r.image, 5, 5), 0xFFFF0000u);
    // The inner square is wound the same way as the outer one, so a point inside has winding
    // number 2. That is even, which leaves a hole under evenodd; it is not zero, which fills the
    // twin shape on the right.
    EXPECT_EQ(Pixel(r.image, 20, 20), kTransparent) << "evenodd hole";
    EXPECT_EQ(Pixel(r.image, 70, 20), 0xFFFF0000u) << "nonzero fills the inner square";
    // Half of 255 rounds to 128, and premultiplying scales the blue byte down with the alpha, so
    // both read 0x80.
    EXPECT_EQ(Pixel(r.image, 20, 70), 0x80000080u) << "half-transparent blue, premultiplied";
    // A stroke of 6 on the edge at x = 60 covers 57 to 63. Pixel 60 is inside it, pixel 56 just
    // outside, and (70, 70) lies in the open middle.
    EXPECT_EQ(Pixel(r.image, 60, 70), 0xFF000000u) << "the stroke is centred on the edge";
    EXPECT_EQ(Pixel(r.image, 56, 70), kTransparent) << "3 units out is outside the stroke";
    EXPECT_EQ(Pixel(r.image, 70, 70), kTransparent) << "the stroked square is not filled";
}

TEST_F(SvgFiles, GradientsPaintAlongTheirAxisWithInheritedStopsAndSpread) {
    const Rendered r = Software(
        Svg("viewBox=\"0 0 100 100\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"",
            "<defs><linearGradient id=\"h\"><stop offset=\"0\" stop-color=\"#f00\"/>"
            "<stop offset=\"1\" stop-color=\"#00f\"/></linearGradient>"
            // Stops through href, turned a quarter in the box: runs top to bottom.
            "<linearGradient id=\"v\" xlink:href=\"#h\" gradientTransform=\"rotate(90)\"/>"
            "<linearGradient id=\"c1\" href=\"#c2\"/><linearGradient id=\"c2\" href=\"#c1\"/>"
            "<radialGradient id=\"r\" gradientUnits=\"userSpaceOnUse\" cx=\"50\" cy=\"75\" r=\"10\" "
            "spreadMethod=\"reflect\"><stop offset=\"0\" stop-color=\"#000\"/>"
            "<stop offset=\"1\" stop-color=\"#fff\"/></radialGradient></defs>"
            "<rect width=\"100\" height=\"20\" fill=\"url(#h)\"/>"
            "<rect y=\"25\" width=\"100\" height=\"20\" fill=\"url(#v)\"/>"
            "<rect y=\"47\" width=\"10\" height=\"6\" fill=\"url(#c1) lime\"/>"
            "<rect y=\"55\" width=\"100\" height=\"40\" fill=\"url(#r)\"/>"),
        100, 100);
    ASSERT_TRUE(r.ok);
    // The shift binds tighter than the mask, so this is (pixel >> 16) & 255. The painted gradients
    // are opaque, so premultiplying does not change the channels.
    auto red = [&](int x, int y) { return static_cast<int>(Pixel(r.image, x, y) >> 16 & 255); };
    auto blue = [&](int x, int y) { return static_cast<int>(Pixel(r.image, x, y) & 255); };
    struct Case {
        int x, y;
        double t;  // along red → blue
    } cases[] = {{10, 10, 0.105}, {90, 10, 0.905}, {50, 26, 0.075}, {50, 44, 0.975}};
    // t is the position of the pixel's centre along the axis. Across the first rect x = 10 gives
    // 10.5 / 100 = 0.105; down the second, which starts at y = 25 and is 20 high, y = 26 gives 1.5
    // / 20 = 0.075. The tolerance leaves room for rounding.
    for (const Case& c : cases) {
        EXPECT_NEAR(red(c.x, c.y), 255 * (1 - c.t), 3) << c.x << "," << c.y;
        EXPECT_NEAR(blue(c.x, c.y), 255 * c.t, 3) << c.x << "," << c.y;
    }
    EXPECT_EQ(Pixel(r.image, 5, 50), 0xFF00FF00u) << "a cycle of references has no stops: the fallback";
    // Pixel centres lie half a unit right of and below the gradient's centre. Reflected:
    // 15.5 from the centre is 1.55 radii out, painted as 0.45.
    EXPECT_NEAR(static_cast<int>(Pixel(r.image, 50, 75) & 255), 255 * 0.0707, 4);
    EXPECT_NEAR(static_cast<int>(Pixel(r.image, 65, 75) & 255), 255 * 0.45, 4);
    // The centre of row 93 is 18.5 units below the gradient's centre, which is 1.85 radii;
    // reflected, that is 2 - 1.85 = 0.15 of the way to white.
    EXPECT_NEAR(static_cast<int>(Pixel(r.image, 50, 93) & 255), 255 * (2 - 1.85), 4);
}

TEST_F(SvgFiles, GroupOpacityBlendsTheGroupOnceAndClipPathsMaskIt) {
    // Pixels equal units here. The objectBoundingBox clip is measured on the group's box, 50 to
    // 100 both ways: its left half is x 50 to 75, and the hole of 0.1 to 0.4 by 0.4 to 0.6 becomes
    // x 55 to 70, y 70 to 80.
    const Rendered r = Software(
        Svg("viewBox=\"0 0 100 100\"",
            "<defs><clipPath id=\"circle\"><circle cx=\"25\" cy=\"75\" r=\"20\"/></clipPath>"
            // In the box of what it clips: the left half, with a hole by the even-odd rule.
            "<clipPath id=\"half\" clipPathUnits=\"objectBoundingBox\">"
            "<path clip-rule=\"evenodd\" d=\"M0 0H0.5V1H0Z M0.1 0.4H0.4V0.6H0.1Z\"/></clipPath>"
            "<clipPath id=\"empty\"/></defs>"
            // Overlapping squares: as a group at half opacity the blue hides the red.
            "<g opacity=\"0.5\"><rect width=\"30\" height=\"30\" fill=\"red\"/>"
            "<rect x=\"15\" width=\"30\" height=\"30\" fill=\"blue\"/></g>"
            // Each at half opacity: the red shows through.
            "<rect x=\"50\" width=\"30\" height=\"30\" fill=\"red\" opacity=\"0.5\"/>"
            "<rect x=\"65\" width=\"30\" height=\"30\" fill=\"blue\" opacity=\"0.5\"/>"
            "<rect y=\"50\" width=\"50\" height=\"50\" fill=\"lime\" clip-path=\"url(#circle)\"/>"
            "<g clip-path=\"url(#half)\"><rect x=\"50\" y=\"50\" width=\"50\" height=\"50\" fill=\"lime\"/></g>"
            "<rect y=\"35\" width=\"100\" height=\"10\" fill=\"black\" style=\"clip-path:url(#empty)\"/>"),
        100, 100);
    ASSERT_TRUE(r.ok);
    // Inside the group the opaque blue first replaces the red, and the finished layer is then
    // halved. No trace of red may remain where the squares overlap.
    EXPECT_EQ(Pixel(r.image, 20, 15), 0x80000080u) << "the group: blue at half strength";
    EXPECT_EQ(Pixel(r.image, 5, 15), 0x80800000u);
    // Here each square is blended by itself. Red at half strength is 0x80; blue over it leaves
    // half of that, 0x40, and the alpha becomes 0.5 + 0.5 × 0.5 = 0.75, or 0xC0.
    EXPECT_EQ(Pixel(r.image, 70, 15), 0xC0400080u) << "shape by shape: blue over red";
    EXPECT_EQ(Pixel(r.image, 25, 75), 0xFF00FF00u) << "inside the circle";
    EXPECT_EQ(Pixel(r.image, 3, 53), kTransparent) << "the rectangle's corner, outside the circle";
    EXPECT_EQ(Pixel(r.image, 55, 55), 0xFF00FF00u) << "left half of the group's box";
    EXPECT_EQ(Pixel(r.image, 90, 90), kTransparent) << "right half";
    EXPECT_EQ(Pixel(r.image, 60, 75), kTransparent) << "the even-odd hole";
    EXPECT_EQ(Pixel(r.image, 50, 40), kTransparent) << "an empty clip path shows nothing";
}

TEST_F(SvgFiles, ShapesDrawnTogetherLookAsIfDrawnOneByOne) {
    // Overlapping shapes blend one after the other, each as drawn alone.
    const Rendered r = Software(
        Svg("viewBox=\"0 0 100 100\"",
            // Translucent overlap: blended twice.
            "<rect width=\"20\" height=\"20\" fill=\"blue\" fill-opacity=\"0.5\"/>"
            "<rect x=\"10\" width=\"20\" height=\"20\" fill=\"blue\" fill-opacity=\"0.5\"/>"
            // Opposite windings overlapping under nonzero: no hole.
            "<path d=\"M40 0h20v20h-20z\" fill=\"red\"/><path d=\"M50 0v20h20v-20z\" fill=\"red\"/>"
            // Even-odd shapes overlapping: no hole.
            "<path d=\"M72 0h20v20h-20z\" fill=\"red\" fill-rule=\"evenodd\"/>"
            "<path d=\"M80 0h20v20h-20z\" fill=\"red\" fill-rule=\"evenodd\"/>"
            // Filled and stroked: the second fill covers the first stroke.
            "<rect y=\"30\" width=\"20\" height=\"20\" fill=\"lime\" stroke=\"black\" stroke-width=\"4\"/>"
            "<rect x=\"15\" y=\"30\" width=\"20\" height=\"20\" fill=\"lime\" stroke=\"black\" stroke-width=\"4\"/>"
            // A translucent round stroke: its join is no darker than its sides.
            "<polyline points=\"40,40 60,40 60,60\" fill=\"none\" stroke=\"blue\" stroke-opacity=\"0.5\" "
            "stroke-width=\"4\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"),
        100, 100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Pixel(r.image, 5, 10) >> 24, 128u);
    EXPECT_NEAR(static_cast<int>(Pixel(r.image, 15, 10) >> 24), 191, 1) << "0.5 over 0.5";
    // The two paths run in opposite directions and overlap at x 50 to 60. As one nonzero path
    // their windings would be 1 - 1 = 0 there and leave a hole.
    EXPECT_EQ(Pixel(r.image, 55, 10), 0xFFFF0000u);
    // The overlap at x 80 to 92 would be crossed twice in one even-odd path and stay empty.
    EXPECT_EQ(Pixel(r.image, 85, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(r.image, 20, 40), 0xFF00FF00u) << "the first stroke lies under the second fill";
    // The second rect's stroke is centred on x = 15 and lies over the first rect's fill, so black
    // must win here.
    EXPECT_EQ(Pixel(r.image, 15, 40), 0xFF000000u);
    EXPECT_EQ(Pixel(r.image, 50, 40) >> 24, 128u);
    // Both legs of the polyline cover the corner. Blending them separately would give about 191,
    // so an alpha of 128 shows that the stroke was covered as one piece.
    EXPECT_EQ(Pixel(r.image, 60, 40) >> 24, 128u) << "the join";
    EXPECT_EQ(Pixel(r.image, 60, 50) >> 24, 128u);

    // On a large canvas a round stroke is cut into calls of small extent; a
    // stroke of more points than one call takes goes in pieces. Neither leaves a gap.
    std::string zigzag = "<polyline fill=\"none\" stroke=\"blue\" stroke-width=\"2\" stroke-linecap=\"round\" "
                         "stroke-linejoin=\"round\" points=\"";
    for (int i = 0; i <= 10; ++i) zigzag += std::to_string(i * 10) + "," + (i % 2 ? "95 " : "5 ");
    zigzag += "\"/><polyline fill=\"none\" stroke=\"red\" stroke-width=\"1\" points=\"";
    // 6,001 points along y = 50, a sixtieth of a unit apart, running from 0 to 100. At 2000 pixels
    // the scale is 20, so the red band is 20 pixels high around row 1000.
    for (int i = 0; i <= 6000; ++i) zigzag += std::to_string(i / 60.0) + ",50 ";
    zigzag += "\"/>";
    const Rendered big = Software(Svg("viewBox=\"0 0 100 100\"", zigzag), 2000, 2000);
    ASSERT_TRUE(big.ok);
    for (int i = 0; i < 10; ++i) {
        // Recomputes the zigzag's corners in pixels: units 5 and 95 become rows 100 and 1900, and
        // each segment moves 200 columns to the right. Nine samples are then taken along each
        // segment.
        const int x0 = i * 200, y0 = i % 2 ? 1900 : 100, x1 = x0 + 200, y1 = i % 2 ? 100 : 1900;
        for (int step = 0; step <= 8; ++step) {
            const int x = x0 + (x1 - x0) * step / 8, y = y0 + (y1 - y0) * step / 8;
            // The last corner falls on column 2000, one past the picture. The red line reaches 10
            // rows to each side of row 1000 and is drawn later, so samples within 12 rows of it
            // cannot be expected to be blue.
            if (x >= 2000 || std::abs(y - 1000) <= 12) continue;  // under the red line
            EXPECT_EQ(Pixel(big.image, x, y), 0xFF0000FFu) << "segment " << i << " at " << x << "," << y;
        }
    }
    EXPECT_EQ(Pixel(big.image, 3, 1000), 0xFFFF0000u) << "the long stroke's start";
    EXPECT_EQ(Pixel(big.image, 1995, 1000), 0xFFFF0000u) << "and its end";
    int red = 0;
    for (int x = 0; x < 2000; ++x) red += Pixel(big.image, x, 1000) == 0xFFFF0000u;
    // A gap at a joint between pieces would lower the count. A few pixels out of 2000 are allowed
    // to miss the exact red.
    EXPECT_GT(red, 1990) << "no gap between its pieces";
}

TEST_F(SvgFiles, EngineReportsWhichPathDrewAndItsSize) {
    const std::string text = Svg("width=\"200\" height=\"100\" viewBox=\"0 0 200 100\"", kEachShape);
    const Rendered r = Engine(text, 400, 400);
    ASSERT_TRUE(r.ok);
    // Which path draws depends on the machine, so both results are accepted. The software path
    // returns the exact fit of 400 × 200; the Direct2D one depends on the visible content and can
    // be at most 200 + 2 × 8 = 216 high.
    if (r.software) {
        EXPECT_EQ(r.width, 400);
        EXPECT_EQ(r.height, 200);
    } else {
        // Direct2D's result is cropped to its content with a margin of 8.
        EXPECT_LE(r.width, 400);
        EXPECT_LE(r.height, 216);
    }
    Rendered none;
    bool software = true;
    EXPECT_EQ(RenderSvgFile(nullptr, 10, 10, &none.width, &none.height, &software), nullptr);
    EXPECT_FALSE(software);
    // The previous call cleared the flag, so it has to be set again for the next check to prove
    // anything.
    software = true;
    EXPECT_EQ(RenderSvgFile(Write(text).c_str(), 0, 10, &none.width, &none.height, &software), nullptr);
    EXPECT_FALSE(software);
    EXPECT_EQ(RenderSvgFile(Write(text).c_str(), 10, -1, &none.width, &none.height, nullptr), nullptr);
    // Three failing calls, with a null path, a zero width and a negative height, shared these
    // variables and none of them may have written a size.
    EXPECT_EQ(none.width, -7);
    HBITMAP bitmap = RenderSvgFile(Write(text).c_str(), 40, 40, nullptr, nullptr, nullptr);
    EXPECT_NE(bitmap, nullptr) << "every out-pointer is optional";
    // The caller owns a returned bitmap. Take is not used here, so the handle is released by hand.
    if (bitmap) DeleteObject(bitmap);
}

TEST_F(SvgFiles, InvisibleShapesGiveATransparentPictureAndNoShapeGivesNull) {
    // A shape that paints nothing still counts as content: the result is a picture of the right
    // size, 30 × 10 scaled by 10, and not null.
    const Rendered invisible = Software(
        Svg("viewBox=\"0 0 30 10\"", "<rect width=\"30\" height=\"10\" fill=\"none\"/><circle r=\"3\" opacity=\"0\"/>"),
        300, 300);
    ASSERT_TRUE(invisible.ok);
    EXPECT_EQ(invisible.width, 300);
    EXPECT_EQ(invisible.height, 100);
    // ASSERT ends the test at the first non-zero byte, since an EXPECT would report a broken
    // picture once per byte.
    for (uint8_t byte : invisible.image.bgra) ASSERT_EQ(byte, 0);
    // Blank text and descriptions are no shapes; words are (drawn as glyphs).
    EXPECT_FALSE(Software(Svg("viewBox=\"0 0 30 10\"", "<g><text> \n </text><desc>only words</desc></g>"), 300, 300).ok);
    const Rendered words = Software(Svg("viewBox=\"0 0 30 10\"", "<g><text y=\"8\">only words</text></g>"), 300, 300);
    ASSERT_TRUE(words.ok);
    // The glyphs depend on the installed fonts, so the test asks merely for some painted byte and
    // not for certain positions.
    EXPECT_TRUE(std::any_of(words.image.bgra.begin(), words.image.bgra.end(), [](uint8_t byte) { return byte != 0; }));
    // A document whose root is not svg is refused, even though a complete drawing lies inside it.
    EXPECT_FALSE(Software("<html><svg viewBox=\"0 0 1 1\"><rect width=\"1\" height=\"1\"/></svg></html>", 10, 10).ok);
}

// ---------------------------------------------------------- hostile input

TEST_F(SvgFiles, HostileInputsEndInNullOrASanePicture) {
    // 200,000 groups are opened and never closed, with the only shape at the bottom. Code that
    // recursed once per level without a limit could run out of stack.
    std::string deep = "<svg viewBox=\"0 0 10 10\">";
    for (int i = 0; i < 200000; ++i) deep += "<g>";
    deep += "<rect width=\"10\" height=\"10\"/>";
    std::string laughs = "<svg viewBox=\"0 0 10 10\"><defs><rect id=\"a0\" width=\"1\" height=\"1\"/>";
    // Each level refers ten times to the one below, so a few lines of text ask for 10^12 copies of
    // one rect. File size therefore says nothing about the work; the parser has to count visits.
    for (int level = 1; level <= 12; ++level) {
        laughs += "<g id=\"a" + std::to_string(level) + "\">";
        for (int copy = 0; copy < 10; ++copy) laughs += "<use href=\"#a" + std::to_string(level - 1) + "\"/>";
        laughs += "</g>";
    }
    laughs += "</defs><use href=\"#a12\"/></svg>";
    std::string hugeRoot = "<svg viewBox=\"0 0 10 10\"";
    while (hugeRoot.size() < 5u << 20) hugeRoot += " a=\"0123456789012345678901234567890123456789\"";
    hugeRoot += "><rect width=\"5\" height=\"5\"/></svg>";
    // A spiral of 200,000 points in one stroke. (A path retracing itself that
    // often is beyond what Wine's GDI+ finishes in reasonable time: docs/WINE.md.)
    std::string longPath = "<svg viewBox=\"0 0 100 100\"><path fill=\"none\" stroke=\"red\" d=\"M50 50L";
    for (int i = 0; i < 200000; ++i) {
        // The coordinates lie between 5 and 95, so a formatted pair takes at most 14 characters
        // and fits easily.
        char point[48];
        const double radius = 45.0 * i / 200000, angle = i * 0.01;
        std::snprintf(point, sizeof(point), " %.3f %.3f", 50 + radius * std::cos(angle), 50 + radius * std::sin(angle));
        longPath += point;
    }
    longPath += "\"/></svg>";

    const std::string rect = "<rect width=\"10\" height=\"10\"/>";
    // The first row is cut at 70 characters, right behind "viewBox=", so not even the root tag is
    // complete. In the last row the length of 5 must be given, because the text starts with a zero
    // byte and would otherwise be taken as empty.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated inside a tag", Svg("viewBox=\"0 0 10 10\"", rect).substr(0, 70)},
        {"truncated after a shape", "<svg viewBox=\"0 0 10 10\">" + rect + "<g><rect wi"},
        {"unbalanced tags", Svg("viewBox=\"0 0 10 10\"", "</g></g><g><rect width=\"5\" height=\"5\"/></rect></svg></g>")},
        {"unclosed quote", Svg("viewBox=\"0 0 10 10\"", "<rect width=\"5 height=\"5\"/>")},
        {"deep nesting", deep},
        {"billion laughs through <use>", laughs},
        {"5 MB root tag", hugeRoot},
        {"long path", longPath},
        {"huge numbers", Svg("viewBox=\"0 0 1e999 1e999\"", "<rect width=\"1e999\" height=\"1e308\" stroke=\"red\" "
                                                           "stroke-width=\"1e999\" transform=\"scale(1e300)\"/>")},
        {"huge transforms nested",
         Svg("viewBox=\"0 0 10 10\"", "<g transform=\"scale(1e9)\"><g transform=\"scale(1e9)\"><g transform=\"scale(1e9)\">"
                                      "<circle r=\"1e9\" fill=\"red\" stroke=\"blue\" stroke-dasharray=\"1e-9 1e9\"/>"
                                      "</g></g></g>")},
        {"tiny view box", Svg("viewBox=\"0 0 1e-300 1e-300\"", "<rect width=\"1\" height=\"1\"/>")},
        {"NaN and inf", Svg("viewBox=\"0 0 NaN 10\" width=\"inf\"", "<rect width=\"NaN\" height=\"10\"/>"
                                                                    "<circle r=\"5\" cx=\"nan\" transform=\"rotate(nan)\"/>"
                                                                    "<path d=\"M0 0 L nan 5 L 5 5\"/>")},
        {"degenerate arcs", Svg("viewBox=\"0 0 10 10\"", "<path d=\"M5 5 A0 0 0 0 0 5 5 A1e-300 1e300 1e300 1 1 6 6 "
                                                         "A 1 1 0 1 1 5 5 A1e9 1e9 0 0 1 1e9 -1e9 z\" stroke=\"red\"/>")},
        {"zero-length strokes", Svg("viewBox=\"0 0 10 10\"", "<path d=\"M5 5 z M1 1 l0 0\" stroke=\"red\" "
                                                             "stroke-linecap=\"round\" stroke-dasharray=\"0 0\"/>")},
        {"binary noise after the root", Svg("viewBox=\"0 0 10 10\"", rect) + std::string("\0\xff<\x01>", 5)},
    };
    for (const auto& [name, text] : cases) {
        // The work stays inside the parser's budgets, whatever the file asks for.
        SvgDrawing drawing;
        // The parser may refuse any of these texts. If it accepts one, the result must respect the
        // limits on points, shapes and geometries.
        if (ParseSvgDrawing(text, drawing)) {
            EXPECT_LE(drawing.points.size(), kSvgMaxPoints) << name;
            EXPECT_LE(drawing.shapes.size(), kSvgMaxVisits) << name;
            EXPECT_LE(drawing.geometryCount, kSvgMaxVisits) << name;
        }
        const Rendered r = Software(text, 256, 256);
        // Null is a valid answer for each of the cases; a picture is valid too, as long as both
        // sides stay between 1 and the box.
        if (!r.ok) continue;
        EXPECT_GE(r.width, 1) << name;
        EXPECT_LE(r.width, 256) << name;
        EXPECT_GE(r.height, 1) << name;
        EXPECT_LE(r.height, 256) << name;
    }
    // Content within the depth limit is drawn; deeper content is dropped.
    std::string shallow = "<svg viewBox=\"0 0 10 10\">";
    // Fifty open groups stay within the depth limit, so the rect is drawn even though neither the
    // groups nor the root are ever closed.
    for (int i = 0; i < 50; ++i) shallow += "<g>";
    shallow += "<rect width=\"10\" height=\"10\" fill=\"red\"/>";
    const Rendered drawn = Software(shallow, 10, 10);
    ASSERT_TRUE(drawn.ok);
    EXPECT_EQ(Pixel(drawn.image, 5, 5), 0xFFFF0000u);
    EXPECT_FALSE(Software(deep, 10, 10).ok) << "the only shape lies below the depth limit";
    // The first levels of the use bomb are drawn before the budget stops it.
    const Rendered bomb = Software(laughs, 10, 10);
    ASSERT_TRUE(bomb.ok);
    // The view box maps to 10 × 10 pixels at scale 1, so one copy of the 1 × 1 rect in default
    // black fills pixel (0, 0). Running out of budget must keep what was read so far instead of
    // failing the file.
    EXPECT_EQ(Pixel(bomb.image, 0, 0), 0xFF000000u);
}

// -------------------------------------------------------------------- fuzz

// Fixed, so every run checks the same mutants; a few seconds' work here.
constexpr int kSvgFuzzRuns = 8000;

TEST(SvgHostileDrawing, EndsWithinTheWorkBudgetWhateverItAsks) {
    // Each drawing is parsed within the parser's limits, then drawn at 1024
    // pixels with a budget; `finishes` says whether it fits in it.
    constexpr uint64_t kLimit = 10000000;
    // Joins piece(0) to piece(count - 1) into one text, so that the large inputs can be made from
    // short rules.
    auto repeat = [](int count, auto&& piece) {
        std::string text;
        for (int i = 0; i < count; ++i) text += piece(i);
        return text;
    };
    // The trailing blank separates each number from the next one, so results can be joined
    // directly into a points list.
    auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.3f ", value);
        return std::string(text);
    };
    // x jumps between 0 and 100 at each point while y creeps from 0 to 100, so nearly 400,000
    // segments each cross the full width.
    const std::string zigzag = "<polyline fill=\"none\" stroke=\"black\" stroke-linejoin=\"round\" points=\"" +
                               repeat(400000, [&](int i) { return number((i % 2) * 100.0) + number(i * 0.00025); }) +
                               "\"/>";
    const std::string star = "<polygon fill=\"red\" points=\"" + repeat(100000, [&](int i) {
        const double angle = i * 2.39996;  // each edge runs right across the drawing
        return number(50 + 50 * std::cos(angle)) + number(50 + 50 * std::sin(angle));
    }) + "\"/>";
    const std::string stops =
        "<defs><linearGradient id=\"g\">" +
        repeat(100000, [](int i) { return "<stop offset=\"" + std::to_string(i / 100000.0) + "\" stop-color=\"" +
                                          (i % 2 ? "red" : "blue") + "\"/>"; }) +
        "</linearGradient></defs><rect width=\"100\" height=\"100\" fill=\"url(#g)\"/>";
    // One rule matches all 20,000 rects and sets both paints. Two rects fall on each position,
    // since x repeats every 100 and y advances every 200.
    const std::string universal = "<style>* { fill: red; stroke: blue; stroke-width: 0.3 }</style>" +
                                  repeat(20000, [](int i) {
                                      return "<rect x=\"" + std::to_string(i % 100) + "\" y=\"" + std::to_string(i / 200) +
                                             "\" width=\"1\" height=\"1\"/>";
                                  });
    // Each use refers to the one before it, down to u0, so u100 is a chain of 100 links and u10 a
    // short one. c1 and c2 refer to each other and never reach a shape.
    const std::string chains = "<defs><rect id=\"u0\" width=\"10\" height=\"10\"/>" + repeat(100, [](int i) {
        return "<use id=\"u" + std::to_string(i + 1) + "\" href=\"#u" + std::to_string(i) + "\"/>";
    }) + "<use id=\"c1\" href=\"#c2\"/><use id=\"c2\" href=\"#c1\"/></defs>"
         "<use href=\"#u100\"/><use href=\"#u10\"/><use href=\"#c1\"/>";
    struct Case {
        const char* name;
        std::string content;
        bool finishes;
    } cases[] = {
        {"400,000-point polyline across the drawing", zigzag, false},
        {"self-overlapping fill of 100,000 long edges", star, false},
        {"tiny dashes on a long line",
         "<path d=\"M0 50 L1e6 50 L0 50\" stroke=\"black\" stroke-dasharray=\"0.001 0.001\"/>", true},
        {"100,000 gradient stops", stops, true},
        {"universal selector over 20,000 elements", universal, true},
        {"deep and cyclic use chains", chains, true},
        {"use-made clip reference cycle",
         "<defs><clipPath id=\"k\" clip-path=\"url(#k)\"><rect width=\"9\" height=\"9\" clip-path=\"url(#k)\"/></clipPath>"
         "</defs><rect width=\"50\" height=\"50\" clip-path=\"url(#k)\"/>", true},
    };
    for (const Case& c : cases) {
        SvgDrawing drawing;
        // Unlike in the test above, the parse has to succeed. These drawings are within the
        // parser's limits, and it is the drawing step that must be stopped by its own budget.
        ASSERT_TRUE(ParseSvgDrawing(Svg("viewBox=\"0 0 100 100\"", c.content), drawing)) << c.name;
        int width = 0, height = 0;
        SvgMatrix toPixels;
        ASSERT_TRUE(FitSvgDrawing(drawing, 1024, 1024, &width, &height, &toPixels)) << c.name;
        // Four bytes per pixel with no padding between rows, cleared first so that any alpha left
        // behind comes from the drawing.
        std::vector<uint8_t> bits(static_cast<size_t>(width) * height * 4, 0);
        RasterWork work;
        work.limit = kLimit;
        DrawSvgOnCanvas(drawing, toPixels, bits.data(), width, height, work);
        EXPECT_EQ(work.exhausted, !c.finishes) << c.name << ": " << work.spent;
        // The work may pass the limit by a bounded amount but no more: 70,000 units are allowed on
        // top of the 10,000,000.
        EXPECT_LE(work.spent, kLimit + 70000) << c.name;
        size_t painted = 0;
        // Starts at byte 3 and steps by 4, so just the alpha bytes are counted. Cases that run out
        // of budget must also leave something painted and not an empty picture.
        for (size_t i = 3; i < bits.size(); i += 4) painted += bits[i] != 0;
        EXPECT_GT(painted, 0u) << c.name << " shows what it drew";
    }
}

TEST(SvgHostileDrawing, HairlineOfTinyCurvesAtEveryScale) {
    // Two tiny curves stroked thinner than a pixel: drawn as a faint line, at any scale.
    const std::string text = Svg("viewBox=\"0 0 100 100\"",
                                 "<path fill=\"none\" stroke=\"black\" stroke-width=\"0.1\" "
                                 "d=\"M10 50 c0.01 0.01 0.02 -0.01 0.03 0 s0.02 0.01 0.03 0 L90 50\"/>");
    SvgDrawing drawing;
    ASSERT_TRUE(ParseSvgDrawing(text, drawing));
    // The sides come to 125, 150, 200, 300 and 400 pixels. The stroke of 0.1 units is then 0.125
    // to 0.4 pixels wide, below one pixel at each of these scales.
    for (double scale : {1.25, 1.5, 2.0, 3.0, 4.0}) {
        const int side = static_cast<int>(100 * scale);
        int width = 0, height = 0;
        SvgMatrix toPixels;
        ASSERT_TRUE(FitSvgDrawing(drawing, side, side, &width, &height, &toPixels));
        std::vector<uint8_t> bits(static_cast<size_t>(width) * height * 4, 0);
        RasterWork work;
        work.limit = 1000000;
        DrawSvgOnCanvas(drawing, toPixels, bits.data(), width, height, work);
        EXPECT_FALSE(work.exhausted) << scale;
        // At the middle of the line, one pixel row carries 0.1 × scale of full coverage.
        int alpha = 0;
        const int x = width / 2;
        // Adding up the column's alpha gives the same total whether the thin line falls into one
        // row or is shared by two. At scale 2 the expected sum is 255 × 0.1 × 2 = 51.
        for (int y = 0; y < height; ++y) alpha += bits[(static_cast<size_t>(y) * width + x) * 4 + 3];
        EXPECT_NEAR(alpha, 255 * 0.1 * scale, 3) << scale;
    }
}

TEST_F(SvgFiles, MutatedFixturesNeverBreakTheParser) {
    // Two valid drawings to start from. The first has all the basic shapes; the second adds a
    // style sheet, a gradient, a symbol, transforms, dashes and the relative path commands, so
    // mutations reach those parts of the parser as well.
    const std::vector<std::string> seeds = {
        Svg("width=\"200\" height=\"100\" viewBox=\"0 0 200 100\"", kEachShape),
        Svg("viewBox=\"0 0 100 100\"",
            "<style>.a{fill:red;stroke:blue}</style><defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/>"
            "</linearGradient><symbol id=\"s\" viewBox=\"0 0 1 1\"><circle r=\"1\"/></symbol></defs>"
            "<g transform=\"rotate(30 50 50) skewX(10)\" class=\"a\"><use href=\"#s\" width=\"9\" height=\"9\"/>"
            "<path d=\"M1 1 c1 2 3 4 5 6 s1 1 2 2 q 3 3 4 4 t1 1 a3 4 5 1 0 6 6 z\" fill=\"url(#g)\" "
            "stroke-dasharray=\"1 2\"/></g>"),
    };
    const TextMutation mutation{{"<g>", "</g>", "<", ">", "\"", "'", "-", "e", "1e999", "NaN", "#a",
                                 "url(#g)", "a", "z", "M", ".", "0", "9999999999", "/>", "<use href=\"#s\"/>",
                                 "transform=\"scale(1e30)\"", "<svg>", "&amp;", "<!--", "<![CDATA["},
                                6, 16,
                                [](std::string& text, size_t at, std::mt19937& random) {  // a piece repeated
                                    // Copies up to 63 bytes from a random place to position at.
                                    // substr returns a string of its own, so the insertion does
                                    // not read from the text while it is being moved.
                                    text.insert(at, text.substr(random() % text.size(), random() % 64));
                                }};
    std::mt19937 random(20240611u);
    int iterations = 0, parsed = 0;
    for (; iterations < kSvgFuzzRuns; ++iterations) {
        // The seeds take turns. Each mutant is made from the untouched seed and not from the
        // previous mutant, so damage does not pile up over the run.
        const std::string text = MutateText(seeds[iterations % seeds.size()], mutation, random);
        SvgDrawing drawing;
        if (!ParseSvgDrawing(text, drawing)) continue;
        ++parsed;
        for (const SvgShape& shape : drawing.shapes) {
            // Each shape's range must lie inside the shared vectors, since the drawing code
            // indexes them by start and count. The sum is taken in 64 bits so that a huge start
            // cannot wrap round and pass the check.
            ASSERT_LE(uint64_t{shape.firstVerb} + shape.verbCount, drawing.verbs.size());
            ASSERT_LE(uint64_t{shape.firstPoint} + shape.pointCount, drawing.points.size());
            ASSERT_LE(uint64_t{shape.firstDash} + shape.dashCount, drawing.dashes.size());
            ASSERT_TRUE(std::isfinite(shape.strokeWidth));
        }
        // Infinity or NaN in a point would spread through bounds and scaling, so extreme numbers
        // have to be clamped or refused while parsing.
        for (const SvgPoint& point : drawing.points) ASSERT_TRUE(std::isfinite(point.x) && std::isfinite(point.y));
        int width = 0, height = 0;
        SvgMatrix m;
        // Fitting may fail for a mutant. When it succeeds, even an extremely narrow drawing must
        // get at least one pixel per side and stay inside the box.
        if (FitSvgDrawing(drawing, 64, 64, &width, &height, &m)) {
            ASSERT_GE(width, 1);
            ASSERT_LE(width, 64);
            ASSERT_GE(height, 1);
            ASSERT_LE(height, 64);
        }
        // Some of them through GDI+ as well.
        if (iterations % 200 == 0) {
            // Rendering writes a file and draws it, which costs far more than parsing, so at most
            // 40 of the 8,000 rounds do it.
            const Rendered r = Software(text, 64, 64);
            if (r.ok) {
                EXPECT_LE(r.width, 64);
            }
        }
    }
    // Guards the test itself: if nearly all mutants were refused, the checks in the loop would
    // hardly run. More than 800 of the 8,000 have to parse.
    EXPECT_GT(parsed, iterations / 10) << "mutants should often still parse";
}
