#include "viewer/media_playback.h"

#include "base/plugin_module.h"
#include "base/wine_policy.h"
#include "engines/shell_thumbnail.h"
#include "formats/extensions.h"
#include "media/media_info.h"
#include "media/media_player.h"
#include "viewer/paint.h"
#include "viewer/timers.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

namespace {

constexpr int kCoverArtRequest = 640;
// The source reader only reads headers; a file that keeps it longer than this
// is shown without its texts rather than holding the window.
constexpr DWORD kMediaInfoTimeoutMs = 5000;

HBITMAP ShellCoverArt(const wchar_t* path, int width, int height, int* outWidth, int* outHeight) {
    return GetShellThumbnail(path, width, height, outWidth, outHeight, false);
}

CoverArtSource g_coverArtSource = ShellCoverArt;

HBITMAP ReadCoverArt(const wchar_t* path) {
    int width = 0, height = 0;
    HBITMAP bitmap = g_coverArtSource(path, kCoverArtRequest, kCoverArtRequest, &width, &height);
    if (bitmap && !IsUsableCoverArt(width, height)) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return bitmap;
}

// Nothing can be played from an empty file; the platform is not asked.
bool FileHasContent(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

}  // namespace

void SetCoverArtSourceForTesting(CoverArtSource source) { g_coverArtSource = source ? source : ShellCoverArt; }

bool GatherMediaInfo(const wchar_t* path, ViewerState* state) {
    MediaState& media = state->media;
    for (std::wstring* text : {&media.title, &media.artist, &media.album, &media.videoCodec, &media.videoFormat,
                               &media.audioCodec, &media.audioFormat, &media.duration})
        text->clear();
    MediaInfo info;
    if (!ReadMediaInfoWithin(path, kMediaInfoTimeoutMs, &info)) return false;
    const bool playable = HasStream(info);
    media.title = std::move(info.title);
    media.artist = std::move(info.artist);
    media.album = std::move(info.album);
    media.videoCodec = std::move(info.videoCodec);
    media.videoFormat = std::move(info.videoFormat);
    media.audioCodec = std::move(info.audioCodec);
    media.audioFormat = std::move(info.audioFormat);
    media.duration = std::move(info.duration);
    return playable;
}

bool StartMediaPlayback(HWND window, ViewerState* state, const wchar_t* path, const std::wstring& extension) {
    if (!window || !state || !path) return false;
    MediaState& media = state->media;
    media.audioOnly = IsAudioExtension(extension);
    const bool playable = GatherMediaInfo(path, state);
    if (media.coverArt) DeleteObject(media.coverArt);
    media.coverArt = media.audioOnly ? ReadCoverArt(path) : nullptr;
    // The player's open call cannot be bounded, and on a file whose headers the
    // bounded reader found no stream in (an empty, cut or foreign file) the
    // platform's parsers may never return: such files are not handed to it.
    if (!playable || !FileHasContent(path)) return false;

    media.videoHost = CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"", WS_CHILD | SS_CENTERIMAGE | SS_CENTER, 0, 0, 1, 1,
                                      window, nullptr, PluginModule(), nullptr);
    if (!media.videoHost) return false;
    // Placed before the player exists: UpdateVideo right after creation waits
    // for the player to finish opening the file (this Wine's player holds the
    // window thread for seconds there); the player's first events call it.
    LayoutVideoHost(window, state);
    MediaPlayer player;
    const bool created = CreateMediaPlayer(path, media.videoHost, window, kMessageMediaEvent, &player);
    // Opening may pump messages: the host may have closed the viewer meanwhile.
    if (!created || state->windowGone) {
        DestroyMediaPlayer(player);
        if (IsWindow(media.videoHost)) DestroyWindow(media.videoHost);
        media.videoHost = nullptr;
        return false;
    }
    media.player = player.player;
    media.callback = player.callback;
    media.playing = true;
    SetTimer(window, kTimerMediaProgress, kMediaProgressPeriod, nullptr);
    return true;
}

void ToggleMediaPlayback(HWND, ViewerState* state) {
    if (!state || !state->media.player) return;
    if (state->media.playing) {
        state->media.player->Pause();
    } else {
        // This Wine's media session accepts Play after Pause but never runs
        // again; from Stop it does (from the start, as it cannot seek there).
        if (UseWineWorkarounds()) state->media.player->Stop();
        state->media.player->Play();
    }
    state->media.playing = !state->media.playing;
}

void StopMediaPlayback(HWND window, ViewerState* state) {
    KillTimer(window, kTimerMediaProgress);
    if (!state) return;
    const bool hadPlayer = state->media.player != nullptr;
    ResetMedia(state->media);
    if (!hadPlayer) return;
    // Events the old player posted before it was detached name its address,
    // which the next player may be given: drop them now.
    MSG message;
    while (PeekMessageW(&message, window, kMessageMediaEvent, kMessageMediaEvent, PM_REMOVE | PM_NOYIELD)) {
    }
}
