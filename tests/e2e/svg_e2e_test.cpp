// An SVG drawing in the real viewer window, through the test host.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/image_files.h"
#include "tests/support/test_support.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kPaper = RGB(248, 249, 252);

// The defaults describe an empty box: left and top start above any pixel position and right and
// bottom at -1. Width and Height are meaningless until a pixel is found, so the tests check
// `right` first.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// Matches the exact colour, so blended pixels along a smoothed edge are left out and the box can
// be slightly smaller than the drawn shape. The tests allow a few pixels for that.
Box BoxOf(const Image& image, COLORREF color) {
    Box box;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (image.At(x, y) != color) continue;
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
        }
    return box;
}

}  // namespace

class SvgE2E : public HostFixture {};

TEST_F(SvgE2E, DrawingIsShownFittedOnItsPaper) {
    // 2:1: a red square on the left half, a blue disc of 80% of the half's height on the right.
    const std::wstring path = folder / L"drawing.svg";
    WriteFileBytes(path,
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" viewBox=\"0 0 200 100\">"
                   "<rect width=\"100\" height=\"100\" fill=\"#f00\"/>"
                   "<g transform=\"translate(150 50)\"><circle r=\"40\" fill=\"blue\"/></g></svg>");
    const Image image = Screenshot({L"--load", path});
    ASSERT_GT(image.width, 0);

    // The 4096 × 2048 picture is fitted into the 578 × 592 view with a margin of 34: 510 × 255.
    const Box red = BoxOf(image, kRed), blue = BoxOf(image, kBlue);
    ASSERT_GT(red.right, 0) << "no red pixel on screen";
    ASSERT_GT(blue.right, 0) << "no blue pixel on screen";
    // The red square covers 100 of the 200 units across, which is half of 510 pixels; its height
    // is the full 255.
    EXPECT_NEAR(red.Width(), 255, 2);
    EXPECT_NEAR(red.Height(), 255, 2);
    EXPECT_NEAR(red.left, 34, 2);
    // The view begins 72 pixels down and is 592 high, so its middle is at y = 368.
    EXPECT_NEAR((red.top + red.bottom) / 2, 72 + 592 / 2, 2) << "centred in the view";
    // The disc is 80 units across and one unit is 2.55 pixels, which gives 204.
    EXPECT_NEAR(blue.Width(), 204, 3);
    EXPECT_NEAR(blue.Height(), 204, 3);
    // The disc's centre at x = 150 is three quarters of the way across the 200 units.
    EXPECT_NEAR((blue.left + blue.right) / 2.0, red.left + 0.75 * 510, 3);
    EXPECT_NEAR((blue.top + blue.bottom) / 2.0, (red.top + red.bottom) / 2.0, 2);
    // Round, not square: the corners of the disc's box are not blue.
    EXPECT_NE(image.At(blue.left + 10, blue.top + 10), kBlue);
    EXPECT_EQ(image.At((blue.left + blue.right) / 2, (blue.top + blue.bottom) / 2), kBlue);
    // The light paper reaches 22 pixels around the picture.
    EXPECT_EQ(image.At(red.left - 10, red.top - 10), kPaper);
    // The opposite corner: both halves of 255 pixels are crossed to reach the right edge, then 10
    // more.
    EXPECT_EQ(image.At(red.left + 255 + 255 + 10, red.bottom + 10), kPaper);
    // 30 pixels out is beyond the paper's 22 but still inside the margin of 34, so the sample
    // stays within the view.
    EXPECT_NE(image.At(red.left - 30, red.top), kPaper);
}

