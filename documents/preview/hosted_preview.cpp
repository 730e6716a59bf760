#include "documents/preview/hosted_preview.h"

#include <shobjidl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "base/com_ptr.h"
#include "base/plugin_module.h"
#include "documents/preview/preview_handler.h"
#include "formats/extensions.h"

namespace {

// Posted to the handler thread's mailbox: wParam width, lParam height.
constexpr UINT kMessageResize = WM_APP + 1;
// Posted to the mailbox: unload, release and end the thread.
constexpr UINT kMessageEnd = WM_APP + 2;

// What the window thread and the handler thread share; whichever lets go
// last frees it.
struct Session {
    std::wstring path;
    HWND container = nullptr;
    int width = 0;
    int height = 0;
    HANDLE opened = nullptr;  // set once the open has an answer
    HANDLE ended = nullptr;   // set once the handler is unloaded and released
    std::mutex lock;
    bool openResult = false;
    bool openAnswered = false;
    bool endAnswered = false;
    // The window thread stopped waiting: the handler thread cleans up alone.
    bool abandoned = false;
    HWND mailbox = nullptr;
    // Only touched on the handler thread.
    IPreviewHandler* handler = nullptr;

    ~Session() {
        if (opened) CloseHandle(opened);
        if (ended) CloseHandle(ended);
    }
};

}  // namespace

struct HostedPreview {
    std::shared_ptr<Session> session;
    HWND container = nullptr;
};

namespace {

struct ThreadStart {
    std::shared_ptr<Session> session;
    HMODULE module = nullptr;
};

std::atomic<WNDPROC> g_staticProc{nullptr};

LRESULT CALLBACK MailboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* session = reinterpret_cast<Session*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (session && message == kMessageResize && session->handler) {
        const RECT rect = {0, 0, static_cast<LONG>(wParam), static_cast<LONG>(lParam)};
        session->handler->SetRect(&rect);
        // Handlers often resize their windows without redrawing them, and
        // the parent's repaint may have come before the resize reached them.
        RedrawWindow(session->container, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return 0;
    }
    if (message == kMessageEnd) {
        PostQuitMessage(0);
        return 0;
    }
    const WNDPROC original = g_staticProc.load();
    return original ? CallWindowProcW(original, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window of the handler thread: unlike thread messages, its
// messages are not lost when the handler runs a modal loop of its own.
HWND CreateMailbox(Session* session) {
    HWND mailbox = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!mailbox) return nullptr;
    SetWindowLongPtrW(mailbox, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(session));
    g_staticProc.store(reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(mailbox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MailboxProc))));
    return mailbox;
}

void ReleaseHandler(Session& session) {
    if (!session.handler) return;
    session.handler->Unload();
    session.handler->Release();
    session.handler = nullptr;
}

// Each records its answer for the window thread; true when that thread had
// already given up waiting.
bool AnswerOpen(Session& session, bool shown) {
    const std::lock_guard<std::mutex> guard(session.lock);
    session.openResult = shown;
    session.openAnswered = true;
    SetEvent(session.opened);
    return session.abandoned;
}

bool AnswerEnd(Session& session) {
    const std::lock_guard<std::mutex> guard(session.lock);
    session.endAnswered = true;
    SetEvent(session.ended);
    return session.abandoned;
}

void RunHandlerThread(Session& session) {
    const ComApartment apartment;
    session.mailbox = CreateMailbox(&session);
    bool shown = false;
    if (session.mailbox) {
        session.handler = CreatePreviewHandler(session.path.c_str());
        if (session.handler) {
            const RECT rect = {0, 0, session.width, session.height};
            shown = SUCCEEDED(session.handler->SetWindow(session.container, &rect)) &&
                    SUCCEEDED(session.handler->DoPreview());
        }
    }
    if (!shown) ReleaseHandler(session);
    const bool abandoned = AnswerOpen(session, shown);
    if (shown && !abandoned) {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    ReleaseHandler(session);
    if (session.mailbox) DestroyWindow(session.mailbox);
    if (AnswerEnd(session)) {
        // The window thread detached the container and left it to us; it
        // belongs to that thread, which destroys it on this request.
        PostMessageW(session.container, WM_CLOSE, 0, 0);
    }
}

DWORD WINAPI HandlerThread(void* parameter) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    RunHandlerThread(*start->session);
    const HMODULE module = start->module;
    start.reset();
    // The thread held the plug-in loaded, so that a handler returning late
    // never returns into unmapped code.
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

// Waits for the event while answering messages other threads send to this
// one (a handler creating its window in our container sends the container
// notifications); posted messages, input and paints stay queued.
bool WaitAnsweringSentMessages(HANDLE event, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &event, left, QS_SENDMESSAGE, 0);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke != WAIT_OBJECT_0 + 1) return false;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Gives up on the session unless its answer came meanwhile; true when given up.
bool Abandon(Session& session, const bool& answered) {
    const std::lock_guard<std::mutex> guard(session.lock);
    if (answered) return false;
    session.abandoned = true;
    return true;
}

