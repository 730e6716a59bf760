/*
 * Builds RAW files in memory round JPEG fixtures and checks which embedded JPEG FindRawPreview
 * reports and how DecodeRawPreviewFile turns and scales it. The layout helpers fill TIFF
 * directories whose entries refer to other directories and to JPEG blobs by index, and some tests
 * nest the result in a further container or overwrite bytes of it. Find runs the search on those
 * bytes in memory, while the decoding test writes real files, since that call takes a path. The
 * last test checks the pixel reordering alone, without a file.
 */
#include <gtest/gtest.h>

#include <wincodec.h>

#include "base/engine_bitmap.h"
#include "engines/image/raw_preview.h"
#include "tests/support/image_files.h"
#include "tests/support/raw_files.h"
#include "tests/support/test_support.h"

namespace {

// The big preview (1200 × 800) and a small thumbnail (200 × 150).
const std::string& Big() {
    // Read once, on the first call, and kept for the whole run, so the returned reference stays
    // valid and every layout embeds the same bytes that the tests later compare with.
    static const std::string bytes = ReadFileBytes(Fixture(L"photo.jpg"));
    return bytes;
}
const std::string& Small() {
    static const std::string bytes = ReadFileBytes(Fixture(L"series-01.jpg"));
    return bytes;
}

// The source is built from the string's own pointer and length, so the string must live through
// the call. A temporary passed as the argument does, because it lasts until the end of the full
// expression.
bool Find(const std::string& file, RawPreview* preview) {
    const ByteSource source = MemoryByteSource(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    return FindRawPreview(source, preview);
}

// TIFF layouts as the camera families write them, each with a thumbnail and
// the big preview somewhere else.
std::string SubIfdStrip(bool bigEndian) {  // NEF, DNG, ARW: the preview as a JPEG strip of a SubIFD
    // Each entry is tag, type, count and value. IFD0 holds the thumbnail by offset and length
    // (0x0201, 0x0202) and points through 0x014A to directory 1, where the big JPEG is a strip
    // (0x0111, 0x0117) with compression 7. A search that stopped at IFD0 would return the
    // 200-pixel thumbnail.
    return TiffStructure(
        {{{{0x0112, 3, Lit(1), Lit(1)}, {0x014A, 4, Lit(1), DirAt(1)}, {0x0201, 4, Lit(1), BlobAt(0)},
           {0x0202, 4, Lit(1), BlobLen(0)}}},
         {{{0x0103, 3, Lit(1), Lit(7)}, {0x0111, 4, Lit(1), BlobAt(1)}, {0x0117, 4, Lit(1), BlobLen(1)}}}},
        {Small(), Big()}, bigEndian);
}

// The DirAt(1) after the entry list is the link to the next directory, not an entry. Here the
// larger picture comes first, so taking the last JPEG met would be wrong.
std::string Ifd0StripAndChain() {  // CR2, PEF: the preview as IFD0's strip, the thumbnail in IFD1
    return TiffStructure({{{{0x0103, 3, Lit(1), Lit(6)}, {0x0111, 4, Lit(1), BlobAt(1)}, {0x0117, 4, Lit(1), BlobLen(1)}},
                           DirAt(1)},
                          {{{0x0201, 4, Lit(1), BlobAt(0)}, {0x0202, 4, Lit(1), BlobLen(0)}}}},
                         {Small(), Big()});
}

// An UNDEFINED entry counts bytes, so its count is itself the JPEG's length and no second entry
// gives it.
std::string Panasonic() {  // RW2: magic 0x55, JpgFromRaw as an UNDEFINED entry
    return TiffStructure({{{{0x002E, 7, BlobLen(1), BlobAt(1)}, {0x0201, 4, Lit(1), BlobAt(0)}, {0x0202, 4, Lit(1), BlobLen(0)}}}},
                         {Small(), Big()}, false, 0x55);
}

// IFD0 has nothing but the pointer 0x8769, so the JPEG is found only if that pointer is followed.
std::string ExifIfdPreview() {  // the preview reached through the EXIF IFD
    return TiffStructure({{{{0x8769, 4, Lit(1), DirAt(1)}}}, {{{0x0201, 4, Lit(1), BlobAt(0)}, {0x0202, 4, Lit(1), BlobLen(0)}}}},
                         {Big()});
}

// Takes over the bitmap: the handle is deleted once its pixels are read, so callers must not use
// it again. A failed read is recorded but does not stop the test.
PixelImage Pixels(HBITMAP bitmap) {
    PixelImage image;
    EXPECT_TRUE(ReadBitmapPixels(bitmap, image));
    DeleteObject(bitmap);
    return image;
}

}  // namespace

TEST(RawPreview, FindsTheLargestJpegOfEveryContainer) {
    struct Case {
        const char* name;
        std::string file;
        RawContainer container;
        int orientation;
    };
    const Case cases[] = {
        {"SubIFD strip", SubIfdStrip(false), RawContainer::Tiff, 1},
        {"SubIFD strip, big-endian", SubIfdStrip(true), RawContainer::Tiff, 1},
        {"IFD0 strip and chain", Ifd0StripAndChain(), RawContainer::Tiff, 1},
        {"JpgFromRaw", Panasonic(), RawContainer::Tiff, 1},
        {"EXIF IFD", ExifIfdPreview(), RawContainer::Tiff, 1},
        {"MRW", MrwFile(SubIfdStrip(false)), RawContainer::Mrw, 1},
        {"RAF", RafFile(Big()), RawContainer::Raf, 1},
        {"CR3", Cr3File(Small(), Big()), RawContainer::Cr3, 1},
    };
    for (const Case& c : cases) {
        RawPreview preview;
        ASSERT_TRUE(Find(c.file, &preview)) << c.name;
        EXPECT_EQ(preview.container, c.container) << c.name;
        EXPECT_EQ(preview.width, 1200u) << c.name;
        EXPECT_EQ(preview.height, 800u) << c.name;
        // Must hold before the substr below, which throws when the offset lies past the end of the
        // string.
        ASSERT_LE(preview.offset + preview.length, c.file.size()) << c.name;
        // Comparing bytes shows that the offset counts from the start of the whole file, also for
        // MRW, where the TIFF structure sits inside another container.
        EXPECT_EQ(c.file.substr(static_cast<size_t>(preview.offset), static_cast<size_t>(preview.length)), Big()) << c.name;
        EXPECT_EQ(preview.orientation, c.orientation) << c.name;
    }
    // A CR3 whose preview box is missing still has its thumbnail.
    RawPreview thumbnail;
    ASSERT_TRUE(Find(Cr3File(Small(), ""), &thumbnail));
    EXPECT_EQ(thumbnail.width, 200u);
}

TEST(RawPreview, HostileStructuresAreWalkedWithinBounds) {
    const std::string claimsTooMuch = JpegClaimingSize(Big(), 65535, 65535);
    struct Case {
        const char* name;
        std::string file;
        uint32_t width;  // 0: nothing found
    };
    // The replace calls damage a finished file in place. A TIFF header is 8 bytes, so offset 8 is
    // IFD0's entry count, and two 0xFF bytes make it 65535 in either byte order. The four-byte
    // strings need their explicit length, since the literal alone would end at its first zero
    // byte.
    const Case cases[] = {
        {"JPEG offset past the end",
         TiffStructure({{{{0x0201, 4, Lit(1), Lit(1u << 30)}, {0x0202, 4, Lit(1), Lit(5000)}}}}, {}), 0},
        {"JPEG length past the end",
         TiffStructure({{{{0x0201, 4, Lit(1), BlobAt(0)}, {0x0202, 4, Lit(1), Lit(0xFFFFFF00)}}}}, {Big()}), 0},
        {"IFD chain looping to itself",
         TiffStructure({{{{0x0201, 4, Lit(1), BlobAt(0)}, {0x0202, 4, Lit(1), BlobLen(0)}}, DirAt(0)}}, {Small()}), 200},
        {"SubIFD pointing back to IFD0",
         TiffStructure({{{{0x014A, 4, Lit(1), DirAt(0)}, {0x0201, 4, Lit(1), BlobAt(0)}, {0x0202, 4, Lit(1), BlobLen(0)}}}},
                       {Small()}),
         200},
        {"a preview claiming 65535 x 65535 beside a sane thumbnail",
         TiffStructure({{{{0x014A, 4, Lit(1), DirAt(1)}, {0x0201, 4, Lit(1), BlobAt(0)}, {0x0202, 4, Lit(1), BlobLen(0)}}},
                        {{{0x0103, 3, Lit(1), Lit(7)}, {0x0111, 4, Lit(1), BlobAt(1)}, {0x0117, 4, Lit(1), BlobLen(1)}}}},
                       {Small(), claimsTooMuch}),
         200},
        {"a directory claiming 65535 entries", TiffStructure({{{{0x0201, 4, Lit(1), Lit(8)}}}}, {}).replace(8, 2, "\xFF\xFF"), 0},
        {"SubIFD list of 1000 offsets",
         TiffStructure({{{{0x014A, 4, Lit(1000), Lit(8)}}}}, {}), 0},
        {"RAF offset past the end", RafFile(Big()).replace(84, 4, std::string("\x7F\0\0\0", 4)), 0},
        {"CR3 box larger than the file", Cr3File(Small(), Big()).replace(0, 4, std::string("\x7F\0\0\0", 4)), 0},
        {"not a RAW", std::string("just some text that is not a camera file at all"), 0},
    };
    for (const Case& c : cases) {
        RawPreview preview;
        const bool found = Find(c.file, &preview);
        EXPECT_EQ(found, c.width != 0) << c.name;
        if (found) {
            EXPECT_EQ(preview.width, c.width) << c.name;
        }
    }
    // Every prefix of a valid file is read without reading past its end.
    const std::string file = SubIfdStrip(false);
    // The result is dropped, as only the return of the call matters. A step of 7 shares no factor
    // with the 12 bytes of a TIFF entry, so the cuts fall at varying places within entries.
    for (size_t length = 0; length < 400; length += 7) {
        RawPreview preview;
        Find(file.substr(0, length), &preview);
    }
}

TEST(RawPreview, DecodesThePreviewTurnedAsTheRawSays) {
    ScratchFolder folder;
    const std::wstring jpegPath = folder / L"quadrants.jpg";
    ASSERT_TRUE(WriteImageFile(jpegPath, GUID_ContainerFormatJpeg, {QuadrantFrame(64, 48, RGB(255, 255, 255))}));
    const std::string quadrants = ReadFileBytes(jpegPath);
    // Orientation 6: turned a quarter clockwise for display, so the red corner
    // (top left as stored) lands top right, and 64 × 48 shows as 48 × 64.
    struct Case {
        int orientation;
        int width, height;
        int redX, redY;  // where the red corner lands (of a 48 or 64 side)
    };
    // For orientation 6 a stored pixel (x, y) moves to (47 - y, x), so the corner (0, 0) lands at
    // (47, 0); for 8 it moves to (y, 63 - x), which gives (0, 63).
    const Case cases[] = {{1, 64, 48, 0, 0}, {3, 64, 48, 63, 47}, {6, 48, 64, 47, 0}, {8, 48, 64, 0, 63}, {2, 64, 48, 63, 0}};
    for (const Case& c : cases) {
        const std::wstring path = folder / (L"turned" + std::to_wstring(c.orientation) + L".nef");
        WriteFileBytes(path, TiffStructure({{{{0x0112, 3, Lit(1), Lit(static_cast<uint32_t>(c.orientation))},
                                              {0x0201, 4, Lit(1), BlobAt(0)}, {0x0202, 4, Lit(1), BlobLen(0)}}}},
                                           {quadrants}));
        RawPreview preview;
        // The box is larger than the picture, so the sizes checked below come from turning alone.
        const PixelImage pixels = Pixels(DecodeRawPreviewFile(path.c_str(), 1000, 1000, &preview));
        EXPECT_EQ(preview.orientation, c.orientation);
        ASSERT_EQ(pixels.width, c.width) << c.orientation;
        ASSERT_EQ(pixels.height, c.height) << c.orientation;
        // Probes a little inside the corner: for orientation 6, (47, 0) becomes (43, 4).
        const int x = std::min(std::max(c.redX, 4), c.width - 5), y = std::min(std::max(c.redY, 4), c.height - 5);
        const uint8_t* red = pixels.At(x, y);
        EXPECT_GT(red[2], 200) << c.orientation;
        EXPECT_LT(red[1], 60) << c.orientation;
        EXPECT_LT(red[0], 60) << c.orientation;
    }
    // Fitted into a box: the turned picture fills the box's width.
    const std::wstring path = folder / L"turned6.nef";
    // Reopens the file the loop wrote for orientation 6. Turned, it is 48 × 64, and the scale 24 /
    // 48 gives 24 × 32; fitting before turning would give another size.
    const PixelImage fitted = Pixels(DecodeRawPreviewFile(path.c_str(), 24, 100));
    EXPECT_EQ(fitted.width, 24);
    EXPECT_EQ(fitted.height, 32);
}

TEST(RawPreview, OrientationTableMovesEveryCorner) {
    // A 2 × 1 picture: pixel values 1 and 2.
    const uint8_t source[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    struct Case {
        int orientation;
        uint8_t expected[2];
    };
    // Orientations 5 to 8 give a picture 1 wide and 2 high, so out[4] is then the lower pixel. A
    // quarter turn clockwise (6) puts the left pixel on top, giving 1, 2; the opposite turn (8)
    // gives 2, 1. With a single row, 4 looks like 1 and 3 like 2.
    const Case cases[] = {{1, {1, 2}}, {2, {2, 1}}, {3, {2, 1}}, {4, {1, 2}}, {5, {1, 2}}, {6, {1, 2}}, {7, {2, 1}}, {8, {2, 1}}};
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        OrientPixels(source, 2, 1, c.orientation, out);
        EXPECT_EQ(out[0], c.expected[0]) << c.orientation;
        EXPECT_EQ(out[4], c.expected[1]) << c.orientation;
    }
}
