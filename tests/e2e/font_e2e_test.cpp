/*
 * Draws font files as a specimen card through the test host, once as a thumbnail and once in the
 * viewer, and checks the card by counting pixels of its two flat colours. Each test puts its font
 * in the scratch folder first, and the last one damages the bytes to see that the host goes on.
 */
#include <gtest/gtest.h>

#include "tests/support/font_files.h"
#include "tests/support/host_fixture.h"

namespace {

const COLORREF kAccent = RGB(103, 80, 164), kCard = RGB(248, 247, 251);

class FontE2E : public HostFixture {
protected:
    // Works on a copy in the test's folder, under a short name of the test's choosing.
    std::wstring Copy(const wchar_t* system, const wchar_t* name) {
        const std::wstring path = folder / name;
        WriteFileBytes(path, ReadFileBytes(SystemFont(system)));
        return path;
    }
};

}  // namespace

TEST_F(FontE2E, ThumbnailIsTheCardAtItsSize) {
    const std::wstring path = Copy(L"liberation2/LiberationSerif-Italic.ttf", L"serif.ttf");
    const Image thumb = Thumbnail(path, 128, 128);
    ASSERT_EQ(thumb.width, 128);
    EXPECT_EQ(thumb.CountColor(kAccent, 0, 0, 128, 4), 128 * 4) << "a bar 4 pixels high";
    // Row 4 is the first below the bar, so together with the full count above it pins the bar's
    // height at exactly 4.
    EXPECT_EQ(thumb.At(64, 4), kCard);
    EXPECT_EQ(thumb.At(2, 64), kCard);
}

TEST_F(FontE2E, ViewerShowsTheCardFittedIntoTheView) {
    WriteIni("InfoOpen=0\r\n");
    const std::wstring path = Copy(L"dejavu/DejaVuSerif.ttf", L"serif.ttf");
    const Image image = Screenshot({L"--size", L"800", L"708", L"--load", path});
    // A 1024 x 768 card fitted into 776 x 576 (the view less its margins): 768 x 576, bar 20 x 0.75 high.
    ASSERT_EQ(image.width, 800);
    // The scaled bar is 15 rows high; asking for more than 14 leaves room for a blended edge row.
    EXPECT_GT(image.CountColor(kAccent, 0, 72, 800, 672), 768 * 14);
    EXPECT_GT(image.CountColor(kCard, 0, 72, 800, 672), 768 * 576 / 2);
    // The card is 768 wide in an 800 view, which leaves 16 columns on each side; the first 15 must
    // hold none of its colour.
    EXPECT_EQ(image.CountColor(kCard, 0, 72, 15, 672), 0) << "margins of the view stay clear";
}

// A font whose character map is gone once crashed the whole host while its
// card was drawn (the viewer's and the thumbnail's alike).
TEST_F(FontE2E, AFontWithoutACharacterMapLeavesTheHostRunning) {
    std::string bytes = ReadFileBytes(SystemFont(L"dejavu/DejaVuSansMono.ttf"));
    const size_t tag = bytes.find("cmap");
    // A font file starts with a 12-byte header and 16-byte table records. A match within 40
    // records is the directory's tag and not chance bytes in a table.
    ASSERT_LT(tag, size_t{12 + 16 * 40});
    // Renaming the tag makes the table impossible to find while all sizes and offsets stay the
    // same.
    bytes[tag] = 'x';
    const std::wstring path = folder / L"nomap.ttf";
    WriteFileBytes(path, bytes);
    const HostRun run = Host({L"--size", L"800", L"600", L"--load", path, L"--thumbnail", path, L"128", L"128",
                              folder / L"thumb.png", L"--title"});
    EXPECT_TRUE(run.Said("load 1"));
    EXPECT_TRUE(run.Said("thumbnail 0")) << "no card, and no other engine draws a font";
    EXPECT_NE(run.After("title"), "<none>") << "the host ran its last action";
    EXPECT_EQ(run.exitCode, 0u);
}
