/*
 * Checks that interface texts follow the language index. Romanian and English come from the two
 * arguments of the call, while the other languages are looked up in a table by the exact English
 * text and fall back to it when no row matches. The tests cover this lookup, its use through the
 * viewer state, the table's own consistency and the language codes and names.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formats/extensions.h"
#include "settings/localization.h"
#include "viewer/viewer_state.h"

TEST(Localization, PicksByLanguageIndex) {
    const wchar_t* expected[kLanguageCount] = {L"Limbă",  L"Language", L"Sprache", L"Мова",  L"Sprog",
                                               L"Langue", L"Lingua",   L"Nyelv",   L"Idioma"};
    for (int index = 0; index < kLanguageCount; ++index)
        EXPECT_STREQ(LocalizedTextFor(index, L"Limbă", L"Language"), expected[index]) << index;
}

TEST(Localization, TextsWithoutARowStayEnglishExceptInRomanian) {
    // Starts at 2 because indexes 0 and 1 return the caller's own Romanian and English texts and
    // never depend on a row.
    for (int index = 2; index < kLanguageCount; ++index) {
        EXPECT_STREQ(LocalizedTextFor(index, L"Fără rând", L"No such row"), L"No such row");
        EXPECT_STREQ(LocalizedTextFor(index, L"setări", L"settings"), L"settings") << "keys match case exactly";
        EXPECT_STREQ(LocalizedTextFor(index, L"Limbă", L"Language."), L"Language.") << "and punctuation";
    }
    EXPECT_STREQ(LocalizedTextFor(0, L"Fără rând", L"No such row"), L"Fără rând");
}

TEST(Localization, StateDecidesAndNoStateMeansEnglish) {
    EXPECT_STREQ(LocalizedText(nullptr, L"Setări", L"Settings"), L"Settings");
    ViewerState state;
    state.languageIndex = 2;
    EXPECT_STREQ(LocalizedText(&state, L"Setări", L"Settings"), L"Einstellungen");
    state.languageIndex = 0;
    EXPECT_STREQ(LocalizedText(&state, L"Setări", L"Settings"), L"Setări");
    state.languageIndex = 3;
    EXPECT_STREQ(ExtensionCategoryName(state.languageIndex, L".png"), LocalizedTextFor(3, L"Imagine", L"Image"));
    state.languageIndex = 0;
    EXPECT_STREQ(ExtensionCategoryName(state.languageIndex, L".cpp"), L"Text / cod sursă");
}

TEST(Localization, TableIsCompleteAndKeysAreUnique) {
    std::set<std::wstring> keys;
    for (const TranslationRow& row : kTranslationTable) {
        // Column 0 holds the English key. These null checks are assertions because building the
        // string or measuring its length would crash on a null pointer.
        ASSERT_NE(row.text[0], nullptr);
        EXPECT_TRUE(keys.insert(row.text[0]).second) << "duplicate key";
        for (int column = 1; column < kTranslationColumnCount; ++column) {
            ASSERT_NE(row.text[column], nullptr);
            EXPECT_GT(std::wcslen(row.text[column]), 0u);
        }
    }
    // Adding or removing a row means changing this count too.
    EXPECT_EQ(keys.size(), 115u);
    // Two keys that differ only in one capital must both exist, since the lookup is
    // case-sensitive.
    EXPECT_TRUE(keys.count(L"Quorva2 settings") && keys.count(L"Quorva2 Settings"));
    for (const wchar_t* key : {L"Quorva2 settings", L"Quorva2 Settings", L"File types opened by Quorva2", L"Quorva2 Help",
                               L"Choose how files are opened and displayed. Changes are saved in quorva2.ini."}) {
        for (int index = 2; index < kLanguageCount; ++index) {
            // The Romanian argument can be empty here because indexes from 2 up use only the
            // English key.
            const std::wstring text = LocalizedTextFor(index, L"", key);
            EXPECT_TRUE(text.find(L"Quorva2") != std::wstring::npos || text.find(L"quorva2.ini") != std::wstring::npos)
                << index;
        }
    }
    EXPECT_STREQ(LocalizedTextFor(8, L"", L"Rendering document…"), L"Generando documento…");
    EXPECT_STREQ(LocalizedTextFor(4, L"", L"Technical details"), L"Tekniske oplysninger");
}

TEST(Localization, CodesAndNames) {
    EXPECT_STREQ(LanguageCode(0), L"RO");
    EXPECT_STREQ(LanguageCode(8), L"ES");
    // An index past either end falls back to English.
    EXPECT_STREQ(LanguageCode(9), L"EN");
    EXPECT_STREQ(LanguageCode(-1), L"EN");
    EXPECT_STREQ(LanguageName(3), L"Українська");
}
