/*
 * Creates, resets and frees the state behind a viewer window, and finds it again from the window
 * handle. CreateViewerState and FreeViewerState are a pair: the live count, the hold on the PDF
 * worker and COM initialisation taken by the first are given back by the second. The Reset
 * functions empty one part of the state for the next file, while DestroyViewerState releases
 * everything at the end. ViewerStateUse delays the freeing while code further up the stack still
 * works with the state.
 */
#include "viewer/viewer_state.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
#include <mfplay.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "documents/pdf/pdf.h"
#include "documents/preview/hosted_preview.h"
#include "engines/image/gif_animation.h"
#include "info/metadata_job.h"
#include "media/media_player.h"
#include "settings/localization.h"
#include "settings/settings_store.h"

namespace {

// States created and not yet freed. Atomic, so viewers on different threads can change it.
std::atomic<int> g_liveStates{0};

unsigned ClampUnsigned(unsigned value, unsigned low, unsigned high) { return std::clamp(value, low, high); }

// Loads the saved settings and forces some into range: a saved InfoWidth of 900 becomes 620, a
// Language of 12 becomes 8. The theme is read before BackgroundStyle, whose default depends on it.
void ReadStateSettings(ViewerState& state) {
    state.darkTheme = ReadSettingInt(L"DarkTheme", 1) != 0;
    state.languageIndex = static_cast<int32_t>(
        std::min(ReadSettingInt(L"Language", static_cast<unsigned>(state.languageIndex)), 8u));
    state.notRomanian = state.languageIndex != kLanguageRomanian;
    state.infoOpen = ReadSettingInt(L"InfoOpen", 1) != 0;
    state.backgroundStyle = static_cast<int32_t>(ReadSettingInt(L"BackgroundStyle", state.darkTheme ? 1 : 2));
    state.infoPanelWidth = static_cast<int32_t>(ClampUnsigned(ReadSettingInt(L"InfoWidth", 410), 320, 620));
    state.wordWrap = ReadSettingInt(L"TextWrap", 1) != 0;
    state.textFontSize = static_cast<int32_t>(ClampUnsigned(ReadSettingInt(L"TextFontSize", 13), 11, 30));
    state.officeFullPreview = ReadSettingInt(L"OfficeFullPreview", 0) != 0;
}

}  // namespace

// Returns null when memory runs out, before anything is counted or held, so there is nothing to
// undo.
ViewerState* CreateViewerState() {
    ViewerState* state = new (std::nothrow) ViewerState();
    if (!state) return nullptr;
    ++g_liveStates;
    HoldPdfViewWorker();
    // Set before ReadStateSettings, which uses it as the default when no language is saved.
    state->languageIndex = DefaultLanguageIndex();
    state->notRomanian = state->languageIndex != kLanguageRomanian;
    state->text.editBrush = CreateSolidBrush(RGB(24, 26, 32));
    // The result is kept because only a successful call may be balanced by CoUninitialize. COM is
    // initialised per thread, so the state has to be freed on this same thread.
    state->comStatus = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ReadStateSettings(*state);
    return state;
}

// Zoom 0 means fit to window, so the next picture starts fitted and centred.
void ResetPictureView(PictureView& picture) {
    if (picture.bitmap) DeleteObject(picture.bitmap);
    picture.bitmap = nullptr;
    picture.width = 0;
    picture.height = 0;
    picture.zoom = 0;
    // A wheel animation started on the previous picture ends with it.
    picture.targetZoom = 0;
    picture.panX = 0;
    picture.panY = 0;
    picture.contentIsDark = false;
}

// The windows go before the font they draw with. editBrush stays, since it is made once per state
// and serves the next text too.
void ResetTextView(TextViewState& text) {
    if (text.control) DestroyWindow(text.control);
    text.control = nullptr;
    if (text.findBox) DestroyWindow(text.findBox);
    text.findBox = nullptr;
    if (text.font) DeleteObject(text.font);
    text.font = nullptr;
    text.fill.reset();
    text.highlightPending = false;
    text.toHighlight.clear();
    text.highlightExtension.clear();
}

void ResetGifAnimation(GifAnimation& gif) {
    CloseGifMovie(gif.movie);
    gif.movie = nullptr;
    gif.currentFrame = 0;
    gif.frameCount = 0;
    gif.frameDelays.clear();
    gif.playing = false;
}

// Assigning a fresh value lets the old members release what they own, and covers members added
// later.
void ResetDocumentPages(DocumentPages& document) { document = DocumentPages{}; }

