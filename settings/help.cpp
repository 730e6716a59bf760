#include "settings/help.h"

#include "viewer/not_available.h"

// Not implemented yet: each command says so.
void ShowKeyboardHelp(HWND window, ViewerState* state) {
    ShowNotAvailable(window, state, L"Ajutorul pentru tastatură și mouse nu este încă disponibil.",
                     L"Keyboard and mouse help is not available yet.");
}

void ShowAboutBox(HWND window, ViewerState* state) {
    ShowNotAvailable(window, state, L"Fereastra Despre nu este încă disponibilă.",
                     L"The About window is not available yet.");
}

void ShowFormatReference(HWND window, ViewerState* state) {
    ShowNotAvailable(window, state, L"Lista formatelor nu este încă disponibilă.",
                     L"The format reference is not available yet.");
}
