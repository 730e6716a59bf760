#include "engines/gif_animation.h"

// Not implemented: every call answers "cannot show", so the caller tries its next engine.
bool StartGifAnimation(HWND, ViewerState*, const wchar_t*, int, int) { return false; }
void ToggleGifPlayback(HWND, ViewerState*) {}
