// Pictures in the real viewer window and thumbnails through the real export.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <string>

#include "tests/support/image_files.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

// PNG keeps this colour exactly, so tests can compare it without a tolerance. SolidFrame takes
// blue, green, red, which is why the frames pass 10, 20, 200.
constexpr COLORREF kRed = RGB(200, 20, 10);

class PicturesE2E : public HostFixture {
protected:
    // A failed write is recorded but does not stop the test: the path still comes back, and the
    // steps after it run without a good file.
    std::wstring Write(const wchar_t* name, const GUID& container, const Frame& frame) {
        const std::wstring path = folder / name;
        EXPECT_TRUE(WriteImageFile(path, container, {frame}));
        return path;
    }
};

// A red 400 × 300 picture with a transparent 100 × 100 hole in its middle.
Frame PictureWithHole() {
    Frame frame = SolidFrame(400, 300, 10, 20, 200);
    // Only the alpha byte, the fourth of each pixel, is cleared; the first one is at (100 * 400 +
    // 150) * 4 + 3 = 160603. The colour bytes stay red, so drawing that ignored alpha would show
    // red in the hole.
    for (int y = 100; y < 200; ++y)
        for (int x = 150; x < 250; ++x) frame.bgra[(static_cast<size_t>(y) * 400 + x) * 4 + 3] = 0;
    return frame;
}

}  // namespace

TEST_F(PicturesE2E, SmallPictureIsCentredUnscaledOnTheBackdrop) {
    const std::wstring path = Write(L"hole.png", GUID_ContainerFormatPng, PictureWithHole());
    const Image image = Screenshot({L"--load", path});
    // View 0…578 × 72…664 (the panel takes the right side): the picture sits at (89, 218).
    EXPECT_EQ(image.At(89, 218), kRed);
    // The last picture pixel is (89 + 399, 218 + 299). The four checks after it look one pixel
    // beyond each edge, so a shift or scaling by a single pixel fails.
    EXPECT_EQ(image.At(488, 517), kRed);
    EXPECT_EQ(image.At(88, 300), RGB(17, 19, 24));
    EXPECT_EQ(image.At(489, 300), RGB(17, 19, 24));
    EXPECT_EQ(image.At(300, 217), RGB(17, 19, 24));
    EXPECT_EQ(image.At(300, 518), RGB(17, 19, 24));
    // This is one step per channel away from the surround at (17, 19, 24), so a tolerance here
    // would blur the two.
    EXPECT_EQ(image.At(289, 368), RGB(18, 20, 25)) << "the dark backdrop shows through the hole";
}

TEST_F(PicturesE2E, BackdropsFollowThemeAndStyle) {
    const std::wstring path = Write(L"hole.png", GUID_ContainerFormatPng, PictureWithHole());
    WriteIni("DarkTheme=0\r\n");
    Image image = Screenshot({L"--load", path});
    // The hole and the area around the picture have different colours in the light theme too, so
    // each is checked.
    EXPECT_EQ(image.At(289, 368), RGB(248, 249, 252));
    EXPECT_EQ(image.At(50, 300), RGB(232, 237, 246));
    EXPECT_EQ(image.At(89, 218), kRed);

    WriteIni("BackgroundStyle=0\r\n");
    image = Screenshot({L"--load", path});
    // Hole from (239, 318); cells of 12 laid from the picture's corner at (89, 218):
    // the cell at (233, 314) has 233 / 12 + 314 / 12 = 45, odd; the one at (245, 314) 46, even.
    EXPECT_EQ(image.At(240, 319), RGB(65, 69, 76));
    EXPECT_EQ(image.At(246, 319), RGB(52, 55, 61));
    // One cell further down starts at y = 326: 245 / 12 + 326 / 12 = 20 + 27 = 47, odd again.
    // Without this row, vertical stripes would pass as well.
    EXPECT_EQ(image.At(246, 327), RGB(65, 69, 76));
}

