// The settings window and the guide reference window, driven through the test
// host's modal-window steps.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/image_files.h"
#include "tests/support/test_support.h"

namespace {

constexpr wchar_t kSettingsClass[] = L"Quorva2.Settings";
// The class name carries the same version number that HelpAndAboutBoxes expects in the help text,
// so a new version has to be entered in both places.
constexpr wchar_t kReferenceClass[] = L"Quorva2.Reference.1.4.2";
// Keys for the more-actions menu of a 1000-pixel-wide viewer showing a picture.
constexpr wchar_t kSettingsItem[] = L"DOWN RETURN";
// A DOWN moves the highlight one step, so these strings encode the menu's order: one step to
// settings, five to help, six to the reference window, seven to about. An item added above one of
// them shifts its count.
constexpr wchar_t kHelpItem[] = L"DOWN DOWN DOWN DOWN DOWN RETURN";
constexpr wchar_t kReferenceItem[] = L"DOWN DOWN DOWN DOWN DOWN DOWN RETURN";
constexpr wchar_t kAboutItem[] = L"DOWN DOWN DOWN DOWN DOWN DOWN DOWN RETURN";

// Keeps the host's output order, so a test can compare the results of several steps as one
// sequence. The prefix must sit at position 0, and longer words that begin with it match too.
std::vector<std::string> Starting(const HostRun& run, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : run.lines)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// The tests start from a viewer that shows a picture, because the menu key strings above hold for
// that state.
class SettingsE2E : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        photo = folder / L"photo.png";
        // A fatal failure here makes gtest skip the test body, so no test runs without its photo.
        ASSERT_TRUE(WriteImageFile(photo, GUID_ContainerFormatPng, {SolidFrame(60, 30, 10, 20, 200)}));
    }

    // Opens a window from the more-actions menu and runs `steps` in it; `before`
    // and `after` are host actions around that.
    // `innerMenus` are keys for pop-up menus opened from inside the window.
    HostRun Open(const wchar_t* menuKeys, const wchar_t* windowClass, const std::wstring& steps,
                 std::vector<std::wstring> before = {}, std::vector<std::wstring> after = {},
                 std::vector<std::wstring> innerMenus = {}) {
        // The order of arguments matters: the menu keys and the window's steps are handed over
        // before the click that opens the menu, and `after` follows once the click and its wait
        // are done.
        std::vector<std::wstring> args = {L"--load", photo};
        args.insert(args.end(), before.begin(), before.end());
        for (const wchar_t* word : {L"--menu-keys", menuKeys}) args.push_back(word);
        // These follow the keys of the outer menu, one set per pop-up in the order they open.
        // CategoryMenuTogglesACategory passes two sets for its two presses of 6109.
        for (const std::wstring& keys : innerMenus) {
            args.push_back(L"--menu-keys");
            args.push_back(keys);
        }
        // The braced list holds plain wide-string pointers; `steps` is a std::wstring and so is
        // pushed on its own.
        for (const wchar_t* word : {L"--in-dialog", windowClass}) args.push_back(word);
        args.push_back(steps);
        // This point lies on the button that opens the more-actions menu at a viewer width of
        // 1000. Another width would need another x.
        for (const wchar_t* word : {L"--click", L"900", L"36", L"--wait", L"100"}) args.push_back(word);
        args.insert(args.end(), after.begin(), after.end());
        return Host(args);
    }

    HostRun Settings(const std::wstring& steps, std::vector<std::wstring> before = {}, std::vector<std::wstring> after = {},
                     std::vector<std::wstring> innerMenus = {}) {
        return Open(kSettingsItem, kSettingsClass, steps, before, after, innerMenus);
    }

    // The settings file as a run that changes nothing leaves it (the version stamp added).
    std::string IniAfterPlainRun() {
        Host({L"--load", photo});
        return Ini();
    }

    std::wstring photo;
};

}  // namespace

