/*
 * Plays an animated GIF by replacing the state's view bitmap on each timer tick. StartGifAnimation
 * stores the movie, renders frame 0 and arms the timer; AdvanceGifFrame steps, renders and arms it
 * again with the new frame's delay. ToggleGifPlayback only stops or arms the timer, so the frame
 * stays. Callers of RenderGifFrame delete the old bitmap and own the new one.
 */
#include "viewer/gif_playback.h"

#include <algorithm>

#include "engines/image/gif_animation.h"
#include "viewer/layout.h"
#include "viewer/timers.h"
#include "viewer/viewer_state.h"

namespace {

GifTimerHook g_timerHook = nullptr;

void ArmFrameTimer(HWND window, UINT delay) {
    // With a test hook set, the window's real timer is not touched.
    if (g_timerHook) return g_timerHook(window, delay);
    SetTimer(window, kTimerGifFrame, delay, nullptr);
}

void StopFrameTimer(HWND window) {
    if (g_timerHook) return g_timerHook(window, 0);
    KillTimer(window, kTimerGifFrame);
}

UINT DelayOfCurrentFrame(const GifAnimation& gif) {
    // A file may list fewer delays than frames; the frames beyond them get the default.
    if (gif.currentFrame < gif.frameDelays.size()) return static_cast<UINT>(gif.frameDelays[gif.currentFrame]);
    return kGifDefaultDelayMs;
}

}  // namespace

void SetGifTimerHookForTesting(GifTimerHook hook) { g_timerHook = hook; }

HBITMAP RenderGifFrame(ViewerState* state, int maxWidth, int maxHeight) {
    GifAnimation& gif = state->gif;
    if (!gif.movie || gif.frameCount == 0) return nullptr;
    int width = 0, height = 0, sourceWidth = 0, sourceHeight = 0;
    HBITMAP bitmap =
        RenderGifMovieFrame(gif.movie, gif.currentFrame, maxWidth, maxHeight, &width, &height, &sourceWidth, &sourceHeight);
    if (!bitmap) return nullptr;
    state->picture.width = width;
    state->picture.height = height;
    state->picture.sourceWidth = sourceWidth;
    state->picture.sourceHeight = sourceHeight;
    return bitmap;
}

bool StartGifAnimation(HWND window, ViewerState* state, const wchar_t* path, int maxWidth, int maxHeight) {
    GifMovie* movie = OpenGifMovie(path);
    if (!movie) return false;
    GifAnimation& gif = state->gif;
    // Comes after the open, so a file that is refused leaves the current animation and bitmap
    // alone.
    ResetGifAnimation(gif);
    gif.movie = movie;
    gif.frameCount = movie->frameCount;
    gif.frameDelays = movie->delays;
    gif.currentFrame = 0;
    if (state->picture.bitmap) DeleteObject(state->picture.bitmap);
    state->picture.bitmap = RenderGifFrame(state, maxWidth, maxHeight);
    if (!state->picture.bitmap) {
        // The other engines get the file; Space must not drive a GIF that is not on show.
        ResetGifAnimation(gif);
        return false;
    }
    gif.playing = gif.frameCount > 1;
    if (gif.playing) ArmFrameTimer(window, DelayOfCurrentFrame(gif));
    return true;
}

void AdvanceGifFrame(HWND window, ViewerState* state) {
    GifAnimation& gif = state->gif;
    if (!gif.movie || !gif.playing || gif.frameCount <= 1) return;
    // Wraps to the start: with 3 frames, frame 2 is followed by (2 + 1) % 3 = 0.
    gif.currentFrame = (gif.currentFrame + 1) % gif.frameCount;
    if (state->picture.bitmap) DeleteObject(state->picture.bitmap);
    state->picture.bitmap = nullptr;
    // One frame per tick, drawn no larger than the view as it is now.
    const RECT view = ViewRect(window);
    // At least 1 by 1, so that an empty view still gives a usable box.
    state->picture.bitmap = RenderGifFrame(state, std::max<LONG>(1, view.right - view.left),
                                           std::max<LONG>(1, view.bottom - view.top));
    // The new bitmap may get the handle and address of the deleted one, so a comparison of those
    // could take the old counts for current.
    state->info.histogram = HistogramCache{};
    // Setting a timer with the same id replaces it, which gives each frame its own delay.
    ArmFrameTimer(window, DelayOfCurrentFrame(gif));
    InvalidateRect(window, nullptr, FALSE);
}

void ToggleGifPlayback(HWND window, ViewerState* state) {
    GifAnimation& gif = state->gif;
    // A still picture has nothing to pause; a timer for it would only tick.
    if (gif.frameCount <= 1) return;
    const bool wasPlaying = gif.playing;
    gif.playing = !gif.playing;
    if (wasPlaying) {
        StopFrameTimer(window);
    } else {
        ArmFrameTimer(window, gif.frameDelays.empty() ? kGifDefaultDelayMs : DelayOfCurrentFrame(gif));
    }
}
