/*
 * Checks how a preview picture is found in CorelDRAW files, which are either ZIP archives with
 * image entries or RIFF files with DISP bitmaps. The tests build such files in memory, then either
 * call the parsing functions directly or write the bytes to a scratch folder and render them
 * through the full path. Valid files must show a four-colour test picture at the right size.
 * Damaged ones are made by overwriting single fields at known offsets in a valid file, and must
 * give no bitmap or a refused parse.
 */
#include <gtest/gtest.h>
#include <wincodec.h>

#include <cstring>
#include <functional>

#include "engines/containers/embedded_preview.h"
#include "engines/containers/embedded_preview_parse.h"
#include "base/engine_bitmap.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"

namespace {

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

Frame Quadrants(int width, int height) { return QuadrantFrame(width, height, RGB(255, 255, 255)); }

// The fixed seed gives the same pixels on each run. Noise hardly compresses, so even a small PNG
// stays above the minimum size for a preview entry. The multiplication wraps modulo 2^32 by
// design, and the top byte of each step is used.
Frame Noise(int width, int height) {
    Frame frame = SolidFrame(width, height, 0, 0, 0);
    uint32_t seed = 99;
    for (size_t i = 0; i < frame.bgra.size(); i += 4)
        for (int c = 0; c < 3; ++c) frame.bgra[i + c] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    return frame;
}

// The file lives only as long as this call, since the scratch folder is local, so the preview is
// rendered before returning and its result is kept in out.
void RenderCorel(const std::string& bytes, int boxWidth, int boxHeight, Rendered& out, const wchar_t* name = L"a.cdr") {
    ScratchFolder folder;
    const std::wstring path = folder / name;
    WriteFileBytes(path, bytes);
    out.Take(RenderEmbeddedCorelPreview(path.c_str(), boxWidth, boxHeight, &out.width, &out.height));
}

ZipEntry Entry(const char* name, uint64_t size, bool directory = false) {
    ZipEntry entry;
    entry.name = name;
    entry.uncompressedSize = size;
    entry.directory = directory;
    return entry;
}

// Works on a copy and keeps its length, so sizes and offsets elsewhere stay valid. The replacement
// ends at its first zero byte and so cannot contain one.
std::string Replaced(std::string bytes, size_t at, const char* with) {
    return bytes.replace(at, std::strlen(with), with);
}

// The header takes 12 bytes: the tag, a size and the form type. Tests below count chunk offsets
// from there.
std::string RiffFile(const std::string& body) { return RiffList("RIFF", "CDR9", body); }

}  // namespace

