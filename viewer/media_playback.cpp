#include "viewer/media_playback.h"

#include "base/plugin_module.h"
#include "base/wine_policy.h"
#include "engines/shell_thumbnail.h"
#include "formats/extensions.h"
#include "media/media_info.h"
#include "media/media_player.h"
#include "viewer/layout.h"
#include "viewer/timers.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

#include <memory>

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

}  // namespace

void SetCoverArtSourceForTesting(CoverArtSource source) { g_coverArtSource = source ? source : ShellCoverArt; }

namespace {

void ApplyMediaInfo(MediaState& media, MediaInfo&& info) {
    media.title = std::move(info.title);
    media.artist = std::move(info.artist);
    media.album = std::move(info.album);
    media.videoCodec = std::move(info.videoCodec);
    media.videoFormat = std::move(info.videoFormat);
    media.audioCodec = std::move(info.audioCodec);
    media.audioFormat = std::move(info.audioFormat);
    media.duration = std::move(info.duration);
}

// Handed to the reader thread, which deletes it; the module reference keeps
// this code loaded while the thread runs after the viewer went away.
struct OpenStart {
    HWND window = nullptr;
    MediaOpenResult* result = nullptr;
    bool audioOnly = false;
    HMODULE module = nullptr;
};

// Reads the headers (bounded) and, for audio, the cover art, then hands both
// to the window; a window that is gone by then never takes them and they are freed.
DWORD WINAPI MediaOpenWorker(void* parameter) {
    HMODULE module = nullptr;
    {
        std::unique_ptr<OpenStart> start(static_cast<OpenStart*>(parameter));
        module = start->module;
        MediaOpenResult* result = start->result;
        result->read = ReadMediaInfoWithin(result->path.c_str(), kMediaInfoTimeoutMs, &result->info);
        if (start->audioOnly) result->coverArt = ReadCoverArt(result->path.c_str());
        PostMediaOpenResult(start->window, result);
    }
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

bool StartMediaPlayback(HWND window, ViewerState* state, const FileRecord& file) {
    if (!window || !state) return false;
    const wchar_t* path = file.path.c_str();
    MediaState& media = state->media;
    media.audioOnly = IsAudioFormat(file.format);
    // Nothing can be played from an empty file; the platform is not asked.
    if (!file.found || file.size == 0) return false;
    auto* result = new MediaOpenResult;
    result->path = path;
    result->generation = state->loadGeneration;
    auto* start = new OpenStart{window, result, media.audioOnly, nullptr};
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&MediaOpenWorker),
                       &start->module);
    const HMODULE module = start->module;
    HANDLE thread = CreateThread(nullptr, 0, MediaOpenWorker, start, 0, nullptr);
    if (!thread) {
        delete start;
        FreeMediaOpenResult(result);
        if (module) FreeLibrary(module);
        return false;
    }
    CloseHandle(thread);
    media.opening = true;
    return true;
}

MediaOpenOutcome FinishMediaOpen(HWND window, ViewerState* state, MediaOpenResult* result) {
    MediaState& media = state->media;
    if (!media.opening || result->generation != state->loadGeneration ||
        _wcsicmp(result->path.c_str(), state->file.path.c_str()) != 0)
        return MediaOpenOutcome::Stale;
    media.opening = false;
    const bool playable = result->read && HasStream(result->info);
    if (result->read) ApplyMediaInfo(media, std::move(result->info));
    if (media.coverArt) DeleteObject(media.coverArt);
    media.coverArt = result->coverArt;
    result->coverArt = nullptr;
    // The player's open call cannot be bounded, and on a file whose headers the
    // bounded reader found no stream in (a cut or foreign file) the platform's
    // parsers may never return: such files are not handed to it.
    if (!playable) return MediaOpenOutcome::CannotPlay;

    media.videoHost = CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"", WS_CHILD | SS_CENTERIMAGE | SS_CENTER, 0, 0, 1, 1,
                                      window, nullptr, PluginModule(), nullptr);
    if (!media.videoHost) return MediaOpenOutcome::CannotPlay;
    // Placed before the player exists: UpdateVideo right after creation waits
    // for the player to finish opening the file (this Wine's player holds the
    // window thread for seconds there); the player's first events call it.
    LayoutVideoHost(window, state);
    MediaPlayer player;
    const bool created = CreateMediaPlayer(state->file.path.c_str(), media.videoHost, window, kMessageMediaEvent, &player);
    // Opening may pump messages: the host may have closed the viewer meanwhile.
    if (!created || state->windowGone) {
        DestroyMediaPlayer(player);
        if (IsWindow(media.videoHost)) DestroyWindow(media.videoHost);
        media.videoHost = nullptr;
        return state->windowGone ? MediaOpenOutcome::Stale : MediaOpenOutcome::CannotPlay;
    }
    media.player = player.player;
    media.callback = player.callback;
    media.playing = true;
    SetTimer(window, kTimerMediaProgress, kMediaProgressPeriod, nullptr);
    return MediaOpenOutcome::Playing;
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
