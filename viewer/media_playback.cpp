#include "viewer/media_playback.h"

// Not implemented: every call answers "cannot show", so the caller tries its next engine.
bool StartMediaPlayback(HWND, ViewerState*, const wchar_t*, const std::wstring&) { return false; }
void ToggleMediaPlayback(HWND, ViewerState*) {}
