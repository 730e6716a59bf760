#include "settings/update_check.h"

#include "settings/not_available.h"

// Not implemented yet: the command says so; nothing is asked over the network.
void CheckForUpdates(HWND window, int languageIndex) {
    ShowNotAvailable(window, languageIndex, L"Verificarea actualizărilor nu este încă disponibilă.",
                     L"The update check is not available yet.");
}
