/*
 * Picks an interface text by language index: Romanian returns at once, 2 to 8 scan the table for
 * the English text, and any other index or a failed lookup gives the English text itself.
 */
#include "settings/localization.h"

#include <windows.h>

#include <cwchar>


namespace {

constexpr const wchar_t* kCodes[kLanguageCount] = {L"RO", L"EN", L"DE", L"UK", L"DA", L"FR", L"IT", L"HU", L"ES"};
constexpr const wchar_t* kNames[kLanguageCount] = {L"Română",   L"English",  L"Deutsch",  L"Українська", L"Dansk",
                                                   L"Français", L"Italiano", L"Magyar",   L"Español"};
constexpr LANGID kPrimaryRomanian = 0x18;

}  // namespace

const wchar_t* LocalizedTextFor(int languageIndex, const wchar_t* romanian, const wchar_t* english) {
    if (languageIndex == kLanguageRomanian) return romanian;
    if (languageIndex < 2 || languageIndex >= kLanguageCount || !english) return english;
    for (const TranslationRow& row : kTranslationTable) {
        // Column 0 is English and Romanian has no column, hence the shift by one: German, index 2,
        // reads column 1.
        if (std::wcscmp(row.text[0], english) == 0) return row.text[languageIndex - 1];
    }
    return english;
}


const wchar_t* LanguageCode(int index) {
    return index >= 0 && index < kLanguageCount ? kCodes[index] : L"EN";
}

const wchar_t* LanguageName(int index) {
    return index >= 0 && index < kLanguageCount ? kNames[index] : kNames[kLanguageEnglish];
}

int DefaultLanguageIndex() {
    // The low ten bits of a LANGID hold the primary language, so regional variants of Romanian
    // match too.
    return (GetUserDefaultUILanguage() & 0x3FF) == kPrimaryRomanian ? kLanguageRomanian : kLanguageEnglish;
}
