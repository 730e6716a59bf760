#include "media/media_player.h"

namespace {

std::atomic<int> g_liveCallbacks{0};

// Media Foundation lets go of the callback on its own threads, possibly after
// the host unloaded the plug-in: once a player was made the module stays
// loaded until the process ends.
void PinModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&g_liveCallbacks), &module);
}

}  // namespace

MediaCallback::MediaCallback(HWND window, UINT message) : window_(window), message_(message) { ++g_liveCallbacks; }

STDMETHODIMP MediaCallback::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMFPMediaPlayerCallback))) {
        *object = static_cast<IMFPMediaPlayerCallback*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MediaCallback::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) MediaCallback::Release() {
    const ULONG left = --references_;
    if (left == 0) {
        --g_liveCallbacks;
        delete this;
    }
    return left;
}

void STDMETHODCALLTYPE MediaCallback::OnMediaPlayerEvent(MFP_EVENT_HEADER* header) {
    const HWND window = window_.load();
    if (!window || !header) return;
    PostMessageW(window, message_, static_cast<WPARAM>(static_cast<uint32_t>(header->hrEvent)),
                 reinterpret_cast<LPARAM>(header->pMediaPlayer));
}

void MediaCallback::Detach() { window_.store(nullptr); }

bool CreateMediaPlayer(const wchar_t* path, HWND videoWindow, HWND eventWindow, UINT message, MediaPlayer* out) {
    if (!path || !out) return false;
    PinModule();
    auto* callback = new MediaCallback(eventWindow, message);
    IMFPMediaPlayer* player = nullptr;
    const HRESULT result = MFPCreateMediaPlayer(path, TRUE, MFP_OPTION_FREE_THREADED_CALLBACK, callback, videoWindow, &player);
    if (FAILED(result) || !player) {
        callback->Detach();
        if (player) {
            player->Shutdown();
            player->Release();
        }
        callback->Release();
        return false;
    }
    out->player = player;
    out->callback = callback;
    return true;
}

void DestroyMediaPlayer(MediaPlayer& media) {
    // Events already on their way are dropped by the window, which compares
    // the player they name; detaching first stops new ones.
    if (media.callback) media.callback->Detach();
    if (media.player) {
        media.player->Shutdown();
        media.player->Release();
    }
    if (media.callback) media.callback->Release();
    media = MediaPlayer{};
}

int LiveMediaCallbackCount() { return g_liveCallbacks.load(); }
