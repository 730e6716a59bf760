// Audio and video playback in the viewer window: the player, its video
// window, cover art, the media texts and the player's events.
#pragma once
#include <windows.h>

#include <string>

struct ViewerState;

// Gathers the file's media texts and cover art, then creates and attaches a
// player that starts at once; false when none could be made (the texts and
// cover art stay).
bool StartMediaPlayback(HWND window, ViewerState* state, const wchar_t* path, const std::wstring& extension);
// Pauses or resumes the player.
void ToggleMediaPlayback(HWND window, ViewerState* state);
// Ends playback of the current file: the player, its video window, its
// progress timer and the events it already posted.
void StopMediaPlayback(HWND window, ViewerState* state);
// Fills the state's media texts from the file, waiting a bounded time for the
// platform's readers; true when they found an audio or video stream in time.
bool GatherMediaInfo(const wchar_t* path, ViewerState* state);

// Where the cover art of audio files comes from: the Shell's thumbnail
// unless a test puts another source in (null restores the Shell).
using CoverArtSource = HBITMAP (*)(const wchar_t* path, int width, int height, int* outWidth, int* outHeight);
void SetCoverArtSourceForTesting(CoverArtSource source);
