/*
 * Puts real viewer windows under a plain host window inside the test process and drives them with
 * messages. SetUp points the settings at the scratch folder and creates the host that Load hands
 * to ListLoadW. No message loop runs by itself, so the waiting methods pump messages between their
 * looks at the viewer's state. TearDown destroys the host, and its child windows with it, before
 * it counts the viewer states left.
 */
#include "tests/support/viewer_fixture.h"

#include "host/lister_api.h"
#include "base/plugin_module.h"
#include "settings/settings_store.h"
#include "viewer/toolbar.h"
#include "viewer/viewer_state.h"
#include "viewer/viewer_window.h"

bool g_destroyViewerOnRetitle = false;

namespace {

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT && g_destroyViewerOnRetitle) {
        // Cleared before the window goes, so one setting of the flag destroys one viewer even if
        // the destruction causes another retitling.
        g_destroyViewerOnRetitle = false;
        DestroyWindow(FindWindowExW(window, nullptr, kViewerClassName, nullptr));
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void ViewerFixture::SetUp() {
    SetPluginModule(GetModuleHandleW(nullptr));
    UsePluginFolderForTesting(folder.path());
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ViewerFixtureHost";
    // For later tests in the same process this fails because the class already exists; the window
    // below then uses the earlier registration.
    RegisterClassExW(&windowClass);
    // Sized so that the client area is 1000 × 700.
    RECT frame = {0, 0, 1000, 700};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    host = CreateWindowExW(0, L"ViewerFixtureHost", L"Lister", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
    ASSERT_NE(host, nullptr);
}

void ViewerFixture::TearDown() {
    if (IsWindow(host)) DestroyWindow(host);
    EXPECT_EQ(LiveViewerStateCount(), 0) << "a viewer state leaked";
    UsePluginFolderForTesting(L"");
}

HWND ViewerFixture::Load(const std::wstring& path, int flags) {
    return ListLoadW(host, const_cast<wchar_t*>(path.c_str()), flags);
}

void ViewerFixture::WriteIni(const std::string& lines) { WriteFileBytes(folder / L"quorva2.ini", "[Quorva2]\r\n" + lines); }

void ViewerFixture::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool ViewerFixture::WaitForMediaReader(HWND viewer) {
    const DWORD start = GetTickCount();
    for (;;) {
        Pump();
        // Fetched again on each pass, because the messages just pumped may have destroyed the
        // viewer. A viewer without state has nothing left to wait for and counts as answered.
        const ViewerState* state = GetViewerState(viewer);
        if (!state || !state->media.opening) return true;
        // The unsigned difference stays right when the tick count wraps around to 0.
        if (GetTickCount() - start > 20000) return false;
        // Wakes early when a message arrives, otherwise after 10 ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void ViewerFixture::ClickToolbarButton(HWND viewer, int code) {
    const RECT rect = ToolbarButtonRect(viewer, code);
    // An empty rectangle has no middle to click, so the test fails here instead of clicking
    // somewhere else.
    ASSERT_FALSE(IsRectEmpty(&rect)) << code;
    const LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    SendMessageW(viewer, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(viewer, WM_LBUTTONUP, 0, point);
}

bool ViewerFixture::AwaitPage(HWND viewer) {
    // 2000 rounds of 10 ms make the 20 seconds; time spent in Pump comes on top.
    for (int tries = 0; tries < 2000; ++tries) {
        const ViewerState* state = GetViewerState(viewer);
        // Unlike in WaitForMediaReader, a viewer that has gone is a failure here: its page can no
        // longer arrive.
        if (!state) return false;
        if (state->document.requestedPage < 0 && !state->document.firstPagePending) return true;
        Pump();
        Sleep(10);
    }
    return false;
}
