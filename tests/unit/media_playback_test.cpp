// Cover art of audio files in a viewer window, through a stand-in for the Shell.
#include <gtest/gtest.h>

#include <string>

#include "base/engine_bitmap.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/media_playback.h"
#include "viewer/viewer_state.h"

namespace {

int g_coverSide = 0;
int g_coverHeight = 0;
int g_asked = 0;
int g_askedWidth = 0;

HBITMAP FakeCover(const wchar_t*, int width, int, int* outWidth, int* outHeight) {
    ++g_asked;
    g_askedWidth = width;
    if (g_coverSide <= 0) return nullptr;
    *outWidth = g_coverSide;
    *outHeight = g_coverHeight;
    return CreateEngineBitmap(g_coverSide, g_coverHeight);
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
    EXPECT_EQ(g_asked, 0);
    EXPECT_EQ(GetViewerState(viewer)->media.coverArt, nullptr);
    DestroyWindow(viewer);
}

}  // namespace
