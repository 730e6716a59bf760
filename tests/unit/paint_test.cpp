/*
 * Checks the arithmetic behind the viewer's painting without opening a window: where the picture
 * may go, how far it is zoomed and panned, and how sizes and titles read. Inputs are plain
 * numbers, rectangles and strings, compared with literal results, so a changed margin or rounding
 * rule shows up here. The tests do not depend on one another.
 */
#include <gtest/gtest.h>

#include "viewer/load.h"
#include "viewer/paint.h"
#include "viewer/viewer_state.h"

TEST(ViewRect, LeavesBandStripAndPanel) {
    ViewerState state;
    struct Case {
        int width, height;
        bool infoOpen, fullWindow;
        RECT expected;
    };
    // The open panel takes 422 from the right at widths 900 and 1000 (1000 - 422 = 578) but
    // nothing at 899, and full window overrides it. At height 50 the top edge stops at 50 instead
    // of 72, which leaves an empty rectangle, not an inverted one.
    const Case cases[] = {
        {1000, 700, true, false, {0, 72, 578, 664}},
        {899, 700, true, false, {0, 72, 899, 664}},
        {900, 700, true, false, {0, 72, 478, 664}},
        {1000, 700, false, false, {0, 72, 1000, 664}},
        {1000, 700, true, true, {0, 0, 1000, 700}},
        {400, 50, true, false, {0, 50, 400, 50}},
    };
    for (const Case& c : cases) {
        state.infoOpen = c.infoOpen;
        state.fullWindow = c.fullWindow;
        const RECT view = ViewRectFor(RECT{0, 0, c.width, c.height}, &state);
        EXPECT_EQ(view.left, c.expected.left) << c.width;
        EXPECT_EQ(view.top, c.expected.top) << c.width << "x" << c.height;
        EXPECT_EQ(view.right, c.expected.right) << c.width << " open " << c.infoOpen;
        EXPECT_EQ(view.bottom, c.expected.bottom) << c.width << "x" << c.height;
    }
}

TEST(FormatByteSize, PowersOf1024) {
    struct Case {
        uint64_t bytes;
        const wchar_t* text;
    };
    // The unit changes exactly at 1024, and GB is the largest, so 5 TB reads as 5120.00 GB.
    for (const Case& c : {Case{0, L"0.00 B"}, Case{500, L"500.00 B"}, Case{1023, L"1023.00 B"}, Case{1024, L"1.00 KB"},
                          Case{1536, L"1.50 KB"}, Case{1048576, L"1.00 MB"}, Case{3221225472ull, L"3.00 GB"},
                          Case{5ull << 40, L"5120.00 GB"}}) {
        EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
    }
}

TEST(HostTitle, KeepsTheHostsPrefix) {
    struct Case {
        const wchar_t* before;
        const wchar_t* after;
    };
    // Whatever precedes the first " - [" is kept, even when that is nothing; a title without this
    // separator gets the default prefix.
    for (const Case& c : {Case{L"Lister - [C:\\old.txt]", L"Lister - [C:\\new.jpg]"},
                          Case{L"Lister", L"Lister (quorva2) - [C:\\new.jpg]"},
                          Case{L"", L"Lister (quorva2) - [C:\\new.jpg]"},
                          Case{L"Viewer - [a] - [b]", L"Viewer - [C:\\new.jpg]"},
                          Case{L" - [", L" - [C:\\new.jpg]"}, Case{L"Lis", L"Lister (quorva2) - [C:\\new.jpg]"}}) {
        EXPECT_EQ(HostTitleFor(c.before, L"C:\\new.jpg"), c.after);
    }
}

TEST(ViewGeometry, FitZoomNeverEnlarges) {
    const RECT view = {0, 0, 1000, 700};
    // The height decides here: (700 - 24) / 3000 is less than (1000 - 24) / 4000.
    EXPECT_DOUBLE_EQ(FitZoomFor(view, 4000, 3000, false), 676.0 / 3000);
    // An SVG gets a margin of at least 34 (700 / 22 = 31).
    EXPECT_DOUBLE_EQ(FitZoomFor(view, 4000, 3000, true), 632.0 / 3000);
    // Above the minimum the margin is a 22nd of the side: 2200 / 22 = 100 on each side leaves
    // 2000.
    EXPECT_DOUBLE_EQ(FitZoomFor(RECT{0, 0, 2200, 2200}, 4000, 4000, true), 2000.0 / 4000);
    EXPECT_DOUBLE_EQ(FitZoomFor(view, 100, 100, false), 1.0);
    // A picture without a width gets zoom 1, so no division by zero is reached.
    EXPECT_DOUBLE_EQ(FitZoomFor(view, 0, 100, false), 1.0);
    // Centred in the view: (578 - 100) / 2 = 239 across and 72 + (592 - 100) / 2 = 318 down.
    const RECT picture = PictureRectFor(RECT{0, 72, 578, 664}, 100, 100, 1.0, 0, 0);
    EXPECT_EQ(picture.left, 239);
    EXPECT_EQ(picture.top, 318);
    EXPECT_EQ(picture.right - picture.left, 100);
    const RECT panned = PictureRectFor(RECT{0, 0, 800, 600}, 2001, 1, 0.5, -30, 5);
    EXPECT_EQ(panned.right - panned.left, 1001) << "lround takes halves away from zero";
    EXPECT_EQ(panned.left, -130) << "(800 - 1001) / 2 truncates toward zero";
    EXPECT_EQ(panned.bottom - panned.top, 1) << "never thinner than a pixel";
}

TEST(ViewGeometry, PanLimits) {
    const RECT view = {0, 0, 800, 600};
    EXPECT_EQ(PanLimitsFor(view, 500, 400, 1.0).x, 0);
    // The limit is half of what overhangs: (1200 - 800) / 2 = 200, and (1601 - 600) / 2 drops its
    // half to give 500.
    EXPECT_EQ(PanLimitsFor(view, 1200, 400, 1.0).x, 200);
    EXPECT_EQ(PanLimitsFor(view, 1200, 1601, 1.0).y, 500);
    EXPECT_EQ(PanLimitsFor(view, 1200, 1200, 0.5).x, 0);
}

TEST(ViewGeometry, CheckerboardCellsFollowTheGrid) {
    // Cells are 12 wide, and -7 / 12 truncates to 0 as 5 / 12 does, whereas 17 / 12 is 1.
    EXPECT_EQ(CheckerColorAt(-7, 0), CheckerColorAt(5, 0)) << "both divide to 0";
    EXPECT_NE(CheckerColorAt(5, 0), CheckerColorAt(17, 0));
    EXPECT_EQ(CheckerColorAt(0, 0), kCheckerFirst);
    EXPECT_EQ(CheckerColorAt(12, 12), kCheckerFirst);
    EXPECT_EQ(CheckerColorAt(12, 0), kCheckerSecond);
}
