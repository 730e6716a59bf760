/*
 * Checks the viewer toolbar through free functions that take the window width, the layout and the
 * office flag as plain arguments, so no window is created. The tests cover which buttons get a
 * rectangle at a given width, which button a point hits, and the texts for tooltips and file
 * badges. Buttons are identified by integer codes, and an empty rectangle or a hit code of 0 means
 * there is no button.
 */
#include <gtest/gtest.h>

#include <vector>

#include "settings/localization.h"
#include "viewer/toolbar.h"
#include "viewer/viewer_state.h"

namespace {

// Probes codes 1 to 14 and keeps those with a non-empty rectangle. The result is in ascending code
// order, not in screen order.
std::vector<int> ShownLeftGroup(int width, bool textLayout, bool office = true) {
    std::vector<int> shown;
    for (int code = 1; code <= 14; ++code) {
        const RECT rect = ToolbarButtonRectFor(width, textLayout, office, code);
        if (!IsRectEmpty(&rect)) shown.push_back(code);
    }
    return shown;
}

}  // namespace

TEST(Toolbar, ButtonsThatDoNotFitAreHidden) {
    EXPECT_EQ(ShownLeftGroup(1000, false), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(ShownLeftGroup(400, false), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ShownLeftGroup(150, false), (std::vector<int>{1}));
    EXPECT_EQ(ShownLeftGroup(900, true), (std::vector<int>{1, 2, 10, 11, 12, 13, 14}));
    // Narrowing from 900 to 400 drops 10 and 14 but keeps 11 to 13, so hiding does not simply cut
    // off the highest codes.
    EXPECT_EQ(ShownLeftGroup(400, true), (std::vector<int>{1, 2, 11, 12, 13}));
    EXPECT_EQ(ShownLeftGroup(1000, false, false), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ShownLeftGroup(900, true, false), (std::vector<int>{1, 2, 11, 12, 13, 14}));
    const RECT more = ToolbarButtonRectFor(150, false, false, kCodeMore);
    const RECT info = ToolbarButtonRectFor(150, false, false, kCodeInformation);
    EXPECT_EQ(more.left, 98);
    EXPECT_EQ(more.right, 142);
    // At width 150 this rectangle starts exactly at the window's right edge, so it is out of view
    // without being empty.
    EXPECT_EQ(info.left, 150);
    EXPECT_EQ(info.right, 204);
    EXPECT_EQ(info.top, 16);
    EXPECT_EQ(info.bottom, 56);
    const RECT presets = ToolbarButtonRectFor(1000, false, false, kCodeZoomPresets);
    EXPECT_EQ(presets.left, 220);
    EXPECT_EQ(presets.right, 276);
    // A width of 2000 rules out lack of room as the reason these codes come back empty.
    for (int code : {15, 16, 17, 18, 20, 21, 0, 23}) {
        const RECT rect = ToolbarButtonRectFor(2000, false, true, code);
        EXPECT_TRUE(IsRectEmpty(&rect)) << code;
    }
}

TEST(Toolbar, HitTest) {
    struct Case {
        int width;
        bool textLayout, office, fullWindow;
        POINT point;
        int code;
    };
    // Several cases differ in one input only: (130, 30) hits 11 in the text layout but 3
    // otherwise, and (510, 30) hits 10 only with the office flag set.
    const Case cases[] = {
        {1000, false, false, false, {30, 30}, 1},   {1000, false, false, false, {250, 20}, 5},
        {1000, false, false, false, {60, 30}, 0},   {1000, false, false, false, {950, 40}, 19},
        {1000, false, false, false, {900, 40}, 22}, {1000, false, false, true, {30, 30}, 0},
        {1000, false, false, false, {30, 72}, 0},   {1000, true, false, false, {130, 30}, 11},
        {1000, false, false, false, {130, 30}, 3},  {400, false, false, false, {250, 30}, 0},
        {1000, false, false, false, {30, -1}, 0},   {1000, false, true, false, {510, 30}, 10},
        {1000, false, false, false, {510, 30}, 0},  {1000, true, false, false, {510, 30}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolbarHitTestFor(c.width, c.textLayout, c.office, c.fullWindow, c.point), c.code)
            << c.width << " " << c.point.x << "," << c.point.y;
}

TEST(Toolbar, TooltipsFollowTheLanguage) {
    ViewerState state;
    state.languageIndex = 0;
    EXPECT_STREQ(ToolbarTooltipText(&state, 1), L"Fișierul anterior (Stânga)");
    EXPECT_STREQ(ToolbarTooltipText(&state, 21), L"About Quorva2");
    state.languageIndex = 2;
    EXPECT_STREQ(ToolbarTooltipText(&state, 20), LocalizedTextFor(2, L"", L"Interface language"));
    EXPECT_STRNE(ToolbarTooltipText(&state, 20), L"Interface language");
    EXPECT_STREQ(ToolbarTooltipText(&state, 21), L"About Quorva2");
    // A null state falls back to the English text, and an unknown code gives an empty string.
    EXPECT_STREQ(ToolbarTooltipText(nullptr, 22), L"More actions");
    EXPECT_STREQ(ToolbarTooltipText(nullptr, 23), L"");
}

TEST(Toolbar, BadgeText) {
    EXPECT_EQ(ToolbarBadgeText(L"C:\\docs\\README"), L"FILE");
    EXPECT_EQ(ToolbarBadgeText(L"C:\\docs\\notes.txt"), L"TXT");
    EXPECT_EQ(ToolbarBadgeText(L"C:\\p\\photo.JpEg"), L"JPEG");
}
