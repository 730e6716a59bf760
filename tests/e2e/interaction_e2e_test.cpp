// The toolbar and the input commands in the real viewer window, driven by
// input messages the way a user produces them.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <string>

#include "tests/support/image_files.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Starts the viewer through the fixture's Host and Screenshot with a list of actions and judges
// the outcome by single pixels, printed lines or the saved settings. The actions run in the order
// given, so a key or click meets the state left by the ones before it. Coordinates are window
// pixels: without --size the window is 1000 wide, the toolbar band fills the top 72 rows and the
// view lies below it. The colours here are the dark theme's toolbar states and the test picture's
// own colour, so a changed theme or button layout moves the expected values.
constexpr COLORREF kBand = RGB(24, 26, 32);
constexpr COLORREF kPill = RGB(31, 34, 42);
constexpr COLORREF kButton = RGB(37, 41, 51);
constexpr COLORREF kHovered = RGB(48, 54, 67);
constexpr COLORREF kActive = RGB(42, 91, 174);
constexpr COLORREF kRed = RGB(200, 20, 10);

class InteractionE2E : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        pictures = folder / L"pictures";
        // The photo gets a subfolder of its own, so that the test that steps through the folder
        // knows its neighbours exactly.
        CreateDirectoryW(pictures.c_str(), nullptr);
        photo = pictures + L"\\b.png";
        // The colour goes in as blue, green, red: 10, 20, 200 here is the kRed the tests look for
        // on screen.
        EXPECT_TRUE(WriteImageFile(photo, GUID_ContainerFormatPng, {SolidFrame(400, 300, 10, 20, 200)}));
    }

    std::wstring pictures, photo;
};

}  // namespace

TEST_F(InteractionE2E, ToolbarLayoutAtThreeWidths) {
    Image wide = Screenshot({L"--load", photo});
    EXPECT_EQ(wide.At(138, 18), kActive) << "fit is active";
    EXPECT_EQ(wide.At(462, 18), kButton) << "rotate right fits at 1000";
    EXPECT_EQ(wide.At(600, 36), kBand) << "between the pills";
    EXPECT_EQ(wide.At(900, 18), kButton) << "more actions";
    EXPECT_EQ(wide.At(800, 36), kBand) << "no type badge below 1040";

    Image badge = Screenshot({L"--size", L"1100", L"700", L"--load", photo});
    EXPECT_EQ(badge.At(885, 22), RGB(38, 73, 130)) << "type badge from 1040";

    Image narrow = Screenshot({L"--size", L"400", L"500", L"--load", photo});
    EXPECT_EQ(narrow.At(190, 18), kButton) << "zoom out still fits";
    EXPECT_EQ(narrow.At(248, 36), kPill) << "presets moved to the menu; the pill ends at 265";
    EXPECT_EQ(narrow.At(266, 36), kBand);

    // At 150 pixels the last visible column is 149, so the information button at 150 is wholly
    // outside, while "more actions" at 98 is still in.
    Image tiny = Screenshot({L"--size", L"150", L"300", L"--load", photo});
    EXPECT_EQ(tiny.At(34, 18), kButton) << "previous";
    EXPECT_EQ(tiny.At(104, 36), kButton) << "more actions at 98";
    EXPECT_EQ(tiny.At(146, 36), kBand) << "information starts at 150, beyond the window";
    EXPECT_EQ(tiny.At(75, 36), kPill) << "next does not fit";
}

TEST_F(InteractionE2E, HoverHighlightsTheButton) {
    // The pointer rests at y 36 and the colour is read at y 18 of the same button; the button at
    // 410 must stay unlit.
    const Image image = Screenshot({L"--load", photo, L"--move", L"462", L"36"});
    EXPECT_EQ(image.At(462, 18), kHovered);
    EXPECT_EQ(image.At(410, 18), kButton);
}

TEST_F(InteractionE2E, ZoomRotateAndFitByInput) {
    // 400 × 300 at 100 % in the 578 × 592 view: from (89, 218) to (489, 518).
    Image image = Screenshot({L"--load", photo, L"--click", L"248", L"36"});  // presets: 1 → 2
    // At 200 % the photo is 800 wide in a 578-pixel view, so red reaches column 0, where the
    // fitted photo began at 89.
    EXPECT_EQ(image.At(0, 200), kRed) << "200 % overflows the view";
    image = Screenshot({L"--load", photo, L"--click", L"462", L"36"});  // rotate right: 300 × 400
    // Turned, the left edge is (578 − 300) / 2 = 139 and the top 72 + (592 − 400) / 2 = 168. So x
    // 140 is inside, and x 130, which the unturned photo covered, is background.
    EXPECT_EQ(image.At(140, 170), kRed);
    EXPECT_EQ(image.At(130, 300), RGB(17, 19, 24)) << "narrower after the turn";
    EXPECT_EQ(image.At(300, 168), kRed);
    image = Screenshot({L"--load", photo, L"--key", L"PLUS", L"--key", L"F"});
    EXPECT_EQ(image.At(89, 218), kRed) << "F fits again";
    EXPECT_EQ(image.At(88, 218), RGB(17, 19, 24));
}

