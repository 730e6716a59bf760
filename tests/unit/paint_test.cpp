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
    for (const Case& c : {Case{L"Lister - [C:\\old.txt]", L"Lister - [C:\\new.jpg]"},
                          Case{L"Lister", L"Lister (quorva2) - [C:\\new.jpg]"},
                          Case{L"", L"Lister (quorva2) - [C:\\new.jpg]"},
                          Case{L"Viewer - [a] - [b]", L"Viewer - [C:\\new.jpg]"},
                          Case{L" - [", L" - [C:\\new.jpg]"}, Case{L"Lis", L"Lister (quorva2) - [C:\\new.jpg]"}}) {
        EXPECT_EQ(HostTitleFor(c.before, L"C:\\new.jpg"), c.after);
    }
}
