// The real quorva.dll in the test host's window, driven through its exports.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Works on a file that has a picture's extension but no picture in it. The viewer accepts it and
// shows the no-preview screen, which most tests here start from.
class ViewerE2E : public HostFixture {
protected:
    // The base class goes first because the path below is built from its folder.
    void SetUp() override {
        HostFixture::SetUp();
        photo = folder / L"photo.jpg";
        WriteFileBytes(photo, "this is not a picture");
    }

    std::wstring photo;
};

// The four colours that ExpectNoPreviewScreen looks for, so one set of checks serves both themes.
struct Theme {
    COLORREF background, band, divider, text;
};
constexpr Theme kDark = {RGB(17, 19, 24), RGB(24, 26, 32), RGB(52, 56, 66), RGB(210, 213, 220)};
constexpr Theme kLight = {RGB(232, 237, 246), RGB(248, 250, 255), RGB(218, 226, 240), RGB(40, 61, 98)};

// The points below are meant for a 1000 × 700 image, so the size is asserted first. A failed
// assertion leaves only this helper; the calling test goes on.
void ExpectNoPreviewScreen(const Image& image, const Theme& theme) {
    ASSERT_EQ(image.width, 1000);
    ASSERT_EQ(image.height, 700);
    EXPECT_EQ(image.At(500, 30), theme.band);
    EXPECT_EQ(image.At(5, 5), theme.band);
    // The divider is one pixel high: row 71 has its colour and row 72 is already the view.
    EXPECT_EQ(image.At(500, 71), theme.divider);
    EXPECT_EQ(image.At(500, 72), theme.background);
    EXPECT_EQ(image.At(300, 120), theme.background);
    EXPECT_EQ(image.At(500, 690), theme.band) << "status strip";
    // Row 663 is the last one of the view; the status strip starts at 664.
    EXPECT_EQ(image.At(500, 663), theme.background);
    // The message is centred in the view, which ends 12 pixels before the 410-pixel panel.
    EXPECT_GT(image.CountColor(theme.text, 24, 250, 554, 450), 200);
    // The message must keep to the middle of the view: its colour may not appear above row 250,
    // nor from x 578, which is 1000 − 410 − 12, to the right edge.
    EXPECT_EQ(image.CountColor(theme.text, 0, 72, 1000, 250), 0);
    EXPECT_EQ(image.CountColor(theme.text, 578, 72, 1000, 664), 0);
}

}  // namespace

TEST_F(ViewerE2E, DetectStringThroughTheExport) {
    HostRun run = Host({L"--detect", L"2048", L"--detect", L"100", L"--detect", L"0", L"--detect-null"});
    // Each of the three sizes prints two lines and the null call one, which makes seven.
    ASSERT_GE(run.lines.size(), 7u);
    const std::string whole = run.lines[0];
    ASSERT_EQ(whole.rfind("detect 1280 MULTIMEDIA & (EXT=\"JPG\" | ", 0), 0u) << whole;
    EXPECT_TRUE(whole.ends_with("EXT=\"FLAC\")"));
    // The buffer has 64 bytes more than the size passed on. The 1280 characters and their closing
    // zero take 1281, so 831 bytes must keep their old content.
    EXPECT_EQ(run.lines[1], "detect-untouched " + std::to_string(2048 + 64 - 1281));
    // A size of 100 leaves room for 99 characters and the zero. The 12 skipped characters are the
    // prefix "detect 1280 ".
    EXPECT_EQ(run.lines[2], "detect 99 " + whole.substr(12, 99));
    EXPECT_EQ(run.lines[3], "detect-untouched 64");
    EXPECT_EQ(run.lines[4], "detect -1 ");
    // With size 0 not even a closing zero may be written, so all 64 extra bytes stay as they were.
    EXPECT_EQ(run.lines[5], "detect-untouched 64");
    EXPECT_EQ(run.lines[6], "detect-null survived");
}

TEST_F(ViewerE2E, DarkNoPreviewScreen) {
    const Image image = Screenshot({L"--load", photo});
    ExpectNoPreviewScreen(image, kDark);
}

TEST_F(ViewerE2E, LightNoPreviewScreen) {
    WriteIni("DarkTheme=0\r\n");
    const Image image = Screenshot({L"--load", photo});
    ExpectNoPreviewScreen(image, kLight);
}

