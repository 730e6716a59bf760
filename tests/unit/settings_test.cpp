/*
 * Checks how settings in quorva2.ini become viewer state: defaults, limits, flags, and what is
 * written back. The fixture points the settings store at a scratch folder, and a test writes its
 * lines there before it creates a ViewerState, because creation is when the values are read.
 * Single settings are also read and written directly, without a state. The last two tests use no
 * fixture and cover a folder that cannot be written and the path helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/extensions.h"
#include "settings/localization.h"
#include "settings/settings_store.h"
#include "tests/support/test_support.h"
#include "viewer/viewer_state.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // The folder member is built before SetUp and destroyed after TearDown, so the store is never
    // left pointing at a folder already removed.
    void SetUp() override { UsePluginFolderForTesting(folder.path()); }
    void TearDown() override { UsePluginFolderForTesting(L""); }
    void WriteIni(const std::string& lines) { WriteFileBytes(folder / L"quorva2.ini", "[Quorva2]\r\n" + lines); }
    std::string Ini() { return ReadFileBytes(folder / L"quorva2.ini"); }

    ScratchFolder folder;
};

// The state is created in the member initialiser, so WriteIni must come before the holder is
// declared. Leaving the scope frees the state.
struct StateHolder {
    ViewerState* state = CreateViewerState();
    ~StateHolder() { FreeViewerState(state); }
};

}  // namespace

TEST_F(SettingsTest, NoFileGivesDefaultsAndWritesOnlyTheVersion) {
    StateHolder holder;
    const ViewerState& state = *holder.state;
    EXPECT_TRUE(state.darkTheme);
    EXPECT_TRUE(state.infoOpen);
    EXPECT_EQ(state.infoPanelWidth, 410);
    EXPECT_TRUE(state.wordWrap);
    EXPECT_EQ(state.textFontSize, 13);
    EXPECT_FALSE(state.officeFullPreview);
    EXPECT_EQ(state.backgroundStyle, 1);
    EXPECT_EQ(state.languageIndex, DefaultLanguageIndex());
    EXPECT_EQ(state.notRomanian, state.languageIndex != 0);
    EXPECT_EQ(state.picture.zoom, 0);
    EXPECT_NE(state.text.editBrush, nullptr);

    // Creating the state has already written the file. Comparing its whole text, with carriage
    // returns removed, would also catch a default being saved.
    std::string ini = Ini();
    std::erase(ini, '\r');
    EXPECT_EQ(ini, "[Quorva2]\nVersion=1.4.2\n");
}

TEST_F(SettingsTest, OutOfRangeValuesAreLimited) {
    struct Case {
        const char* lines;
        int infoWidth, fontSize, language;
    };
    // Read as unsigned, -5 is 4294967291 and so meets the upper limit, 620. Text without leading
    // digits counts as 0 and is raised to 320, while 12pt keeps its 12.
    const Case cases[] = {
        {"InfoWidth=100\r\nTextFontSize=8\r\nLanguage=12\r\n", 320, 11, 8},
        {"InfoWidth=5000\r\nTextFontSize=31\r\nLanguage=2\r\n", 620, 30, 2},
        {"InfoWidth=450\r\nTextFontSize=4\r\nLanguage=0\r\n", 450, 11, 0},
        {"InfoWidth=-5\r\nTextFontSize=-1\r\nLanguage=-1\r\n", 620, 30, 8},  // compared unsigned
        {"InfoWidth=wide\r\nTextFontSize=12pt\r\n", 320, 12, DefaultLanguageIndex()},
    };
    for (const Case& c : cases) {
        WriteIni(c.lines);
        StateHolder holder;
        EXPECT_EQ(holder.state->infoPanelWidth, c.infoWidth) << c.lines;
        EXPECT_EQ(holder.state->textFontSize, c.fontSize) << c.lines;
        EXPECT_EQ(holder.state->languageIndex, c.language) << c.lines;
        EXPECT_EQ(holder.state->notRomanian, c.language != 0) << c.lines;
    }
}

TEST_F(SettingsTest, BackdropDefaultFollowsTheTheme) {
    struct Case {
        const char* lines;
        bool dark;
        int background;
    };
    // The theme decides the backdrop only when BackgroundStyle is absent: 2 for light, 1 for dark.
    // A stored 0 is kept and not taken for a missing value, and any non-zero DarkTheme, such as 7,
    // means dark.
    for (const Case& c : {Case{"DarkTheme=0\r\n", false, 2}, Case{"DarkTheme=1\r\n", true, 1},
                          Case{"DarkTheme=0\r\nBackgroundStyle=0\r\n", false, 0}, Case{"DarkTheme=7\r\n", true, 1},
                          Case{"BackgroundStyle=5\r\n", true, 5}}) {
        WriteIni(c.lines);
        StateHolder holder;
        EXPECT_EQ(holder.state->darkTheme, c.dark) << c.lines;
        EXPECT_EQ(holder.state->backgroundStyle, c.background) << c.lines;
    }
}

TEST_F(SettingsTest, FlagsAndWritesUseUnsignedDecimal) {
    WriteIni("InfoOpen=0\r\nTextWrap=0\r\nOfficeFullPreview=3\r\n");
    {
        StateHolder holder;
        EXPECT_FALSE(holder.state->infoOpen);
        EXPECT_FALSE(holder.state->wordWrap);
        EXPECT_TRUE(holder.state->officeFullPreview);
    }
    WriteSettingInt(L"Language", 2);
    WriteSettingInt(L"English", 1);
    // Above the signed 32-bit maximum of 2147483647, so formatting it as signed would write
    // -294967296.
    WriteSettingInt(L"InfoWidth", 4000000000u);
    // The fallback differs from the stored value, so getting 2 proves that it came from the file.
    EXPECT_EQ(ReadSettingInt(L"Language", 1), 2u);
    const std::string ini = Ini();
    EXPECT_NE(ini.find("Language=2"), std::string::npos);
    EXPECT_NE(ini.find("English=1"), std::string::npos);
    EXPECT_NE(ini.find("InfoWidth=4000000000"), std::string::npos);
}

TEST_F(SettingsTest, DisabledExtensionsAreReadAfreshOnEveryUse) {
    WriteIni("DisabledExtensions=.png;.gif\r\n");
    EXPECT_FALSE(IsExtensionEnabled(L"C:\\pics\\A.PNG"));
    EXPECT_TRUE(IsExtensionEnabled(L"C:\\pics\\a.jpg"));
    // Nothing is reset between the two writes, so a cached list would fail the checks below. Case
    // is ignored both times.
    WriteIni("DisabledExtensions=.jpg\r\n");
    EXPECT_TRUE(IsExtensionEnabled(L"C:\\pics\\A.PNG"));
    EXPECT_FALSE(IsExtensionEnabled(L"C:\\pics\\a.JPG"));
}

TEST_F(SettingsTest, LongStringValuesArriveCut) {
    WriteIni("DisabledExtensions=" + std::string(9000, 'x') + "\r\n");
    // Of 9000 characters 8191 arrive; the other 809 are dropped without an error.
    EXPECT_EQ(ReadSettingString(L"DisabledExtensions", L"").size(), 8191u);
}

TEST(SettingsStore, UnwritableFolderFailsSilently) {
    ScratchFolder folder;
    UsePluginFolderForTesting(folder / L"missing\\deeper");
    WriteSettingInt(L"DarkTheme", 0);
    // Getting the fallback 1 back, not the 0 just written, shows that the write left nothing
    // behind.
    EXPECT_EQ(ReadSettingInt(L"DarkTheme", 1), 1u);
    ViewerState* state = CreateViewerState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->darkTheme);
    FreeViewerState(state);
    UsePluginFolderForTesting(L"");
}

TEST(SettingsStore, ModulePathIsNeverCutToAnotherFolder) {
    const std::wstring whole = ModuleFilePath(nullptr);
    ASSERT_FALSE(whole.empty());
    for (unsigned start : {2u, 7u, 16u}) EXPECT_EQ(ModuleFilePath(nullptr, start), whole) << start;
    EXPECT_EQ(FolderOfPath(whole), ExeFolder());
    // A drive root keeps its backslash, because C: alone means the current folder on that drive.
    // Other folders come without one, whereas TempFolder ends in one.
    EXPECT_EQ(FolderOfPath(L"C:\\quorva.dll"), L"C:\\");
    EXPECT_EQ(FolderOfPath(L"quorva.dll"), L"");
    EXPECT_EQ(FolderOfPath(L"\\\\server\\share\\plugins\\quorva.dll"), L"\\\\server\\share\\plugins");
    const std::wstring temp = TempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), L'\\');
}
