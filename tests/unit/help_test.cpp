/*
 * Checks the texts shown to the user: guide files, the keyboard help and the About text. A guide
 * goes from raw bytes through strict UTF-8 decoding to a wide string, which is then searched in
 * lower case, and its window is placed inside the work area. The help and About texts are compared
 * with literals that contain the version, so a version change has to be made here too. The last
 * test reads the real guide files, which must lie beside the test program.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/extensions.h"
#include "settings/guide_text.h"
#include "settings/help.h"
#include "tests/support/test_support.h"

TEST(GuideText, DecodesStrictUtf8AndGivesBareLineFeedsACarriageReturn) {
    struct Case {
        std::string bytes;
        bool accepted;
        std::wstring text;
    };
    // A line feed that already follows a carriage return is left alone, so existing pairs are not
    // doubled. Bad UTF-8 and empty input both give no value, and for those rows the text column is
    // not compared.
    const Case cases[] = {
        {"one\ntwo\n", true, L"one\r\ntwo\r\n"},
        {"one\r\ntwo", true, L"one\r\ntwo"},
        {"\n\n", true, L"\r\n\r\n"},
        {"ZIP \xC8\x99i PDF", true, L"ZIP \x0219i PDF"},  // U+0219 in two bytes
        {"caf\xE9", false, L""},                          // a stray Windows-1252 byte
        {"cut \xE2\x82", false, L""},                     // a sequence cut at the end
        {"", false, L""},
    };
    for (const Case& c : cases) {
        const std::optional<std::wstring> text = DecodeGuide(c.bytes);
        ASSERT_EQ(text.has_value(), c.accepted) << c.bytes;
        if (text) {
            EXPECT_EQ(*text, c.text) << c.bytes;
        }
    }
}

TEST(GuideText, FilesOverTheLimitAreRefused) {
    ScratchFolder folder;
    WriteFileBytes(folder / L"at_limit.txt", std::string(kGuideSizeLimit, 'a'));
    WriteFileBytes(folder / L"over.txt", std::string(600000, 'a'));
    WriteFileBytes(folder / L"empty.txt", "");
    // The limit itself is still accepted. ASCII decodes to one character per byte, so the sizes
    // can be compared directly, and a refusal would show up as 0.
    EXPECT_EQ(ReadGuide(folder.path(), L"at_limit.txt").value_or(L"").size(), kGuideSizeLimit);
    EXPECT_FALSE(ReadGuide(folder.path(), L"over.txt"));
    EXPECT_FALSE(ReadGuide(folder.path(), L"empty.txt"));
    EXPECT_FALSE(ReadGuide(folder.path(), L"missing.txt"));
}

TEST(GuideText, SearchContinuesAfterTheSelectionAndWraps) {
    // In the lower-cased text the first "zip" is at 6 to 8, the second at 16 to 18 and "pdf" at
    // 20. Searching from 9, the end of the first match, therefore finds 16.
    const std::wstring text = LowerCased(L"Alpha ZIP beta\r\nzip PDF");
    struct Case {
        const wchar_t* needle;
        size_t from;
        size_t found;
    };
    const Case cases[] = {
        {L"zip", 0, 6},
        {L"zip", 9, 16},
        {L"zip", 19, 6},  // only matches before the selection: wraps to the start
        {L"pdf", 0, 20},  // the search text is lower-cased like the typed one
        {L"zip", 999, 6},
        {L"none", 0, std::wstring::npos},
        {L"", 0, std::wstring::npos},
    };
    // A start beyond the end (999) also wraps to 6. An empty needle must give npos, although a
    // plain find would report a match at the start position.
    for (const Case& c : cases) EXPECT_EQ(FindWrapping(text, c.needle, c.from), c.found) << c.from;
}

TEST(GuideText, WindowStaysInsideTheWorkArea) {
    struct Case {
        RECT owner, work;
        int width, height;
        RECT expected;
    };
    // The window is centred on its owner and then moved into the work area. In the second row the
    // owner's centre is (1200, 650), which would give left 750 and right 1650; the right edge is
    // pulled back to 1366, so left becomes 466. The size is kept.
    const Case cases[] = {
        {{0, 0, 1366, 728}, {0, 0, 1366, 728}, 900, 720, {233, 4, 1133, 724}},
        {{1000, 500, 1400, 800}, {0, 0, 1366, 728}, 900, 720, {466, 8, 1366, 728}},   // pushed left and up
        {{-300, -200, 100, 100}, {0, 0, 1366, 728}, 900, 720, {0, 0, 900, 720}},      // pushed right and down
    };
    for (const Case& c : cases) {
        const RECT place = PlaceInWorkArea(c.owner, c.work, c.width, c.height);
        EXPECT_EQ(place.left, c.expected.left);
        EXPECT_EQ(place.top, c.expected.top);
        EXPECT_EQ(place.right, c.expected.right);
        EXPECT_EQ(place.bottom, c.expected.bottom);
    }
}

TEST(HelpText, KeyboardHelpInEveryLanguage) {
    const std::wstring english = KeyboardHelpText(1);
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    EXPECT_EQ(english.rfind(L"Keyboard and mouse\r\n\r\nLeft / Right     Previous / next file\r\n", 0), 0u);
    EXPECT_NE(english.find(L"\r\nEsc     Exit focus mode\r\n\r\nOffice: the document button renders the full preview. "
                           L"Right-click it to clear the cache.\r\n\r\nSpace: pause/resume GIF or media."),
              std::wstring::npos);
    EXPECT_EQ(english.substr(english.size() - 17), L"\r\n\r\nQuorva2 1.4.2");
    EXPECT_EQ(KeyboardHelpText(0).rfind(L"Tastatură și mouse\r\n\r\nStânga / Dreapta     Fișier anterior / următor", 0), 0u);
    // Every language has its own keys block with the ten keys, and the version last.
    for (int language = 0; language < 9; ++language) {
        const std::wstring text = KeyboardHelpText(language);
        int keyLines = 0;
        // Five spaces separate a key from its action, so counting those gaps counts the key lines.
        // Stepping on by 5 means a gap of ten spaces would count twice.
        for (size_t at = text.find(L"     "); at != std::wstring::npos; at = text.find(L"     ", at + 5)) ++keyLines;
        EXPECT_EQ(keyLines, 10) << language;
        EXPECT_EQ(text.substr(text.size() - 13), L"Quorva2 1.4.2") << language;
        // Comparing with the earlier languages makes all nine texts differ pairwise, so a language
        // that falls back to another one's text is caught.
        for (int other = 0; other < language; ++other) EXPECT_NE(text, KeyboardHelpText(other)) << language;
    }
    // Language numbers outside 0 to 8 are clamped to the nearest end.
    EXPECT_EQ(KeyboardHelpText(-3), KeyboardHelpText(0));
    EXPECT_EQ(KeyboardHelpText(12), KeyboardHelpText(8));
    EXPECT_NE(KeyboardHelpText(2).find(L"Leertaste"), std::wstring::npos) << "the third block comes from the table";
}

TEST(HelpText, AboutNamesVersionSettingsFileAndFolder) {
    EXPECT_EQ(AboutText(1, L"C:\\Plugins\\Quorva2"),
              L"Quorva2 1.4.2\r\n\r\nMulti-format Lister plugin for Total Commander.\r\nSettings: quorva2.ini\r\n"
              L"C:\\Plugins\\Quorva2");
    EXPECT_EQ(AboutText(0, L"D:\\q"),
              L"Quorva2 1.4.2\r\n\r\nPlugin Lister multi-format pentru Total Commander.\r\nSetări: quorva2.ini\r\nD:\\q");
    EXPECT_EQ(AboutText(5, L"D:\\q"), AboutText(1, L"D:\\q")) << "the About pair has no table row";
}

TEST(ShippedGuides, AreValidUtf8AndListEverySupportedExtension) {
    const std::optional<std::wstring> formats = ReadGuide(ExeFolder(), L"SUPPORTED_FORMATS.txt");
    ASSERT_TRUE(formats) << "SUPPORTED_FORMATS.txt beside the test programs";
    for (const wchar_t* extension : SupportedExtensions()) {
        // Whole words: ".htm" must not be found only inside ".html".
        const std::wstring padded = L" " + *formats + L" ";
        // The space added at the end guarantees a character after a match at the very end of the
        // guide, so the check for a following space or line break also works there. A hit inside a
        // longer extension does not end the search.
        bool listed = false;
        for (size_t at = padded.find(extension); at != std::wstring::npos && !listed; at = padded.find(extension, at + 1)) {
            const wchar_t after = padded[at + wcslen(extension)];
            listed = after == L' ' || after == L'\r' || after == L'\n';
        }
        EXPECT_TRUE(listed) << Narrow(extension);
    }
    // This guide only has to exist, decode and stay within the size limit.
    EXPECT_TRUE(ReadGuide(ExeFolder(), L"THUMBNAIL_CACHE.txt"));
}
