// Drawn cards for text, code and audio thumbnails: sizes, fills and kinds.
#include <gtest/gtest.h>

#include <string>

#include "documents/type_card.h"
#include "base/engine_bitmap.h"
#include "engines/render_dispatch.h"

namespace {

// Keeps the size reported by the renderer apart from the size of the pixels read back, so a test
// can compare the two.
struct Card {
    PixelImage image;
    int width = 0, height = 0;
    COLORREF At(int x, int y) const {
        // Pixels are stored as blue, green, red, alpha, while RGB takes red first, hence the
        // reversed indexes.
        const uint8_t* pixel = image.At(x, y);
        return RGB(pixel[2], pixel[1], pixel[0]);
    }
    bool Opaque() const {
        // Alpha is the fourth byte of each pixel. An empty buffer also passes, so the size checks
        // have to go with this one.
        for (size_t k = 3; k < image.bgra.size(); k += 4)
            if (image.bgra[k] != 255) return false;
        return true;
    }
};

Card Render(const wchar_t* path, int width, int height) {
    Card card;
    // Starting from -1 keeps a size that was never written from matching an expected one.
    card.width = card.height = -1;
    HBITMAP bitmap = RenderTypeCard(path, width, height, &card.width, &card.height);
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_NE(bitmap, nullptr);
    if (bitmap) {
        EXPECT_TRUE(ReadBitmapPixels(bitmap, card.image));
        DeleteObject(bitmap);
    }
    return card;
}

// Compares rows from top up to but not including bottom. Only the widths are checked, so bottom
// must lie within both images. At width 256 a row is 1024 bytes, so rows 46 to 174 are bytes 47104
// up to 179200.
bool SameRows(const Card& a, const Card& b, int top, int bottom) {
    if (a.image.width != b.image.width) return false;
    const size_t row = static_cast<size_t>(a.image.width) * 4;
    return std::equal(a.image.bgra.begin() + top * row, a.image.bgra.begin() + bottom * row, b.image.bgra.begin() + top * row);
}

constexpr COLORREF kBackground = RGB(24, 27, 34), kBody = RGB(36, 41, 52), kOutline = RGB(64, 72, 88);

}  // namespace

TEST(TypeCard, SizesAreClampedAndReported) {
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    };
    // Each side is clamped to 48..1024 on its own, without keeping the proportions: 2000 × 300
    // becomes 1024 × 300, and -5 × 5000 becomes 48 × 1024.
    for (const Case& c : {Case{16, 16, 48, 48}, Case{2000, 300, 1024, 300}, Case{256, 256, 256, 256},
                          Case{-5, 5000, 48, 1024}}) {
        const Card card = Render(L"C:\\x\\a.txt", c.width, c.height);
        EXPECT_EQ(card.width, c.expectedWidth);
        EXPECT_EQ(card.height, c.expectedHeight);
        EXPECT_EQ(card.image.width, c.expectedWidth);
        EXPECT_EQ(card.image.height, c.expectedHeight);
        EXPECT_TRUE(card.Opaque());
    }
}

TEST(TypeCard, BackgroundBodyOutlineAndBand) {
    // 256 × 256: margin 25, outline 2 wide, band from 25 to 53, symbol box from 46.
    const Card card = Render(L"C:\\x\\a.cpp", 256, 256);
    // The card ends at 256 - 25 = 231, so y = 240 is background while y = 225 is still body, just
    // inside the outline. Row 39 is the middle of the band.
    EXPECT_EQ(card.At(2, 2), kBackground);
    EXPECT_EQ(card.At(128, 240), kBackground);
    EXPECT_EQ(card.At(30, 128), kBody);
    EXPECT_EQ(card.At(128, 225), kBody);
    EXPECT_EQ(card.At(25, 128), kOutline);
    EXPECT_EQ(card.At(128, 39), RGB(42, 116, 244));

    // 48 × 48: margin 5, corner 7, band to 13, outline 1 wide.
    const Card small = Render(L"C:\\x\\a.cpp", 16, 16);
    // The requested 16 × 16 is raised to 48 × 48, so these points use the larger size.
    EXPECT_EQ(small.At(1, 1), kBackground);
    EXPECT_EQ(small.At(5, 24), kOutline);
    EXPECT_EQ(small.At(7, 24), kBody);
    EXPECT_EQ(small.At(24, 9), RGB(42, 116, 244));
}

TEST(TypeCard, KindsByExtension) {
    struct Case {
        const wchar_t* path;
        COLORREF band;
    };
    // Mixed case checks that extensions match regardless of case. The phtml row expects the
    // general code colour, not the one for php.
    for (const Case& c : {Case{L"a.docx", RGB(216, 67, 21)}, Case{L"a.XLSX", RGB(216, 67, 21)},
                          Case{L"b.mp3", RGB(59, 130, 246)}, Case{L"b.flac", RGB(59, 130, 246)},
                          Case{L"c.HTM", RGB(229, 83, 45)}, Case{L"c.html", RGB(229, 83, 45)},
                          Case{L"d.php", RGB(119, 123, 179)}, Case{L"d.phtml", RGB(42, 116, 244)},
                          Case{L"e.ini", RGB(38, 166, 154)}, Case{L"f.xml", RGB(42, 116, 244)},
                          Case{L"g.json", RGB(42, 116, 244)}, Case{L"h.py", RGB(42, 116, 244)}}) {
        EXPECT_EQ(Render(c.path, 256, 256).At(128, 39), c.band) << testing::PrintToString(std::wstring(c.path));
    }
    // Symbol box rows 46..174, label rows from 184.
    const Card xml = Render(L"f.xml", 256, 256), json = Render(L"g.json", 256, 256);
    const Card py = Render(L"h.py", 256, 256), cpp = Render(L"i.cpp", 256, 256);
    EXPECT_FALSE(SameRows(xml, json, 46, 175)) << "each has its own symbol";
    EXPECT_TRUE(SameRows(py, cpp, 0, 175)) << "both are CODE cards";
    // The label starts at row 184, below the rows that were just found equal, so only the
    // extension text can make these cards differ.
    EXPECT_FALSE(SameRows(py, cpp, 184, 256)) << "labelled by their extensions";
    EXPECT_TRUE(SameRows(Render(L"x.PY", 256, 256), py, 0, 256)) << "the label is the upper-cased extension";
    // The dot in the folder name must not count as the start of an extension. The z.file card
    // serves as the reference because its upper-cased extension is also FILE.
    EXPECT_TRUE(SameRows(Render(L"C:\\dir.d\\README", 256, 256), Render(L"z.file", 256, 256), 0, 256))
        << "without an extension the label is FILE";
}

// Goes through the general file renderer instead of calling the card renderer directly. 300 × 200
// is within the size limits, so it must come back unchanged, and the corner colour shows that a
// card was drawn.
TEST(TypeCard, DispatcherDrawsCardsForTextAndAudio) {
    for (const wchar_t* path : {L"C:\\nowhere\\a.log", L"C:\\nowhere\\b.wav", L"C:\\nowhere\\c.ps1"}) {
        int width = 0, height = 0;
        HBITMAP bitmap = RenderFileToBitmap(path, 300, 200, &width, &height);
        ASSERT_NE(bitmap, nullptr) << testing::PrintToString(std::wstring(path));
        EXPECT_EQ(width, 300);
        EXPECT_EQ(height, 200);
        Card card;
        ASSERT_TRUE(ReadBitmapPixels(bitmap, card.image));
        EXPECT_EQ(card.At(2, 2), kBackground);
        DeleteObject(bitmap);
    }
}
