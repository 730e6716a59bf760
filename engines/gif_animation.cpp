#include "engines/gif_animation.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
bool StartGifAnimation(HWND, ViewerState*, const wchar_t*, int, int) { return false; }
void ToggleGifPlayback(HWND, ViewerState*) {}