TEST_F(SvgE2E, TextAndADropShadowAreDrawn) {
    // A red box with a blue shadow 10 units down and right, and a green "I"
    // centred on x = 150: 200 × 100 units shown 510 pixels wide, 2.55 a unit.
    const std::wstring path = folder / L"shadow.svg";
    WriteFileBytes(path,
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" viewBox=\"0 0 200 100\">"
                   "<filter id=\"shadow\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\">"
                   "<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"1\"/><feOffset dx=\"10\" dy=\"10\" result=\"s\"/>"
                   "<feFlood flood-color=\"#0000ff\"/><feComposite in2=\"s\" operator=\"in\"/>"
                   "<feMerge><feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge></filter>"
                   "<rect x=\"20\" y=\"20\" width=\"60\" height=\"40\" fill=\"#f00\" filter=\"url(#shadow)\"/>"
                   "<text x=\"150\" y=\"80\" font-family=\"sans-serif\" font-size=\"60\" text-anchor=\"middle\" "
                   "fill=\"#00ff00\">I</text></svg>");
    const Image image = Screenshot({L"--load", path});
    ASSERT_GT(image.width, 0);
    const Box red = BoxOf(image, kRed);
    ASSERT_GT(red.right, 0) << "no red pixel on screen";
    // 60 units at 2.55 pixels are 153. A shadow painted over the box would hide part of the red
    // and shrink this measurement.
    EXPECT_NEAR(red.Width(), 153, 2) << "the shadow lies behind the box, not over it";
    EXPECT_NEAR(red.Height(), 102, 2);
    // The scale is measured from the red box, so the sample points below follow the picture as it
    // was really drawn.
    const double scale = red.Width() / 60.0;
    // The helpers turn drawing units into screen pixels. The box starts at 20 units both ways,
    // hence the subtraction: x(85) is 65 units, or about 165 pixels, right of its left edge.
    auto x = [&](double units) { return red.left + static_cast<int>((units - 20) * scale); };
    auto y = [&](double units) { return red.top + static_cast<int>((units - 20) * scale); };
    // The box covers 20 to 80 by 20 to 60 units and its shadow 30 to 90 by 30 to 70. This point
    // and the next lie in the shadow but outside the box.
    EXPECT_EQ(image.At(x(85), y(55)), kBlue) << "the shadow beside the box";
    EXPECT_EQ(image.At(x(50), y(65)), kBlue) << "and below it";
    // x = 25 is left of where the shadow starts, and in the next check y = 25 is above it.
    EXPECT_NE(image.At(x(25), y(65)), kBlue) << "not where the box does not reach";
    EXPECT_NE(image.At(x(88), y(25)), kBlue);

    constexpr COLORREF kGreen = RGB(0, 255, 0);
    const Box green = BoxOf(image, kGreen);
    ASSERT_GT(green.right, 0) << "the text drew no pixel";
    EXPECT_NEAR((green.left + green.right) / 2.0, x(150), 3) << "centred on its x";
    EXPECT_NEAR(green.bottom, y(80), 3) << "standing on its baseline";
    // 0.69 of the font size of 60 is 41.4 units, or about 106 pixels.
    EXPECT_NEAR(green.Height(), 0.69 * 60 * scale, 5) << "a capital's height";
    // The limit is 12 units, about 31 pixels, so a letter much wider than a plain stroke fails.
    EXPECT_LT(green.Width(), 0.2 * 60 * scale) << "one stem";
}

namespace {

// Packs three bytes into 24 bits and writes them as four digits of 6 bits. Missing bytes at the
// end count as zero and their digits become "=": the single byte "M" gives "TQ==".
std::string Base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to uint8_t comes first because char may be signed, and a byte above 127 would
        // otherwise spread ones into the upper bits.
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        out += digits[v >> 18], out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

}  // namespace