TEST_F(PicturesE2E, LargePhotoIsDecodedToTheBoxAndFitted) {
    const std::wstring path = Write(L"big.jpg", GUID_ContainerFormatJpeg, SolidFrame(4000, 3000, 30, 160, 40));
    const Image image = Screenshot({L"--load", path});
    // Decoded into 1024 × 768, fitted into 554 × 568: drawn 554 × 416 at (12, 160).
    const COLORREF inside = image.At(300, 300);
    // JPEG is lossy and the picture is scaled, so its colours get a tolerance; the backdrop around
    // it is compared exactly.
    EXPECT_NEAR(GetGValue(inside), 160, 6);
    EXPECT_NEAR(GetRValue(image.At(12, 160)), 40, 6);
    EXPECT_NEAR(GetGValue(image.At(565, 575)), 160, 6);
    EXPECT_EQ(image.At(11, 300), RGB(17, 19, 24));
    EXPECT_EQ(image.At(566, 300), RGB(17, 19, 24));
    EXPECT_EQ(image.At(300, 159), RGB(17, 19, 24));
    EXPECT_EQ(image.At(300, 576), RGB(17, 19, 24));
}

TEST_F(PicturesE2E, NarrowStatusStripPlacesItsTexts) {
    const std::wstring path = Write(L"a-rather-long-file-name-for-the-strip.png", GUID_ContainerFormatPng,
                                    SolidFrame(40, 30, 0, 0, 255));
    const Image image = Screenshot({L"--size", L"480", L"400", L"--load", path});
    ASSERT_EQ(image.width, 480);
    const COLORREF leftText = RGB(196, 202, 216), rightText = RGB(128, 136, 153);
    // The strip is the bottom 36 rows. Glyph pixels are only counted against a low minimum, while
    // the zero counts prove that the long name ends before x = 232 and the right text starts no
    // earlier than 248.
    EXPECT_GT(image.CountColor(leftText, 16, 364, 232, 400), 20);
    EXPECT_EQ(image.CountColor(leftText, 232, 364, 480, 400), 0);
    EXPECT_GT(image.CountColor(rightText, 248, 364, 464, 400), 5) << "PNG";
    EXPECT_EQ(image.CountColor(rightText, 0, 364, 248, 400), 0);
}

TEST_F(PicturesE2E, ThumbnailsAreCentredAndBadged) {
    const std::wstring path = Write(L"photo.png", GUID_ContainerFormatPng, SolidFrame(400, 300, 10, 20, 200));
    const std::wstring thumb = folder / L"thumb.png";
    HostRun run = Host({L"--thumbnail", path, L"256", L"256", thumb});
    ASSERT_TRUE(run.Said("thumbnail 1 256 256"));
    Image image;
    ASSERT_TRUE(ReadPngFile(thumb, image));
    // 400 × 300 into 256 × 256 is 256 × 192, centred 32 pixels down on a transparent canvas.
    EXPECT_EQ(image.bgra[(10 * 256 + 128) * 4 + 3], 0) << "transparent above the picture";
    EXPECT_EQ(image.At(128, 128), kRed);
    // Badge: margin 5, 28 × 42 wide, from x 209 to 251, y 5 to 33, in the raster colour.
    EXPECT_EQ(image.At(212, 8), RGB(70, 84, 101));
    EXPECT_EQ(image.At(207, 8), RGB(0, 0, 0)) << "left of the badge, above the picture";

    run = Host({L"--thumbnail", path, L"20", L"20", thumb});
    EXPECT_TRUE(run.Said("thumbnail 1 20 15")) << "no canvas or badge below 48 pixels";

    // The same file gave a thumbnail above, so the refusal comes from this setting.
    WriteIni("DisabledExtensions=.png\r\n");
    run = Host({L"--thumbnail", path, L"256", L"256", thumb});
    EXPECT_TRUE(run.Said("thumbnail 0"));
    // The extension differs from the disabled one, so it is the absent file that is refused here.
    run = Host({L"--thumbnail", folder / L"missing.jpg", L"256", L"256", thumb});
    EXPECT_TRUE(run.Said("thumbnail 0"));
}