TEST(CorelPreview, EntryChoiceByNameAndSize) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        int expected;
    };
    // Size decides between names of equal standing, but counts only up to 50,000,000, so 60000000,
    // 50000000 and 50000001 tie and the first entry wins. A result of -1 means no entry qualifies.
    // The limits are approached from both sides: 128 bytes is accepted and 100 is not, 128 MiB is
    // accepted and 200 MiB is not.
    const Case cases[] = {
        {"page beats thumbnail",
         {Entry("metadata/thumbnails/thumbnail.png", 2000), Entry("previews/page1.png", 100000)}, 1},
        {"same bonuses: the larger wins", {Entry("previews/a.png", 5000), Entry("previews/b.png", 6000)}, 1},
        {"sizes count only up to 50,000,000",
         {Entry("page1.png", 60000000), Entry("page2.png", 50000000), Entry("page3.png", 50000001)}, 0},
        {"upper-case names qualify", {Entry("Preview.PNG", 500)}, 0},
        {".jpeg and .bmp qualify, other kinds do not", {Entry("x.gif", 900), Entry("x.jpeg", 200), Entry("y.bmp", 300)}, 2},
        {"100 bytes is too small", {Entry("page.png", 100)}, -1},
        {"200 MiB is too large", {Entry("page.png", 200u << 20)}, -1},
        {"128 bytes and 128 MiB are allowed", {Entry("a.png", 128), Entry("b.png", 128u << 20)}, 1},
        {"a name of four characters is not enough", {Entry(".png", 5000)}, -1},
        {"directories are skipped", {Entry("page.png", 5000, true), Entry("other.png", 400)}, 1},
        {"thumb and thumbnail count once",
         {Entry("thumbnail_thumb.png", 1000), Entry("preview.png", 1000)}, 1},
        {"equal scores keep the first", {Entry("one.png", 700), Entry("two.png", 700)}, 0},
        {"nothing", {}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(PickCorelPreviewEntry(c.entries), c.expected) << c.what;
}

TEST(CorelPreview, ZipFileShowsItsPagePreview) {
    const std::string thumbnail = EncodeImage(GUID_ContainerFormatPng, Noise(40, 30));
    const std::string page = EncodeImage(GUID_ContainerFormatPng, Quadrants(200, 100));
    // An entry under the size limit would be ignored for that reason alone, and the test would no
    // longer show that the page was preferred to the thumbnail.
    ASSERT_GT(thumbnail.size(), 128u);
    ASSERT_GT(page.size(), 128u);
    const std::string zip = MakeZip({{"content/", ""},
                                     {"metadata/thumbnails/thumbnail.png", thumbnail},
                                     {"previews/page1.png", page, false},
                                     {"content/riffData.cdr", std::string(5000, 'r')}});
    Rendered out;
    RenderCorel(zip, 100, 100, out);
    ASSERT_NE(out.bitmap, nullptr);
    // The 200x100 page is halved to fit the 100x100 box. The noise thumbnail could not produce the
    // four clean corner colours checked below.
    EXPECT_EQ(out.width, 100);
    EXPECT_EQ(out.height, 50);
    EXPECT_EQ(out.pixels.width, 100);
    EXPECT_EQ(out.At(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(out.At(90, 10), RGB(0, 255, 0));
    EXPECT_EQ(out.At(10, 40), RGB(0, 0, 255));
    EXPECT_EQ(out.At(90, 40), RGB(255, 255, 255));
}

TEST(CorelPreview, RiffFileShowsItsLargestDispBitmap) {
    // 24-bit, 8-bit with the full palette, and 32-bit with channel masks.
    for (int bitCount : {24, 8, 32}) {
        const std::string small = RiffChunk("DISP", DispData(SolidFrame(4, 4, 0, 0, 255), 24));
        const std::string large = RiffChunk("DISP", DispData(Quadrants(60, 40), bitCount));
        // The larger bitmap sits inside a LIST, after a chunk of three bytes. The walk has to
        // enter the list and step over the pad byte to reach it.
        const std::string riff = RiffFile(RiffChunk("vrsn", "\x09\x00") + small +
                                          RiffList("LIST", "page", RiffChunk("stuf", "odd") + large) +
                                          RiffChunk("trl ", "end"));
        Rendered out;
        RenderCorel(riff, 500, 500, out);
        ASSERT_NE(out.bitmap, nullptr) << bitCount;
        // The box is 500x500, yet the preview keeps its own 60x40: small pictures are not
        // enlarged.
        EXPECT_EQ(out.width, 60) << bitCount;
        EXPECT_EQ(out.height, 40) << bitCount;
        EXPECT_EQ(out.At(5, 5), RGB(255, 0, 0)) << bitCount;
        EXPECT_EQ(out.At(55, 5), RGB(0, 255, 0)) << bitCount;
        EXPECT_EQ(out.At(5, 35), RGB(0, 0, 255)) << bitCount;
        EXPECT_EQ(out.At(55, 35), RGB(255, 255, 255)) << bitCount;
        // The stored bitmaps must come out opaque whatever their bit depth.
        EXPECT_EQ(out.pixels.At(55, 35)[3], 255) << bitCount;
    }
}

TEST(CorelPreview, HostileFilesGiveNull) {
    const std::string page = EncodeImage(GUID_ContainerFormatPng, Quadrants(64, 64));
    const std::string zip = MakeZip({{"previews/page1.png", page}});
    const std::string riff = RiffFile(RiffChunk("DISP", DispData(Quadrants(16, 16), 24)));
    // The archive's end record is 22 bytes long when it has no comment, and its field at offset 16
    // gives the start of the central directory.
    const size_t zipDirectory = GetU32(zip, zip.size() - 22 + 16);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The short DISP cases cut at chosen points. 43 bytes leave 39 of the 40 header bytes after
    // the leading value. 100 bytes leave 56 bytes of pixels where 16 x 16 x 3 = 768 are needed.
    std::vector<Case> cases = {
        {"empty", ""},
        {"eleven bytes", std::string("RIFF\x10\0\0\0CDR", 11)},
        {"neither ZIP nor RIFF", std::string(4000, 'x')},
        {"PK without a directory", "PK\x03\x04" + std::string(4000, '\0')},
        {"ZIP without a picture", MakeZip({{"content/root.xml", std::string(5000, 'x')}})},
        {"ZIP whose picture does not decode", MakeZip({{"previews/page1.png", std::string(5000, 'x')}})},
        {"RIFF without DISP", RiffFile(RiffChunk("vrsn", "ab"))},
        {"DISP not starting with 8", RiffFile(RiffChunk("DISP", Replaced(DispData(Quadrants(16, 16), 24), 0, "\x07")))},
        {"DISP bitmap shorter than its header", RiffFile(RiffChunk("DISP", DispData(Quadrants(16, 16), 24).substr(0, 43)))},
        {"DISP pixels cut off", RiffFile(RiffChunk("DISP", DispData(Quadrants(16, 16), 24).substr(0, 100)))},
    };
    std::string lyingCount = zip;
    // Offsets 8 and 10 of the end record hold the entry count for this disk and the total count.
    // Both are changed so that they agree with each other and only the records contradict them.
    PutU16(lyingCount, lyingCount.size() - 22 + 8, 40);
    PutU16(lyingCount, lyingCount.size() - 22 + 10, 40);
    cases.push_back({"ZIP count larger than its records", lyingCount});
    std::string lyingOffset = zip;
    // Offset 42 of a central directory record is the position of the entry's local header.
    PutU32(lyingOffset, zipDirectory + 42, 0x7FFFFFFF);
    cases.push_back({"ZIP local offset past the end", lyingOffset});
    std::string lyingSize = zip;
    // Offset 24 of the same record is the uncompressed size. The stream here ends after a third of
    // what is claimed.
    PutU32(lyingSize, zipDirectory + 24, static_cast<uint32_t>(page.size() * 3));
    cases.push_back({"ZIP size larger than the stream", lyingSize});
    std::string hugeClaim = zip;
    PutU32(hugeClaim, zipDirectory + 24, 200u << 20);
    cases.push_back({"ZIP entry claiming 200 MiB", hugeClaim});
    std::string riffPastEnd = riff;
    // The first chunk starts at 12, so its size field is at 16.
    PutU32(riffPastEnd, 16, 0x7FFFFFFF);
    cases.push_back({"DISP size past the end", riffPastEnd});
    std::string wideBitmap = riff;
    // Chunk data starts at 20 and the bitmap header at 24, after the 4-byte leading value. The
    // width is 4 bytes into that header.
    PutU32(wideBitmap, 24 + 4, 0x7FFFFFFF);
    cases.push_back({"DISP bitmap claiming a huge width", wideBitmap});
    for (const Case& c : cases) {
        Rendered out;
        RenderCorel(c.bytes, 200, 200, out);
        EXPECT_EQ(out.bitmap, nullptr) << c.what;
        EXPECT_EQ(out.width, -1) << c.what;
    }
}

TEST(RiffWalker, LargestDispAnywhereFirstOfEqualSizes) {
    const std::string a = RiffChunk("DISP", std::string(100, 'a'));
    const std::string b = RiffChunk("DISP", std::string(301, 'b'));  // odd: one pad byte follows
    const std::string c = RiffChunk("DISP", std::string(301, 'c'));
    // The winning chunk is two lists deep, and one of equal size follows at the top level. The
    // first must be kept, so a later chunk replaces it only when strictly larger.
    const std::string riff = RiffFile(a + RiffList("LIST", "one ", RiffList("LIST", "two ", b)) + c);
    DispChunk chunk;
    ASSERT_TRUE(FindLargestDispChunk(Bytes(riff), riff.size(), chunk));
    EXPECT_EQ(chunk.size, 301u);
    EXPECT_EQ(riff[chunk.offset], 'b');
    // The RIFF header, chunk a, two 12-byte LIST headers and the 8-byte chunk header come first:
    // 12 + 108 + 12 + 12 + 8 = 152.
    EXPECT_EQ(chunk.offset, 12u + a.size() + 12 + 12 + 8);
}

TEST(RiffWalker, RangesSizesAndPadding) {
    const std::string disp = RiffChunk("DISP", std::string(50, 'd'));
    struct Case {
        const char* what;
        std::string bytes;
        bool found;
    };
    std::string shortRiff = RiffFile(RiffChunk("junk", std::string(20, 'j')) + disp);
    // The size counts from offset 8: 4 bytes of form type plus 28 of the junk chunk end at 40,
    // exactly where the DISP chunk begins.
    PutU32(shortRiff, 4, 4 + 28);  // the RIFF size ends before the DISP chunk
    std::string hugeRiff = RiffFile(disp);
    PutU32(hugeRiff, 4, 0xFFFFFFFFu);  // + 8 overflows 32 bits; the file length bounds the walk
    std::string listPastParent = RiffFile(RiffList("LIST", "page", disp));
    PutU32(listPastParent, 16, 0xFFFFFFF0u);
    // An oversized RIFF length is tolerated because the file's end bounds the walk, but a LIST
    // that reaches past its parent is not entered. A LIST holding only its type is stepped over,
    // and the DISP after it is still found.
    const Case cases[] = {
        {"plain", RiffFile(disp), true},
        {"RIFF size shorter than the file", shortRiff, false},
        {"RIFF size of 4 GiB", hugeRiff, true},
        {"LIST larger than its parent", listPastParent, false},
        {"DISP of 8 bytes is too small", RiffFile(RiffChunk("DISP", std::string(8, 'd'))), false},
        {"LIST of 4 bytes is not entered", RiffFile(RiffChunk("LIST", "page") + disp), true},
        {"chunk header cut off", RiffFile(disp).substr(0, 12 + 6), false},
        {"not RIFF", Replaced(RiffFile(disp), 0, "RIFX"), false},
        {"twelve bytes", RiffFile("").substr(0, 12), false},
    };
    for (const Case& c : cases) {
        DispChunk chunk;
        EXPECT_EQ(FindLargestDispChunk(Bytes(c.bytes), c.bytes.size(), chunk), c.found) << c.what;
        // Whenever a size is reported, the chunk must lie wholly within the data, because a caller
        // may read that range directly.
        if (chunk.size) {
            EXPECT_LE(chunk.offset + chunk.size, c.bytes.size()) << c.what;
        }
    }
}

TEST(RiffWalker, DeepNestingNeitherOverflowsNorLosesShallowChunks) {
    // A million nested LIST chunks: a recursive walk would exhaust the stack.
    const size_t levels = 1000000;
    const std::string deepDisp = RiffChunk("DISP", std::string(500, 'x'));
    const std::string shallowDisp = RiffChunk("DISP", std::string(50, 's'));
    std::string riff = "RIFF????CDR9" + shallowDisp;
    const size_t nestStart = riff.size();
    // The nest is written into one buffer. Wrapping a string a million times would copy it anew at
    // each level.
    riff.resize(nestStart + levels * 12);
    for (size_t level = 0; level < levels; ++level) {
        const size_t at = nestStart + level * 12;
        riff.replace(at, 4, "LIST");
        // A list's size covers everything after its own 8-byte header. The innermost one gets 12 -
        // 8 + 508 = 512: its 4-byte type plus the DISP chunk.
        PutU32(riff, at + 4, static_cast<uint32_t>((levels - level) * 12 - 8 + deepDisp.size()));
        riff.replace(at + 8, 4, "doc ");
    }
    riff += deepDisp;
    // Replaces the placeholder question marks, now that the full length is known.
    PutU32(riff, 4, static_cast<uint32_t>(riff.size() - 8));
    DispChunk chunk;
    ASSERT_TRUE(FindLargestDispChunk(Bytes(riff), riff.size(), chunk));
    EXPECT_EQ(chunk.size, 50u) << "chunks below the depth limit are skipped";

    // Within the limit the walk reaches the bottom.
    std::string inner = deepDisp;
    // The larger DISP chunk now sits inside the limit, so it must be found, which shows that the
    // 50 above came from the depth limit and not from a failure to descend.
    for (int level = 0; level < kMaxRiffDepth - 2; ++level) inner = RiffList("LIST", "doc ", inner);
    riff = RiffFile(inner);
    ASSERT_TRUE(FindLargestDispChunk(Bytes(riff), riff.size(), chunk));
    EXPECT_EQ(chunk.size, 500u);
}

TEST(RiffWalker, BitmapHeaderRebuiltWithTablesAndMasks) {
    const std::string eightBit = DispData(Quadrants(8, 8), 8);
    const std::string bitfields = DispData(Quadrants(8, 8), 32);
    std::string sixteenColours = eightBit;
    // The bitmap header follows the 4-byte leading value, and biClrUsed is 32 bytes into it.
    // Sixteen colours of 4 bytes shrink the table from 1024 to 64 bytes.
    PutU32(sixteenColours, 4 + 32, 16);
    struct Case {
        const char* what;
        std::string disp;
        bool built;
        uint32_t pixelOffset;
    };
    std::string hugeColourCount = eightBit;
    PutU32(hugeColourCount, 4 + 32, 0x40000001);  // 4 × this wraps to 4 in 32 bits
    std::string headerPastData = eightBit;
    // The header claims the size of the whole chunk, which is 4 bytes more than remains after the
    // leading value.
    PutU32(headerPastData, 4, static_cast<uint32_t>(eightBit.size()));
    std::string coreHeader = eightBit;
    PutU32(coreHeader, 4, 12);
    // Leading value, header and full palette, but not one byte of pixels.
    std::string tableFillsAll = eightBit.substr(0, 4 + 40 + 1024);
    const Case cases[] = {
        {"8-bit, biClrUsed 0", eightBit, true, 14 + 40 + 1024},
        {"8-bit, 16 colours", sixteenColours, true, 14 + 40 + 64},
        {"BI_BITFIELDS masks after the header", bitfields, true, 14 + 40 + 12},
        {"24-bit, no table", DispData(Quadrants(8, 8), 24), true, 14 + 40},
        {"colour count beyond the data", hugeColourCount, false, 0},
        {"header size beyond the data", headerPastData, false, 0},
        {"header smaller than BITMAPINFOHEADER", coreHeader, false, 0},
        {"no pixel bits after the table", tableFillsAll, false, 0},
        {"leading value not 8", Replaced(eightBit, 0, "\x09"), false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bmp;
        ASSERT_EQ(BuildBmpFromDisp(Bytes(c.disp), c.disp.size(), bmp), c.built) << c.what;
        if (!c.built) continue;
        // The 4-byte leading value is dropped and a 14-byte BMP file header is put in front.
        ASSERT_EQ(bmp.size(), c.disp.size() - 4 + 14) << c.what;
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        const std::string file(bmp.begin(), bmp.end());
        // Offset 2 of the file header holds the file size and offset 10 the start of the pixels. A
        // wrong pixel offset would make a decoder read palette or mask bytes as pixels.
        EXPECT_EQ(GetU32(file, 2), bmp.size()) << c.what;
        EXPECT_EQ(GetU32(file, 10), c.pixelOffset) << c.what;
        // Everything after the leading value must be copied unchanged, including the biClrUsed
        // field that the pixel offset was derived from.
        EXPECT_EQ(file.substr(14), c.disp.substr(4)) << c.what;
    }
}
