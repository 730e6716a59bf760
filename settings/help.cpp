#include "settings/help.h"

#include "settings/not_available.h"

// Not implemented yet: each command says so.
void ShowKeyboardHelp(HWND window, int languageIndex) {
    ShowNotAvailable(window, languageIndex, L"Ajutorul pentru tastatură și mouse nu este încă disponibil.",
                     L"Keyboard and mouse help is not available yet.");
}

void ShowAboutBox(HWND window, int languageIndex) {
    ShowNotAvailable(window, languageIndex, L"Fereastra Despre nu este încă disponibilă.",
                     L"The About window is not available yet.");
}

void ShowFormatReference(HWND window, int languageIndex) {
    ShowNotAvailable(window, languageIndex, L"Lista formatelor nu este încă disponibilă.",
                     L"The format reference is not available yet.");
}