TEST_F(ViewerE2E, NarrowWindowHasNoPanelArea) {
    // One pixel narrower than the 900 at which the panel still opens. The area ends at 464 because
    // the status strip takes the last 36 rows.
    const Image image = Screenshot({L"--size", L"899", L"500", L"--load", photo});
    ASSERT_EQ(image.width, 899);
    EXPECT_GT(image.CountColor(kDark.text, 600, 72, 899, 464), 0) << "the text spans the whole width";
}

TEST_F(ViewerE2E, HostTitleFollowsTheFile) {
    // An existing title keeps what stands before the bracket, and only the path inside is
    // replaced.
    HostRun run = Host({L"--title-before", L"Lister - [C:\\old.txt]", L"--load", photo, L"--title"});
    EXPECT_EQ(run.After("title "), "Lister - [" + Narrow(photo) + "]");
    run = Host({L"--load", photo, L"--title"});
    EXPECT_EQ(run.After("title "), "Lister (quorva2) - [" + Narrow(photo) + "]");
}

TEST_F(ViewerE2E, RefusedFilesAndLoadNext) {
    // The setting is in lower case while the files below end in .TXT and .PNG, so the match must
    // ignore case.
    WriteIni("DisabledExtensions=.png;.txt\r\n");
    const std::wstring disabled = folder / L"shot.PNG";
    const std::wstring other = folder / L"other.gif";
    HostRun run = Host({L"--load", folder / L"notes.TXT", L"--load", folder / L"drawing.cmx", L"16"});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"load 0", "load 0"}));

    // For --next, 0 means the file was taken and 1 that it was refused. After the refusal the
    // title still names the photo.
    run = Host({L"--load", photo, L"--next", disabled, L"--title", L"--next", other, L"--title"});
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[0], "load 1");
    EXPECT_EQ(run.lines[1], "next 1");
    EXPECT_EQ(run.lines[2], "title Lister (quorva2) - [" + Narrow(photo) + "]");
    EXPECT_EQ(run.lines[3], "next 0");
    EXPECT_EQ(run.lines[4], "title Lister (quorva2) - [" + Narrow(other) + "]");
}

TEST_F(ViewerE2E, CommandsWithoutAPicture) {
    HostRun run = Host({L"--load", photo, L"--command", L"1", L"0", L"--command", L"4", L"150", L"--command", L"2",
                        L"0", L"--command", L"3", L"0"});
    // The answers come in the order of the calls, so the single 0 belongs to command 2.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"load 1", "command 1", "command 1", "command 0", "command 1"}));
}

TEST_F(ViewerE2E, ClosingInEveryOrder) {
    // First the viewer is closed by itself, then the host window goes while the viewer is still in
    // it.
    HostRun run = Host({L"--load", photo, L"--close"});
    EXPECT_TRUE(run.Said("close 1"));
    run = Host({L"--load", photo, L"--destroy-host", L"--wait", L"100"});
    EXPECT_TRUE(run.Said("host-destroyed"));
    // The host closes the viewer from a message it receives while the load is still running.
    run = Host({L"--close-on-retitle", L"--load", photo, L"--wait", L"100"});
    // A load whose window was closed on the way must report failure.
    EXPECT_TRUE(run.Said("load 0"));
}

TEST_F(ViewerE2E, ForgedPrivateMessagesAreIgnored) {
    // The numbers are made up and belong to nothing the viewer has started. The screen must look
    // just as it does without these messages.
    const Image image = Screenshot({L"--load", photo, L"--post", L"0x8008", L"0", L"0x12345678", L"--post", L"0x8008",
                                    L"0", L"0x1", L"--post", L"0x8007", L"0x80004005", L"0x1234"});
    ExpectNoPreviewScreen(image, kDark);
}

TEST_F(ViewerE2E, FirstStartWritesOnlyTheVersion) {
    Host({L"--load", photo});
    std::string ini = ReadFileBytes(folder / L"quorva2.ini");
    // Carriage returns are dropped so that the text can be compared with plain newlines. Comparing
    // the whole file shows that no other setting was written.
    std::erase(ini, '\r');
    EXPECT_EQ(ini, "[Quorva2]\nVersion=1.4.2\n");
}
