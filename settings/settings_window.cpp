#include "settings/settings_window.h"

// This part is not in the build yet: the commands do nothing.
void ShowSettingsWindow(HWND, ViewerState*) {}
