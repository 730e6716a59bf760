#include "viewer/viewer_state.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
#include <mfplay.h>
#include <gdiplus.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "info/metadata_job.h"
#include "settings/localization.h"
#include "settings/settings_store.h"
#include "viewer/viewer_window.h"

namespace {

std::atomic<int> g_liveStates{0};

unsigned ClampUnsigned(unsigned value, unsigned low, unsigned high) { return std::clamp(value, low, high); }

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

ViewerState* CreateViewerState() {
    ViewerState* state = new (std::nothrow) ViewerState();
    if (!state) return nullptr;
    ++g_liveStates;
    state->languageIndex = DefaultLanguageIndex();
    state->notRomanian = state->languageIndex != kLanguageRomanian;
    state->editBrush = CreateSolidBrush(RGB(24, 26, 32));
    state->comStatus = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ReadStateSettings(*state);
    return state;
}

void ReleasePreviewHandler(ViewerState* state) {
    if (!state->previewHandler) return;
    state->previewHandler->Unload();
    state->previewHandler->Release();
    state->previewHandler = nullptr;
}

void ReleaseMediaPlayer(ViewerState* state) {
    if (!state->mediaPlayer) return;
    state->mediaPlayer->Shutdown();
    state->mediaPlayer->Release();
    state->mediaPlayer = nullptr;
}

void ReleaseGifImage(ViewerState* state) {
    delete state->gifImage;
    state->gifImage = nullptr;
    if (state->gdiplusToken) {
        Gdiplus::GdiplusShutdown(state->gdiplusToken);
        state->gdiplusToken = 0;
    }
}

void DestroyViewerState(ViewerState* state) {
    if (!state) return;
    // Normally gone with the window already; a pop-up owned by the host's
    // window would otherwise outlive the viewer.
    if (state->tooltip) DestroyWindow(state->tooltip);
    state->tooltip = nullptr;
    ReleasePreviewHandler(state);
    for (HGDIOBJ* object : {reinterpret_cast<HGDIOBJ*>(&state->viewBitmap), reinterpret_cast<HGDIOBJ*>(&state->coverArt),
                            reinterpret_cast<HGDIOBJ*>(&state->textFont), reinterpret_cast<HGDIOBJ*>(&state->editBrush)}) {
        if (*object) DeleteObject(*object);
        *object = nullptr;
    }
    ReleaseMediaPlayer(state);
    ReleaseGifImage(state);
    if (SUCCEEDED(state->comStatus)) CoUninitialize();
    state->comStatus = E_FAIL;
    state->frameDelays.clear();
    state->folderList.clear();
    state->metadataJob.reset();
    state->textFill.reset();
}

void FreeViewerState(ViewerState* state) {
    if (!state) return;
    DestroyViewerState(state);
    delete state;
    --g_liveStates;
}

int LiveViewerStateCount() { return g_liveStates.load(); }

ViewerState* GetViewerState(HWND window) {
    if (!IsViewerWindow(window)) return nullptr;
    return reinterpret_cast<ViewerState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

ViewerStateUse::ViewerStateUse(ViewerState* state) : state_(state) {
    if (state_) ++state_->useCount;
}

ViewerStateUse::~ViewerStateUse() {
    if (!state_) return;
    if (--state_->useCount == 0 && state_->windowGone) FreeViewerState(state_);
}
