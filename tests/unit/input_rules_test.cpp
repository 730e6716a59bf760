/*
 * Checks the rules behind mouse, keyboard and folder navigation as plain functions, with numbers
 * in and numbers out and no window or files. The zoom tests cover presets, the wheel animation and
 * the pan that goes with it; others cover the panel's edge, quarter turns of pixels and the sorted
 * folder list. In the folder functions a position counts from 1 and 0 means not listed, while a
 * step's target is an index from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "viewer/input.h"
#include "viewer/folder_list.h"

TEST(ZoomPresets, NextPresetAboveTheCurrentZoom) {
    struct Case {
        double zoom, preset;
    };
    // 0.995 already counts as 1, so the next preset is 2 and not a barely visible move to 1. From
    // 4 upwards the cycle starts again at 0.25.
    for (const Case& c : {Case{0.9, 1}, Case{0.995, 2}, Case{4, 0.25}, Case{0.1, 0.25}, Case{0.25, 0.5}, Case{16, 0.25}})
        EXPECT_DOUBLE_EQ(NextZoomPreset(c.zoom), c.preset) << c.zoom;
}

TEST(WheelZoom, ClosesAQuarterOfTheDistanceUntilItArrives) {
    // Three wheel notches of 12 % each, starting from 50 %.
    const double target = 0.5 * std::pow(1.12, 3);
    EXPECT_NEAR(target, 0.702464, 1e-9);
    double zoom = 0.5;
    WheelTick tick = NextWheelZoom(zoom, target);
    EXPECT_FALSE(tick.arrived);
    // The distance is about 0.2025, so the first tick lands near 0.5486.
    EXPECT_DOUBLE_EQ(tick.next, 0.5 + (target - 0.5) * 0.24);
    int ticks = 1;
    // The cap of 100 ends the loop if the zoom never arrives.
    while (!tick.arrived && ticks < 100) {
        tick = NextWheelZoom(tick.next, target);
        ++ticks;
    }
    EXPECT_TRUE(tick.arrived);
    // The last tick returns the target itself, not a value close to it. Each tick leaves 76 % of
    // the distance, so after ten about 6 % remains, which is why arrival takes longer than that.
    EXPECT_DOUBLE_EQ(tick.next, target);
    EXPECT_GT(ticks, 10);
    EXPECT_LT(ticks, 30);
}

TEST(WheelZoom, AnchorPointStaysUnderTheMouse) {
    // A picture point at offset 100 from the view centre, panned by 30: after
    // doubling the zoom it must still lie at offset 100.
    const int32_t pan = PanKeepingAnchor(100, 30, 2.0);
    // The point is 100 − 30 = 70 from the picture's centre, and 140 after doubling, so the pan
    // must be 100 − 140 = −40.
    EXPECT_EQ(pan, -40);
    const double pointBefore = 100 - 30;  // picture coordinate × zoom, relative to the picture centre
    EXPECT_DOUBLE_EQ(pan + pointBefore * 2.0, 100);
}

TEST(PanelEdge, WidthIsLimited) {
    // The width is the window's width minus the mouse's x, held between 320 and 620: 1150 becomes
    // 620, 100 becomes 320, and 500 is kept.
    EXPECT_EQ(PanelWidthForEdge(1200, 50), 620);
    EXPECT_EQ(PanelWidthForEdge(1200, 1100), 320);
    EXPECT_EQ(PanelWidthForEdge(1200, 700), 500);
}

TEST(PanelEdge, GripsOnlyBesideThePanel) {
    // A 410-pixel panel in a 900-pixel window: x 490 … 900, y 84 … 652.
    const RECT panel = {490, 84, 900, 652};
    struct Case {
        POINT point;
        bool grips;
    };
    // The grip reaches 7 pixels to both sides of x = 490, ends included. Vertically the top row 84
    // belongs to it and the bottom 652 does not.
    const Case cases[] = {
        {{483, 300}, true},  {{497, 300}, true},  {{482, 300}, false}, {{498, 300}, false},
        {{483, 36}, false},  {{490, 83}, false},  {{490, 84}, true},   {{490, 651}, true},
        {{490, 652}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOnPanelEdge(panel, c.point), c.grips) << c.point.x << "," << c.point.y;
    EXPECT_FALSE(IsOnPanelEdge(RECT{}, POINT{0, 100})) << "no panel, no edge";
}

TEST(Rotation, QuarterTurnsMovePixelsToTheirPlace) {
    // 3 × 2 pixels numbered 0..5, row by row.
    std::vector<uint32_t> source = {0, 1, 2, 3, 4, 5};
    // Filled with 99, which is no source pixel, so a place left unwritten shows up in the
    // comparison.
    std::vector<uint32_t> turned(6, 99);
    RotatePixelsQuarter(reinterpret_cast<const uint8_t*>(source.data()), 3, 2, true, reinterpret_cast<uint8_t*>(turned.data()));
    EXPECT_EQ(turned, (std::vector<uint32_t>{3, 0, 4, 1, 5, 2}));  // 2 × 3, clockwise
    RotatePixelsQuarter(reinterpret_cast<const uint8_t*>(source.data()), 3, 2, false, reinterpret_cast<uint8_t*>(turned.data()));
    // Counter-clockwise, the right column 2, 5 becomes the top row.
    EXPECT_EQ(turned, (std::vector<uint32_t>{2, 5, 1, 4, 0, 3}));
}

TEST(FolderList, KeepsViewableFilesInCaseFoldedOrder) {
    const std::vector<std::wstring> names = {L"e.JPG", L"c.txt", L"a.jpg", L"d.exe", L"B.png", L"README"};
    // d.exe and README are not viewable and c.txt is disabled by the last argument. A plain
    // character comparison would put B.png before a.jpg.
    EXPECT_EQ(BuildFolderList(L"C:\\pics", names, L";.txt;"),
              (std::vector<std::wstring>{L"C:\\pics\\a.jpg", L"C:\\pics\\B.png", L"C:\\pics\\e.JPG"}));
    // Digits are compared as characters, so img10 comes before img9. The root folder already ends
    // in a backslash and gets no second one.
    EXPECT_EQ(BuildFolderList(L"C:\\", {L"img9.png", L"Zeta.png", L"img10.png", L"alpha.png"}, L";;"),
              (std::vector<std::wstring>{L"C:\\alpha.png", L"C:\\img10.png", L"C:\\img9.png", L"C:\\Zeta.png"}));
}

TEST(FolderList, FoldersPositionsAndSteps) {
    EXPECT_EQ(FolderForList(L"C:\\pics\\a.jpg"), L"C:\\pics");
    // A drive root keeps its backslash, since "C:" alone means the current folder of that drive.
    EXPECT_EQ(FolderForList(L"C:\\a.jpg"), L"C:\\");
    EXPECT_EQ(FolderForList(L"a.jpg"), L".");
    EXPECT_EQ(FolderForList(L""), L".");
    EXPECT_EQ(FolderListEntry(L"C:\\", L"a.jpg"), L"C:\\a.jpg");
    EXPECT_EQ(FolderListEntry(L"C:\\pics", L"a.jpg"), L"C:\\pics\\a.jpg");

    const std::vector<std::wstring> list = {L"C:\\p\\a.jpg", L"C:\\p\\B.png", L"C:\\p\\e.JPG"};
    EXPECT_EQ(FolderListPosition(list, L"C:\\p\\B.png"), 2);
    // Paths match regardless of case, as file names on Windows normally do.
    EXPECT_EQ(FolderListPosition(list, L"c:\\P\\b.PNG"), 2);
    EXPECT_EQ(FolderListPosition(list, L"C:\\p\\c.txt"), 0);
    EXPECT_EQ(FolderStepTarget(3, 3, +1), 0) << "Right from the last wraps to the first";
    EXPECT_EQ(FolderStepTarget(1, 3, -1), 2) << "Left from the first wraps to the last";
    EXPECT_EQ(FolderStepTarget(0, 3, +1), 1) << "a file not in the list counts as the first";
    EXPECT_EQ(FolderStepTarget(0, 3, -1), 2);
    EXPECT_EQ(FolderStepTarget(1, 1, +1), 0);
    // An empty list has nowhere to go, and −1 says so.
    EXPECT_EQ(FolderStepTarget(0, 0, +1), -1);
}
