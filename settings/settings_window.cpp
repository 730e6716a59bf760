#include "settings/settings_window.h"

#include "viewer/not_available.h"

// Not implemented yet: the command says so.
void ShowSettingsWindow(HWND window, ViewerState* state) {
    ShowNotAvailable(window, state, L"Fereastra de setări nu este încă disponibilă.",
                     L"The settings window is not available yet.");
}
