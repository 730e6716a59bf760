/*
 * Checks the texts, rows, tab positions and colour counts behind the information panel without
 * opening a window. Most tests fill a ViewerState by hand, give it a file record made from a path,
 * and pass its address to the function under test; no file is written. Fields left alone keep
 * their defaults, and several expectations depend on how those defaults are shown or left out. The
 * histogram tests need no state and work on raw pixel arrays.
 */
#include <gtest/gtest.h>

#include <vector>

#include "info/histogram.h"
#include "viewer/file_info.h"
#include "viewer/info_panel.h"
#include "viewer/viewer_state.h"

namespace {

// The shared starting point for the image tests. 2560 bytes are 2.5 × 1024, hence "2.50 KB" in the
// expected texts.
ViewerState PngState() {
    ViewerState state;
    state.file = RecordForName(L"C:\\pics\\chart.png");
    state.fileSize = 2560;
    state.picture.sourceWidth = 800;
    state.picture.sourceHeight = 600;
    state.info.previewEngine = L"Quorva2 / Windows decoder";
    return state;
}

}  // namespace

TEST(FileInfoText, GoldenTexts) {
    ViewerState png = PngState();
    // The whole string is compared, so line order, the \r\n between lines and the missing break at
    // the end are all fixed. Camera and colour space are still empty here and get no line.
    EXPECT_EQ(BuildFileInfoText(&png),
              L"Quorva2 1.4.2\r\nchart.png\r\nSize: 2.50 KB\r\nDimensions: 800 x 600 px\r\nPreview: Quorva2 / Windows decoder");
    // The detail gets its own Diagnostic line even when it repeats the preview engine's words.
    png.info.engineDetail = L"Quorva2 / Windows decoder";
    png.info.camera = L"Canon";
    png.info.colorSpace = L"sRGB";
    EXPECT_EQ(BuildFileInfoText(&png),
              L"Quorva2 1.4.2\r\nchart.png\r\nSize: 2.50 KB\r\nDimensions: 800 x 600 px\r\nCamera: Canon\r\n"
              L"Color space: sRGB\r\nPreview: Quorva2 / Windows decoder\r\nDiagnostic: Quorva2 / Windows decoder");

    ViewerState text;
    text.file = RecordForName(L"C:\\notes.txt");
    text.fileSize = 500;
    text.text.lineCount = 12;
    // Unlike an empty camera, an empty encoding keeps its line, with nothing after the colon.
    EXPECT_EQ(BuildFileInfoText(&text), L"Quorva2 1.4.2\r\nnotes.txt\r\nSize: 500.00 B\r\nEncoding: \r\nLines: 12");

    ViewerState pdf;
    pdf.file = RecordForName(L"C:\\doc.pdf");
    // 1024 × 1024 × 1024 bytes, the exact point where the size reads 1.00 GB.
    pdf.fileSize = 1073741824;
    pdf.document.pageCount = 12;
    EXPECT_EQ(BuildFileInfoText(&pdf), L"Quorva2 1.4.2\r\ndoc.pdf\r\nSize: 1.00 GB\r\nPages: 12");

    ViewerState eps;
    eps.file = RecordForName(L"C:\\logo.eps");
    eps.info.container = L"PostScript";
    eps.info.boundingBox = L"0 0 595 842";
    // The size was never set, so it reads "0.00 B". Container and bounding box belong to the
    // technical text; the check below shows that the ordinary text leaves the container out.
    EXPECT_EQ(BuildTechnicalDetailsText(&eps),
              L"Quorva2 1.4.2\r\nlogo.eps\r\nSize: 0.00 B\r\nContainer: PostScript\r\nBoundingBox: 0 0 595 842");
    EXPECT_EQ(BuildFileInfoText(&eps).find(L"Container"), std::wstring::npos);
    EXPECT_EQ(BuildFileInfoText(nullptr), L"");

    ViewerState unknown;
    unknown.file = RecordForName(L"C:\\x.jpg");
    // Unknown dimensions are still printed, as zeros.
    EXPECT_NE(BuildFileInfoText(&unknown).find(L"Dimensions: 0 x 0 px"), std::wstring::npos);
}

TEST(InfoPanel, ImageRowsInEnglishAndRomanian) {
    ViewerState state = PngState();
    state.picture.sourceWidth = 4000;
    state.picture.sourceHeight = 3000;
    state.info.dpiX = state.info.dpiY = 72;
    std::vector<InfoRow> rows = InfoKindRows(&state);
    // Fatal, because rows up to index 5 are read next. 4000 × 3000 is 12 million pixels, hence
    // "12.00 MP".
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0].value, L"4000 × 3000 px");
    EXPECT_EQ(rows[1].value, L"12.00 MP");
    EXPECT_EQ(rows[2].value, L"Landscape");
    EXPECT_EQ(rows[3].value, L"72 × 72");
    EXPECT_TRUE(rows[4].heading);
    EXPECT_EQ(rows[5].value, L"Not reported");
    state.languageIndex = 0;
    state.notRomanian = false;
    EXPECT_EQ(InfoKindRows(&state)[2].value, L"Peisaj");

    ViewerState empty;
    empty.file = RecordForName(L"C:\\a.png");
    rows = InfoKindRows(&empty);
    EXPECT_EQ(rows[0].value, L"—");
    EXPECT_EQ(rows[1].value, L"—");
    EXPECT_EQ(rows[2].value, L"—");
    // The source size stays 0 while only the bitmap's own size is set, so the orientation has to
    // come from the second pair.
    empty.picture.width = 30;
    empty.picture.height = 30;
    EXPECT_EQ(InfoKindRows(&empty)[2].value, L"Square") << "the bitmap's size stands in";
}

