/*
 * Tests the helpers that other code builds on: byte reading with bounds, file reading, owners of
 * GDI objects, the recognition of UTF-16 and making bitmaps opaque. Several tests walk a table of
 * inputs with their expected answers, with values on and just past each limit. The file tests
 * write what they need into a scratch folder of their own. The GDI tests ask Windows what is
 * selected and which handles still exist, and the bitmap test blends onto white to see what would
 * show.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/byte_reader.h"
#include "base/file_read.h"
#include "base/gdi.h"
#include "base/text_decode.h"
#include "base/engine_bitmap.h"
#include "base/white_canvas.h"
#include "tests/support/test_support.h"

TEST(ByteReader, ReadsInBoundsAndSaysWhenAFieldRunsPastTheEnd) {
    const uint8_t data[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const ByteReader bytes(data, sizeof(data));
    // An empty expectation means that the read must be refused, and the loop holds Has to the same
    // answer. Offset 6 with 2 bytes ends exactly at 8 and is allowed; offset 7 would need a ninth
    // byte.
    const struct {
        uint64_t offset;
        int width;  // bytes
        std::optional<uint64_t> little, big;
    } cases[] = {
        {0, 2, 0x0201, 0x0102},
        {6, 2, 0x0807, 0x0708},  // exactly at the end
        {7, 2, std::nullopt, std::nullopt},  // one past
        {8, 2, std::nullopt, std::nullopt},
        {0, 4, 0x04030201, 0x01020304},
        {4, 4, 0x08070605, 0x05060708},
        {5, 4, std::nullopt, std::nullopt},
        {0, 8, 0x0807060504030201ull, 0x0102030405060708ull},
        {1, 8, std::nullopt, std::nullopt},
        // Offsets whose sum with the width wraps around.
        {SIZE_MAX, 2, std::nullopt, std::nullopt},
        {SIZE_MAX - 1, 4, std::nullopt, std::nullopt},
        {UINT64_MAX - 3, 8, std::nullopt, std::nullopt},
        {UINT64_MAX, 4, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.width << " bytes");
        std::optional<uint64_t> little, big;
        // Each width has its own pair of methods; their results are widened to 64 bits so that one
        // comparison serves them all.
        switch (c.width) {
            case 2:
                if (auto v = bytes.U16LE(c.offset)) little = *v;
                if (auto v = bytes.U16BE(c.offset)) big = *v;
                break;
            case 4:
                if (auto v = bytes.U32LE(c.offset)) little = *v;
                if (auto v = bytes.U32BE(c.offset)) big = *v;
                break;
            default:
                if (auto v = bytes.U64LE(c.offset)) little = *v;
                if (auto v = bytes.U64BE(c.offset)) big = *v;
                break;
        }
        EXPECT_EQ(little, c.little);
        EXPECT_EQ(big, c.big);
        EXPECT_EQ(bytes.Has(c.offset, c.width), c.little.has_value());
    }
    EXPECT_EQ(bytes.U8(7), 0x08);
    EXPECT_FALSE(bytes.U8(8));
    // The flag chooses the byte order: true reads 03 04 as 0x0304, and false on the next line
    // reads 03 04 05 06 as 0x06050403.
    EXPECT_EQ(bytes.U16(2, true), 0x0304);
    EXPECT_EQ(bytes.U32(2, false), 0x06050403u);
    EXPECT_EQ(bytes.At(8, 0), data + 8) << "an empty range at the end exists";
    // One byte at offset 8 is already outside, although the empty range there was not.
    EXPECT_EQ(bytes.At(8, 1), nullptr);
    EXPECT_FALSE(ByteReader(nullptr, 100).U8(0)) << "no data, no bytes";
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class FileRead : public testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(FileRead, LimitIsAppliedBeforeReading) {
    const std::wstring path = folder / L"ten.bin";
    WriteFileBytes(path, "0123456789");
    FileBytes bytes;
    // The limit is inclusive: ten bytes pass a limit of 10.
    ASSERT_TRUE(ReadWholeFile(path.c_str(), bytes, 10));
    EXPECT_EQ(bytes.View(), "0123456789");
    // This looks one byte past `size`, so the buffer has to be at least one byte larger than the
    // file.
    EXPECT_EQ(bytes.data[bytes.size], '\0') << "a zero follows the bytes";
    // `bytes` still holds the ten bytes read before; the checks below show that a refused read
    // clears them.
    EXPECT_FALSE(ReadWholeFile(path.c_str(), bytes, 9));
    EXPECT_EQ(bytes.size, 0u);
    EXPECT_EQ(bytes.data, nullptr) << "nothing allocated for a file over the limit";

    // Where ReadWholeFile refuses a file longer than the limit, the prefix read cuts it there and
    // succeeds.
    ASSERT_TRUE(ReadFilePrefix(path.c_str(), bytes, 4));
    EXPECT_EQ(bytes.View(), "0123");
    uint64_t size = 0;
    // A limit beyond the end is no error, and the optional last argument receives the length of
    // the file.
    ASSERT_TRUE(ReadFilePrefix(path.c_str(), bytes, 100, &size));
    EXPECT_EQ(bytes.View(), "0123456789");
    EXPECT_EQ(size, 10u);
}

TEST_F(FileRead, EmptyAndMissingFiles) {
    const std::wstring empty = folder / L"empty.bin";
    WriteFileBytes(empty, "");
    FileBytes bytes;
    EXPECT_FALSE(ReadWholeFile(empty.c_str(), bytes, 100)) << "a whole file has at least one byte";
    // An empty prefix is a valid answer, so an empty file succeeds here while the missing one
    // below fails.
    EXPECT_TRUE(ReadFilePrefix(empty.c_str(), bytes, 100));
    EXPECT_EQ(bytes.size, 0u);
    const std::wstring missing = folder / L"missing.bin";
    EXPECT_FALSE(ReadWholeFile(missing.c_str(), bytes, 100));
    EXPECT_FALSE(ReadFilePrefix(missing.c_str(), bytes, 100));
    EXPECT_FALSE(ReadWholeFile(nullptr, bytes, 100));
    EXPECT_FALSE(ReadOnlyFile(missing.c_str()).IsOpen());
}

TEST_F(FileRead, FileOpenForWritingElsewhereIsRead) {
    const std::wstring path = folder / L"busy.log";
    // Another program holds the file open for writing (and deleting, as
    // downloaders and log rotators do) and lets others read, write and delete
    // it: a reader that does not share deletion is refused.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, "still writing", 13, &written, nullptr));
    FileBytes bytes;
    // The writer's handle stays open until the end of the test, so both ways of reading have to
    // get along with it.
    EXPECT_TRUE(ReadWholeFile(path.c_str(), bytes, 100));
    EXPECT_EQ(bytes.View(), "still writing");
    ReadOnlyFile file(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    char tail[7] = {};
    // "writing" starts at byte 6 and ends at 13, the last byte of the file. Starting at 7 would
    // need a fourteenth byte, and ReadAt refuses that instead of returning a shorter piece.
    EXPECT_TRUE(file.ReadAt(6, tail, 7));
    EXPECT_EQ(std::string(tail, 7), "writing");
    EXPECT_FALSE(file.ReadAt(7, tail, 7)) << "one byte past the end";
    // Offset plus length wraps around to 0 here, which a plain check of the sum against the file
    // size would let through.
    EXPECT_FALSE(file.ReadAt(UINT64_MAX, tail, 1));
    CloseHandle(writer);
}

TEST_F(FileRead, PrefixViewsMapLargeLocalFilesAndReadSmallOnes) {
    std::string large(3 << 20, '\0');
    // The second term keeps distant parts apart. With i * 7 alone, bytes 4096 apart would be
    // equal, because 4096 * 7 is a multiple of 256, and data from the wrong page would go
    // unnoticed.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4093);
    const std::wstring big = folder / L"big.dxf", small = folder / L"small.dxf", empty = folder / L"empty.dxf";
    WriteFileBytes(big, large);
    WriteFileBytes(small, "0123456789");
    WriteFileBytes(empty, "");
    // The table refers to the paths and views the text of `large` without copying them, so all of
    // these must outlive it. The big file is mapped for a limit of 2 MiB and one byte but not for
    // a limit of 4: how much is wanted counts, not just the size of the file.
    const struct {
        const std::wstring& path;
        uint64_t limit;
        std::string_view expected;
        bool mapped;
    } cases[] = {
        {big, UINT64_MAX, large, true},
        {big, (2 << 20) + 1, std::string_view(large).substr(0, (2 << 20) + 1), true},
        {big, 4, std::string_view(large).substr(0, 4), false},
        {small, 100, "0123456789", false},
        {small, 3, "012", false},
        {empty, 100, "", false},
    };
    for (const auto& c : cases) {
        FilePrefixView view;
        ASSERT_TRUE(view.Open(c.path.c_str(), c.limit)) << c.limit;
        EXPECT_TRUE(view.View() == c.expected) << Narrow(c.path) << " up to " << c.limit;
        EXPECT_EQ(view.Mapped(), c.mapped) << Narrow(c.path) << " up to " << c.limit;
    }
    FilePrefixView view;
    EXPECT_FALSE(view.Open((folder / L"missing.dxf").c_str(), 100));
    EXPECT_FALSE(view.Open(nullptr, 100));
    // After a failed Open the view is empty and can be used again, as the next lines do.
    EXPECT_TRUE(view.View().empty());

    // A view holds nothing once closed: the file can be deleted then.
    ASSERT_TRUE(view.Open(big.c_str(), UINT64_MAX));
    view.Close();
    EXPECT_TRUE(view.View().empty());
    EXPECT_TRUE(DeleteFileW(big.c_str()));
}

TEST(ScopedGdi, SelectionPutsThePreviousObjectBackAndObjectsAreDeleted) {
    const AutoDeleteDC dc(CreateCompatibleDC(nullptr));
    ASSERT_NE(dc.get(), nullptr);
    // A new device context already has a pen selected; this is the one that must be back at the
    // end.
    const HGDIOBJ original = GetCurrentObject(dc, OBJ_PEN);
    // A plain copy of the handle, kept so that the test can ask about the pen after its owner has
    // gone.
    HPEN kept = nullptr;
    {
        ScopedPen pen(CreatePen(PS_SOLID, 3, RGB(1, 2, 3)));
        ASSERT_TRUE(pen);
        kept = pen.get();
        {
            // Declared after the pen and therefore destroyed before it. The pen has to leave the
            // device context first, because a pen should not be deleted while it is selected.
            const ScopedSelectObject select(dc, pen);
            EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen.get());
            {
                const ScopedSelectObject inner(dc, GetStockObject(WHITE_PEN));
                EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(WHITE_PEN));
            }
            EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen.get()) << "the inner scope restored ours";
        }
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), original);
        EXPECT_EQ(GetObjectType(kept), static_cast<DWORD>(OBJ_PEN)) << "alive while in scope";
    }
    // GetObjectType answers 0 for a handle that no longer names an object.
    EXPECT_EQ(GetObjectType(kept), 0u) << "deleted with its scope";

    // Release hands the object on instead of deleting it.
    HBITMAP handed = ScopedBitmap(CreateEngineBitmap(4, 4)).Release();
    EXPECT_EQ(GetObjectType(handed), static_cast<DWORD>(OBJ_BITMAP));
    DeleteObject(handed);

    {
        const ScopedGetDC screen(nullptr);
        EXPECT_NE(screen.get(), nullptr);
    }
}

TEST(TextDecode, Utf16IsRecognisedWithAndWithoutItsMark) {
    const std::string text = "0\r\nLINE\r\n";
    const auto wide = [&](bool bigEndian) {
        std::string bytes;
        // The braces make a string of the two listed characters; with parentheses the first would
        // be taken as a repeat count. Big-endian text has the zero byte before each ASCII
        // character, little-endian text after it.
        for (char c : text) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    // Each byte order comes with its two-byte mark and without one. The last two rows must not be
    // taken for UTF-16: plain ASCII, and ASCII after the three-byte UTF-8 mark.
    const struct {
        std::string bytes;
        bool utf16, bigEndian;
        size_t mark;
    } cases[] = {{"\xFF\xFE" + wide(false), true, false, 2},
                 {"\xFE\xFF" + wide(true), true, true, 2},
                 {wide(false), true, false, 0},
                 {wide(true), true, true, 0},
                 {text, false, false, 0},
                 {"\xEF\xBB\xBF" + text, false, false, 0}};
    for (const auto& c : cases) {
        // Both outputs start with wrong values, so a call that leaves them untouched fails the
        // checks below.
        bool bigEndian = !c.bigEndian;
        size_t mark = 99;
        EXPECT_EQ(IsUtf16Text(c.bytes, &bigEndian, &mark), c.utf16);
        // When the text is not UTF-16 the two outputs are not checked, so no promise is made about
        // them.
        if (!c.utf16) continue;
        EXPECT_EQ(bigEndian, c.bigEndian);
        EXPECT_EQ(mark, c.mark);
        // The mark is cut off before decoding, so the expected text has no extra character in
        // front.
        EXPECT_EQ(Utf16Units(std::string_view(c.bytes).substr(mark), bigEndian), L"0\r\nLINE\r\n");
    }
}

// A picture drawn without alpha (as Shell thumbnails of documents come)
// disappears when blended with its alpha; made opaque, it shows.
TEST(WhiteCanvas, AnAlphalessBitmapIsMadeOpaqueAndRealAlphaIsKept) {
    // Returns the colour seen at pixel (2, 2) after blending `bitmap` over white. It leaves the
    // bitmap itself unchanged and still owned by the caller, so it can be used before and after
    // the conversion.
    auto blendOntoWhite = [](HBITMAP bitmap) {
        uint8_t* target = nullptr;
        HBITMAP white = CreateEngineBitmap(4, 4, &target);
        HDC dc = CreateCompatibleDC(nullptr), source = CreateCompatibleDC(nullptr);
        HGDIOBJ oldTarget = SelectObject(dc, white), oldSource = SelectObject(source, bitmap);
        const RECT all{0, 0, 4, 4};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // AC_SRC_ALPHA uses the alpha of each source pixel, and the constant 255 does not weaken
        // it further.
        const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, 0, 0, 4, 4, source, 0, 0, 4, 4, blend);
        // GDI may hold drawing calls back, so they are flushed before the pixels are read straight
        // from memory.
        GdiFlush();
        // Pixel (2, 2) of a bitmap 4 wide starts at byte (2 * 4 + 2) * 4 = 40. Blue, green and red
        // are at 40, 41 and 42, and RGB takes them in the opposite order.
        const COLORREF middle = RGB(target[(2 * 4 + 2) * 4 + 2], target[(2 * 4 + 2) * 4 + 1], target[(2 * 4 + 2) * 4]);
        // A bitmap can be selected into only one device context at a time, so `bitmap` must be let
        // go before the next call selects it again. The same step on `dc` frees `white` for
        // deletion.
        SelectObject(source, oldSource);
        SelectObject(dc, oldTarget);
        DeleteDC(source);
        DeleteDC(dc);
        DeleteObject(white);
        return middle;
    };
    uint8_t* bits = nullptr;
    HBITMAP drawn = CreateEngineBitmap(4, 4, &bits);
    ASSERT_NE(drawn, nullptr);
    for (int i = 0; i < 16; ++i) bits[i * 4 + 2] = 200;  // red, alpha 0
    // Blended as it comes the picture does not show as itself (Windows adds
    // nothing to white; this Wine's blend lands on neither colour).
    EXPECT_NE(RGB(200, 0, 0), blendOntoWhite(drawn)) << "blended as it comes, it does not show";
    // The same handle comes back, so the picture is changed in place and one DeleteObject is
    // enough.
    EXPECT_EQ(drawn, MakeOpaqueWhenAlphaless(drawn));
    EXPECT_EQ(RGB(200, 0, 0), blendOntoWhite(drawn));
    DeleteObject(drawn);

    // One pixel with alpha: the picture has real transparency and keeps it.
    HBITMAP translucent = CreateEngineBitmap(4, 4, &bits);
    ASSERT_NE(translucent, nullptr);
    // Sets alpha and red of the first pixel alone. Red stays below alpha, as in a premultiplied
    // picture.
    bits[3] = 128;
    bits[2] = 100;
    EXPECT_EQ(translucent, MakeOpaqueWhenAlphaless(translucent));
    PixelImage image;
    ASSERT_TRUE(ReadBitmapPixels(translucent, image));
    EXPECT_EQ(128, image.bgra[3]);
    // Byte 7 is the alpha of the second pixel. Had the bitmap been made opaque it would be 255.
    EXPECT_EQ(0, image.bgra[7]);
    DeleteObject(translucent);
}
