/*
 * Chooses between the two texts directly, without the translation table, and shows the result
 * through ShowPrompt.
 */
#include "settings/not_available.h"

#include "settings/localization.h"
#include "settings/prompt.h"

void ShowNotAvailable(HWND window, int languageIndex, const wchar_t* romanian, const wchar_t* english) {
    ShowPrompt(window, languageIndex == kLanguageRomanian ? romanian : english, L"Quorva2", MB_ICONINFORMATION);
}
