// The page navigator pill: its width follows the label of the last page in
// every language, its label is never cut, and clicks land on the arrow cells
// where they are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/gdi.h"
#include "settings/localization.h"
#include "documents/pdf/pdf.h"
#include "tests/support/pdf_files.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/paint.h"
#include "viewer/view_layout.h"
#include "viewer/viewer_state.h"

namespace {

TEST(PageNavigatorRectFor, GrowsWithTheLabelWithinTheView) {
    const struct {
        RECT view;
        LONG labelWidth;
        LONG left, right;
    } cases[] = {
        {{0, 72, 800, 564}, 0, 305, 495},        // nothing measured: today's 190 pixels
        {{0, 72, 800, 564}, 80, 305, 495},       // 80 + 2 × (44 + 6) = 180: still 190
        {{0, 72, 800, 564}, 120, 290, 510},      // 220 pixels, centred
        {{0, 72, 800, 564}, 5000, 0, 800},       // never wider than the view
        {{100, 72, 250, 564}, 10, 100, 250},     // a view narrower than 190 pixels
        {{478, 72, 1000, 564}, 121, 628, 849},   // an odd width in a view that does not start at 0
        {{0, 72, 0, 564}, 50, 0, 0},             // no view at all
    };
    for (const auto& c : cases) {
        const RECT pill = PageNavigatorRectFor(c.view, c.labelWidth);
        EXPECT_EQ(pill.left, c.left) << c.labelWidth << " in " << c.view.left << ".." << c.view.right;
        EXPECT_EQ(pill.right, c.right) << c.labelWidth << " in " << c.view.left << ".." << c.view.right;
        EXPECT_EQ(pill.top, c.view.bottom - 58);
        EXPECT_EQ(pill.bottom, c.view.bottom - 16);
    }
}

// The viewer's client drawn into a 32-bit top-down bitmap of our own.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height), bitmap_(MakeBitmap(width, height, &bits_)) {}
    HBITMAP bitmap() const { return bitmap_; }
    COLORREF At(int x, int y) const {
        const uint8_t* pixel = bits_ + (static_cast<size_t>(y) * width_ + x) * 4;
        return RGB(pixel[2], pixel[1], pixel[0]);
    }
    bool Valid() const { return bits_ != nullptr; }

private:
    static HBITMAP MakeBitmap(int width, int height, uint8_t** bits) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
        return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(bits), nullptr, 0);
    }
    int width_, height_;
    uint8_t* bits_ = nullptr;
    ScopedBitmap bitmap_;
};

class PageNavigatorTest : public ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        InstallPdfiumDouble(folder.path());
        WriteIni("Language=1\r\nDarkTheme=1\r\nInfoOpen=0\r\n");
    }
    void TearDown() override {
        ViewerFixture::TearDown();
        EndPdfWorkers();
    }
    // The document's pages arrive from the PDF worker: the first is awaited.
    HWND LoadPages(int count) {
        const std::wstring path = folder / L"pages.pdf";
        WriteFileBytes(path, PdfBytes(count));
        HWND viewer = Load(path);
        if (viewer) EXPECT_TRUE(AwaitPage(viewer));
        return viewer;
    }
};

// The columns of the pill's middle cell that hold anything but the pill's fill,
// between its border rows: the label's ink.
struct Ink {
    LONG left = -1, right = -1;
};
Ink LabelInk(const Canvas& canvas, const RECT& pill, COLORREF fill) {
    Ink ink;
    for (LONG x = pill.left + kPageNavigatorArrowWidth; x < pill.right - kPageNavigatorArrowWidth; ++x)
        for (LONG y = pill.top + 2; y < pill.bottom - 2; ++y)
            if (canvas.At(x, y) != fill) {
                if (ink.left < 0) ink.left = x;
                ink.right = x;
                break;
            }
    return ink;
}