// The generation is counted up, never set back to 0: a job started under 4 no longer matches once
// this makes it 5.
void ResetOfficeJob(OfficeJob& office) {
    office.busy = false;
    office.fullShown = false;
    office.passwordProtected = false;
    office.startTick = 0;
    // Results of a conversion started for the previous file are ignored.
    ++office.generation;
}

// The player is destroyed first, while the window it shows video in still exists.
void ResetMedia(MediaState& media) {
    MediaPlayer player{media.player, media.callback};
    DestroyMediaPlayer(player);
    media.player = nullptr;
    media.callback = nullptr;
    if (media.videoHost) DestroyWindow(media.videoHost);
    media.videoHost = nullptr;
    if (media.coverArt) DeleteObject(media.coverArt);
    media.coverArt = nullptr;
    media.playing = false;
    media.opening = false;
    media.errorShown = false;
    media.audioOnly = false;
    media.videoCodec.clear();
    media.audioCodec.clear();
    media.duration.clear();
    media.videoFormat.clear();
    media.audioFormat.clear();
    media.title.clear();
    media.artist.clear();
    media.album.clear();
}

void ReleasePreviewHandler(ViewerState* state) {
    if (!state->previewHandler) return;
    HostedPreview* preview = state->previewHandler;
    // Cleared before the call, so a nested call during EndHostedPreview finds nothing left to end.
    state->previewHandler = nullptr;
    EndHostedPreview(preview);
}

// Handles are cleared as they are released, so a second call does not release them twice.
void DestroyViewerState(ViewerState* state) {
    if (!state) return;
    // Normally gone with the window already; a pop-up owned by the host's
    // window would otherwise outlive the viewer.
    if (state->tooltip) DestroyWindow(state->tooltip);
    state->tooltip = nullptr;
    ReleasePreviewHandler(state);
    // Stops the PDF request thread before anything it reports to goes.
    ResetDocumentPages(state->document);
    // Child windows die with the viewer window itself; only what it does not own goes here.
    if (state->picture.bitmap) DeleteObject(state->picture.bitmap);
    state->picture.bitmap = nullptr;
    if (state->text.font) DeleteObject(state->text.font);
    state->text.font = nullptr;
    if (state->text.editBrush) DeleteObject(state->text.editBrush);
    state->text.editBrush = nullptr;
    state->text.fill.reset();
    // This window died with its parent; clearing the handle keeps ResetMedia from destroying it
    // again.
    state->media.videoHost = nullptr;
    ResetMedia(state->media);
    ResetGifAnimation(state->gif);
    // Comes after the preview handler and the media player are released, since they need COM until
    // then.
    if (SUCCEEDED(state->comStatus)) CoUninitialize();
    state->comStatus = E_FAIL;
    state->folder.files.clear();
    state->info.job.reset();
}

void FreeViewerState(ViewerState* state) {
    if (!state) return;
    DestroyViewerState(state);
    delete state;
    // Counted down after the delete, so a count of 0 means that no state is left in memory.
    --g_liveStates;
    ReleasePdfViewWorker();
}

const wchar_t* LocalizedText(const ViewerState* state, const wchar_t* romanian, const wchar_t* english) {
    if (!state) return english;
    return LocalizedTextFor(state->languageIndex, romanian, english);
}

int LiveViewerStateCount() { return g_liveStates.load(); }

namespace {
// 0 until SetViewerClassAtom is called; until then no window is recognised as a viewer.
ATOM g_viewerClassAtom = 0;
}  // namespace

void SetViewerClassAtom(ATOM atom) { g_viewerClassAtom = atom; }

// The process is compared because the pointer in another process's window would mean nothing here.
// For an invalid handle, process stays 0 and the test fails.
bool IsViewerWindow(HWND window) {
    if (!window || !g_viewerClassAtom) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId() && GetClassLongPtrW(window, GCW_ATOM) == g_viewerClassAtom;
}

// Meant for use after a call that ran a message loop. It reads the state itself, so the caller
// must keep it alive with a ViewerStateUse; comparing the pointers also rules out a reused window
// handle.
bool ViewerStillOpen(HWND window, const ViewerState* state) {
    return state && !state->windowGone && IsWindow(window) && GetViewerState(window) == state;
}

ViewerState* GetViewerState(HWND window) {
    if (!IsViewerWindow(window)) return nullptr;
    return reinterpret_cast<ViewerState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

ViewerStateUse::ViewerStateUse(ViewerState* state) : state_(state) {
    if (state_) ++state_->useCount;
}

// The last use frees the state, but only once the window is gone. If the window closes inside two
// nested uses, the inner one goes from 2 to 1 and leaves it, and the outer one frees it.
ViewerStateUse::~ViewerStateUse() {
    if (!state_) return;
    if (--state_->useCount == 0 && state_->windowGone) FreeViewerState(state_);
}
