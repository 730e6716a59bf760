/*
 * Encodes small pictures in memory, decodes them through DecodeImageMemory and checks size,
 * colour, alpha and refusals. Decode passes the result to a Rendered, whose pixels the tests read
 * as blue, green, red, alpha. Other inputs are PNGs with huge or false dimensions, which must give
 * no bitmap and leave the reported sizes alone. AreaShrinkRgba is also tested directly, on a ramp
 * whose averages can be worked out by hand.
 */
#include <gtest/gtest.h>
#include <wincodec.h>

#include "base/engine_bitmap.h"
#include "engines/image/stb_decode.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"

namespace {

// The decoder runs while the argument is evaluated, so width and height are already set when Take
// starts.
void Decode(const std::string& bytes, int boxWidth, int boxHeight, Rendered& out) {
    out.Take(DecodeImageMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), boxWidth, boxHeight,
                                   &out.width, &out.height));
}

}  // namespace

TEST(StbDecode, FitsEachFormatIntoTheBox) {
    struct Case {
        const char* what;
        GUID container;
        int width, height, boxWidth, boxHeight, expectedWidth, expectedHeight;
        int tolerance;
    };
    // The smaller of the two ratios sets the scale: 400 × 300 in 100 × 100 is scaled by 1/4 to 100
    // × 75. For 3000 × 2 the scale 1/30 leaves less than a tenth of a row, which is raised to 1.
    // JPEG is lossy, hence its tolerance.
    const Case cases[] = {
        {"PNG shrunk", GUID_ContainerFormatPng, 400, 300, 100, 100, 100, 75, 0},
        {"PNG never enlarged", GUID_ContainerFormatPng, 40, 30, 1000, 1000, 40, 30, 0},
        {"PNG one pixel high", GUID_ContainerFormatPng, 3000, 2, 100, 100, 100, 1, 0},
        {"BMP", GUID_ContainerFormatBmp, 64, 64, 32, 100, 32, 32, 0},
        {"JPEG", GUID_ContainerFormatJpeg, 160, 80, 80, 80, 80, 40, 4},
    };
    for (const Case& c : cases) {
        const std::string bytes = EncodeImage(c.container, SolidFrame(c.width, c.height, 30, 140, 220));
        ASSERT_FALSE(bytes.empty()) << c.what;
        Rendered out;
        Decode(bytes, c.boxWidth, c.boxHeight, out);
        ASSERT_NE(out.bitmap, nullptr) << c.what;
        EXPECT_EQ(out.width, c.expectedWidth) << c.what;
        EXPECT_EQ(out.height, c.expectedHeight) << c.what;
        EXPECT_EQ(out.pixels.width, c.expectedWidth) << c.what;
        const uint8_t* p = out.pixels.At(out.pixels.width / 2, out.pixels.height / 2);
        EXPECT_NEAR(p[0], 30, c.tolerance) << c.what;
        EXPECT_NEAR(p[1], 140, c.tolerance) << c.what;
        EXPECT_NEAR(p[2], 220, c.tolerance) << c.what;
        EXPECT_EQ(p[3], 255) << c.what;
    }
}

TEST(StbDecode, PartialAlphaIsPremultipliedAndClearAreasTurnOpaque) {
    // Columns: opaque red; white at alpha 128; green at alpha 0; then pairs
    // mixing opaque red with transparent green.
    Frame frame = SolidFrame(8, 2, 0, 0, 255);
    // Paints one column in both rows, so that halving later averages areas of uniform columns.
    // Columns 0, 1 and 6 stay red.
    auto set = [&](int x, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
        for (int y = 0; y < 2; ++y) {
            uint8_t* p = &frame.bgra[(static_cast<size_t>(y) * 8 + x) * 4];
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
    };
    set(2, 255, 255, 255, 128);
    set(3, 255, 255, 255, 128);
    set(4, 0, 255, 0, 0);
    set(5, 0, 255, 0, 0);
    set(7, 0, 255, 0, 0);
    const std::string png = EncodeImage(GUID_ContainerFormatPng, frame);

    Rendered full;
    Decode(png, 100, 100, full);
    ASSERT_NE(full.bitmap, nullptr);
    ASSERT_EQ(full.width, 8);
    // White at alpha 128 is stored premultiplied: 255 × 128 / 255 = 128 in each colour.
    const uint8_t* half = full.pixels.At(2, 0);
    EXPECT_EQ(half[0], 128);
    EXPECT_EQ(half[1], 128);
    EXPECT_EQ(half[2], 128);
    EXPECT_EQ(half[3], 128);
    const uint8_t* clear = full.pixels.At(4, 1);
    EXPECT_EQ(clear[1], 255) << "its own colour";
    EXPECT_EQ(clear[2], 0);
    EXPECT_EQ(clear[3], 255) << "opaque";

    // Halved: each target pixel averages a 2 × 2 area.
    Rendered half4;
    Decode(png, 4, 4, half4);
    ASSERT_NE(half4.bitmap, nullptr);
    ASSERT_EQ(half4.width, 4);
    ASSERT_EQ(half4.height, 1);
    const uint8_t* red = half4.pixels.At(0, 0);
    EXPECT_EQ(red[2], 255);
    EXPECT_EQ(red[3], 255);
    const uint8_t* grey = half4.pixels.At(1, 0);
    EXPECT_EQ(grey[3], 128);
    EXPECT_EQ(grey[0], 128);
    const uint8_t* green = half4.pixels.At(2, 0);
    EXPECT_EQ(green[1], 255);
    EXPECT_EQ(green[3], 255);
    // Columns 6 and 7 give two opaque and two clear pixels: alpha is 2 × 255 / 4 = 127.5, rounded
    // to 128, and red likewise. Colours must be weighted by alpha before averaging, or green would
    // come out as 128 too.
    const uint8_t* mixed = half4.pixels.At(3, 0);
    EXPECT_EQ(mixed[3], 128) << "half the area is opaque";
    EXPECT_EQ(mixed[2], 128) << "red, premultiplied";
    EXPECT_EQ(mixed[1], 0) << "the transparent green adds nothing";
}

TEST(StbDecode, AreaShrinkAveragesEverySourcePixelOnce) {
    // 5 × 3 grey ramp into 2 × 1: columns 0-1 and 2-4, all three rows.
    std::vector<uint8_t> rgba(5 * 3 * 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = &rgba[(y * 5 + x) * 4];
            p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 50 + y);
            p[3] = 255;
        }
    // The filler 0xEE differs from every expected value, so a byte left unwritten shows up.
    std::vector<uint8_t> out(2 * 4, 0xEE);
    // The border between the two targets is 5 × 1 / 2 rounded down to 2, so the first averages two
    // columns and the second three. The + 1 in the results is the mean of the row numbers 0, 1 and
    // 2.
    ASSERT_TRUE(AreaShrinkRgba(rgba.data(), 5, 3, out.data(), 2, 1));
    EXPECT_EQ(out[0], 26);   // (0 + 50) / 2 + 1
    EXPECT_EQ(out[4], 151);  // (100 + 150 + 200) / 3 + 1
    EXPECT_EQ(out[7], 255);
    EXPECT_FALSE(AreaShrinkRgba(rgba.data(), 5, 3, out.data(), 6, 1)) << "never enlarges";
}

