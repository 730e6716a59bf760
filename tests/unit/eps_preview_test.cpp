/*
 * Checks that the preview image embedded in a DOS EPS file is rendered into a bitmap, and that bad
 * input yields null. The fixture writes the test bytes to disk, calls RenderEpsPreview, and keeps
 * the reported size in members the test bodies read. Temporary files are redirected to a private
 * folder, which is counted after each render. The header test needs no fixture, because it calls
 * the parsing functions directly on values and memory.
 */
#include <gtest/gtest.h>
#include <wincodec.h>

#include <filesystem>
#include <memory>

#include "engines/containers/embedded_preview.h"
#include "engines/containers/embedded_preview_parse.h"
#include "base/engine_bitmap.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/test_support.h"

namespace {

const std::string kPostScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 80 60\nshowpage\n";

// Each test gets a temporary folder of its own, so what the engine leaves
// behind there can be counted.
class EpsPreview : public ::testing::Test {
protected:
    // The folder is created first, since TempFiles() iterates it and directory_iterator throws if
    // it does not exist.
    void SetUp() override {
        temp = folder / L"temp";
        CreateDirectoryW(temp.c_str(), nullptr);
        tempOverride = std::make_unique<TempFolderOverride>(temp);
    }
    void TearDown() override { tempOverride.reset(); }
    size_t TempFiles() const {
        size_t count = 0;
        for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(temp))) {
            (void)item;
            ++count;
        }
        return count;
    }
    // The input is written beside the temp folder, not inside it, so TempFiles() does not count
    // it. The caller must release a non-null result with DeleteObject.
    HBITMAP Render(const std::string& bytes, int boxWidth, int boxHeight) {
        const std::wstring path = folder / L"picture.eps";
        WriteFileBytes(path, bytes);
        return RenderEpsPreview(path.c_str(), boxWidth, boxHeight, &width, &height);
    }

    ScratchFolder folder;
    std::wstring temp;
    std::unique_ptr<TempFolderOverride> tempOverride;
    // No real size is negative, so -1 shows whether a render wrote to its outputs.
    int width = -1, height = -1;
};

// Pixels are four bytes in BGRA order. The left half stays red and columns from width / 2 on turn
// blue, so with width 80 blue starts at column 40.
Frame Halves(int width, int height) {
    Frame frame = SolidFrame(width, height, 0, 0, 255);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x) {
            uint8_t* p = &frame.bgra[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = 255, p[2] = 0;
        }
    return frame;
}

}  // namespace

TEST_F(EpsPreview, TiffPreviewIsDecodedIntoTheBoxAndItsTemporaryFileRemoved) {
    const std::string tiff = EncodeImage(GUID_ContainerFormatTiff, Halves(80, 60));
    ASSERT_FALSE(tiff.empty());
    HBITMAP bitmap = Render(MakeDosEps(kPostScript, "", tiff), 40, 40);
    ASSERT_NE(bitmap, nullptr);
    // The tighter ratio wins: 40/80 is below 40/60, so 80x60 is halved to 40x30 and keeps its
    // proportions.
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    PixelImage pixels;
    ASSERT_TRUE(ReadBitmapPixels(bitmap, pixels));
    DeleteObject(bitmap);
    EXPECT_EQ(pixels.width, 40);
    EXPECT_EQ(pixels.height, 30);
    // After scaling, the colours meet near column 20. Columns 5 and 35 are far enough from it that
    // blending cannot disturb the exact comparisons.
    const uint8_t* left = pixels.At(5, 15);
    const uint8_t* right = pixels.At(35, 15);
    EXPECT_EQ(left[2], 255);
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(right[0], 255);
    EXPECT_EQ(right[2], 0);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(EpsPreview, FilesWithoutAUsablePreviewGiveNullAndLeaveNoTemporaryFile) {
    const std::string tiff = EncodeImage(GUID_ContainerFormatTiff, Halves(20, 20));
    const std::string valid = MakeDosEps(kPostScript, "", tiff);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Length 29 is one byte short of the 30-byte header, and the cut file lacks only the last byte
    // of its TIFF section.
    std::vector<Case> cases = {
        {"plain PostScript", kPostScript + std::string(200, ' ')},
        {"29 bytes", valid.substr(0, 29)},
        {"no TIFF section", MakeDosEps(kPostScript, "", "")},
        {"TIFF cut short", valid.substr(0, valid.size() - 1)},
        {"section is not a TIFF", MakeDosEps(kPostScript, "", std::string(3000, 'T'))},
        {"metafile section that is not a metafile", MakeDosEps(kPostScript, std::string(500, 'W'), "")},
    };
    // The header holds the TIFF offset at byte 20 and its length at byte 24, so patching those
    // damages one field of an otherwise valid file.
    std::string zeroLength = valid;
    PutU32(zeroLength, 24, 0);
    cases.push_back({"TIFF length 0", zeroLength});
    std::string zeroOffset = valid;
    PutU32(zeroOffset, 20, 0);
    cases.push_back({"TIFF offset 0", zeroOffset});
    std::string pastEnd = valid;
    PutU32(pastEnd, 20, 0x7FFFFFFF);
    cases.push_back({"TIFF offset past the end", pastEnd});
    // 0xFFFFFFF0 + 0x20 is 0x100000010, which truncates to 0x10 in 32 bits and would seem to lie
    // inside the file.
    std::string wraps = valid;
    PutU32(wraps, 20, 0xFFFFFFF0u);
    PutU32(wraps, 24, 0x20);
    cases.push_back({"offset plus length wraps in 32 bits", wraps});
    std::string badMagic = valid;
    badMagic[3] = 'X';
    cases.push_back({"magic", badMagic});
    for (const Case& c : cases) {
        // Reset per case, so a size written by one render cannot affect the next check.
        width = height = -1;
        HBITMAP bitmap = Render(c.bytes, 100, 100);
        EXPECT_EQ(bitmap, nullptr) << c.what;
        if (bitmap) DeleteObject(bitmap);
        EXPECT_EQ(width, -1) << c.what;
        EXPECT_EQ(TempFiles(), 0u) << c.what;
    }
}

TEST(EpsHeader, SectionsMustLieInsideTheFile) {
    struct Case {
        uint32_t offset, length;
        uint64_t fileSize;
        bool fits;
    };
    // A section may end exactly at the file's end (30 + 100 = 130) but not one byte later, and a
    // zero offset or length is refused. The large offset fits an 8 GiB file, so the sum must be
    // taken in 64 bits.
    const Case cases[] = {
        {30, 100, 130, true},          {30, 101, 130, false},         {0, 10, 130, false},
        {30, 0, 130, false},           {0xFFFFFFF0u, 0x20, 1ull << 33, true}, {0xFFFFFFF0u, 0x20, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EpsSectionFits(c.offset, c.length, c.fileSize), c.fits) << c.offset << "+" << c.length;

    // Each section is four bytes long, so they start at 30, 34 and 38, directly after the header.
    const std::string eps = MakeDosEps("%!PS", "WMF!", "TIFF");
    DosEpsHeader header;
    ASSERT_TRUE(ParseDosEpsHeader(reinterpret_cast<const uint8_t*>(eps.data()), eps.size(), header));
    EXPECT_EQ(header.postScriptOffset, 30u);
    EXPECT_EQ(header.metafileOffset, 34u);
    EXPECT_EQ(header.tiffOffset, 38u);
    EXPECT_EQ(header.tiffLength, 4u);
    EXPECT_FALSE(ParseDosEpsHeader(reinterpret_cast<const uint8_t*>(eps.data()), 29, header));
}
