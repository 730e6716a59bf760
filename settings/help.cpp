#include "settings/help.h"

// This part is not in the build yet: the commands do nothing.
void ShowKeyboardHelp(HWND, ViewerState*) {}
void ShowAboutBox(HWND, ViewerState*) {}
void ShowFormatReference(HWND, ViewerState*) {}
