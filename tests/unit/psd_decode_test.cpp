#include <gtest/gtest.h>

#include <functional>

#include "engines/embedded_preview.h"
#include "engines/embedded_preview_parse.h"
#include "base/engine_bitmap.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"

namespace {

// Columns of one-pixel stripes whose red value is the column number and whose
// green value is the row number: sampling shows which source pixel was taken.
Frame Coordinates(int width, int height, uint8_t alpha = 255) {
    Frame frame = SolidFrame(width, height, 7, 0, 0, alpha);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame.bgra[(static_cast<size_t>(y) * width + x) * 4];
            p[2] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
        }
    return frame;
}

void DecodeFile(const std::wstring& path, int boxWidth, int boxHeight, Rendered& out) {
    out.Take(DecodePsdFile(path.c_str(), boxWidth, boxHeight, &out.width, &out.height));
}

void DecodeBytes(const std::string& bytes, int boxWidth, int boxHeight, Rendered& out) {
    ScratchFolder folder;
    const std::wstring path = folder / L"image.psd";
    WriteFileBytes(path, bytes);
    DecodeFile(path, boxWidth, boxHeight, out);
}

}  // namespace

TEST(PsdDecode, ImageMagickFileShowsItsComposite) {
    Rendered out;
    DecodeFile(ExeFolder() + L"\\testdata\\quadrants.psd", 1000, 1000, out);
    ASSERT_NE(out.bitmap, nullptr);
    ASSERT_EQ(out.width, 40);
    ASSERT_EQ(out.height, 30);
    const struct {
        int x, y;
        uint8_t blue, green, red;
    } expected[] = {{0, 0, 0, 0, 255}, {19, 14, 0, 0, 255}, {20, 0, 0, 255, 0}, {39, 14, 0, 255, 0},
                    {0, 15, 255, 0, 0}, {19, 29, 255, 0, 0}, {20, 15, 255, 255, 255}, {39, 29, 255, 255, 255}};
    for (const auto& e : expected) {
        const uint8_t* p = out.pixels.At(e.x, e.y);
        EXPECT_EQ(p[0], e.blue) << e.x << "," << e.y;
        EXPECT_EQ(p[1], e.green) << e.x << "," << e.y;
        EXPECT_EQ(p[2], e.red) << e.x << "," << e.y;
        EXPECT_EQ(p[3], 255);
    }
}

TEST(PsdDecode, RawAndPackBitsCompositesSampledNearest) {
    for (bool packBits : {false, true}) {
        const std::string psd = MakePsd(Coordinates(90, 60), false, packBits);
        // 90 × 60 into 30 × 30: scale 1/3, 30 × 20, target (x, y) takes source (3x, 3y).
        Rendered out;
        DecodeBytes(psd, 30, 30, out);
        ASSERT_NE(out.bitmap, nullptr) << packBits;
        EXPECT_EQ(out.width, 30);
        EXPECT_EQ(out.height, 20);
        for (int y : {0, 7, 19})
            for (int x : {0, 11, 29}) {
                const uint8_t* p = out.pixels.At(x, y);
                EXPECT_EQ(p[2], 3 * x) << x << "," << y << (packBits ? " packed" : " raw");
                EXPECT_EQ(p[1], 3 * y) << x << "," << y;
                EXPECT_EQ(p[0], 7);
                EXPECT_EQ(p[3], 255);
            }
    }
}

TEST(PsdDecode, AlphaChannelIsPremultiplied) {
    Frame frame = SolidFrame(10, 10, 40, 120, 200, 128);
    for (int x = 0; x < 10; ++x) frame.bgra[(9 * 10 + x) * 4 + 3] = 0;
    Rendered out;
    DecodeBytes(MakePsd(frame, true, true), 100, 100, out);
    ASSERT_NE(out.bitmap, nullptr);
    const uint8_t* half = out.pixels.At(3, 3);
    EXPECT_EQ(half[3], 128);
    // The decoder takes the white out again, to within rounding.
    EXPECT_NEAR(half[2], (200 * 128 + 127) / 255, 1);
    EXPECT_NEAR(half[1], (120 * 128 + 127) / 255, 1);
    EXPECT_NEAR(half[0], (40 * 128 + 127) / 255, 1);
    const uint8_t* clear = out.pixels.At(3, 9);
    EXPECT_EQ(clear[3], 0);
    EXPECT_EQ(clear[2], 0);
}

TEST(PsdDecode, HostileHeadersGiveNull) {
    const std::string raw = MakePsd(Coordinates(16, 12), false, false);
    const std::string packed = MakePsd(Coordinates(16, 12), false, true);
    auto bigU32 = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    struct Case {
        const char* what;
        const std::string* base;
        std::function<void(std::string&)> change;
    };
    const Case cases[] = {
        {"large-document version 2", &raw, [](std::string& s) { s[5] = 2; }},
        {"signature", &raw, [](std::string& s) { s[0] = '9'; }},
        {"claims 23000 × 23000", &packed, [&](std::string& s) { bigU32(s, 14, 23000); bigU32(s, 18, 23000); }},
        {"claims 40000 wide", &raw, [&](std::string& s) { bigU32(s, 18, 40000); }},
        {"zero width", &raw, [&](std::string& s) { bigU32(s, 18, 0); }},
        {"zero channels", &raw, [](std::string& s) { s[13] = 0; }},
        {"57 channels", &raw, [](std::string& s) { s[13] = 57; }},
        {"32-bit depth", &raw, [](std::string& s) { s[23] = 32; }},
        {"colour mode data past the end", &raw, [&](std::string& s) { bigU32(s, 26, 0x7FFFFFFF); }},
        {"resources past the end", &raw, [&](std::string& s) { bigU32(s, 30, 0xFFFFFFF0u); }},
        {"layers past the end", &raw, [&](std::string& s) { bigU32(s, 34, static_cast<uint32_t>(s.size())); }},
        {"raw rows cut short", &raw, [](std::string& s) { s.resize(s.size() - 1); }},
        {"row length table cut short", &packed, [](std::string& s) { s.resize(40 + 3 * 12 * 2 - 1); }},
        {"packed rows longer than the file", &packed, [](std::string& s) { s[40] = static_cast<char>(0x7F); }},
        {"ZIP compression", &raw, [](std::string& s) { s[39] = 2; }},
        {"truncated header", &raw, [](std::string& s) { s.resize(25); }},
        {"empty", &raw, [](std::string& s) { s.clear(); }},
    };
    for (const Case& c : cases) {
        std::string bytes = *c.base;
        c.change(bytes);
        PsdHeader header;
        EXPECT_FALSE(ParsePsdHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), header)) << c.what;
        Rendered out;
        DecodeBytes(bytes, 100, 100, out);
        EXPECT_EQ(out.bitmap, nullptr) << c.what;
        EXPECT_EQ(out.width, -1) << c.what;
    }
    PsdHeader header;
    ASSERT_TRUE(ParsePsdHeader(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), header));
    EXPECT_EQ(header.width, 16u);
    EXPECT_EQ(header.height, 12u);
    EXPECT_EQ(header.channels, 3);
    EXPECT_EQ(header.compression, 1);
    EXPECT_EQ(header.imageDataOffset, 38u);
}
