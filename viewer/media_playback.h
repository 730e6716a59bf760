// Audio and video playback in the viewer window: the player, its video
// window, cover art, the media texts and the player's events.
#pragma once
#include <windows.h>

#include "formats/file_record.h"

#include <string>

struct MediaOpenResult;
struct ViewerState;

// Starts reading the file's media headers and cover art on a thread of its
// own, which answers with kMessageMediaOpened; the window shows the media
// panel meanwhile. False (nothing started) for an empty or missing file.
bool StartMediaPlayback(HWND window, ViewerState* state, const FileRecord& file);

enum class MediaOpenOutcome {
    Playing,     // a player is attached and starts at once
    CannotPlay,  // the texts and cover art are kept; the file goes to the other engines
    Stale,       // for a file, a load or a window that is no longer current: nothing changed
};
// Takes the reader's answer on the window thread: the texts and cover art,
// then, when a stream was found, the player.
MediaOpenOutcome FinishMediaOpen(HWND window, ViewerState* state, MediaOpenResult* result);
// Pauses or resumes the player.
void ToggleMediaPlayback(HWND window, ViewerState* state);
// Ends playback of the current file: the player, its video window, its
// progress timer and the events it already posted.
void StopMediaPlayback(HWND window, ViewerState* state);

// Where the cover art of audio files comes from: the Shell's thumbnail
// unless a test puts another source in (null restores the Shell).
using CoverArtSource = HBITMAP (*)(const wchar_t* path, int width, int height, int* outWidth, int* outHeight);
void SetCoverArtSourceForTesting(CoverArtSource source);