TEST_F(SvgE2E, MaskPatternPictureAndMarkerAreDrawn) {
    constexpr COLORREF kGreen = RGB(0, 255, 0), kMagenta = RGB(255, 0, 255);
    const std::wstring png = folder / L"green.png";
    // The 2 × 2 picture is stretched over a whole quadrant, since preserveAspectRatio is "none".
    // That makes its green box the yardstick for the rest of the test.
    ASSERT_TRUE(WriteImageFile(png, GUID_ContainerFormatPng, {SolidFrame(2, 2, 0, 255, 0)}));
    // Four quadrants of 100 units: red masked to its left half; blue squares
    // repeated every 20 units; a green picture; a line ending in a magenta marker.
    const std::wstring path = folder / L"referenced.svg";
    WriteFileBytes(path,
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">"
                   "<mask id=\"m\"><rect width=\"50\" height=\"100\" fill=\"white\"/></mask>"
                   "<pattern id=\"p\" width=\"20\" height=\"20\" patternUnits=\"userSpaceOnUse\">"
                   "<rect width=\"10\" height=\"10\" fill=\"#0000ff\"/></pattern>"
                   "<marker id=\"k\" markerWidth=\"20\" markerHeight=\"20\" refX=\"10\" refY=\"10\" markerUnits=\"userSpaceOnUse\">"
                   "<rect width=\"20\" height=\"20\" fill=\"#ff00ff\"/></marker>"
                   "<rect width=\"100\" height=\"100\" fill=\"#ff0000\" mask=\"url(#m)\"/>"
                   "<rect x=\"100\" width=\"100\" height=\"100\" fill=\"url(#p)\"/>"
                   "<image y=\"100\" width=\"100\" height=\"100\" preserveAspectRatio=\"none\" href=\"data:image/png;base64," +
                       Base64(ReadFileBytes(png)) +
                       "\"/>"
                       "<line x1=\"110\" y1=\"150\" x2=\"150\" y2=\"150\" stroke=\"none\" marker-end=\"url(#k)\"/>"
                       "</svg>");
    const Image image = Screenshot({L"--load", path});
    ASSERT_GT(image.width, 0);
    const Box green = BoxOf(image, kGreen), red = BoxOf(image, kRed), blue = BoxOf(image, kBlue),
              magenta = BoxOf(image, kMagenta);
    // These checks come before any arithmetic, because the size of a colour that was not found is
    // a negative number.
    ASSERT_GT(green.right, 0) << "the embedded picture is not shown";
    ASSERT_GT(red.right, 0) << "the masked rectangle is not shown";
    ASSERT_GT(blue.right, 0) << "the pattern is not shown";
    ASSERT_GT(magenta.right, 0) << "the marker is not shown";
    // The green quadrant is 100 units wide and 100 high, so width plus height spans 200 units.
    const double unit = (green.Width() + green.Height()) / 200.0;  // pixels per drawing unit
    ASSERT_GT(unit, 1.0);
    // The mask keeps the left half of the red square only.
    EXPECT_NEAR(red.Width(), 50 * unit, 3);
    EXPECT_NEAR(red.Height(), 100 * unit, 3);
    EXPECT_NEAR(red.left, green.left, 2);
    // 75 units across is in the half the mask hides, where the paper must show through.
    EXPECT_EQ(image.At(static_cast<int>(red.left + 75 * unit), static_cast<int>(red.top + 50 * unit)), kPaper);
    // The pattern: blue in the middle of its squares, paper between them.
    const int right = static_cast<int>(green.left + 100 * unit);
    // The quadrant is 100 units wide, so five tiles of 20 fit. The row at 45 units is 5 units into
    // the third row of tiles, the middle of its squares.
    for (int tile = 0; tile < 5; ++tile) {
        EXPECT_EQ(image.At(static_cast<int>(right + (20 * tile + 5) * unit), static_cast<int>(red.top + 45 * unit)), kBlue)
            << "tile " << tile;
        // 15 units into a tile, both across and down, is the gap beside and below its 10-unit
        // square.
        EXPECT_EQ(image.At(static_cast<int>(right + (20 * tile + 15) * unit), static_cast<int>(red.top + 55 * unit)), kPaper)
            << "tile " << tile;
    }
    // The last square starts at 80 units and ends at 90, so the blue stops 10 units short of the
    // quadrant's edge.
    EXPECT_NEAR(blue.Width(), 90 * unit, 3);
    // The marker: 20 units square, centred on the line's end (150, 150).
    EXPECT_NEAR(magenta.Width(), 20 * unit, 3);
    // refX and refY of 10 put the middle of the 20-unit marker on the line's end. The line itself
    // has no stroke, so the magenta comes from the marker alone.
    EXPECT_NEAR((magenta.left + magenta.right) / 2.0, green.left + 150 * unit, 3);
    EXPECT_NEAR((magenta.top + magenta.bottom) / 2.0, red.top + 150 * unit, 3);
}
