// The exported Lister functions.
#include <windows.h>

#include <algorithm>
#include <string>

#include "engines/render_dispatch.h"
#include "host/detect_string.h"
#include "formats/extensions.h"
#include "host/lister_api.h"
#include "base/plugin_module.h"
#include "viewer/clipboard.h"
#include "viewer/load.h"
#include "viewer/paint.h"
#include "viewer/viewer_state.h"
#include "viewer/viewer_window.h"

namespace {

// The user's disabled list is asked first and wins even over a forced view. kListerForceShow lifts
// only the second condition, so it can open an unsupported type but not a switched-off one.
bool PassesGate(const FileRecord& file, int showFlags) {
    if (!IsExtensionEnabledFor(file.extension)) return false;
    return (showFlags & kListerForceShow) != 0 || file.HasRole(kSupported);
}

// Converts from the system's ANSI code page. Null, empty or unconvertible text gives an empty
// string, which the ANSI exports treat as failure.
std::wstring AnsiToWide(const char* text) {
    if (!text) return {};
    // The -1 makes the length include the closing zero: "a.png" gives 6, and the last resize cuts
    // the result back to 5.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

// Checks the file before it creates anything, so a refused file leaves no window or state behind.
HWND LoadNewWindow(HWND parent, const wchar_t* path, int showFlags) {
    if (!parent || !path) return nullptr;
    // The request's one look at the name: the gate and the load share it.
    FileRecord file = RecordForName(path);
    if (!PassesGate(file, showFlags)) return nullptr;
    if (!EnsureViewerClassRegistered()) return nullptr;
    RECT client{};
    GetClientRect(parent, &client);
    ViewerState* state = CreateViewerState();
    if (!state) return nullptr;
    // The use keeps the state alive through creation and the first load, even
    // when the host destroys the window from a message it receives meanwhile.
    ViewerStateUse use(state);
    HWND window = CreateWindowExW(0, kViewerClassName, L"Quorva2", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP,
                                  0, 0, client.right - client.left, client.bottom - client.top, parent, nullptr,
                                  PluginModule(), state);
    if (!window) {
        state->windowGone = true;  // freed by the use, whether or not WM_DESTROY ran
        return nullptr;
    }
    // Focus and loading both can run window messages, which is why windowGone is examined again
    // afterwards.
    SetFocus(window);
    const bool loaded = LoadIntoWindow(window, std::move(file));
    // Must come before the load result is looked at: once the window is gone, its handle may be
    // neither destroyed nor returned to the host.
    if (state->windowGone) return nullptr;
    if (!loaded) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

// Reuses the open window. A refusal or failed load only reports an error; the window is not
// destroyed here, unlike after a failed first load.
int LoadNext(HWND listWin, const wchar_t* path, int showFlags) {
    if (!listWin || !path) return kListerError;
    FileRecord file = RecordForName(path);
    if (!PassesGate(file, showFlags)) return kListerError;
    return LoadIntoWindow(listWin, std::move(file)) ? kListerOk : kListerError;
}

}  // namespace

extern "C" {

// The exports that load or render catch everything, because a C++ exception must not cross the C
// interface into the host.
HWND __stdcall ListLoadW(HWND parentWin, WCHAR* fileToLoad, int showFlags) {
    try {
        return LoadNewWindow(parentWin, fileToLoad, showFlags);
    } catch (...) {
        return nullptr;
    }
}

HWND __stdcall ListLoad(HWND parentWin, char* fileToLoad, int showFlags) {
    try {
        std::wstring path = AnsiToWide(fileToLoad);
        if (path.empty()) return nullptr;
        return LoadNewWindow(parentWin, path.c_str(), showFlags);
    } catch (...) {
        return nullptr;
    }
}

int __stdcall ListLoadNextW(HWND, HWND listWin, WCHAR* fileToLoad, int showFlags) {
    try {
        return LoadNext(listWin, fileToLoad, showFlags);
    } catch (...) {
        return kListerError;
    }
}

int __stdcall ListLoadNext(HWND, HWND listWin, char* fileToLoad, int showFlags) {
    try {
        std::wstring path = AnsiToWide(fileToLoad);
        if (path.empty() || !listWin) return kListerError;
        return LoadNext(listWin, path.c_str(), showFlags);
    } catch (...) {
        return kListerError;
    }
}

void __stdcall ListCloseWindow(HWND listWin) {
    if (listWin) DestroyWindow(listWin);
}

// The text is built before the buffer is written, so a failed allocation leaves the host's buffer
// as it was.
void __stdcall ListGetDetectString(char* detectString, int maxLength) {
    try {
        CopyDetectString(detectString, maxLength);
    } catch (...) {
    }
}

int __stdcall ListSendCommand(HWND listWin, int command, int parameter) {
    ViewerState* state = GetViewerState(listWin);
    if (!state) return kListerError;
    switch (command) {
        case kListerCommandCopy:
            if (!state->picture.bitmap) return kListerError;
            CopyBitmapToClipboard(listWin, state);
            return kListerOk;
        case kListerCommandNewParams:
            InvalidateRect(listWin, nullptr, TRUE);
            return kListerOk;
        case kListerCommandSetPercent: {
            if (!state->picture.bitmap) return kListerError;
            // Dividing by 100.0 keeps the fraction: 150 becomes 1.5, where integer division would
            // give 1. The clamp then holds the zoom between kMinZoom and kMaxZoom.
            double zoom = parameter / 100.0;
            state->picture.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
            InvalidateRect(listWin, nullptr, FALSE);
            return kListerOk;
        }
        default:
            return kListerError;
    }
}

void __stdcall ListSetDefaultParams(ListDefaultParamStruct*) {}

int __stdcall ListNotificationReceived(HWND, int, WPARAM, LPARAM) { return 0; }

// The host's content buffer is ignored; the picture is rendered from the path alone.
HBITMAP __stdcall ListGetPreviewBitmapW(WCHAR* fileToLoad, int width, int height, char*, int) {
    try {
        return RenderThumbnail(fileToLoad, width, height);
    } catch (...) {
        return nullptr;
    }
}

HBITMAP __stdcall ListGetPreviewBitmap(char* fileToLoad, int width, int height, char* contentBuf, int contentBufLength) {
    try {
        std::wstring path = AnsiToWide(fileToLoad);
        if (path.empty()) return nullptr;
        // The wide function takes a non-const pointer, hence data(); the local string outlives the
        // call.
        return ListGetPreviewBitmapW(path.data(), width, height, contentBuf, contentBufLength);
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
