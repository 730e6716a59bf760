#include "settings/settings_window.h"

#include "settings/not_available.h"

// Not implemented yet: the command says so.
void ShowSettingsWindow(HWND window, int languageIndex) {
    ShowNotAvailable(window, languageIndex, L"Fereastra de setări nu este încă disponibilă.",
                     L"The settings window is not available yet.");
}
