#include "settings/not_available.h"

#include "settings/localization.h"

void ShowNotAvailable(HWND window, int languageIndex, const wchar_t* romanian, const wchar_t* english) {
    MessageBoxW(window, languageIndex == kLanguageRomanian ? romanian : english, L"Quorva2", MB_ICONINFORMATION);
}