TEST_F(PageNavigatorTest, LabelFitsInEveryLanguageAndPageCount) {
    HWND viewer = LoadPages(2);
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    ASSERT_EQ(state->document.pageCount, 2);
    RECT client{};
    GetClientRect(viewer, &client);
    const RECT view = ViewRect(viewer);
    const ThemeColors& colors = ColorsFor(state);
    for (int language = 0; language < kLanguageCount; ++language) {
        for (int count : {2, 99, 1321, 99999}) {
            // The label is all the painter reads of the document: the count a
            // loaded file of that many pages would have set.
            state->languageIndex = language;
            state->document.pageCount = count;
            for (int page : {0, count - 1}) {
                state->document.currentPage = page;
                const std::string what = "language " + std::to_string(language) + ", page " + std::to_string(page + 1) +
                                         " of " + std::to_string(count);
                Canvas canvas(client.right, client.bottom);
                ASSERT_TRUE(canvas.Valid());
                const AutoDeleteDC dc(CreateCompatibleDC(nullptr));
                {
                    const ScopedSelectObject select(dc, canvas.bitmap());
                    PaintPageNavigator(viewer, dc, state);
                }
                const RECT pill = PageNavigatorRect(viewer, state);
                EXPECT_GE(pill.right - pill.left, kPageNavigatorMinWidth) << what;
                EXPECT_LE(pill.right - pill.left, view.right - view.left) << what;
                EXPECT_LE(std::abs((pill.left - view.left) - (view.right - pill.right)), 1) << what << ": centred";
                EXPECT_EQ(canvas.At((pill.left + pill.right) / 2, pill.top + 3), colors.navigatorFill) << what;
                EXPECT_NE(canvas.At((pill.left + pill.right) / 2, pill.top - 3), colors.navigatorFill) << what;

                const Ink ink = LabelInk(canvas, pill, colors.navigatorFill);
                ASSERT_GE(ink.left, 0) << what << ": no label drawn";
                // An uncut label ends clear of both arrow cells; a cut one runs into them.
                EXPECT_GT(ink.left, pill.left + kPageNavigatorArrowWidth + 1) << what;
                EXPECT_LT(ink.right, pill.right - kPageNavigatorArrowWidth - 2) << what;
                const std::wstring label = PageNavigatorLabel(state, page);
                SIZE size{};
                {
                    const ScopedFont font(CreateFontW(-15, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                                                      CLEARTYPE_QUALITY, 0, L"Segoe UI"));
                    const ScopedSelectObject select(dc, font);
                    GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &size);
                }
                EXPECT_GE(ink.right - ink.left + 1, size.cx - 4) << what << ": the whole label shows";
                if (language == kLanguageEnglish && count == 2) {
                    EXPECT_EQ(pill.right - pill.left, kPageNavigatorMinWidth) << what << ": short labels keep today's pill";
                }
                if (count == 99999) {
                    EXPECT_GT(pill.right - pill.left, kPageNavigatorMinWidth) << what;
                }
            }
        }
    }
    EXPECT_EQ(PageNavigatorLabel(state, 0), L"Página 1 / 99999");
}

TEST_F(PageNavigatorTest, ArrowClicksFollowTheWiderPill) {
    HWND viewer = LoadPages(1321);
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    ASSERT_EQ(state->document.pageCount, 1321);
    const RECT view = ViewRect(viewer);
    const RECT pill = PageNavigatorRect(viewer, state);
    const LONG middleY = (pill.top + pill.bottom) / 2;
    const LONG oldRight = (view.left + view.right + kPageNavigatorMinWidth) / 2;
    ASSERT_GT(pill.right - 4, oldRight) << "the pill has grown past today's width";
    const auto click = [&](LONG x) {
        SendMessageW(viewer, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, middleY));
        SendMessageW(viewer, WM_LBUTTONUP, 0, MAKELPARAM(x, middleY));
        EXPECT_TRUE(AwaitPage(viewer));
        return state->document.currentPage;
    };
    // x, the page shown after the click
    const struct {
        LONG x;
        int page;
    } steps[] = {
        {pill.right - 4, 1},                                  // the outer end of "›"
        {pill.right - kPageNavigatorArrowWidth + 2, 2},       // its inner end
        {(pill.left + pill.right) / 2, 2},                    // the label turns nothing
        {pill.right + 3, 2},                                  // beside the pill
        {pill.left + 3, 1},                                   // the outer end of "‹"
        {pill.left + kPageNavigatorArrowWidth - 2, 0},
    };
    for (const auto& step : steps) EXPECT_EQ(click(step.x), step.page) << "click at " << step.x;
}

}  // namespace
