// What a user does through the toolbar, keys and mouse where the viewer used
// to go wrong: leaving full-window mode, the Office render button on other
// files, the panel's edge next to toolbar buttons, and commands whose feature
// this version does not have yet.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <string>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/image_files.h"
#include "tests/support/test_support.h"

namespace {

class ViewerFaultsE2E : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        WriteIni("Language=1\r\n");
        photo = folder / L"wide.png";
        EXPECT_TRUE(WriteImageFile(photo, GUID_ContainerFormatPng, {SolidFrame(60, 30, 10, 20, 200)}));
        text = folder / L"notes.txt";
        WriteFileBytes(text, "first line\nsecond line\n");
        office = folder / L"report.docx";
        WriteFileBytes(office, "not really a document");
    }

    static std::vector<std::string> Starting(const HostRun& run, const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : run.lines)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

    std::wstring photo, text, office;
};

// The view of a 1000 × 700 host with the information panel open, and the whole
// client area in full-window mode.
const std::string kTextInView = "text-rect 0 72 578 664";
const std::string kTextFullWindow = "text-rect 0 0 1000 700";

}  // namespace

TEST_F(ViewerFaultsE2E, LeavingFullWindowModeGivesTheToolbarBackToTheTextView) {
    struct Exit {
        const char* name;
        std::vector<std::wstring> action;
    };
    const Exit exits[] = {
        {"F11", {L"--key", L"F11"}},
        {"Esc", {L"--key", L"ESC"}},
        {"double click", {L"--dblclick", L"500", L"300"}},
    };
    for (const Exit& exit : exits) {
        std::vector<std::wstring> args = {L"--load", text, L"--text-state", L"--key", L"F11", L"--text-state"};
        args.insert(args.end(), exit.action.begin(), exit.action.end());
        args.push_back(L"--text-state");
        const HostRun run = Host(args);
        ASSERT_TRUE(run.Said("load 1"));
        EXPECT_EQ(Starting(run, "text-rect"), (std::vector<std::string>{kTextInView, kTextFullWindow, kTextInView}))
            << exit.name;
    }
}

TEST_F(ViewerFaultsE2E, OfficeRenderButtonExistsOnlyForOfficeDocuments) {
    // The render button's place, 492 … 536, is empty on a picture's toolbar.
    struct Case {
        const wchar_t* file;
        const wchar_t* action;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {L"photo", L"--rclick", {}},
        {L"photo", L"--click", {}},
        {L"office", L"--rclick", {"message-box The Office preview cache was cleared."}},
        {L"office", L"--click", {}},  // starts a render, which shows no box
    };
    for (const Case& c : cases) {
        const std::wstring& path = std::wstring(c.file) == L"photo" ? photo : office;
        const HostRun run = Host({L"--load", path, c.action, L"514", L"36", L"--wait", L"200"});
        ASSERT_TRUE(run.Said("load 1"));
        EXPECT_EQ(Starting(run, "message-box"), c.boxes) << Narrow(c.file) << " " << Narrow(c.action);
    }
}

TEST_F(ViewerFaultsE2E, OfficeRenderThatCannotStartLeavesNoPromise) {
    // Without a picture Ctrl+C copies the file information, status text included.
    // Office is not installed here: the render the click starts fails, and says so.
    const HostRun run = Host({L"--load", office, L"--click", L"514", L"36", L"--await", L"0x8008", L"1", L"--key", L"C",
                              L"ctrl", L"--clipboard"});
    EXPECT_TRUE(run.Said("awaited 1"));
    EXPECT_TRUE(run.Said("Diagnostic: The full Office preview could not be rendered. Microsoft Office may be "
                         "unavailable or the document may be unsupported."));
    for (const std::string& line : run.lines) EXPECT_EQ(line.find("Rendering"), std::string::npos) << line;
}

TEST_F(ViewerFaultsE2E, PanelEdgeLeavesToolbarButtonsTheirClicks) {
    // 900 wide with the 410-pixel panel: its edge is at x 490, seven pixels from
    // the last column of "Rotate right" (440 … 483).
    HostRun run = Host({L"--size", L"900", L"700", L"--load", photo, L"--drag", L"483", L"36", L"300", L"36", L"--key",
                        L"C", L"ctrl", L"--clipboard"});
    EXPECT_TRUE(run.Said("clipboard-bitmap 30 60")) << "the click turned the picture";
    EXPECT_EQ(Ini().find("InfoWidth"), std::string::npos) << "the panel was not dragged";

    Host({L"--size", L"900", L"700", L"--load", photo, L"--drag", L"483", L"300", L"300", L"300"});
    EXPECT_NE(Ini().find("InfoWidth=600"), std::string::npos) << "inside the panel's height the edge still drags";
}

TEST_F(ViewerFaultsE2E, CommandsWithoutTheirFeatureSaySo) {
    // The more-actions menu: settings, theme, language, updates, help, format reference, about.
    // The settings window is driven in settings_e2e_test.cpp.
    struct Case {
        const wchar_t* keys;
        const char* box;
    };
    const Case cases[] = {
        {L"DOWN DOWN DOWN DOWN RETURN", "message-box No update server is configured (UpdateHost in quorva2.ini)."},
        {L"DOWN DOWN DOWN DOWN DOWN RETURN", "message-box Keyboard and mouse"},
        // The scratch folder holds the DLL alone, without its guides.
        {L"DOWN DOWN DOWN DOWN DOWN DOWN RETURN",
         "message-box SUPPORTED_FORMATS.txt is missing. Reinstall the complete plugin package."},
        {L"DOWN DOWN DOWN DOWN DOWN DOWN DOWN RETURN", "message-box Quorva2 1.4.2"},
    };
    for (const Case& c : cases) {
        const HostRun run = Host({L"--load", photo, L"--menu-keys", c.keys, L"--click", L"900", L"36", L"--wait", L"200"});
        EXPECT_EQ(Starting(run, "message-box"), std::vector<std::string>{c.box}) << Narrow(c.keys);
    }
}