TEST(StbDecode, BombsAreRefusedFromTheirHeader) {
    // A valid 12000 × 12000 picture in about 20 KB: decoding it would take
    // over half a gigabyte. The same writer's small picture decodes.
    const std::string small = BlackPng(300, 200, 1);
    Rendered ok;
    Decode(small, 1000, 1000, ok);
    ASSERT_NE(ok.bitmap, nullptr);
    EXPECT_EQ(ok.width, 300);
    EXPECT_EQ(ok.pixels.At(150, 100)[0], 0);
    EXPECT_EQ(ok.pixels.At(150, 100)[3], 255);

    const std::string bomb = BlackPng(12000, 12000, 1);
    // Guards the test itself: the file must be small, so that its pixel count and not its length
    // is what gets it refused.
    ASSERT_LT(bomb.size(), 200000u);
    Rendered refused;
    Decode(bomb, 1000, 1000, refused);
    EXPECT_EQ(refused.bitmap, nullptr);
    EXPECT_EQ(refused.width, -1);

    // 16-bit samples get half the pixels: 70 million pass at 8 bits, not at 16.
    const std::string deep = BlackPng(10000, 7000, 16);
    Rendered deepRefused;
    Decode(deep, 1000, 1000, deepRefused);
    EXPECT_EQ(deepRefused.bitmap, nullptr);
    Rendered deepSmall;
    // A small 16-bit picture decodes, so the one above is refused for its size and not for its
    // sample depth.
    Decode(BlackPng(300, 200, 16), 1000, 1000, deepSmall);
    EXPECT_NE(deepSmall.bitmap, nullptr);

    // 23000 × 23000 at 4 bytes a pixel is 2116000000 bytes, which still fits a signed 32-bit
    // number, so an overflow check alone would not stop it. 40000 × 10 is only 400000 pixels, so a
    // limit on the pixel count would not either.
    for (const auto& [width, height] : {std::pair{23000u, 23000u}, std::pair{40000u, 10u}, std::pair{0u, 10u}}) {
        Rendered claim;
        Decode(PngClaimingSize(width, height), 1000, 1000, claim);
        EXPECT_EQ(claim.bitmap, nullptr) << width << " × " << height;
    }
}

TEST(StbDecode, NothingToDecodeGivesNull) {
    const std::string png = EncodeImage(GUID_ContainerFormatPng, SolidFrame(20, 20, 1, 2, 3));
    const uint8_t* data = reinterpret_cast<const uint8_t*>(png.data());
    // These start at -1 and are checked once after all the failing calls: a refusal must not touch
    // them.
    int width = -1, height = -1;
    EXPECT_EQ(DecodeImageMemory(nullptr, 100, 10, 10, &width, &height), nullptr);
    EXPECT_EQ(DecodeImageMemory(data, 0, 10, 10, &width, &height), nullptr);
    // Lengths beyond what the decoder counts in are refused before any byte is read.
    EXPECT_EQ(DecodeImageMemory(data, 0x80000000ull, 10, 10, &width, &height), nullptr);
    EXPECT_EQ(DecodeImageMemory(data, png.size(), 0, 10, &width, &height), nullptr);
    // Half the file still has a valid header, so the failure has to come from the missing pixel
    // data.
    EXPECT_EQ(DecodeImageMemory(data, png.size() / 2, 10, 10, &width, &height), nullptr) << "truncated";
    const std::string text(3000, 'q');
    EXPECT_EQ(DecodeImageMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 10, 10, &width, &height),
              nullptr);
    EXPECT_EQ(width, -1);
    // The caller owns the returned bitmap and has to delete it.
    HBITMAP bitmap = DecodeImageMemory(data, png.size(), 10, 10, nullptr, nullptr);
    EXPECT_NE(bitmap, nullptr) << "the sizes are optional";
    if (bitmap) DeleteObject(bitmap);
}
