// The Media Foundation simple player and the callback that receives its
// events on Media Foundation's own threads.
#pragma once
#include <windows.h>
#include <mfplay.h>

#include <atomic>

// Receives the player's events and only posts them to a window: wParam the
// event's HRESULT, lParam the player that raised it. Free-threaded; its count
// is atomic because the player and its creator release it on different threads.
class MediaCallback final : public IMFPMediaPlayerCallback {
public:
    MediaCallback(HWND window, UINT message);

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    void STDMETHODCALLTYPE OnMediaPlayerEvent(MFP_EVENT_HEADER* header) override;

    // No event is posted after this returns; the player may still hold the object.
    void Detach();

private:
    ~MediaCallback() = default;
    std::atomic<ULONG> references_{1};
    std::atomic<HWND> window_;
    const UINT message_;
};

// A player of the file that starts playing at once, showing video in
// `videoWindow` and posting its events to `eventWindow` as `message`.
struct MediaPlayer {
    IMFPMediaPlayer* player = nullptr;  // one reference
    MediaCallback* callback = nullptr;  // one reference, for Detach
};

// False (and nothing to release) when the platform cannot open the file.
// The caller's thread must have entered COM.
bool CreateMediaPlayer(const wchar_t* path, HWND videoWindow, HWND eventWindow, UINT message, MediaPlayer* out);
// Detaches the callback, shuts the player down and releases both; safe on an empty record.
void DestroyMediaPlayer(MediaPlayer& media);

// How many callbacks exist in this process (for leak checks).
int LiveMediaCallbackCount();
