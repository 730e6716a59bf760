// Playing an animated GIF in the viewer: the frame on show is the view
// bitmap, the frame timer paces the frames by their delays, Space pauses.
#pragma once
#include <windows.h>

struct ViewerState;

// Takes over a GIF (first frame as the view bitmap, frames, delays, and the
// frame timer when there is more than one frame); false, with nothing kept,
// when the GIF engine does not play the file.
bool StartGifAnimation(HWND window, ViewerState* state, const wchar_t* path, int maxWidth, int maxHeight);
// The current frame fitted into the box (a new bitmap the caller puts into
// the view bitmap), or null; records its size and the frame's size in the state.
HBITMAP RenderGifFrame(ViewerState* state, int maxWidth, int maxHeight);
// One tick of the frame timer: the next frame, fitted to the view as it is now.
void AdvanceGifFrame(HWND window, ViewerState* state);
// Pauses on the frame on show, or resumes from it.
void ToggleGifPlayback(HWND window, ViewerState* state);

// Tests take the frame timer's schedule instead of the window's timer: every
// (re)arm gets the delay, a stop gets 0.
using GifTimerHook = void (*)(HWND window, UINT delay);
void SetGifTimerHookForTesting(GifTimerHook hook);
