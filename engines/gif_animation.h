// Animated GIF playback.
#pragma once
#include <windows.h>

struct ViewerState;

// Takes over an animated GIF (view bitmap, frames, delays, timer); false when
// the file is not one the animation engine plays.
bool StartGifAnimation(HWND window, ViewerState* state, const wchar_t* path, int maxWidth, int maxHeight);
// Pauses or resumes the animation.
void ToggleGifPlayback(HWND window, ViewerState* state);