TEST_F(InteractionE2E, WheelZoomsAboutTheMouse) {
    const Image image = Screenshot({L"--load", photo, L"--wheel", L"289", L"368", L"240"});
    // Two notches about the view centre: 1.2544 × 400 = 502 wide, still centred.
    EXPECT_EQ(image.At(289 - 248, 368), kRed);
    // The left edge falls at 289 − 251 = 38, so the two probes at x 41 and x 35 lie three pixels
    // either side of it.
    EXPECT_EQ(image.At(289 - 254, 368), RGB(17, 19, 24));
}

TEST_F(InteractionE2E, ArrowsStepThroughTheFolder) {
    // One byte is enough for the neighbours, since just the window title is checked and not a
    // picture.
    for (const wchar_t* name : {L"a.jpg", L"c.gif"}) WriteFileBytes(pictures + L"\\" + name, "x");
    HostRun run = Host({L"--load", photo, L"--key", L"RIGHT", L"--title", L"--key", L"RIGHT", L"--title", L"--key",
                        L"LEFT", L"--title"});
    // The first line answers the load and the other three are the titles; the assert guards the
    // indexing below.
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[1], "title Lister (quorva2) - [" + Narrow(pictures) + "\\c.gif]");
    EXPECT_EQ(run.lines[2], "title Lister (quorva2) - [" + Narrow(pictures) + "\\a.jpg]") << "wraps around";
    EXPECT_EQ(run.lines[3], "title Lister (quorva2) - [" + Narrow(pictures) + "\\c.gif]");
}

TEST_F(InteractionE2E, CopyPictureAndPath) {
    HostRun run = Host({L"--load", photo, L"--click", L"462", L"36", L"--key", L"C", L"ctrl", L"--clipboard"});
    EXPECT_TRUE(run.Said("clipboard-bitmap 300 400")) << "the rotated picture at its own size";
    run = Host({L"--load", photo, L"--key", L"C", L"ctrl", L"shift", L"--clipboard"});
    EXPECT_TRUE(run.Said("clipboard-text " + Narrow(photo)));
}

TEST_F(InteractionE2E, MoreActionsMenuListsHiddenButtons) {
    // The menu dump is requested ahead of the click because the click is what opens the menu.
    HostRun run = Host({L"--size", L"400", L"500", L"--load", photo, L"--menu-dump", L"--click", L"300", L"36"});
    std::vector<std::string> items;
    for (const std::string& line : run.lines)
        if (line.rfind("menu-", 0) == 0) items.push_back(line);
    // Entries after the separator are the buttons that do not fit at 400 pixels; zoom out still
    // fits and so is absent. Comparing whole vectors also catches a wrong order or a duplicate.
    const std::vector<std::string> expected = {
        "menu-item Settings", "menu-item Light / Dark theme", "menu-item Interface language",
        "menu-item Check for updates", "menu-item Keyboard and mouse help", "menu-item Formats and viewing methods",
        "menu-item About Quorva2", "menu-separator", "menu-item Cycle zoom presets", "menu-item Zoom in",
        "menu-item Actual size (1:1)", "menu-item Rotate left", "menu-item Rotate right"};
    EXPECT_EQ(items, expected);
}

TEST_F(InteractionE2E, ThemeAndLanguageFromTheMenus) {
    // In a freshly opened menu the first DOWN selects the first entry, so two of them reach the
    // theme entry below Settings.
    Image image = Screenshot({L"--load", photo, L"--menu-keys", L"DOWN DOWN RETURN", L"--click", L"900", L"36"});
    EXPECT_EQ(image.At(600, 36), RGB(248, 250, 255)) << "light band";
    // x 50 is left of the photo, which starts at 89, so this reads the view's background.
    EXPECT_EQ(image.At(50, 300), RGB(232, 237, 246));
    std::string ini = Ini();
    EXPECT_NE(ini.find("DarkTheme=0"), std::string::npos);
    EXPECT_NE(ini.find("BackgroundStyle=2"), std::string::npos);

    // The bar separates the keys of two menus: the first group opens the language submenu, the
    // second takes its third entry, stored as Language=2.
    Host({L"--load", photo, L"--menu-keys", L"DOWN DOWN DOWN RETURN|DOWN DOWN DOWN RETURN", L"--click", L"900", L"36",
          L"--wait", L"200"});
    ini = Ini();
    EXPECT_NE(ini.find("Language=2"), std::string::npos) << ini;
    EXPECT_NE(ini.find("English=1"), std::string::npos) << ini;
    HostRun run = Host({L"--load", photo, L"--menu-dump", L"--click", L"900", L"36"});
    EXPECT_TRUE(run.Said("menu-item Einstellungen")) << "German after the restart";
}

TEST_F(InteractionE2E, PanelEdgeIsWrittenOnRelease) {
    // The pointer ends at x 50, which would ask for a panel of about 1150 pixels; the 620 written
    // shows that the width is held to a limit.
    Host({L"--size", L"1200", L"700", L"--load", photo, L"--drag", L"792", L"300", L"50", L"300"});
    EXPECT_NE(Ini().find("InfoWidth=620"), std::string::npos);
}
