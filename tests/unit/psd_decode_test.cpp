/*
 * Checks the PSD header parser and decoder on a real file, on generated raw and PackBits files,
 * and on files damaged one field at a time. Decoding runs through a file on disk and ends in a
 * Rendered, whose pixels are compared as premultiplied BGRA. The refusal tests call the parser
 * directly, since it has to reject bad sizes and row tables before any pixels are decoded. The
 * arithmetic behind PackBits row lengths is tested by itself and then through whole files.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "engines/containers/embedded_preview.h"
#include "engines/containers/embedded_preview_parse.h"
#include "base/engine_bitmap.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"

namespace {

// Columns of one-pixel stripes whose red value is the column number and whose
// green value is the row number: sampling shows which source pixel was taken.
Frame Coordinates(int width, int height, uint8_t alpha = 255) {
    // Blue stays at 7 throughout. Red and green are single bytes, so a position is unambiguous
    // only up to 256 columns and rows.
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

// The scratch folder lasts only for this call; the decoded result outlives it in `out`.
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
    // The picture is 40 × 30 and the box far larger: small images keep their size and are not
    // enlarged.
    ASSERT_EQ(out.width, 40);
    ASSERT_EQ(out.height, 30);
    // The points lie on both sides of the quadrant borders, between columns 19 and 20 and between
    // rows 14 and 15, so a shift of one pixel shows. Colours are listed in the order blue, green,
    // red.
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
    // Both encodings hold the same picture and must give the same pixels.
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
                // The largest value is 3 × 29 = 87, so no coordinate wraps in its byte.
                EXPECT_EQ(p[2], 3 * x) << x << "," << y << (packBits ? " packed" : " raw");
                EXPECT_EQ(p[1], 3 * y) << x << "," << y;
                EXPECT_EQ(p[0], 7);
                EXPECT_EQ(p[3], 255);
            }
    }
}

TEST(PsdDecode, AlphaChannelIsPremultiplied) {
    Frame frame = SolidFrame(10, 10, 40, 120, 200, 128);
    // Clears the alpha of the bottom row only: byte 3 of each pixel in row 9.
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
    // Premultiplied colour cannot exceed its alpha, so a fully transparent pixel must have no
    // colour left.
    EXPECT_EQ(clear[3], 0);
    EXPECT_EQ(clear[2], 0);
}

TEST(PsdDecode, HostileHeadersGiveNull) {
    const std::string raw = MakePsd(Coordinates(16, 12), false, false);
    const std::string packed = MakePsd(Coordinates(16, 12), false, true);
    // PSD numbers are big-endian: 23000 is 0x59D8 and is written as 00 00 59 D8.
    auto bigU32 = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    // `base` points to a shared intact file; the loop copies it before applying `change`, so the
    // cases do not affect each other.
    struct Case {
        const char* what;
        const std::string* base;
        std::function<void(std::string&)> change;
    };
    // Offsets follow the fixture's layout: channels end at byte 13, height is at 14, width at 18,
    // three section lengths at 26, 30 and 34, compression at 38 and data from 40. The resource
    // length 0xFFFFFFF0 added to 34 in 32 bits would wrap to 18 and look valid. The packed table
    // holds 3 × 12 counts of two bytes, 72 in all, and is cut one byte short; 0x7F in its first
    // byte makes the first count at least 32512.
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
    // The unchanged file must parse, or the refusals above could come from the fixture instead of
    // the change.
    ASSERT_TRUE(ParsePsdHeader(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), header));
    EXPECT_EQ(header.width, 16u);
    EXPECT_EQ(header.height, 12u);
    EXPECT_EQ(header.channels, 3);
    EXPECT_EQ(header.compression, 1);
    // 26 header bytes and three empty sections, each just a four-byte length: 26 + 12 = 38, where
    // the compression field starts.
    EXPECT_EQ(header.imageDataOffset, 38u);
}

TEST(PsdDecode, PackedRowsMustBeAbleToFillTheirRows) {
    struct Case {
        uint32_t packed;
        uint64_t rowBytes;
        bool covers;
    };
    // Two packed bytes yield at most 128, and an odd byte left over yields nothing, so a row is
    // covered when packed / 2 × 128 reaches its length. 468 bytes give 29952, too few for 30000,
    // while 470 give 30080; 511 count as 510 and give 32640, short of 32768.
    const Case cases[] = {
        {0, 1, false},     {1, 1, false},     {2, 1, true},      {2, 128, true},     {2, 129, false},
        {3, 129, false},   {4, 129, true},    {4, 256, true},    {5, 257, false},    {6, 257, true},
        {468, 30000, false}, {470, 30000, true}, {511, 32768, false}, {512, 32768, true}, {65535, 60000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackedRowCanCover(c.packed, c.rowBytes), c.covers) << c.packed << " for " << c.rowBytes;
    // Runs of 128 copies cost 2 bytes each; a shorter last run costs 2 more.
    const std::pair<uint64_t, uint64_t> fewest[] = {{1, 2}, {128, 2}, {129, 4}, {30000, 470}, {32768, 512}};
    // Twice the number of runs, rounded up: 30000 / 128 is 234.4, so 235 runs and 470 bytes.
    for (const auto& [rowBytes, packed] : fewest) EXPECT_EQ(MinPackBitsBytes(rowBytes), packed) << rowBytes;
}

TEST(PsdDecode, RowTablesThatCannotCoverTheImageAreRefused) {
    const uint8_t colour[4] = {200, 100, 50, 255};
    struct Case {
        const char* what;
        uint32_t width, height;
        int channels, depth;
        bool emptyRows;
        bool accepted;
    };
    // The valid rows need 3 runs for 300 bytes, or 5 for the 600 bytes of a 16-bit row. The last
    // case is a table of 4 × 4473 × 2 = 35784 bytes that claims over 536 million bytes of samples,
    // so it has to be refused from the counts alone.
    const Case cases[] = {
        {"8-bit rows of runs", 300, 20, 4, 8, false, true},
        {"16-bit rows of runs", 300, 20, 3, 16, false, true},
        {"8-bit all-zero counts", 300, 20, 4, 8, true, false},
        {"16-bit all-zero counts", 300, 20, 3, 16, true, false},
        {"30000 × 4473 with all-zero counts", 30000, 4473, 4, 8, true, false},
    };
    for (const Case& c : cases) {
        const std::string psd = MakeSolidPackBitsPsd(c.width, c.height, c.channels, c.depth, colour, c.emptyRows);
        PsdHeader header;
        EXPECT_EQ(ParsePsdHeader(reinterpret_cast<const uint8_t*>(psd.data()), psd.size(), header), c.accepted)
            << c.what;
    }
    // One row one byte short of what its width needs spoils the file.
    std::string psd = MakeSolidPackBitsPsd(300, 20, 3, 8, colour, false);
    PsdHeader header;
    // Accepted as it stands, so the refusal below is due to the one changed byte.
    ASSERT_TRUE(ParsePsdHeader(reinterpret_cast<const uint8_t*>(psd.data()), psd.size(), header));
    // 38 is the compression field and 2 its size; seven counts of two bytes follow, and 1 selects
    // the low byte of the next. The table starts with the first channel, so this is that channel's
    // row 7.
    psd[38 + 2 + 7 * 2 + 1] = 5;  // row 7's count: 6 packed bytes for 300 needs 6; 5 cannot
    EXPECT_FALSE(ParsePsdHeader(reinterpret_cast<const uint8_t*>(psd.data()), psd.size(), header));
}

TEST(PsdDecode, SixteenBitPackBitsSampledRowByRow) {
    // Each 16-bit sample is its byte twice: the high byte is what shows, alpha
    // 128 takes the white out of the stored colour as stb_image does.
    struct Case {
        int channels;
        uint8_t bytes[4];
        COLORREF colour;
        int alpha;
    };
    // In the last case the stored values are blended with white: 225 × 128 / 255 + 127 is about
    // 240, so 240 must come back as 225. With a single channel only red is filled; green and blue
    // stay 0 and alpha is 255.
    const Case cases[] = {
        {3, {200, 100, 50, 0}, RGB(200, 100, 50), 255},
        {1, {90, 0, 0, 0}, RGB(90, 0, 0), 255},
        {4, {240, 200, 140, 128}, RGB(225, 145, 25), 128},
    };
    for (const Case& c : cases) {
        const std::string psd = MakeSolidPackBitsPsd(500, 300, c.channels, 16, c.bytes, false);
        Rendered out;
        DecodeBytes(psd, 100, 100, out);
        ASSERT_NE(out.bitmap, nullptr) << c.channels;
        EXPECT_EQ(out.width, 100);
        // The scale is 100 / 500 = 1/5, so 300 rows become 60.
        EXPECT_EQ(out.height, 60);
        // The first, last and a middle pixel: reaching the later ones means finding the right
        // packed rows through the table of counts.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{99, 59}, std::pair{50, 30}}) {
            const uint8_t* p = out.pixels.At(x, y);
            EXPECT_EQ(p[3], c.alpha) << c.channels;
            // Premultiplied BGRA.
            EXPECT_NEAR(p[2], (GetRValue(c.colour) * c.alpha + 127) / 255, 1) << c.channels;
            EXPECT_NEAR(p[1], (GetGValue(c.colour) * c.alpha + 127) / 255, 1) << c.channels;
            EXPECT_NEAR(p[0], (GetBValue(c.colour) * c.alpha + 127) / 255, 1) << c.channels;
        }
    }
}