TEST(InfoPanel, DatesFollowTheLanguage) {
    FILETIME local = {}, utc = {};
    // The fields are year, month, day of week, day, hour, minute, second and millisecond. The
    // conversion ignores the day of week, and the 22 seconds do not appear in the expected text.
    SYSTEMTIME time = {2024, 5, 0, 17, 14, 3, 22, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&time, &local));
    // The formatter is given UTC while the expected text shows local clock time, so the local time
    // is converted first instead of writing down a fixed value.
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    const uint64_t value = static_cast<uint64_t>(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
    EXPECT_EQ(FormatFileDate(value, true), L"2024-05-17  14:03");
    EXPECT_EQ(FormatFileDate(value, false), L"17.05.2024  14:03");
    // With all bits set the number is no valid file time, so the dash appears instead of a date.
    EXPECT_EQ(FormatFileDate(~0ull, true), L"—");
}

TEST(InfoPanel, TabsOnlyForRasterImages) {
    const RECT panel = {590, 84, 1000, 652};  // bar from 602 to 988
    ViewerState jpeg;
    jpeg.file = RecordForName(L"C:\\a.jpg");
    struct Case {
        int x;
        int tab;
    };
    // The bar is 386 pixels wide. Three equal tabs end near 731, 859 and 988, so 740 is in the
    // second and 900 in the third. The result is a section number and not a tab index: the third
    // tab gives 3.
    for (const Case& c : {Case{610, 0}, Case{740, 1}, Case{900, 3}, Case{987, 3}})
        EXPECT_EQ(InfoPanelTabAtFor(panel, &jpeg, POINT{c.x, 110}), c.tab) << c.x;
    EXPECT_EQ(InfoPanelTabAtFor(panel, &jpeg, POINT{700, 140}), -1) << "below the bar";
    ViewerState png;
    png.file = RecordForName(L"C:\\a.png");
    // With two tabs the border moves to 795, so 740 now falls in the first tab and 800 in the
    // last, which still gives 3.
    EXPECT_EQ(InfoPanelTabAtFor(panel, &png, POINT{740, 110}), 0);
    EXPECT_EQ(InfoPanelTabAtFor(panel, &png, POINT{800, 110}), 3);
    ViewerState pdf;
    pdf.file = RecordForName(L"C:\\a.pdf");
    EXPECT_EQ(InfoPanelTabAtFor(panel, &pdf, POINT{610, 110}), -1);
}

TEST(Histogram, SamplingStep) {
    // These values fit the longer side divided by 700, rounded down and never below 1: 1399 gives
    // 1, 1400 gives 2, 6000 gives 8.
    EXPECT_EQ(HistogramStep(1399, 900), 1);
    EXPECT_EQ(HistogramStep(1400, 900), 2);
    EXPECT_EQ(HistogramStep(6000, 4000), 8);
    EXPECT_EQ(HistogramStep(1, 1), 1);
}

TEST(Histogram, CountsKnownPixels) {
    // 4 × 2 pixels: three pure red, one grey 128 and four black (blue, green, red, alpha).
    const uint8_t pixels[] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 128, 128, 128, 255,
                              0, 0, 0, 255,   0, 0, 0, 255,   0, 0, 0, 255,   0, 0, 0, 0};
    RgbHistogram counts;
    // 16 is the row length in bytes, 4 pixels of 4 bytes. Green 0 is counted 7 times, for three
    // red and four black pixels; the last black one has alpha 0 and counts too.
    CountHistogram(pixels, 4, 2, 16, counts);
    EXPECT_EQ(counts.red[255], 3u);
    EXPECT_EQ(counts.red[128], 1u);
    EXPECT_EQ(counts.red[0], 4u);
    EXPECT_EQ(counts.green[0], 7u);
    EXPECT_EQ(counts.blue[128], 1u);

    // A 1400 × 2 image is sampled at every second column and row: 700 pixels.
    std::vector<uint8_t> wide(1400 * 2 * 4, 0);
    for (size_t i = 0; i < wide.size(); i += 8) wide[i + 1] = 200;  // even columns green 200
    // The same counts object is passed again. Green 0 stood at 7 and must now be 0, so the call
    // has to clear old counts, and no odd column may be sampled.
    CountHistogram(wide.data(), 1400, 2, 1400 * 4, counts);
    EXPECT_EQ(counts.green[200], 700u);
    EXPECT_EQ(counts.green[0], 0u);
}
