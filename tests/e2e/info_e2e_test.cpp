// The information panel in the real viewer window.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

constexpr COLORREF kCard = RGB(0x1E, 0x21, 0x28);
constexpr COLORREF kTabBar = RGB(0x29, 0x2D, 0x37);
constexpr COLORREF kSelectedTab = RGB(0x2D, 0x4F, 0x8E);
constexpr COLORREF kHistogramBackground = RGB(0x16, 0x19, 0x20);

class InfoE2E : public HostFixture {};

}  // namespace

// The panel of a 1000 × 700 window spans x 590…1000, y 84…652; its tab bar
// 602…988 × 96…138, in three slots of 128 for photos and two of 193 otherwise.
TEST_F(InfoE2E, TabsSwitchByClick) {
    // The second of three slots runs from 602 + 128 = 730 to 858, and 794 is its middle. The
    // colour is read at 740, near the slot's left edge.
    Image image = Screenshot({L"--load", Fixture(L"camera.jpg"), L"--click", L"794", L"110"});
    EXPECT_EQ(image.At(600, 400), kCard);
    EXPECT_EQ(image.At(740, 100), kSelectedTab) << "EXIF is selected";
    EXPECT_EQ(image.At(620, 100), kTabBar);
    EXPECT_EQ(image.At(880, 100), kTabBar);

    // With two slots of 193 the second starts at 602 + 193 = 795, so the click at 900 falls in it
    // and 810 lies just inside its left edge.
    image = Screenshot({L"--load", Fixture(L"plain.png"), L"--click", L"900", L"110"});
    EXPECT_EQ(image.At(810, 100), kSelectedTab) << "two tabs: histogram is the second";
    EXPECT_EQ(image.At(620, 100), kTabBar);
    EXPECT_EQ(image.At(620, 400), kHistogramBackground);

    // The same click as for the picture, on a file that has only a PDF signature: the bar must
    // keep its plain colour where the second tab would be.
    const std::wstring pdf = folder / L"paper.pdf";
    WriteFileBytes(pdf, "%PDF-1.4 nothing here");
    image = Screenshot({L"--load", pdf, L"--click", L"900", L"110"});
    EXPECT_EQ(image.At(810, 100), kTabBar) << "no tabs for a PDF";
}

TEST_F(InfoE2E, ContextMenuCopiesFileInformation) {
    // The wait lets the background job deliver the camera facts before the menu copies them. The
    // menu keys are given ahead of the right click that opens the menu.
    HostRun run = Host({L"--load", Fixture(L"camera.jpg"), L"--wait", L"400", L"--menu-keys", L"DOWN RETURN", L"--rclick",
                        L"800", L"400", L"--clipboard"});
    EXPECT_TRUE(run.Said("clipboard-text Quorva2 1.4.2"));
    EXPECT_TRUE(run.Said("camera.jpg"));
    EXPECT_TRUE(run.Said("Dimensions: 640 x 480 px"));
    EXPECT_TRUE(run.Said("Camera: Canon Canon EOS R5")) << "the facts of the background job";
    // This run needs no wait, because the file's name does not depend on the background job.
    run = Host({L"--load", Fixture(L"camera.jpg"), L"--menu-keys", L"DOWN DOWN DOWN DOWN RETURN", L"--rclick", L"800",
                L"400", L"--clipboard"});
    EXPECT_TRUE(run.Said("clipboard-text camera.jpg"));
}
