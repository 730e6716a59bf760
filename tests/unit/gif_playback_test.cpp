/*
 * Drives a viewer window through generated GIF files and checks which frame it shows and what
 * delay it asks its timer for. A test writes a file into the fixture's folder, loads it, then
 * sends timer and key messages straight to the window, so no step waits for real time. The timer
 * hook fills g_schedule, and the colour of the picture's centre pixel tells the frames apart. The
 * hook must be set before the load, because loading already arms the first delay.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/engine_bitmap.h"
#include "engines/image/gif_animation.h"
#include "tests/support/gif_files.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/gif_playback.h"
#include "viewer/paint.h"
#include "viewer/timers.h"
#include "viewer/viewer_state.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

// The frame timer's schedule: each arm's delay, 0 for a stop.
std::vector<UINT> g_schedule;
void RecordSchedule(HWND, UINT delay) { g_schedule.push_back(delay); }

class GifPlaybackTest : public ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        // The list is global and outlives a test, so old entries must go before the hook adds new
        // ones.
        g_schedule.clear();
        SetGifTimerHookForTesting(RecordSchedule);
    }
    void TearDown() override {
        // Removed before the base class closes down, so nothing that happens there is recorded.
        SetGifTimerHookForTesting(nullptr);
        ViewerFixture::TearDown();
    }
    // Returns null when no viewer window opened, so callers assert on the result before using it.
    // The window stays in viewer, where Tick and the key messages find it.
    ViewerState* LoadGif(const wchar_t* name, const std::string& bytes) {
        const std::wstring path = folder / name;
        WriteFileBytes(path, bytes);
        viewer = Load(path);
        EXPECT_NE(viewer, nullptr);
        return viewer ? GetViewerState(viewer) : nullptr;
    }
    // SendMessageW returns once the window has handled the message, so the result can be checked
    // right after it.
    void Tick() { SendMessageW(viewer, WM_TIMER, kTimerGifFrame, 0); }
    // Pixels are stored blue, green, red, alpha, hence the reversed indexes. CLR_INVALID means
    // there was no readable picture and equals none of the frame colours.
    static COLORREF Centre(const ViewerState* state) {
        PixelImage pixels;
        if (!state->picture.bitmap || !ReadBitmapPixels(state->picture.bitmap, pixels)) return CLR_INVALID;
        const uint8_t* pixel = pixels.At(pixels.width / 2, pixels.height / 2);
        return RGB(pixel[2], pixel[1], pixel[0]);
    }

    HWND viewer = nullptr;
};

// Ten frames, each its own colour, frame i waiting i + 1 hundredths.
std::vector<GifFrameSpec> TenFrames() {
    std::vector<GifFrameSpec> frames;
    // Frame 7 becomes RGB(140, 115, 7) with a delay of 8 hundredths, which is 80 ms.
    for (int index = 0; index < 10; ++index)
        frames.push_back({20, 20, RGB(20 * index, 255 - 20 * index, 7), index + 1});
    return frames;
}

}  // namespace

TEST_F(GifPlaybackTest, FramesFollowInOrderWithTheirClampedDelays) {
    ViewerState* state =
        LoadGif(L"three.gif", GifFile(300, 200, {{300, 200, kRed, 0}, {300, 200, kGreen, 5}, {300, 200, kBlue, 2000}}));
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->gif.movie, nullptr);
    EXPECT_EQ(state->info.previewEngine, L"Quorva2 animated GIF");
    EXPECT_EQ(state->info.engineDetail, L"Animated GIF (Space: pause / play)");
    EXPECT_EQ(state->picture.width, 300) << "never enlarged";
    EXPECT_EQ(state->picture.sourceWidth, 300);
    EXPECT_EQ(Centre(state), kRed);
    EXPECT_EQ(g_schedule, (std::vector<UINT>{20})) << "a delay of 0 plays at the 20 ms floor";
    // A tick shows the next frame and then arms that frame's own delay: 5 hundredths give 50 ms,
    // 2000 would be 20 s and are held at 10 s, and after the last frame the first one returns.
    const struct {
        COLORREF color;
        UINT delay;
    } steps[] = {{kGreen, 50}, {kBlue, 10000}, {kRed, 20}, {kGreen, 50}};
    for (const auto& step : steps) {
        Tick();
        EXPECT_EQ(Centre(state), step.color);
        EXPECT_EQ(g_schedule.back(), step.delay);
    }
}

TEST_F(GifPlaybackTest, SpacePausesOnAFrameAndResumesWithTheNext) {
    ViewerState* state = LoadGif(L"ten.gif", GifFile(20, 20, TenFrames()));
    ASSERT_NE(state, nullptr);
    for (int tick = 0; tick < 7; ++tick) Tick();
    ASSERT_EQ(state->gif.currentFrame, 7u);
    const COLORREF seventh = Centre(state);
    EXPECT_EQ(seventh, RGB(140, 115, 7));

    SendMessageW(viewer, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_FALSE(state->gif.playing);
    EXPECT_EQ(g_schedule.back(), 0u) << "the frame timer stops";
    // The stray tick below must neither move the frame nor arm the timer again.
    const size_t scheduled = g_schedule.size();
    Tick();  // a tick already queued when the timer stopped
    EXPECT_EQ(state->gif.currentFrame, 7u);
    EXPECT_EQ(Centre(state), seventh);
    EXPECT_EQ(g_schedule.size(), scheduled);

    SendMessageW(viewer, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(state->gif.playing);
    EXPECT_EQ(g_schedule.back(), 80u) << "frame 7 waits its own delay first";
    Tick();
    EXPECT_EQ(state->gif.currentFrame, 8u);
    EXPECT_EQ(Centre(state), RGB(160, 95, 7));
}

// A single frame still gets a movie, but it is not playing, and Space must not start it.
TEST_F(GifPlaybackTest, StillGifStartsNoTimerAndSpaceChangesNothing) {
    ViewerState* state = LoadGif(L"still.gif", GifFile(30, 20, {{30, 20, kBlue, 10}}));
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->gif.movie, nullptr);
    EXPECT_EQ(state->info.engineDetail, L"GIF image");
    EXPECT_EQ(Centre(state), kBlue);
    SendMessageW(viewer, WM_KEYDOWN, VK_SPACE, 0);
    Tick();
    EXPECT_TRUE(g_schedule.empty());
    EXPECT_FALSE(state->gif.playing);
    EXPECT_EQ(Centre(state), kBlue);
}

TEST_F(GifPlaybackTest, NextFrameFitsTheViewAfterAResize) {
    ViewerState* state =
        LoadGif(L"big.gif", GifFile(1600, 1200, {{1600, 1200, kRed, 10}, {1600, 1200, kGreen, 10}}));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->picture.width, 1024) << "the first frame fits the load's box";
    EXPECT_EQ(state->picture.height, 768);
    // Resizing alone is not checked; the tick after it must render the next frame for the new
    // view.
    MoveWindow(viewer, 0, 0, 600, 400, TRUE);
    Tick();
    const RECT view = ViewRect(viewer);
    const LONG viewWidth = view.right - view.left, viewHeight = view.bottom - view.top;
    ASSERT_GT(viewWidth, 0);
    // One side touches the view's edge and neither exceeds it, so the frame fills the view in one
    // direction.
    EXPECT_TRUE(state->picture.width == viewWidth || state->picture.height == viewHeight)
        << state->picture.width << "x" << state->picture.height << " in " << viewWidth << "x" << viewHeight;
    EXPECT_LE(state->picture.width, viewWidth);
    EXPECT_LE(state->picture.height, viewHeight);
    EXPECT_EQ(Centre(state), kGreen);
    EXPECT_EQ(state->picture.sourceWidth, 1600);
}

TEST_F(GifPlaybackTest, GifsBeyondTheLimitsAreLeftToTheStillDecoder) {
    // One frame past the limit (the engine's own tests take 100,000).
    std::vector<GifFrameSpec> many(kMaxGifFrames + 1, GifFrameSpec{1, 1, kRed, 0});
    // The first file breaks the screen limit (about 4.29 billion pixels, though its frames are 2 x
    // 2), the second the frame count. Both must still open, without a movie or a timer.
    for (const auto& [name, bytes] : {std::pair{L"screen.gif", GifFile(65535, 65535, {{2, 2, kRed, 0}, {2, 2, kBlue, 0}})},
                                      std::pair{L"many.gif", GifFile(1, 1, many)}}) {
        ViewerState* state = LoadGif(name, bytes);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->gif.movie, nullptr) << Narrow(name);
        EXPECT_EQ(state->gif.frameCount, 0u);
        EXPECT_TRUE(g_schedule.empty());
        EXPECT_NE(state->info.previewEngine, L"Quorva2 animated GIF");
        SendMessageW(viewer, WM_KEYDOWN, VK_SPACE, 0);
        EXPECT_TRUE(g_schedule.empty());
    }
}
