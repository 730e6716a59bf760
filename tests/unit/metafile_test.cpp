/*
 * Checks the metafile engine by recording small pictures with GDI, writing them to a scratch
 * folder and rendering them back. DrawShapes gives the enhanced and the Windows format the same
 * picture, so MetafilePicture can test the same colour points whichever renderer made the bitmap.
 * Many parser cases start from valid bytes and damage one spot, with a label that names the
 * damage. The render tests go through RenderMetafile or PlayMetafileGdi and also pin the size
 * reported through the out parameters. The last test feeds seeded mutations of both files to both
 * entry points.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/engine_bitmap.h"
#include "engines/metafile/metafile.h"
#include "engines/metafile/metafile_parse.h"
#include "tests/support/test_support.h"
#include "tests/support/rendered.h"

namespace {

constexpr COLORREF kRed = RGB(220, 30, 20);
constexpr COLORREF kBlue = RGB(20, 40, 210);
// Nothing here draws in white. It is the background that has to appear wherever the recording
// leaves the picture untouched.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Left half red, a blue square in the lower right quarter, the rest untouched.
void DrawShapes(HDC dc, int width, int height) {
    HBRUSH red = CreateSolidBrush(kRed);
    HBRUSH blue = CreateSolidBrush(kBlue);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, red);
    // A null pen leaves the last row and column of a Rectangle out.
    Rectangle(dc, 0, 0, width / 2 + 1, height + 1);
    SelectObject(dc, blue);
    // For 200 × 100 the corners are (125, 62) and (176, 88), which leaves white above, below and
    // beside the blue. The + 1 makes up for the null pen here too.
    Rectangle(dc, width * 5 / 8, height * 5 / 8, width * 7 / 8 + 1, height * 7 / 8 + 1);
    // The old objects go back first, because GDI does not delete a brush that is still selected
    // into a DC.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(red);
    DeleteObject(blue);
}

// An enhanced metafile whose frame is `frameWidth` × `frameHeight` hundredths
// of a millimetre, drawn across that whole frame.
bool WriteEmf(const std::wstring& path, int frameWidth, int frameHeight) {
    HDC screen = GetDC(nullptr);
    const RECT frame{0, 0, frameWidth, frameHeight};
    // The screen serves as the reference device. The description is two strings followed by an
    // empty one, and the literal's own terminator supplies that last null.
    HDC dc = CreateEnhMetaFileW(screen, path.c_str(), &frame, L"Quorva test\0shapes\0");
    // Shapes are drawn in device pixels while the frame is in hundredths of a millimetre, so the
    // frame is converted. On a screen 1920 pixels and 508 mm wide, 25400 becomes 25400 * 1920 /
    // 50800 = 960. The screen DC must still be held for these queries.
    const int width = MulDiv(frameWidth, GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, HORZSIZE) * 100);
    const int height = MulDiv(frameHeight, GetDeviceCaps(screen, VERTRES), GetDeviceCaps(screen, VERTSIZE) * 100);
    ReleaseDC(nullptr, screen);
    if (!dc) return false;
    DrawShapes(dc, width, height);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    if (!emf) return false;
    // The file on disk is complete once the metafile is closed; this frees the handle and leaves
    // the file in place.
    DeleteEnhMetaFile(emf);
    return true;
}

// The records of a Windows metafile drawn in a 200 × 100 logical space.
std::string WindowsMetafileRecords() {
    HDC dc = CreateMetaFileW(nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, 200, 100, nullptr);
    DrawShapes(dc, 200, 100);
    HMETAFILE wmf = CloseMetaFile(dc);
    // Asked without a buffer, the call returns only the size, which the second call then fills.
    // The bytes start at the standard 18-byte header, so a placeable file needs PlaceableHeader
    // put in front of them.
    const UINT size = GetMetaFileBitsEx(wmf, 0, nullptr);
    std::string bytes(size, '\0');
    GetMetaFileBitsEx(wmf, size, bytes.data());
    DeleteMetaFile(wmf);
    return bytes;
}

// Builds the 22 bytes that go before the records of a placeable metafile: the key in words 0 and
// 1, a zero handle in word 2, the box in words 3 to 6, the units per inch in word 7, two zero
// reserved words and a checksum. The box is not checked, so tests can ask for empty or reversed
// ones.
std::string PlaceableHeader(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch = 96) {
    uint16_t words[11] = {};
    const uint32_t key = kPlaceableKey;
    std::memcpy(words, &key, 4);
    words[3] = static_cast<uint16_t>(left);
    words[4] = static_cast<uint16_t>(top);
    words[5] = static_cast<uint16_t>(right);
    words[6] = static_cast<uint16_t>(bottom);
    words[7] = inch;
    // The checksum is the XOR of the ten words before it, and word 10 starts at zero. It matches
    // even for a bad box, so a refusal of such a header cannot be put down to the checksum.
    for (int i = 0; i < 10; ++i) words[10] ^= words[i];
    return std::string(reinterpret_cast<const char*>(words), sizeof(words));
}

// A rendered bitmap together with its pixels, plus the checks that fit what DrawShapes draws. A
// test fills it through Take before it calls either check.
struct MetafilePicture : Rendered {
    // Colours at fractions of the size, away from the edges of the shapes.
    void ExpectShapes(const char* what) const {
        // A fatal assertion ends only this method, so the pixel checks are skipped but the calling
        // test goes on.
        ASSERT_NE(bitmap, nullptr) << what;
        const int w = pixels.width, h = pixels.height;
        // The points are fractions of the bitmap's own size, so one set serves every scale. At 400
        // × 200 the two red points are (100, 100) and (20, 10), and the blue one is (300, 150),
        // inside an area of about 250 to 350 by 125 to 175.
        EXPECT_EQ(At(w / 4, h / 2), kRed) << what;
        EXPECT_EQ(At(w / 20, h / 20), kRed) << what;
        EXPECT_EQ(At(w * 3 / 4, h * 3 / 4), kBlue) << what;
        EXPECT_EQ(At(w * 3 / 4, h / 4), kWhite) << what;
        // A point just inside the far corner shows that the picture does not spill past the blue
        // area and that the background reaches the edge.
        EXPECT_EQ(At(w - 2, h - 2), kWhite) << what;
    }
    void ExpectOpaque() const {
        // Pixels are four bytes in the order blue, green, red, alpha, so the alpha bytes are at 3,
        // 7, 11 and so on. The first wrong one ends the check, which keeps a fully transparent
        // bitmap from reporting a failure for each pixel.
        for (size_t i = 3; i < pixels.bgra.size(); i += 4)
            if (pixels.bgra[i] != 255) {
                ADD_FAILURE() << "alpha " << int(pixels.bgra[i]) << " at byte " << i;
                return;
            }
    }
};

// Gives each test a fresh folder with one valid file of each format, both showing the same shapes
// at a proportion of 2 to 1.
class MetafileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        emf = folder / L"shapes.emf";
        ASSERT_TRUE(WriteEmf(emf, 25400, 12700));  // 10 × 5 inches
        wmf = folder / L"shapes.wmf";
        // The box has the same 200 × 100 units as the window extent in the records, so the drawing
        // fills it exactly.
        WriteFileBytes(wmf, PlaceableHeader(0, 0, 200, 100) + WindowsMetafileRecords());
    }
    std::wstring Write(const wchar_t* name, const std::string& bytes) {
        const std::wstring path = folder / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    ScratchFolder folder;
    std::wstring emf, wmf;
};

}  // namespace

TEST(MetafileParse, PlaceableHeaderBounds) {
    PlaceableBounds bounds;
    // The negative left edge shows that coordinates are read as signed 16-bit values; the box is
    // still 200 wide, from -10 to 190.
    ASSERT_TRUE(ReadPlaceableBounds(PlaceableHeader(-10, 5, 190, 105), &bounds));
    EXPECT_EQ(bounds.left, -10);
    EXPECT_EQ(bounds.top, 5);
    EXPECT_EQ(bounds.right, 190);
    EXPECT_EQ(bounds.bottom, 105);
    // The cut header keeps 12 bytes: 4 of key, 2 of handle, and left, top and right. Only the
    // bottom edge and what follows it are gone, so a check of the key alone would let it through.
    const struct {
        const char* why;
        std::string bytes;
    } refused[] = {
        {"empty width", PlaceableHeader(0, 0, 0, 100)},
        {"negative height", PlaceableHeader(0, 100, 200, 0)},
        {"no key", std::string(22, '\0')},
        {"cut inside the box", PlaceableHeader(0, 0, 200, 100).substr(0, 12)},
        {"nothing", ""},
        // Signed 16-bit values: 32767 − (−32768) would be a width as an int,
        // but the box runs right to left here.
        {"wrapped box", PlaceableHeader(32767, 0, -32768, 100)},
    };
    for (const auto& r : refused) EXPECT_FALSE(ReadPlaceableBounds(r.bytes, &bounds)) << r.why;
}

// Sizes in this format count 16-bit words. The header is 9 words long and holds its own size in
// words at byte 2 and the size of the whole file in words at byte 6. The first record starts at
// byte 18 with its own size.
TEST(MetafileParse, RecordChainMustStayInsideTheFile) {
    const std::string good = WindowsMetafileRecords();
    ASSERT_TRUE(IsPlayableWindowsMetafile(good));
    // Returns a copy of the good bytes with one 32-bit field replaced, so the cases cannot affect
    // each other.
    auto withDword = [&](size_t offset, uint32_t value) {
        std::string bytes = good;
        std::memcpy(&bytes[offset], &value, 4);
        return bytes;
    };
    // The byte count written at offset 6 is read as words and so claims twice the file. 0xFFFFFFFF
    // and 0x7FFFFFFF words would both wrap to 0xFFFFFFFE if doubled in 32 bits. A record of zero
    // words would keep a walk along the chain at the same place for ever.
    const struct {
        const char* why;
        std::string bytes;
    } refused[] = {
        {"truncated", good.substr(0, good.size() - 2)},
        {"header only", good.substr(0, 18)},
        {"size larger than the file", withDword(6, static_cast<uint32_t>(good.size())) },
        {"size of 4 GiB words", withDword(6, 0xFFFFFFFFu)},
        {"first record of zero words", withDword(18, 0)},
        {"first record past the end", withDword(18, 0x7FFFFFFFu)},
        {"wrong header size", [&] { std::string b = good; b[2] = 10; return b; }()},
        {"wrong type", [&] { std::string b = good; b[0] = 7; return b; }()},
    };
    for (const auto& r : refused) EXPECT_FALSE(IsPlayableWindowsMetafile(r.bytes)) << r.why;
}

TEST(MetafileParse, SizesFillTheBoxInOneDimension) {
    // The smaller of the two ratios decides: 100 × 50 in a 1000 square could grow by 10 or 20, and
    // 10 gives 1000 × 500. For 1 × 10000 in a 300 square the width comes to 0.03 and is raised to
    // 1, so no side is ever zero.
    const struct {
        double width, height;
        int boxWidth, boxHeight, resultWidth, resultHeight;
    } scaled[] = {{100, 50, 1000, 1000, 1000, 500}, {400, 300, 200, 200, 200, 150}, {1, 10000, 300, 300, 1, 300}};
    for (const auto& c : scaled) {
        const MetafileSize size = ScaleToBox(c.width, c.height, c.boxWidth, c.boxHeight);
        EXPECT_EQ(size.width, c.resultWidth) << c.width << "×" << c.height;
        EXPECT_EQ(size.height, c.resultHeight) << c.width << "×" << c.height;
    }
    // The aspect is width over height. 50 is clamped to 20, giving 1000 / 20 = 50 for the height,
    // and 0.001 is clamped to 1/20, giving a width of 50. An aspect of 1 in a 300 × 100 box is
    // limited by the height.
    const struct {
        double aspect;
        int boxWidth, boxHeight, resultWidth, resultHeight;
    } fitted[] = {{2, 400, 400, 400, 200}, {0.5, 400, 400, 200, 400}, {50, 1000, 1000, 1000, 50},
                  {0.001, 1000, 1000, 50, 1000}, {1, 300, 100, 100, 100}};
    for (const auto& c : fitted) {
        const MetafileSize size = FitAspect(ClampAspect(c.aspect), c.boxWidth, c.boxHeight);
        EXPECT_EQ(size.width, c.resultWidth) << c.aspect;
        EXPECT_EQ(size.height, c.resultHeight) << c.aspect;
    }
    // Comparisons with NaN are false, so a plain clamp between two limits could pass it on; a
    // square is expected instead.
    EXPECT_EQ(ClampAspect(std::nan("")), 1);
}

TEST_F(MetafileFiles, MetafileRenderScalesEmfUpToTheBox) {
    MetafilePicture r;
    r.Take(RenderMetafile(emf.c_str(), 1000, 1000, &r.width, &r.height));
    r.ExpectShapes("emf");
    // GDI+ measures the frame in whole pixels at the recording screen's
    // resolution, which is not quite the same across and down.
    EXPECT_EQ(r.width, 1000);
    // The frame is 2 to 1, so the height would be exactly 500 but for that rounding.
    EXPECT_NEAR(r.height, 500, 3);
    // The size handed back must be that of the bitmap itself, not just of the box or of an earlier
    // estimate.
    EXPECT_EQ(r.pixels.height, r.height);
    r.ExpectOpaque();
}

TEST_F(MetafileFiles, MetafileRenderDrawsPlaceableWmf) {
    MetafilePicture r;
    r.Take(RenderMetafile(wmf.c_str(), 1000, 1000, &r.width, &r.height));
    r.ExpectShapes("wmf");
    EXPECT_EQ(r.width, 1000);
    // The placeable box is given in whole units, 200 × 100, so the height is exact here and needs
    // no tolerance.
    EXPECT_EQ(r.height, 500);
    r.ExpectOpaque();
}

TEST_F(MetafileFiles, MetafileGdiPlaysEmfInTheFrameProportions) {
    MetafilePicture r;
    r.Take(PlayMetafileGdi(emf.c_str(), L".emf", 400, 400, &r.width, &r.height));
    r.ExpectShapes("emf through GDI");
    EXPECT_EQ(r.width, 400);
    // This path takes the proportions from the frame, 25400 to 12700, and so reaches exactly 200.
    EXPECT_EQ(r.height, 200);

    const std::wstring wide = folder / L"wide.emf";
    // A frame of 5000 × 100 has an aspect of 50. Only the size is checked for it, not the shapes.
    ASSERT_TRUE(WriteEmf(wide, 5000, 100));
    MetafilePicture clamped;
    clamped.Take(PlayMetafileGdi(wide.c_str(), L".emf", 1000, 1000, &clamped.width, &clamped.height));
    ASSERT_NE(clamped.bitmap, nullptr);
    EXPECT_EQ(clamped.width, 1000) << "an aspect of 50 is clamped to 20";
    EXPECT_EQ(clamped.height, 50);
}

TEST_F(MetafileFiles, MetafileGdiPlaysPlaceableWmfInItsBox) {
    MetafilePicture r;
    r.Take(PlayMetafileGdi(wmf.c_str(), L".wmf", 400, 400, &r.width, &r.height));
    r.ExpectShapes("wmf through GDI");
    EXPECT_EQ(r.width, 400);
    EXPECT_EQ(r.height, 200);

    // Three files that the GDI path must turn down: records without a placeable header, a header
    // with an empty box, and records that lack their last 6 bytes. Those 6 bytes are the closing
    // record, three words long, so the size in the header no longer fits the file.
    const std::string records = WindowsMetafileRecords();
    const std::wstring bare = Write(L"bare.wmf", records);
    const std::wstring empty = Write(L"empty.wmf", PlaceableHeader(0, 0, 0, 100) + records);
    const std::wstring lying = Write(L"lying.wmf", PlaceableHeader(0, 0, 200, 100) + records.substr(0, records.size() - 6));
    for (const std::wstring& path : {bare, empty, lying}) {
        // The -1 must survive: a refused file leaves the caller's width alone. The height pointer
        // is null, which callers may pass.
        int width = -1;
        HBITMAP bitmap = PlayMetafileGdi(path.c_str(), L".wmf", 400, 400, &width, nullptr);
        EXPECT_EQ(bitmap, nullptr) << Narrow(path);
        EXPECT_EQ(width, -1);
        if (bitmap) DeleteObject(bitmap);
    }
}

TEST_F(MetafileFiles, MetafileRenderRefusesWhatNothingCanDraw) {
    std::string emfBytes = ReadFileBytes(emf);
    // The cut file keeps 60 bytes, less than the 88 of the smallest enhanced header. The placeable
    // header in header.wmf is valid but no records follow it, and missing.emf is never written.
    const std::wstring cases[] = {
        Write(L"empty.emf", ""),
        Write(L"junk.emf", std::string(300, 'j')),
        Write(L"junk.wmf", std::string(300, 'j')),
        Write(L"cut.emf", emfBytes.substr(0, 60)),
        Write(L"header.wmf", PlaceableHeader(0, 0, 200, 100)),
        folder / L"missing.emf",
    };
    for (const std::wstring& path : cases) {
        int width = -1;
        HBITMAP bitmap = RenderMetafile(path.c_str(), 400, 400, &width, nullptr);
        EXPECT_EQ(bitmap, nullptr) << Narrow(path);
        EXPECT_EQ(width, -1);
        if (bitmap) DeleteObject(bitmap);
    }
    // A null path, or a box with a side of zero or less, gives no bitmap even when the file itself
    // is good. Both out pointers may be null.
    EXPECT_EQ(RenderMetafile(nullptr, 400, 400, nullptr, nullptr), nullptr);
    EXPECT_EQ(RenderMetafile(emf.c_str(), 0, 400, nullptr, nullptr), nullptr);
    EXPECT_EQ(RenderMetafile(emf.c_str(), 400, -1, nullptr, nullptr), nullptr);
    EXPECT_EQ(PlayMetafileGdi(emf.c_str(), L".emf", 0, 400, nullptr, nullptr), nullptr);
}

TEST_F(MetafileFiles, MetafileChecksEnhancedRecords) {
    const std::string good = ReadFileBytes(emf);
    ASSERT_TRUE(IsPlayableEnhancedMetafile(good));
    ASSERT_TRUE(IsPlayableMetafileFile(good));
    ASSERT_TRUE(IsPlayableMetafileFile(ReadFileBytes(wmf)));
    // Offsets of the first record of a type.
    auto find = [&](uint32_t type) {
        size_t offset = 0;
        while (offset + 8 <= good.size()) {
            uint32_t recordType, size;
            std::memcpy(&recordType, &good[offset], 4);
            std::memcpy(&size, &good[offset + 4], 4);
            if (recordType == type) return offset;
            if (size < 8) break;
            offset += size;
        }
        ADD_FAILURE() << "no record of type " << type;
        return size_t{0};
    };
    auto withDword = [&](size_t offset, uint32_t value) {
        std::string bytes = good;
        std::memcpy(&bytes[offset], &value, 4);
        return bytes;
    };
    // In these three records the field after type and size, at byte 8, is the handle to select,
    // the handle to create and the number of palette entries.
    const size_t select = find(EMR_SELECTOBJECT);
    const size_t create = find(EMR_CREATEBRUSHINDIRECT);
    const size_t eof = find(EMR_EOF);
    // A handle with the top bit set names a stock object and not a slot in the handle table, so
    // the range check must let it pass.
    EXPECT_TRUE(IsPlayableEnhancedMetafile(withDword(select + 8, 0x80000000u | WHITE_BRUSH))) << "stock object";
    // Offsets below 88 are header fields: total bytes at 48, handle count at 56, description
    // offset at 64, device size in pixels from 72 and in millimetres from 80. 0x7FFFFFF0 is a
    // multiple of 4, so only the bounds check can refuse that record.
    const struct {
        const char* why;
        std::string bytes;
    } refused[] = {
        {"selects past the handle table", withDword(select + 8, 0xDD04)},
        {"creates past the handle table", withDword(create + 8, 1000)},
        {"record size not a multiple of 4", withDword(select + 4, 13)},
        {"record size of zero", withDword(select + 4, 0)},
        {"record running past the end", withDword(select + 4, 0x7FFFFFF0u)},
        {"header claiming more bytes than the file", withDword(48, static_cast<uint32_t>(good.size() + 4))},
        {"no handles", withDword(56, 0)},
        {"description outside the header", withDword(64, 0xFFFFFF00u)},
        {"palette entries past the end record", withDword(eof + 8, 1000)},
        {"truncated", good.substr(0, good.size() - 4)},
        {"second header", withDword(select, EMR_HEADER)},
        // The reference device: the platform's scale comes from its pixels per millimetre.
        {"device millimetres negative (a fuzzed file held the viewer for minutes)", withDword(80, 0xDADA0100u)},
        {"device height in millimetres zero", withDword(84, 0)},
        {"device width in pixels zero", withDword(72, 0)},
        {"a billion millimetres for the device's pixels", withDword(84, 1000000000u)},
    };
    for (const auto& r : refused) EXPECT_FALSE(IsPlayableEnhancedMetafile(r.bytes)) << r.why;
}

TEST(MetafileParse, BitmapsMustHoldTheirPixels) {
    // Builds only the 40-byte header; a test appends the palette or masks itself, and so decides
    // whether they are complete.
    auto header = [](int32_t width, int32_t height, uint16_t bitCount, uint32_t compression = BI_RGB,
                     uint32_t imageSize = 0, uint32_t used = 0) {
        BITMAPINFOHEADER info{};
        info.biSize = sizeof(info);
        info.biWidth = width;
        info.biHeight = height;
        info.biPlanes = 1;
        info.biBitCount = bitCount;
        info.biCompression = compression;
        info.biSizeImage = imageSize;
        info.biClrUsed = used;
        return std::string(reinterpret_cast<const char*>(&info), sizeof(info));
    };
    // A row is rounded up to 4 bytes: 3 pixels of 3 bytes take 9 and are stored as 12, so two rows
    // need 24 and 23 bytes are too few.
    const std::string rgb24 = header(3, 2, 24);  // rows of 12 bytes
    EXPECT_TRUE(IsWholeDib(rgb24, std::string(24, 'p')));
    EXPECT_FALSE(IsWholeDib(rgb24, std::string(23, 'p')));
    EXPECT_TRUE(IsWholeDib(header(3, -2, 24), std::string(24, 'p'))) << "top-down";
    // Without a colour count, 8 bits per pixel means 256 entries of 4 bytes, or 1024. A count of 2
    // lowers that to 8 bytes, while a count of 100000 asks for far more than is there.
    EXPECT_TRUE(IsWholeDib(header(8, 1, 8) + std::string(1024, 'c'), std::string(8, 'p')));
    EXPECT_FALSE(IsWholeDib(header(8, 1, 8) + std::string(1020, 'c'), std::string(8, 'p'))) << "short palette";
    EXPECT_TRUE(IsWholeDib(header(8, 1, 8, BI_RGB, 0, 2) + std::string(8, 'c'), std::string(8, 'p')));
    EXPECT_FALSE(IsWholeDib(header(8, 1, 8, BI_RGB, 0, 100000) + std::string(8, 'c'), std::string(8, 'p')));
    EXPECT_TRUE(IsWholeDib(header(4, 4, 32, BI_BITFIELDS) + std::string(12, 'm'), std::string(64, 'p')));
    // 76 bytes are the 64 of pixels and the 12 of masks, so the total is right but the masks are
    // in the wrong buffer.
    EXPECT_FALSE(IsWholeDib(header(4, 4, 32, BI_BITFIELDS), std::string(76, 'p'))) << "masks belong to the header";
    // The length of compressed rows cannot be worked out from width and height, so the image size
    // in the header decides: 50 is accepted with 50 bytes, and 0 is refused.
    EXPECT_TRUE(IsWholeDib(header(100, 100, 8, BI_RLE8, 50) + std::string(1024, 'c'), std::string(50, 'p')));
    EXPECT_FALSE(IsWholeDib(header(100, 100, 8, BI_RLE8, 0) + std::string(1024, 'c'), std::string(50, 'p')));
    const struct {
        const char* why;
        std::string info;
    } refused[] = {
        {"zero width", header(0, 2, 24)},
        {"negative width", header(-3, 2, 24)},
        {"height of INT_MIN", header(3, INT32_MIN, 24)},
        {"2^31 pixels", header(65536, 32768, 1)},
        {"odd depth", header(3, 2, 7)},
        {"JPEG inside", header(3, 2, 24, BI_JPEG)},
        {"header shorter than it says", header(3, 2, 24).substr(0, 30)},
    };
    // 65536 bytes of pixels are plenty for the 3 × 2 cases, so those are refused for their
    // headers. INT_MIN matters because its positive counterpart does not fit in 32 bits.
    for (const auto& r : refused) EXPECT_FALSE(IsWholeDib(r.info, std::string(1 << 16, 'p'))) << r.why;
}

// Fixed, so every run plays the same mutants; a few seconds' work here.
constexpr int kMetafileFuzzRuns = 400;

// Passes if nothing crashes and every bitmap that does come back stays within the box.
TEST_F(MetafileFiles, MetafileFuzzMutatedFilesNeverCrash) {
    const std::string originals[] = {ReadFileBytes(wmf), ReadFileBytes(emf)};
    std::mt19937 random(3141);
    const std::wstring paths[] = {folder / L"fuzz.wmf", folder / L"fuzz.emf"};
    int played = 0;
    for (int runs = 0; runs < kMetafileFuzzRuns; ++runs) {
        // Even runs use the Windows file and odd runs the enhanced one. With the test on runs % 4
        // below, four runs in a row cover both formats in both renderers, 100 times each.
        const int kind = runs % 2;
        std::string bytes = originals[kind];
        const int edits = 1 + static_cast<int>(random() % 4);
        // Up to four edits build on each other. An erase or a cut can leave nothing, and the loop
        // must then stop before it takes a remainder by zero.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0: bytes[at] = static_cast<char>(random()); break;
                case 1: bytes.erase(at, 1 + random() % 8); break;
                case 2: {  // a wild 32-bit field
                    // Half of the values span 32 bits and half are below 64, which makes for
                    // believable small sizes and handles. The position is rounded down to an even
                    // byte, since fields in both formats start on 16-bit boundaries.
                    const uint32_t value = random() % 2 ? static_cast<uint32_t>(random()) : random() % 64;
                    if (at + 4 <= bytes.size()) std::memcpy(&bytes[at & ~size_t{1}], &value, 4);
                    break;
                }
                default: bytes.resize(at); break;
            }
        }
        WriteFileBytes(paths[kind], bytes);
        int width = 0, height = 0;
        HBITMAP bitmap = runs % 4 < 2 ? RenderMetafile(paths[kind].c_str(), 200, 200, &width, &height)
                                      : PlayMetafileGdi(paths[kind].c_str(), kind ? L".emf" : L".wmf", 200, 200,
                                                        &width, &height);
        if (bitmap) {
            ++played;
            EXPECT_GE(width, 1);
            EXPECT_LE(width, 200);
            EXPECT_GE(height, 1);
            EXPECT_LE(height, 200);
            DeleteObject(bitmap);
        }
    }
    // If every mutant were refused, the size checks above would never run, so at least one must
    // have been drawn.
    EXPECT_GT(played, 0);
}
