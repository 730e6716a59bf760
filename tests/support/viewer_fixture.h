// In-process viewer windows under a stand-in host window, with a settings
// folder of the test's own.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

class ViewerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    HWND Load(const std::wstring& path, int flags = 0);
    void WriteIni(const std::string& lines);
    static void Pump();
    // Pumps until the media reader of `viewer` has answered (at most 20 s);
    // false when it never did.
    static bool WaitForMediaReader(HWND viewer);
    // Pumps until the PDF page the window asked for has arrived (at most 20 s).
    static bool AwaitPage(HWND viewer);
    // Clicks the middle of the viewer's toolbar button `code`, as the mouse would.
    static void ClickToolbarButton(HWND viewer, int code);

    ScratchFolder folder;
    HWND host = nullptr;
};

// While set, the stand-in host destroys its viewer when it is next retitled.
extern bool g_destroyViewerOnRetitle;
