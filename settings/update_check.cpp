#include "settings/update_check.h"

// This part is not in the build yet: the commands do nothing.
void CheckForUpdates(HWND, ViewerState*) {}
