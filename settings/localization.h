// Interface texts in nine languages: Romanian and English stand as a pair where
// a text is used; the seven other languages come from a table keyed by the
// exact English text.
#pragma once

constexpr int kLanguageCount = 9;  // 0 RO, 1 EN, 2 DE, 3 UK, 4 DA, 5 FR, 6 IT, 7 HU, 8 ES
constexpr int kLanguageRomanian = 0;
constexpr int kLanguageEnglish = 1;

constexpr int kTranslationColumnCount = 8;  // EN (the key), DE, UK, DA, FR, IT, HU, ES
constexpr int kTranslationRowCount = 115;
struct TranslationRow {
    const wchar_t* text[kTranslationColumnCount];
};
extern const TranslationRow kTranslationTable[kTranslationRowCount];

// The text for a language index; the result points into constant storage.
const wchar_t* LocalizedTextFor(int languageIndex, const wchar_t* romanian, const wchar_t* english);

const wchar_t* LanguageCode(int index);  // "RO", "EN", … ("EN" outside 0..8)
const wchar_t* LanguageName(int index);  // "Română", "English", … as shown in menus
// Language of a first start: Romanian only for a Romanian interface language.
int DefaultLanguageIndex();
