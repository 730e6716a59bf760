// Pictures our own decoders show (camera RAW previews, WebP, colour-managed
// JPEG) through the real exports: the viewer window and thumbnails.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/image_files.h"
#include "tests/support/raw_files.h"
#include "tests/support/test_support.h"

namespace {

class OwnDecodersE2E : public HostFixture {
protected:
    // A NEF-shaped file whose only picture is a 600 × 400 JPEG of one colour,
    // stored turned a quarter (orientation 6 shows it 400 × 600).
    std::wstring TurnedRaw(const wchar_t* name) {
        const std::wstring jpegPath = folder / L"preview.jpg";
        EXPECT_TRUE(WriteImageFile(jpegPath, GUID_ContainerFormatJpeg, {SolidFrame(600, 400, 40, 160, 30)}));
        const std::wstring path = folder / name;
        WriteFileBytes(path, TiffStructure({{{{0x0112, 3, Lit(1), Lit(6)}, {0x014A, 4, Lit(1), DirAt(1)}}},
                                            {{{0x0103, 3, Lit(1), Lit(7)}, {0x0111, 4, Lit(1), BlobAt(0)},
                                              {0x0117, 4, Lit(1), BlobLen(0)}}}},
                                           {ReadFileBytes(jpegPath)}));
        return path;
    }
};

bool Near(COLORREF colour, int red, int green, int blue, int tolerance = 8) {
    return std::abs(GetRValue(colour) - red) <= tolerance && std::abs(GetGValue(colour) - green) <= tolerance &&
           std::abs(GetBValue(colour) - blue) <= tolerance;
}

}  // namespace

TEST_F(OwnDecodersE2E, RawThumbnailIsItsPreviewTurnedAndBadged) {
    const std::wstring path = TurnedRaw(L"camera.nef");
    const std::wstring thumb = folder / L"thumb.png";
    const HostRun run = Host({L"--thumbnail", path, L"256", L"256", thumb});
    ASSERT_TRUE(run.Said("thumbnail 1 256 256"));
    Image image;
    ASSERT_TRUE(ReadPngFile(thumb, image));
    // 400 × 600 into 256 × 256 is 171 × 256, centred: transparent at the sides.
    EXPECT_EQ(image.bgra[(128 * 256 + 20) * 4 + 3], 0) << "left of the portrait picture";
    EXPECT_TRUE(Near(image.At(128, 128), 30, 160, 40)) << std::hex << image.At(128, 128);
    EXPECT_TRUE(Near(image.At(128, 250), 30, 160, 40));
    // The raster badge in its corner, as for every picture.
    EXPECT_EQ(image.At(212, 8), RGB(70, 84, 101));
}

TEST_F(OwnDecodersE2E, ViewerShowsRawPreviewWebpAndProfileColours) {
    // The RAW's preview fills the window's height, turned to portrait.
    const Image raw = Screenshot({L"--load", TurnedRaw(L"camera.nef")});
    EXPECT_TRUE(Near(raw.At(raw.width / 2 - 50, raw.height / 2), 30, 160, 40));
    EXPECT_FALSE(Near(raw.At(40, raw.height / 2), 30, 160, 40)) << "portrait: the backdrop at the far left";

    // WebP through libwebp, animated WebP by its first frame: 160 × 120,
    // unscaled in the middle of the picture area (12…566 × 160…576).
    const Image animated = Screenshot({L"--load", Fixture(L"animated.webp")});
    EXPECT_TRUE(Near(animated.At(289, 368), 0x20, 0xC0, 0x40, 4)) << std::hex << animated.At(289, 368);
    EXPECT_FALSE(Near(animated.At(289, 200), 0x20, 0xC0, 0x40, 4)) << "the backdrop above it";

    // A tagged JPEG in the viewer and as a thumbnail: Little CMS's colours.
    const std::wstring thumb = folder / L"adobe.png";
    ASSERT_TRUE(Host({L"--thumbnail", Fixture(L"adobe.jpg"), L"256", L"256", thumb}).Said("thumbnail 1 256 256"));
    Image tagged, expected;
    ASSERT_TRUE(ReadPngFile(thumb, tagged));
    ASSERT_TRUE(Host({L"--thumbnail", Fixture(L"adobe-srgb.jpg"), L"256", L"256", thumb}).Said("thumbnail 1 256 256"));
    ASSERT_TRUE(ReadPngFile(thumb, expected));
    int close = 0, compared = 0;
    for (int y = 60; y < 190; y += 7)
        for (int x = 20; x < 200; x += 7, ++compared) close += Near(tagged.At(x, y), GetRValue(expected.At(x, y)),
                                                                    GetGValue(expected.At(x, y)), GetBValue(expected.At(x, y)), 4);
    EXPECT_GT(close, compared * 9 / 10);
}
