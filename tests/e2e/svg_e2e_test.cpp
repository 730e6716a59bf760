// An SVG drawing in the real viewer window, through the test host.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kPaper = RGB(248, 249, 252);

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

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
    EXPECT_NEAR(red.Width(), 255, 2);
    EXPECT_NEAR(red.Height(), 255, 2);
    EXPECT_NEAR(red.left, 34, 2);
    EXPECT_NEAR((red.top + red.bottom) / 2, 72 + 592 / 2, 2) << "centred in the view";
    EXPECT_NEAR(blue.Width(), 204, 3);
    EXPECT_NEAR(blue.Height(), 204, 3);
    EXPECT_NEAR((blue.left + blue.right) / 2.0, red.left + 0.75 * 510, 3);
    EXPECT_NEAR((blue.top + blue.bottom) / 2.0, (red.top + red.bottom) / 2.0, 2);
    // Round, not square: the corners of the disc's box are not blue.
    EXPECT_NE(image.At(blue.left + 10, blue.top + 10), kBlue);
    EXPECT_EQ(image.At((blue.left + blue.right) / 2, (blue.top + blue.bottom) / 2), kBlue);
    // The light paper reaches 22 pixels around the picture.
    EXPECT_EQ(image.At(red.left - 10, red.top - 10), kPaper);
    EXPECT_EQ(image.At(red.left + 255 + 255 + 10, red.bottom + 10), kPaper);
    EXPECT_NE(image.At(red.left - 30, red.top), kPaper);
}
