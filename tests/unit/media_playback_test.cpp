// Cover art of audio files in a viewer window, through a stand-in for the Shell.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <mfplay.h>

#include "base/engine_bitmap.h"
#include "base/wine_policy.h"
#include "host/lister_api.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/media_playback.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

namespace {

// Size of the next cover that FakeCover hands out, set by a test before it loads a file. A side of
// zero or less means there is no cover.
int g_coverSide = 0;
int g_coverHeight = 0;
// Atomic because the reader thread counts requests while the test thread may be reading the
// number.
std::atomic<int> g_asked{0};
int g_askedWidth = 0;
// Written by the reader thread.
std::atomic<HBITMAP> g_lastCover{nullptr};

// Answers cover requests in place of the Shell. The request is counted before the size is looked
// at, so a file without a cover still shows that it was asked for. The returned bitmap belongs to
// the caller, which has to delete it.
HBITMAP FakeCover(const wchar_t*, int width, int, int* outWidth, int* outHeight) {
    ++g_asked;
    g_askedWidth = width;
    if (g_coverSide <= 0) return nullptr;
    *outWidth = g_coverSide;
    *outHeight = g_coverHeight;
    // Keeps a copy of the handle so that WaitUntilCoverFreed can watch for its deletion; this
    // gives no ownership.
    g_lastCover = CreateEngineBitmap(g_coverSide, g_coverHeight);
    return g_lastCover;
}

// Pumps until the last cover art handed out was deleted again (at most 20 s).
bool WaitUntilCoverFreed() {
    const DWORD start = GetTickCount();
    for (;;) {
        // Messages must keep flowing while waiting, because the reader's answer reaches the viewer
        // as a window message.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        const HBITMAP cover = g_lastCover.load();
        // GetObjectType returns 0 once a handle no longer names a GDI object. A null cover means
        // the reader has not produced one yet, so the wait goes on.
        if (cover && GetObjectType(cover) == 0) return true;
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to
        // zero.
        if (GetTickCount() - start > 20000) return false;
        Sleep(10);
    }
}

// A player that only counts the calls that place its video; every other
// call is refused, as a player in trouble would.
class CountingPlayer final : public IMFPMediaPlayer {
public:
    int updates = 0;
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the player is a local variable of the test; releasing it must
    // never delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Counts the call before failing it, so the number shows attempts, whatever the viewer does
    // with the error.
    STDMETHODIMP UpdateVideo() override {
        ++updates;
        return E_NOTIMPL;
    }
    STDMETHODIMP Play() override { return E_NOTIMPL; }
    STDMETHODIMP Pause() override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP FrameStep() override { return E_NOTIMPL; }
    STDMETHODIMP SetPosition(REFGUID, const PROPVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPosition(REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(float) override { return E_NOTIMPL; }
    STDMETHODIMP GetRate(float*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSupportedRates(WINBOOL, float*, float*) override { return E_NOTIMPL; }
    STDMETHODIMP GetState(MFP_MEDIAPLAYER_STATE*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateMediaItemFromURL(LPCWSTR, WINBOOL, DWORD_PTR, IMFPMediaItem**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateMediaItemFromObject(IUnknown*, WINBOOL, DWORD_PTR, IMFPMediaItem**) override { return E_NOTIMPL; }
    STDMETHODIMP SetMediaItem(IMFPMediaItem*) override { return E_NOTIMPL; }
    STDMETHODIMP ClearMediaItem() override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaItem(IMFPMediaItem**) override { return E_NOTIMPL; }
    STDMETHODIMP GetVolume(float*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVolume(float) override { return E_NOTIMPL; }
    STDMETHODIMP GetBalance(float*) override { return E_NOTIMPL; }
    STDMETHODIMP SetBalance(float) override { return E_NOTIMPL; }
    STDMETHODIMP GetMute(WINBOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMute(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetNativeVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetIdealVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoSourceRect(const MFVideoNormalizedRect*) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoSourceRect(MFVideoNormalizedRect*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoWindow(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    STDMETHODIMP GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
    STDMETHODIMP InsertEffect(IUnknown*, WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveEffect(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAllEffects() override { return E_NOTIMPL; }
    STDMETHODIMP Shutdown() override { return S_OK; }
};

class MediaPlaybackTest : public ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        // Must be in place before a test calls Load, since the reader may ask for a cover as soon
        // as a file is opened.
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
    // The 95 × 400 and 400 × 95 cases show that each side is checked on its own, not the area:
    // both have far more pixels than the accepted 96 × 96. With 0 × 0 FakeCover returns no bitmap
    // at all.
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::Message() << item.width << " x " << item.height);
        g_coverSide = item.width;
        g_coverHeight = item.height;
        g_asked = 0;
        HWND viewer = Load(song);
        ASSERT_NE(viewer, nullptr);
        // The cover arrives from another thread, so the state is examined only after the reader
        // has finished.
        ASSERT_TRUE(WaitForMediaReader(viewer));
        const ViewerState* state = GetViewerState(viewer);
        // Exactly one request is expected even for covers that are then rejected, as the size is
        // known only from the answer.
        EXPECT_EQ(g_asked, 1);
        EXPECT_EQ(g_askedWidth, 640);
        EXPECT_EQ(state->media.player, nullptr);
        EXPECT_EQ(state->media.videoHost, nullptr);
        int width = 0, height = 0;
        if (item.kept) {
            ASSERT_NE(state->media.coverArt, nullptr);
            // The kept bitmap must have the size that was handed out, which shows that it was not
            // scaled to the requested width of 640.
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
    // A cover large enough to be kept is on offer, so a missing one can only mean that nobody
    // asked. The bytes equal those of the song in the other tests, which leaves the extension to
    // make the difference.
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
    const std::wstring song = folder.path() + L"\\song.mp3";
    const std::wstring notes = folder.path() + L"\\notes.txt";
    WriteFileBytes(song, std::string(2048, 'x'));
    WriteFileBytes(notes, "plain text");
    g_coverSide = g_coverHeight = 300;
    // Clears the handle left by an earlier test. That bitmap may already be deleted, and
    // WaitUntilCoverFreed would then return at once without waiting for this load.
    g_lastCover = nullptr;

    // Another file loaded before the answer came.
    HWND viewer = Load(song);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(GetViewerState(viewer)->media.opening);
    // Loading into the same window makes the song's pending answer outdated. The opening flag has
    // to drop during this call, before the late answer is handled.
    ASSERT_EQ(ListLoadNextW(host, viewer, const_cast<wchar_t*>(notes.c_str()), 0), 0);
    EXPECT_FALSE(GetViewerState(viewer)->media.opening);
    EXPECT_TRUE(WaitUntilCoverFreed()) << "the dropped cover art was not freed";
    EXPECT_EQ(g_asked, 1);
    // Shows that the answer itself was released too, not just the bitmap it carried.
    EXPECT_EQ(PendingMediaOpenResultCount(), 0);
    EXPECT_EQ(GetViewerState(viewer)->media.coverArt, nullptr);
    // The state must still describe the text file after the song's answer has come and gone.
    EXPECT_EQ(GetViewerState(viewer)->file.path, notes);
    EXPECT_NE(GetViewerState(viewer)->info.previewEngine, L"Media Foundation");
    // A message naming no answer of ours is ignored.
    PostMessageW(viewer, kMessageMediaOpened, 0, reinterpret_cast<LPARAM>(&g_asked));
    // Delivers the posted message while the window still exists. Its parameter is a valid address
    // but not that of a pending answer, so the viewer must recognise its own answers before using
    // the pointer.
    Pump();
    DestroyWindow(viewer);

    // The window closed before the answer came.
    g_asked = 0;
    // Needed again, because the cover from the first half is already deleted and would end the
    // next wait immediately.
    g_lastCover = nullptr;
    viewer = Load(song);
    ASSERT_NE(viewer, nullptr);
    // No messages are pumped between Load and this call, so the window goes away before it can
    // handle the answer. The cover must then be freed without a viewer to receive it.
    DestroyWindow(viewer);
    EXPECT_TRUE(WaitUntilCoverFreed());
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(PendingMediaOpenResultCount(), 0);
}

}  // namespace

// This Wine's video renderer can block for good in UpdateVideo while the
// stream starts: under Wine a resize only moves the video host; on Windows
// it also tells the player, as before.
TEST_F(MediaPlaybackTest, ResizingCallsUpdateVideoOnlyOffWine) {
    const std::wstring notes = folder.path() + L"\\notes.txt";
    WriteFileBytes(notes, "plain text");
    // A text file starts no player of its own, which leaves the media fields free for the test to
    // fill.
    HWND viewer = Load(notes);
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    CountingPlayer player;
    // Starts at 1 × 1, so a width above 600 later can only come from the viewer resizing it. As a
    // child window it is destroyed along with the viewer.
    state->media.videoHost = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 1, 1, viewer, nullptr, nullptr, nullptr);
    ASSERT_NE(state->media.videoHost, nullptr);
    // The state only borrows this pointer to a local object, so it has to be taken out again
    // before the viewer is destroyed.
    state->media.player = &player;
    for (const int wine : {1, 0}) {
        ForceWineWorkaroundsForTesting(wine);
        player.updates = 0;
        // Both widths differ from the size before them, in the second round too, where 800 goes
        // back to 700. Each call therefore causes a real resize, which gives the two updates
        // expected off Wine.
        for (const int width : {700, 800}) SetWindowPos(viewer, nullptr, 0, 0, width, 500, SWP_NOZORDER | SWP_NOMOVE);
        RECT host{};
        GetWindowRect(state->media.videoHost, &host);
        EXPECT_GT(host.right - host.left, 600) << "the host follows the window, Wine " << wine;
        EXPECT_EQ(player.updates, wine ? 0 : 2) << "Wine " << wine;
    }
    ForceWineWorkaroundsForTesting(-1);
    // Must come before DestroyWindow, so that closing the viewer does not try to shut down or
    // release the test's own player.
    state->media.player = nullptr;
    DestroyWindow(viewer);
}
