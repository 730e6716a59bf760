/*
 * Pins down how a path is turned into an extension and how that extension is classified:
 * supported, disabled by a setting, member of a role list, and named category. Paths are
 * lower-cased and cut by FileExtension first, and the role lists then compare the result exactly.
 * The counts are tied to the supported list, so adding or removing an extension means updating
 * them here and in the tests of the choices list.
 */
#include <gtest/gtest.h>

#include <map>

#include "formats/extensions.h"
#include "settings/localization.h"

TEST(FileExtension, TakesTheLastDotOfTheFileName) {
    struct Case {
        const wchar_t* path;
        const wchar_t* extension;
    };
    // The dot must come after the last backslash: "C:\a.b\c" has a dot in its folder only and
    // yields an empty extension. A name that starts with its only dot, such as ".txt", counts as
    // being all extension.
    for (const Case& c : {Case{L"C:\\a\\b.JPG", L".jpg"}, Case{L"C:\\a\\b", L""}, Case{L"C:\\a.b\\c", L""},
                          Case{L"C:\\a\\b.tar.gz", L".gz"}, Case{L"b.SvGz", L".svgz"}, Case{L"C:\\a\\.txt", L".txt"}}) {
        EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
    }
    EXPECT_EQ(FileExtension(nullptr), L"");
}

TEST(Extensions, SupportedListIsExact) {
    EXPECT_EQ(SupportedExtensions().size(), 104u);
    EXPECT_TRUE(IsSupportedExtension(L"C:\\x\\photo.JPG"));
    EXPECT_TRUE(IsSupportedExtension(L"C:\\x\\song.flac"));
    EXPECT_FALSE(IsSupportedExtension(L"C:\\x\\README"));
    // Supported and enabled are separate questions: a file without an extension is unsupported,
    // yet it does not count as disabled.
    EXPECT_TRUE(IsExtensionEnabled(L"C:\\x\\README"));
    // These two belong to the vector role list without being in the supported list, so membership
    // of a role does not imply support.
    for (const wchar_t* path : {L"a.cmx", L"a.dwg"}) {
        EXPECT_FALSE(IsSupportedExtension(path)) << path;
        EXPECT_TRUE(IsVectorExtension(FileExtension(path))) << path;
    }
    // A trailing space or a shortened extension must not match, which rules out both trimming and
    // prefix comparison.
    EXPECT_FALSE(IsSupportedExtension(L"a.svg "));
    EXPECT_FALSE(IsSupportedExtension(L"a.sv"));
}

TEST(Extensions, DisabledListMatchesWholeEntriesOnly) {
    struct Case {
        const wchar_t* setting;
        const wchar_t* extension;
        bool enabled;
    };
    // Entries are split at semicolons and compared without regard to case, but not trimmed. In
    // ".svg; .pdf" the second entry is " .pdf" with its space, so .pdf stays enabled. An empty
    // extension is enabled whatever the setting says here.
    const Case cases[] = {
        {L".svg", L".svg", false},      {L".svg", L".svgz", true},       {L".SVG;.pdf", L".svg", true},
        {L".SVG;.pdf", L".pdf", false}, {L".svg; .pdf", L".svg", false}, {L".svg; .pdf", L".pdf", true},
        {L".png;.gif", L".png", false}, {L".png;.gif", L".jpg", true},   {L".PNG", L".png", true},
        {L"", L".jpg", true},           {L".jpg", L"", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsExtensionEnabledBy(c.extension, c.setting), c.enabled) << c.setting << " " << c.extension;
}

TEST(Extensions, RoleListsHaveTheirMembers) {
    EXPECT_TRUE(IsRasterExtension(L".psd"));
    EXPECT_TRUE(IsPreviewHandlerExtension(L".psd"));
    EXPECT_TRUE(IsPreviewHandlerExtension(L".svg"));
    EXPECT_FALSE(IsRasterExtension(L".svg"));
    EXPECT_TRUE(IsCameraImageExtension(L".dng"));
    EXPECT_FALSE(IsCameraImageExtension(L".png"));
    EXPECT_TRUE(IsOfficeExtension(L".rtf"));
    EXPECT_FALSE(IsOfficeExtension(L".vsdx"));
    EXPECT_TRUE(IsTextExtension(L".ps1"));
    EXPECT_TRUE(IsMediaExtension(L".mkv"));
    EXPECT_TRUE(IsAudioExtension(L".aac"));
    EXPECT_FALSE(IsAudioExtension(L".mp4"));
    EXPECT_TRUE(IsFontExtension(L".ttc"));
    // Callers must lower-case first, as FileExtension does; upper case is simply not found.
    EXPECT_FALSE(IsRasterExtension(L".JPG")) << "tests take lower-cased extensions";
}

TEST(Extensions, CategoriesOverTheSupportedList) {
    std::map<std::wstring, int> counts;
    for (const wchar_t* extension : SupportedExtensions()) ++counts[ExtensionCategoryName(kLanguageEnglish, extension)];
    EXPECT_EQ(counts[L"Image"], 37);
    EXPECT_EQ(counts[L"Vector / design"], 8);
    EXPECT_EQ(counts[L"CAD / 3D"], 2);
    EXPECT_EQ(counts[L"Document"], 24);
    EXPECT_EQ(counts[L"Font"], 3);
    EXPECT_EQ(counts[L"Text / source code"], 20);
    EXPECT_EQ(counts[L"Audio / video"], 10);
    // The seven counts add up to 104, the size of the supported list. Indexing a map inserts a
    // missing key, so this check comes after the lookups and would show an eighth category.
    EXPECT_EQ(counts.size(), 7u);
    EXPECT_STREQ(ExtensionCategoryName(kLanguageEnglish, L".png"), L"Image");
    EXPECT_STREQ(ExtensionCategoryName(kLanguageEnglish, L".vsdx"), L"Document");
    EXPECT_STREQ(ExtensionCategoryName(kLanguageEnglish, L".svg"), L"Vector / design");
    EXPECT_STREQ(ExtensionCategoryName(kLanguageEnglish, L".psd"), L"Image");
}
