// Cover art of audio files in a viewer window, through a stand-in for the Shell.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/engine_bitmap.h"
#include "host/lister_api.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/media_playback.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

namespace {

int g_coverSide = 0;
int g_coverHeight = 0;
std::atomic<int> g_asked{0};
int g_askedWidth = 0;
// Written by the reader thread.
std::atomic<HBITMAP> g_lastCover{nullptr};

HBITMAP FakeCover(const wchar_t*, int width, int, int* outWidth, int* outHeight) {
    ++g_asked;
    g_askedWidth = width;
    if (g_coverSide <= 0) return nullptr;
    *outWidth = g_coverSide;
    *outHeight = g_coverHeight;
    g_lastCover = CreateEngineBitmap(g_coverSide, g_coverHeight);
    return g_lastCover;
}

// Pumps until the last cover art handed out was deleted again (at most 20 s).
bool WaitUntilCoverFreed() {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        const HBITMAP cover = g_lastCover.load();
        if (cover && GetObjectType(cover) == 0) return true;
        if (GetTickCount() - start > 20000) return false;
        Sleep(10);
    }
}

class MediaPlaybackTest : public ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        SetCoverArtSourceForTesting(FakeCover);
        g_asked = 0;
    }
    void TearDown() override {
        SetCoverArtSourceForTesting(nullptr);
        ViewerFixture::TearDown();
    }
};

// The files hold no audio, so no player starts; the cover art gathered before stays.
TEST_F(MediaPlaybackTest, CoverArtIsKeptFrom96PixelsEachWay) {
    const std::wstring song = folder.path() + L"\\song.mp3";
    WriteFileBytes(song, std::string(2048, 'x'));
    const struct {
        int width, height;
        bool kept;
    } cases[] = {{300, 300, true}, {96, 96, true}, {64, 64, false}, {95, 400, false}, {400, 95, false}, {0, 0, false}};
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << item.width << " x " << item.height);
        g_coverSide = item.width;
        g_coverHeight = item.height;
        g_asked = 0;
        HWND viewer = Load(song);
        ASSERT_NE(viewer, nullptr);
        ASSERT_TRUE(WaitForMediaReader(viewer));
        const ViewerState* state = GetViewerState(viewer);
        EXPECT_EQ(g_asked, 1);
        EXPECT_EQ(g_askedWidth, 640);
        EXPECT_EQ(state->media.player, nullptr);
        EXPECT_EQ(state->media.videoHost, nullptr);
        int width = 0, height = 0;
        if (item.kept) {
            ASSERT_NE(state->media.coverArt, nullptr);
            EXPECT_TRUE(BitmapSize(state->media.coverArt, &width, &height));
            EXPECT_EQ(width, item.width);
            EXPECT_EQ(height, item.height);
        } else {
            EXPECT_EQ(state->media.coverArt, nullptr);
        }
        DestroyWindow(viewer);
    }
}

TEST_F(MediaPlaybackTest, VideoFilesAskForNoCoverArt) {
    const std::wstring film = folder.path() + L"\\film.mp4";
    WriteFileBytes(film, std::string(2048, 'x'));
    g_coverSide = g_coverHeight = 300;
    HWND viewer = Load(film);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(WaitForMediaReader(viewer));
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(GetViewerState(viewer)->media.coverArt, nullptr);
    DestroyWindow(viewer);
}

// The headers are read off the window thread: the load returns at once with the
// media panel, and an answer for a file or window that is no longer current
// changes nothing and is freed with its cover art.
TEST_F(MediaPlaybackTest, LateAnswersAreDroppedWithTheirCoverArt) {
    const std::wstring song = folder.path() + L"\song.mp3";
    const std::wstring notes = folder.path() + L"\notes.txt";
    WriteFileBytes(song, std::string(2048, 'x'));
    WriteFileBytes(notes, "plain text");
    g_coverSide = g_coverHeight = 300;
    g_lastCover = nullptr;

    // Another file loaded before the answer came.
    HWND viewer = Load(song);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(GetViewerState(viewer)->media.opening);
    ASSERT_EQ(ListLoadNextW(host, viewer, const_cast<wchar_t*>(notes.c_str()), 0), 0);
    EXPECT_FALSE(GetViewerState(viewer)->media.opening);
    EXPECT_TRUE(WaitUntilCoverFreed()) << "the dropped cover art was not freed";
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(PendingMediaOpenResultCount(), 0);
    EXPECT_EQ(GetViewerState(viewer)->media.coverArt, nullptr);
    EXPECT_EQ(GetViewerState(viewer)->file.path, notes);
    EXPECT_NE(GetViewerState(viewer)->info.previewEngine, L"Media Foundation");
    // A message naming no answer of ours is ignored.
    PostMessageW(viewer, kMessageMediaOpened, 0, reinterpret_cast<LPARAM>(&g_asked));
    Pump();
    DestroyWindow(viewer);

    // The window closed before the answer came.
    g_asked = 0;
    g_lastCover = nullptr;
    viewer = Load(song);
    ASSERT_NE(viewer, nullptr);
    DestroyWindow(viewer);
    EXPECT_TRUE(WaitUntilCoverFreed());
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(PendingMediaOpenResultCount(), 0);
}

}  // namespace