TEST_F(SettingsE2E, ListHoldsEveryTypeAndFilters) {
    WriteIni("Language=1\r\n");
    // A type step replaces the earlier filter text: after "doc" leaves 24 rows, "image" gives 37
    // rather than a subset of them. The upper-case .PNG shows that matching ignores case.
    HostRun run = Settings(L"list-count; type 6107 doc; list-count; type 6107 image; list-count; type 6107 .PNG; list-count; close");
    EXPECT_EQ(Starting(run, "list-count"),
              (std::vector<std::string>{"list-count 104", "list-count 24", "list-count 37", "list-count 1"}));

    WriteIni("Language=0\r\n");
    // The filter matches the category name in the current language. "image" is not a substring of
    // "imagine", so it finds nothing here, while "imagine" finds the same 37 rows as "image" did
    // under Language=1.
    run = Settings(L"type 6107 image; list-count; type 6107 imagine; list-count; close");
    EXPECT_EQ(Starting(run, "list-count"), (std::vector<std::string>{"list-count 0", "list-count 37"}));
}

TEST_F(SettingsE2E, SaveWritesOptionsAndKeepsUnknownDisabledEntries) {
    WriteIni("Language=1\r\nDisabledExtensions=.xyz;.jpg\r\n");
    // .jpg starts disabled and is switched on, .bmp and .gif are switched off, and .xyz has no row
    // to click. .bmp is cleared before .gif but saved after it, so the saved order is not the
    // order of the clicks; the unknown .xyz comes last.
    const HostRun run = Settings(L"check .jpg 1; check .bmp 0; check .gif 0; press 6101; press 6102; wait; press 1");
    EXPECT_EQ(Starting(run, "check-missing"), std::vector<std::string>{});
    const std::string ini = Ini();
    EXPECT_NE(ini.find("DisabledExtensions=.gif;.bmp;.xyz\r\n"), std::string::npos) << ini;
    // One press flips an option from its default: the Office box starts unchecked and becomes 1,
    // the wrap box starts checked and becomes 0. ThemeColoursOfBothThemes samples the same two
    // defaults.
    EXPECT_NE(ini.find("OfficeFullPreview=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("TextWrap=0\r\n"), std::string::npos) << ini;
    // No step touched this option or the language, yet saving writes them as well.
    EXPECT_NE(ini.find("BackgroundStyle=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("English=1\r\n"), std::string::npos) << ini;
    // Written in the order Save writes them, after the keys that were there.
    EXPECT_LT(ini.find("OfficeFullPreview"), ini.find("TextWrap"));
    EXPECT_LT(ini.find("TextWrap"), ini.find("DarkTheme"));
    // This also catches a missing DarkTheme: find would return npos, the largest size_t, which
    // passes the comparison above but cannot be less than another position.
    EXPECT_LT(ini.find("DarkTheme"), ini.find("BackgroundStyle"));

    // The next file of a disabled type is refused by the gate.
    const std::wstring gif = folder / L"still.gif";
    WriteFileBytes(gif, "GIF89a");  // the gate decides by extension alone
    const HostRun refused = Host({L"--load", gif});
    // The message guards against a run without output, where lines[0] would read past the end of
    // an empty vector.
    EXPECT_TRUE(refused.Said("load 0")) << (refused.lines.empty() ? "" : refused.lines[0]);
}

TEST_F(SettingsE2E, CancelAndCloseWriteNothing) {
    WriteIni("Language=1\r\nDisabledExtensions=.xyz\r\n");
    const std::string before = IniAfterPlainRun();
    // 2 is IDCANCEL, and "close" closes the window itself. Both passes share one settings file, so
    // the second also relies on the first having left it alone.
    for (const wchar_t* leave : {L"press 2", L"close"}) {
        // The steps change list rows, option boxes and the language before leaving, so a control
        // that saved at once, without waiting for OK, would alter the file.
        Settings(std::wstring(L"check .bmp 0; press 6101; press 6103; combo 6110 2; press 6105; wait; ") + leave);
        EXPECT_EQ(Ini(), before) << Narrow(leave);
    }
}

TEST_F(SettingsE2E, SelectAllAndClearReachHiddenEntries) {
    WriteIni("Language=1\r\n");
    // The filter leaves one visible row when 6106 clears the checks, so the 103 other types can
    // end up in the saved list only if hidden rows are cleared too.
    Settings(L"type 6107 .png; list-count; press 6106; wait; press 1");
    const std::string ini = Ini();
    const size_t at = ini.find("DisabledExtensions=");
    ASSERT_NE(at, std::string::npos);
    const std::string value = ini.substr(at, ini.find("\r\n", at) - at);
    // 104 disabled types joined by semicolons have 103 separators. The key name is still part of
    // `value` but contains no semicolon, so it does not affect the count.
    EXPECT_EQ(std::count(value.begin(), value.end(), ';'), 103) << value;

    WriteIni("Language=1\r\nDisabledExtensions=.gif;.bmp\r\n");
    Settings(L"press 6105; wait; press 1");
    // With all types enabled the key stays in the file with an empty value, replacing the two
    // entries it had.
    EXPECT_NE(Ini().find("DisabledExtensions=\r\n"), std::string::npos) << Ini();
}

TEST_F(SettingsE2E, CategoryMenuTogglesACategory) {
    WriteIni("Language=1\r\n");
    // The two key sets pick the same menu entry twice: the first choice unchecks the Image rows
    // and the second checks them again. The list is dumped after each.
    const HostRun run = Settings(L"press 6109; wait; wait; list-items; press 6109; wait; wait; list-items; close", {}, {},
                                 {L"DOWN RETURN", L"DOWN RETURN"});
    int uncheckedFirst = 0, uncheckedSecond = 0, seen = 0;
    for (const std::string& line : Starting(run, "list-item")) {
        const bool image = line.find("|Image|") != std::string::npos;
        const bool unchecked = line.find("|unchecked") != std::string::npos;
        (seen++ < 104 ? uncheckedFirst : uncheckedSecond) += image && unchecked;
        // The toggle must stay within its category, so a row outside Image may not be unchecked in
        // either dump.
        EXPECT_FALSE(!image && unchecked) << line;
    }
    EXPECT_EQ(seen, 208);
    EXPECT_EQ(uncheckedFirst, 37);
    EXPECT_EQ(uncheckedSecond, 0);
}

TEST_F(SettingsE2E, SavedLanguageReachesTheTooltipsAtOnce) {
    WriteIni("Language=1\r\n");
    // The tooltips are listed before and after the window in a single host run, so the new texts
    // must reach the viewer that is already open.
    const HostRun run = Settings(L"combo 6110 2; press 1", {L"--tooltips"}, {L"--tooltips"});
    const std::vector<std::string> tips = Starting(run, "tooltip");
    ASSERT_FALSE(tips.empty());
    const auto english = std::find(tips.begin(), tips.end(), "tooltip Next file (Right)");
    const auto german = std::find(tips.begin(), tips.end(), "tooltip Nächste Datei (Rechts)");
    // Both searches must succeed before the iterators are compared, as a missing text would yield
    // end().
    ASSERT_NE(english, tips.end());
    ASSERT_NE(german, tips.end());
    // The iterators point into one vector, so this compares their places in the output: English
    // first, German after the save.
    EXPECT_LT(english, german);
    EXPECT_NE(Ini().find("Language=2\r\n"), std::string::npos) << Ini();
    EXPECT_NE(Ini().find("English=1\r\n"), std::string::npos) << Ini();
}

TEST_F(SettingsE2E, ThemeColoursOfBothThemes) {
    struct Case {
        const char* ini;
        COLORREF background, edit, list, unchecked;
    };
    // In the light theme the edit, list and unchecked-box colours are all white, so only the dark
    // row can tell these three apart.
    const Case cases[] = {
        {"DarkTheme=1\r\n", RGB(0x17, 0x1A, 0x21), RGB(0x20, 0x24, 0x2D), RGB(0x1C, 0x20, 0x28), RGB(0x30, 0x36, 0x41)},
        {"DarkTheme=0\r\n", RGB(0xF4, 0xF7, 0xFC), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF)},
    };
    for (const Case& c : cases) {
        WriteIni(std::string("Language=1\r\n") + c.ini);
        const std::wstring shot = folder / L"settings.png";
        // Without this the second theme could be judged by the first theme's picture if its own
        // screenshot were not written.
        DeleteFileW(shot.c_str());
        const HostRun run = Settings(L"screenshot " + shot + L"; close");
        ASSERT_TRUE(run.Said("dialog-screenshot 1")) << c.ini;
        Image image;
        ASSERT_TRUE(ReadPngFile(shot, image));
        // Two points far apart, near the top left and the bottom right, show that the background
        // fills the window.
        EXPECT_EQ(image.At(10, 10), c.background) << c.ini;
        EXPECT_EQ(image.At(620, 610), c.background) << c.ini;
        EXPECT_EQ(image.At(600, 276), c.edit) << c.ini;
        EXPECT_EQ(image.At(560, 500), c.list) << c.ini;
        EXPECT_EQ(image.At(40, 112), c.unchecked) << c.ini << " Office box, unchecked";
        EXPECT_EQ(image.At(39, 149), RGB(0x2D, 0x7A, 0xD7)) << c.ini << " wrap box, checked";
    }
}

TEST_F(SettingsE2E, ListerClosedWhileOpen) {
    WriteIni("Language=1\r\n");
    const std::string before = IniAfterPlainRun();
    // The unchecked .bmp is still unsaved when the host window goes. The run has to end normally,
    // leave no plugin window and keep the settings file as it was.
    HostRun run = Settings(L"check .bmp 0; destroy-host", {}, {L"--windows", L"--title"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.Said("host-destroyed"));
    EXPECT_TRUE(run.Said("plugin-windows 0"));
    EXPECT_EQ(Ini(), before);

    // The viewer alone destroyed, its Lister still open: the window goes with it.
    run = Settings(L"destroy-viewer", {}, {L"--windows", L"--title"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.Said("viewer-destroyed"));
    EXPECT_TRUE(run.Said("plugin-windows 0"));
    EXPECT_NE(run.After("title "), "<none>") << "the host went on with its actions";
}

TEST_F(SettingsE2E, QuitDuringTheLoopReachesTheHost) {
    // A nested message loop that takes WM_QUIT must post it again with its exit code, or the loop
    // outside never learns of it. The 7 has to arrive unchanged.
    const HostRun run = Settings(L"quit 7", {L"--report-quit"}, {L"--windows"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.Said("host-quit 7"));
    EXPECT_TRUE(run.Said("plugin-windows 0"));
}

class ReferenceE2E : public SettingsE2E {
protected:
    // Lines of 64 bytes fill 524288 bytes in exactly 8192 rounds. The resize keeps the size exact
    // even if the line length is changed to one that does not divide it.
    static std::string AtTheLimit() {
        std::string bytes;
        while (bytes.size() < 524288) bytes += std::string(63, 'a') + "\n";
        bytes.resize(524288);
        return bytes;
    }
    // Replaces the guide in the test's own folder, so the shipped copy beside the executable stays
    // untouched for the next case.
    void Guide(const std::string& bytes) { WriteFileBytes(folder / L"SUPPORTED_FORMATS.txt", bytes); }
    HostRun Reference(const std::wstring& steps) { return Open(kReferenceItem, kReferenceClass, steps); }
};

TEST_F(ReferenceE2E, SearchFindsTheNextMatchAndWraps) {
    WriteIni("Language=1\r\n");
    Guide("Alpha ZIP beta\nzip and PDF\n");
    // The search ignores case: "zip" selects "ZIP" at 6 to 9, then "zip" at 16 to 19, and the
    // third press wraps to the first. "Pdf" then selects "PDF" at 24 to 27.
    const HostRun run = Reference(
        L"signature; type 6301 zip; press 6302; selection 6303; press 6302; selection 6303; press 6302; selection 6303; "
        L"type 6301 Pdf; press 6302; selection 6303; close");
    EXPECT_TRUE(run.Said("signature 1364346182"));
    // The bare line feed was given a carriage return: the second "zip" is at 16.
    EXPECT_EQ(Starting(run, "selection"),
              (std::vector<std::string>{"selection 6 9", "selection 16 19", "selection 6 9", "selection 24 27"}));
    EXPECT_TRUE(Host({L"--load", photo, L"--windows"}).Said("plugin-windows 0"));
}

TEST_F(ReferenceE2E, ShipsAndRefusesGuides) {
    WriteIni("Language=1\r\n");
    const std::string missing = "message-box SUPPORTED_FORMATS.txt is missing. Reinstall the complete plugin package.";
    struct Case {
        const char* name;
        std::string bytes;
        bool shown;
    };
    // The byte E9 followed by a line feed is not valid UTF-8, so that guide is refused although
    // the rest of it is the shipped text.
    const Case cases[] = {
        {"shipped guide", ReadFileBytes(ExeFolder() + L"\\SUPPORTED_FORMATS.txt"), true},
        // Short lines: one 512 KB line takes this Wine's edit control minutes to lay out.
        {"at the limit", AtTheLimit(), true},
        {"over the limit", std::string(600000, 'a'), false},
        {"Windows-1252 byte", ReadFileBytes(ExeFolder() + L"\\SUPPORTED_FORMATS.txt") + "caf\xE9\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        // The size check applies to the shipped guide alone; the other rows pass through the first
        // half of the condition.
        ASSERT_TRUE(std::string(c.name) != "shipped guide" || c.bytes.size() > 1000) << "the build ships the guide";
        Guide(c.bytes);
        const HostRun run = Reference(L"signature; close");
        EXPECT_EQ(run.Said("signature 1364346182"), c.shown) << c.name;
        // The reference window and the message exclude each other, and a guide that is present but
        // refused gets the same text as a missing one.
        EXPECT_EQ(run.Said(missing), !c.shown) << c.name;
    }
}

TEST_F(SettingsE2E, HelpAndAboutBoxes) {
    WriteIni("Language=1\r\n");
    // Help and about are message boxes, so these runs call Host directly instead of going through
    // Open with a window class.
    HostRun run = Host({L"--load", photo, L"--box-titles", L"--menu-keys", kHelpItem, L"--click", L"900", L"36", L"--wait", L"200"});
    EXPECT_EQ(Starting(run, "box-title"), std::vector<std::string>{"box-title Quorva2 Help"});
    // The host prints the box text line by line, and a line may keep the carriage return of its CR
    // LF ending.
    EXPECT_TRUE(run.Said("message-box Keyboard and mouse\r") || run.Said("message-box Keyboard and mouse"));
    EXPECT_TRUE(run.Said("Quorva2 1.4.2"));

    run = Host({L"--load", photo, L"--box-titles", L"--key", L"112" /* F1 */, L"--wait", L"200"});
    EXPECT_EQ(Starting(run, "box-title"), std::vector<std::string>{"box-title Quorva2 Help"});

    run = Host({L"--load", photo, L"--box-titles", L"--menu-keys", kAboutItem, L"--click", L"900", L"36", L"--wait", L"200"});
    EXPECT_EQ(Starting(run, "box-title"), std::vector<std::string>{"box-title About Quorva2"});
    EXPECT_NE(std::find_if(run.lines.begin(), run.lines.end(),
                           [](const std::string& line) { return line.find("Settings: quorva2.ini") != std::string::npos; }),
              run.lines.end());
}
