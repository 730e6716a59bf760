/*
 * Checks that embedded ICC profiles are validated, applied when decoding and named for display.
 * One good profile from a fixture is the base: tests damage copies of it at known offsets, or
 * splice it into a JPEG, and compare the outcome with the untouched data. Decoded bitmaps go
 * through Take, which reads the pixels and frees the handle, and MeanError then reduces two images
 * to one number. Reference images converted by separate tools supply the expected colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/engine_bitmap.h"
#include "engines/image/colour_profile.h"
#include "engines/image/image_decode.h"
#include "engines/image/jpeg_turbo.h"
#include "tests/support/test_support.h"

namespace {

// Read from disk on the first call and shared by the tests afterwards, so tests that need a
// damaged profile change a copy.
const std::string& AdobeProfile() {
    static const std::string bytes = ReadFileBytes(Fixture(L"adobe.icc"));
    return bytes;
}

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Takes ownership of the bitmap and deletes it once its pixels are copied. A null bitmap is
// recorded as a failure and gives an empty image, so the test can carry on.
PixelImage Take(HBITMAP bitmap) {
    PixelImage image;
    EXPECT_NE(bitmap, nullptr);
    if (bitmap) {
        EXPECT_TRUE(ReadBitmapPixels(bitmap, image));
        DeleteObject(bitmap);
    }
    return image;
}

double MeanError(const PixelImage& a, const PixelImage& b) {
    // Images that cannot be compared get 255, the largest mean possible, so an empty image cannot
    // pass a check for a small error.
    if (a.width != b.width || a.height != b.height || a.bgra.empty()) return 255;
    double sum = 0;
    // Alpha is left out. The bytes are promoted to int before subtracting, so a negative
    // difference does not wrap.
    for (size_t i = 0; i < a.bgra.size(); i += 4)
        for (int c = 0; c < 3; ++c) sum += std::abs(a.bgra[i + c] - b.bgra[i + c]);
    return sum / (a.bgra.size() / 4 * 3.0);
}

// ICC numbers are stored with the high byte first, so the shift runs 24, 16, 8, 0.
void PutBig32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The JPEG with one APP2 chunk holding `profile` right after its SOI.
std::string WithIccChunk(const std::string& jpeg, const std::string& profile) {
    // The segment length counts its own 2 bytes and the 14-byte ICC header, but not the FF E2
    // marker. It must fit in 16 bits, which limits the profile to 65519 bytes.
    const size_t length = profile.size() + 16;
    std::string segment = "\xFF\xE2";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    // The explicit length of 14 is needed because the identifier contains a zero byte, where a
    // plain string literal would end. The last two bytes mark chunk 1 of 1.
    segment += std::string("ICC_PROFILE\0\x01\x01", 14);
    return jpeg.substr(0, 2) + segment + profile + jpeg.substr(2);
}

}  // namespace

TEST(ColourProfile, OnlySoundProfilesReachLittleCms) {
    const std::string good = AdobeProfile();
    // A 128-byte header and a 4-byte tag count come before the first tag entry, so the edits below
    // need more than 132 bytes.
    ASSERT_GT(good.size(), 132u);
    // Overwrites bytes in a copy without changing its length, so all later offsets in the profile
    // still hold.
    auto with = [&](size_t at, const std::string& bytes) {
        std::string changed = good;
        changed.replace(at, bytes.size(), bytes);
        return changed;
    };
    std::string tagPastTheEnd = good;
    // A tag entry holds signature, offset and size, four bytes each, so 132 + 8 is the first tag's
    // size.
    PutBig32(tagPastTheEnd, 132 + 8, 0x7FFFFFFF);
    std::string tagCountHuge = good;
    PutBig32(tagCountHuge, 128, 0x10000000);
    std::string sizeLies = good;
    // Bytes 0 to 3 hold the profile's own size. One more than the data must be refused, while the
    // padded case shows that data beyond the declared size is accepted.
    PutBig32(sizeLies, 0, static_cast<uint32_t>(good.size() + 1));
    struct Case {
        const char* name;
        std::string bytes;
        bool sound;
    };
    const Case cases[] = {
        {"the profile", good, true},
        {"with padding after it", good + std::string(64, '\0'), true},
        {"cut short", good.substr(0, good.size() - 1), false},
        {"header only", good.substr(0, 131), false},
        {"no acsp signature", with(36, "xxxx"), false},
        {"a device link", with(12, "link"), false},
        {"a Lab colour space", with(16, "Lab "), false},
        {"a tag past the end", tagPastTheEnd, false},
        {"a tag count beyond the data", tagCountHuge, false},
        {"a size larger than the data", sizeLies, false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColourProfileLooksSound(Bytes(c.bytes), c.bytes.size()), c.sound) << c.name;
        // The transform must agree with the check: a refused profile yields null rather than a
        // transform built from bad data.
        EXPECT_EQ(ColourTransformToSrgb(Bytes(c.bytes), c.bytes.size(), ColourInput::Bgrx) != nullptr, c.sound) << c.name;
    }
    // An RGB profile does not describe grey or CMYK pixels.
    EXPECT_EQ(ColourTransformToSrgb(Bytes(good), good.size(), ColourInput::Gray), nullptr);
    EXPECT_EQ(ColourTransformToSrgb(Bytes(good), good.size(), ColourInput::CmykInverted), nullptr);
    // One transform per profile, kept.
    EXPECT_EQ(ColourTransformToSrgb(Bytes(good), good.size(), ColourInput::Bgrx),
              ColourTransformToSrgb(Bytes(good), good.size(), ColourInput::Bgrx));
    EXPECT_EQ(ColourProfileDescription(Bytes(good), good.size()), L"Compatible with Adobe RGB (1998)");
    EXPECT_EQ(ColourProfileDescription(Bytes(tagPastTheEnd), tagPastTheEnd.size()), L"");
}

TEST(ColourProfile, TaggedJpegAndPngShowTheColoursLittleCmsGives) {
    // jpgicc and tificc (Little CMS's own tools) converted the same pixels.
    const PixelImage expectedJpeg = Take(DecodeImageFile(Fixture(L"adobe-srgb.jpg").c_str(), 300, 300));
    // The TIFF reference avoids a second round of JPEG loss, which is why the PNG below can be
    // held to a tighter limit than the JPEG.
    const PixelImage expectedLossless = Take(DecodeImageFile(Fixture(L"adobe-srgb.tif").c_str(), 300, 300));
    JpegFacts facts;
    const PixelImage jpeg = Take(DecodeJpegFile(Fixture(L"adobe.jpg").c_str(), 300, 300, &facts));
    EXPECT_TRUE(facts.colourManaged);
    EXPECT_EQ(facts.iccProfile.size(), AdobeProfile().size());
    EXPECT_LT(MeanError(jpeg, expectedJpeg), 1.5);
    const PixelImage png = Take(DecodeImageFile(Fixture(L"adobe.png").c_str(), 300, 300));
    EXPECT_LT(MeanError(png, expectedLossless), 1.0);
    // Shown as stored, the same pixels are visibly duller: the conversion mattered.
    const PixelImage untagged = Take(DecodeImageFile(Fixture(L"photo.jpg").c_str(), 300, 300));
    EXPECT_GT(MeanError(untagged, expectedLossless), 3.0);
    // The information panel's name for the colours.
    for (const wchar_t* name : {L"adobe.jpg", L"adobe.png"}) {
        const std::vector<uint8_t> profile = ReadFileColourProfile(Fixture(name).c_str());
        EXPECT_EQ(ColourProfileDescription(profile.data(), profile.size()), L"Compatible with Adobe RGB (1998)") << name;
    }
    EXPECT_TRUE(ReadFileColourProfile(Fixture(L"photo.jpg").c_str()).empty());
}

TEST(ColourProfile, ACorruptProfileIsIgnored) {
    const std::string photo = ReadFileBytes(Fixture(L"photo.jpg"));
    std::string broken = AdobeProfile();
    // The same damage as the tag past the end above: the profile can still be extracted, but must
    // not be used.
    PutBig32(broken, 132 + 8, 0x7FFFFFFF);
    const std::string tagged = WithIccChunk(photo, broken);
    JpegFacts facts;
    const PixelImage shown = Take(DecodeJpegMemory(Bytes(tagged), tagged.size(), 300, 300, &facts));
    // The profile is reported even though it was not applied, so a non-empty iccProfile alone does
    // not mean the colours were converted.
    EXPECT_FALSE(facts.iccProfile.empty());
    EXPECT_FALSE(facts.colourManaged);
    const PixelImage plain = Take(DecodeJpegMemory(Bytes(photo), photo.size(), 300, 300));
    // Both decodes start from the same compressed pixels, so ignoring the profile must give
    // identical output, not merely similar output.
    EXPECT_EQ(MeanError(shown, plain), 0.0);
}

TEST(ColourProfile, PngIccpIsInflatedWithinBounds) {
    const std::string png = ReadFileBytes(Fixture(L"adobe.png"));
    const std::vector<uint8_t> profile = PngIccProfile(Bytes(png), png.size());
    EXPECT_EQ(std::string(profile.begin(), profile.end()), AdobeProfile());
    // Cut inside the chunk, or a chunk length past the end: nothing.
    for (size_t length : {size_t{40}, size_t{60}, size_t{200}}) EXPECT_TRUE(PngIccProfile(Bytes(png), length).empty()) << length;
    const std::string plain = ReadFileBytes(Fixture(L"plain.png"));
    EXPECT_TRUE(PngIccProfile(Bytes(plain), plain.size()).empty());
}
