/*
 * Decodes WebP fixtures and compares the pixels with reference images that go through the general
 * image decoder. Take turns each bitmap into a PixelImage and frees it, and MeanError reduces two
 * such images to one number that is held against a limit. Beyond the pixels, the tests check the
 * facts reported about a file, the handling of animations and colour profiles, and that damaged
 * input gives no bitmap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/engine_bitmap.h"
#include "engines/image/colour_profile.h"
#include "engines/image/image_decode.h"
#include "engines/image/webp_decode.h"
#include "tests/support/test_support.h"

namespace {

// Takes over the bitmap and deletes it once the pixels are copied. A null bitmap is recorded as a
// failure, but the test goes on with an empty image.
PixelImage Take(HBITMAP bitmap) {
    PixelImage image;
    EXPECT_NE(bitmap, nullptr);
    if (bitmap) {
        EXPECT_TRUE(ReadBitmapPixels(bitmap, image));
        DeleteObject(bitmap);
    }
    return image;
}

// Mean absolute difference over all four premultiplied channels.
double MeanError(const PixelImage& a, const PixelImage& b) {
    // Images that can't be compared count as the largest possible difference, which is above the
    // limits used below, so a failed decode can't pass as a match.
    if (a.width != b.width || a.height != b.height || a.bgra.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.bgra.size(); ++i) sum += std::abs(a.bgra[i] - b.bgra[i]);
    return sum / a.bgra.size();
}

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace

TEST(WebpDecode, MatchesLibwebpsOwnDecoderFullAndFitted) {
    // dwebp (libwebp's command-line decoder) wrote the references as PNG.
    struct Case {
        const wchar_t* name;
        const wchar_t* reference;
        uint32_t width, height;
        bool alpha, lossless;
    };
    const Case cases[] = {{L"photo.webp", L"photo-dwebp.png", 1200, 800, false, false},
                          {L"lossless.webp", L"lossless-dwebp.png", 1200, 800, false, true},
                          {L"alpha.webp", L"alpha-dwebp.png", 400, 300, true, true}};
    for (const Case& c : cases) {
        WebpFacts facts;
        // The box is larger than the fixtures, so the picture keeps its own size; a wrong size
        // would show up as an error of 255.
        const PixelImage full = Take(DecodeWebpFile(Fixture(c.name).c_str(), 4000, 4000, &facts));
        EXPECT_EQ(facts.width, c.width) << c.name;
        EXPECT_EQ(facts.height, c.height) << c.name;
        EXPECT_EQ(facts.alpha, c.alpha) << c.name;
        EXPECT_EQ(facts.lossless, c.lossless) << c.name;
        EXPECT_EQ(facts.frames, 1u) << c.name;
        EXPECT_FALSE(facts.colourManaged) << c.name;
        const PixelImage reference = Take(DecodeImageFile(Fixture(c.reference).c_str(), 4000, 4000));
        EXPECT_LT(MeanError(full, reference), 0.5) << c.name;
        // Fitted: libwebp's scaler against the reference averaged down.
        const PixelImage fitted = Take(DecodeWebpFile(Fixture(c.name).c_str(), 300, 300));
        // A box of 300 × 300 turns 1200 × 800 into 300 × 200. The two sides are scaled by
        // different code, hence the wider limit of 2.0 instead of 0.5.
        const PixelImage referenceFitted = Take(DecodeImageFile(Fixture(c.reference).c_str(), 300, 300));
        ASSERT_EQ(fitted.width, 300) << c.name;
        EXPECT_LT(MeanError(fitted, referenceFitted), 2.0) << c.name;
    }
}

TEST(WebpDecode, AnimationShowsItsFirstFrameAndProfilesAreApplied) {
    WebpFacts facts;
    const PixelImage first = Take(DecodeWebpFile(Fixture(L"animated.webp").c_str(), 80, 80, &facts));
    EXPECT_EQ(facts.frames, 2u);
    ASSERT_EQ(first.width, 80);
    ASSERT_EQ(first.height, 60);
    // The centre pixel of the 80 × 60 result, in the order blue, green, red. The tolerance of 3
    // leaves room for lossy coding.
    const uint8_t* middle = first.At(40, 30);
    EXPECT_NEAR(middle[0], 0x40, 3);
    EXPECT_NEAR(middle[1], 0xC0, 3);
    EXPECT_NEAR(middle[2], 0x20, 3);

    WebpFacts tagged;
    const PixelImage adobe = Take(DecodeWebpFile(Fixture(L"adobe.webp").c_str(), 300, 300, &tagged));
    EXPECT_TRUE(tagged.colourManaged);
    // The reference holds the same picture in sRGB, so a small error means the embedded profile
    // was really converted, not just noticed.
    const PixelImage expected = Take(DecodeImageFile(Fixture(L"adobe-srgb.tif").c_str(), 300, 300));
    EXPECT_LT(MeanError(adobe, expected), 2.0);
    const std::vector<uint8_t> profile = ReadFileColourProfile(Fixture(L"adobe.webp").c_str());
    EXPECT_EQ(ColourProfileDescription(profile.data(), profile.size()), L"Compatible with Adobe RGB (1998)");
    // The image decoder takes WebP through libwebp.
    uint32_t width = 0, height = 0, sourceWidth = 0, sourceHeight = 0;
    // A difference of exactly zero shows that both entry points give the same pixels. The reported
    // height of 200 is that of the scaled picture, while sourceWidth is still the 1200 of the
    // file.
    const PixelImage routed = Take(DecodeImageFile(Fixture(L"adobe.webp").c_str(), 300, 300, &width, &height, &sourceWidth,
                                                   &sourceHeight));
    EXPECT_EQ(MeanError(routed, adobe), 0.0);
    EXPECT_EQ(sourceWidth, 1200u);
    EXPECT_EQ(height, 200u);
}

TEST(WebpDecode, RefusesHostileAndDamagedFiles) {
    const std::string adobe = ReadFileBytes(Fixture(L"adobe.webp"));
    ASSERT_EQ(adobe.substr(12, 4), "VP8X");
    std::string huge = adobe;  // a 16777216 × 16777216 canvas
    // The VP8X chunk stores canvas width and height minus one in three bytes each, at offsets 24
    // and 27. Six bytes of 0xFF therefore mean 16777215 + 1 on both sides. The check for VP8X
    // above makes sure that these offsets apply.
    for (size_t i = 24; i < 30; ++i) huge[i] = static_cast<char>(0xFF);
    const std::string cases[] = {huge, adobe.substr(0, adobe.size() / 2), adobe.substr(0, 40), "RIFF\0\0\0\0WEBPVP8 ",
                                 std::string(64, 'x')};
    for (const std::string& bytes : cases) {
        WebpFacts facts;
        HBITMAP bitmap = DecodeWebpMemory(Bytes(bytes), bytes.size(), 300, 300, &facts);
        EXPECT_EQ(bitmap, nullptr) << bytes.size();
        if (bitmap) DeleteObject(bitmap);
    }
}
