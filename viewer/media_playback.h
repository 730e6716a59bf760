// Audio and video playback through Media Foundation.
#pragma once
#include <windows.h>

#include <string>

struct ViewerState;

// Creates and attaches a player for the file; false when none could be made.
bool StartMediaPlayback(HWND window, ViewerState* state, const wchar_t* path, const std::wstring& extension);
// Pauses or resumes the player.
void ToggleMediaPlayback(HWND window, ViewerState* state);