// The container of a handler left behind leaves the parent: destroying the
// parent would otherwise wait on the hung thread to destroy its windows.
void DetachContainer(HWND container) {
    ShowWindow(container, SW_HIDE);
    SetParent(container, HWND_MESSAGE);
}

// Asks the handler thread to finish (unless it finishes by itself) and waits
// for it within the close deadline.
void EndSession(Session& session, HWND container, bool ask) {
    if (ask) PostMessageW(session.mailbox, kMessageEnd, 0, 0);
    if (!WaitAnsweringSentMessages(session.ended, kHostedPreviewCloseDeadlineMs) &&
        Abandon(session, session.endAnswered)) {
        DetachContainer(container);
        return;
    }
    DestroyWindow(container);
}

}  // namespace

HostedPreview* HostPreviewHandler(const wchar_t* path, HWND parent, const RECT& place) {
    if (!path || !parent) return nullptr;
    CLSID clsid{};
    // Nothing registered: no thread or window is made.
    if (!FindPreviewHandlerClsid(FileExtension(path), &clsid)) return nullptr;
    const int width = place.right > place.left ? place.right - place.left : 1;
    const int height = place.bottom > place.top ? place.bottom - place.top : 1;
    auto session = std::make_shared<Session>();
    session->path = path;
    session->width = width;
    session->height = height;
    session->opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    session->ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!session->opened || !session->ended) return nullptr;
    session->container = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, place.left,
                                          place.top, width, height, parent, nullptr, PluginModule(), nullptr);
    if (!session->container) return nullptr;
    auto* start = new (std::nothrow) ThreadStart{session, nullptr};
    HANDLE thread = nullptr;
    if (start) {
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&HandlerThread),
                           &start->module);
        thread = CreateThread(nullptr, 0, HandlerThread, start, 0, nullptr);
        if (!thread) {
            if (start->module) FreeLibrary(start->module);
            delete start;
        }
    }
    if (!thread) {
        DestroyWindow(session->container);
        return nullptr;
    }
    CloseHandle(thread);
    if (!WaitAnsweringSentMessages(session->opened, kHostedPreviewOpenDeadlineMs) &&
        Abandon(*session, session->openAnswered)) {
        DetachContainer(session->container);
        return nullptr;
    }
    // After a failed open the thread ends by itself.
    if (!session->openResult) {
        EndSession(*session, session->container, false);
        return nullptr;
    }
    auto* preview = new (std::nothrow) HostedPreview{session, session->container};
    if (!preview) EndSession(*session, session->container, true);
    return preview;
}

void MoveHostedPreview(HostedPreview* preview, const RECT& place) {
    if (!preview) return;
    const int width = place.right > place.left ? place.right - place.left : 1;
    const int height = place.bottom > place.top ? place.bottom - place.top : 1;
    SetWindowPos(preview->container, nullptr, place.left, place.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessageW(preview->session->mailbox, kMessageResize, static_cast<WPARAM>(width), static_cast<LPARAM>(height));
}

void EndHostedPreview(HostedPreview* preview) {
    if (!preview) return;
    const std::unique_ptr<HostedPreview> owned(preview);
    EndSession(*preview->session, preview->container, true);
}

HWND HostedPreviewWindow(const HostedPreview* preview) { return preview ? preview->container : nullptr; }
