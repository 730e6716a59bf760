#include "media/media_playback.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
bool StartMediaPlayback(HWND, ViewerState*, const wchar_t*, const std::wstring&) { return false; }
void ToggleMediaPlayback(HWND, ViewerState*) {}
