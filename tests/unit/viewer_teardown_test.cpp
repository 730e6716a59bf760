// Viewer windows in this process: Ctrl+F belongs to the viewer with the focus
// and to no one else, the Office tooltip exists only for Office documents, and
// a viewer leaves no window or GDI object behind when it closes.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <wincodec.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/lister_api.h"
#include "tests/support/gdi_counter.h"
#include "tests/support/image_files.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/toolbar.h"
#include "viewer/viewer_state.h"

namespace {

// Sends Ctrl+F the way the window procedures read it (GetKeyState).
void PressCtrlF(HWND target) {
    BYTE saved[256], held[256];
    GetKeyboardState(saved);
    std::memcpy(held, saved, sizeof(held));
    held[VK_CONTROL] = 0x80;
    SetKeyboardState(held);
    SendMessageW(target, WM_KEYDOWN, 'F', 0);
    SetKeyboardState(saved);
}

bool FindBoxShown(HWND viewer) {
    const ViewerState* state = GetViewerState(viewer);
    return state && state->text.findBox && IsWindowVisible(state->text.findBox);
}

struct WindowCount {
    int windows = 0;
    int tooltips = 0;
};

BOOL CALLBACK CountOne(HWND window, LPARAM count) {
    auto* counted = reinterpret_cast<WindowCount*>(count);
    ++counted->windows;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (_wcsicmp(name, TOOLTIPS_CLASSW) == 0) ++counted->tooltips;
    return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    CountOne(window, count);
    EnumChildWindows(window, CountOne, count);
    return TRUE;
}

// Every window of this process: top-level ones (owned pop-ups such as tooltips
// are top-level) and all their descendants.
WindowCount CountProcessWindows() {
    WindowCount count;
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&count));
    return count;
}

class ViewerTeardownTest : public ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        WriteIni("Language=1\r\n");
        ShowWindow(host, SW_SHOWNOACTIVATE);
        picture = folder / L"picture.png";
        EXPECT_TRUE(WriteImageFile(picture, GUID_ContainerFormatPng, {SolidFrame(80, 60, 10, 20, 200)}));
        text = folder / L"notes.txt";
        WriteFileBytes(text, "alpha\nbeta\ngamma\n");
        office = folder / L"report.docx";
        WriteFileBytes(office, "not really a document");
    }
    // A second stand-in host, so that two viewers live side by side.
    HWND SecondHost() {
        HWND second = CreateWindowExW(0, L"ViewerFixtureHost", L"Lister 2", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                      800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(second, SW_SHOWNOACTIVATE);
        return second;
    }

    std::wstring picture, text, office;
};

}  // namespace

TEST_F(ViewerTeardownTest, CtrlFOpensTheFindBoxOfTheFocusedViewerOnly) {
    HWND first = Load(text);
    ASSERT_NE(first, nullptr);
    HWND secondHost = SecondHost();
    HWND second = ListLoadW(secondHost, text.data(), 0);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(GetViewerState(first)->text.control, nullptr);

    // Pressed in the first viewer itself, then in the second one's text view.
    PressCtrlF(first);
    EXPECT_TRUE(FindBoxShown(first));
    EXPECT_FALSE(FindBoxShown(second));
    EXPECT_EQ(GetFocus(), GetViewerState(first)->text.findBox);
    PressCtrlF(GetViewerState(second)->text.control);
    EXPECT_TRUE(FindBoxShown(second));
    EXPECT_EQ(GetFocus(), GetViewerState(second)->text.findBox);

    ListCloseWindow(first);
    ListCloseWindow(second);
    DestroyWindow(secondHost);
}

TEST_F(ViewerTeardownTest, CtrlFStaysWithOtherWindowsWhileViewersAreOpen) {
    HWND first = Load(text);
    HWND secondHost = SecondHost();
    HWND second = ListLoadW(secondHost, picture.data(), 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // Nothing holds Ctrl+F system-wide: another application could take it.
    EXPECT_TRUE(RegisterHotKey(nullptr, 0x5AF1, MOD_CONTROL, 'F')) << "a viewer took Ctrl+F from every window";
    UnregisterHotKey(nullptr, 0x5AF1);

    // A window of the host's own with the focus gets its Ctrl+F; no viewer reacts.
    HWND foreign = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, secondHost, nullptr, nullptr,
                                   nullptr);
    ASSERT_NE(foreign, nullptr);
    static int s_foreignCtrlF = 0;
    s_foreignCtrlF = 0;
    SetWindowSubclass(
        foreign,
        [](HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) -> LRESULT {
            if (message == WM_KEYDOWN && wParam == 'F' && GetKeyState(VK_CONTROL) < 0) ++s_foreignCtrlF;
            return DefSubclassProc(window, message, wParam, lParam);
        },
        1, 0);
    SetFocus(foreign);
    PressCtrlF(GetFocus());
    EXPECT_EQ(s_foreignCtrlF, 1);
    EXPECT_FALSE(FindBoxShown(first));

    ListCloseWindow(first);
    ListCloseWindow(second);
    DestroyWindow(secondHost);
}

TEST_F(ViewerTeardownTest, OfficeRenderToolOnlyForOfficeDocuments) {
    struct Case {
        const std::wstring* path;
        RECT expected;
    };
    const Case cases[] = {{&picture, {}}, {&text, {}}, {&office, {492, 16, 536, 56}}};
    for (const Case& c : cases) {
        HWND viewer = Load(*c.path);
        ASSERT_NE(viewer, nullptr);
        const ViewerState* state = GetViewerState(viewer);
        ASSERT_NE(state->tooltip, nullptr);
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = viewer;
        tool.uId = kCodeOfficeRender;
        ASSERT_TRUE(SendMessageW(state->tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)));
        EXPECT_TRUE(EqualRect(&tool.rect, &c.expected))
            << Narrow(*c.path) << ": " << tool.rect.left << "," << tool.rect.top << " " << tool.rect.right << ","
            << tool.rect.bottom;
        ListCloseWindow(viewer);
    }
}

TEST_F(ViewerTeardownTest, ClosedViewersLeaveNoWindowsOrGdiObjects) {
    // The Office file's Shell thumbnail is made by the Shell, out of the
    // counter's sight, and deleted by the viewer: GDI objects are counted with
    // the picture and the text only.
    const std::vector<const std::wstring*> all = {&picture, &text, &office};
    const std::vector<const std::wstring*> ours = {&picture, &text};
    auto openAndClose = [&](const std::vector<const std::wstring*>& files, int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (const std::wstring* file : files) {
                HWND viewer = Load(*file);
                ASSERT_NE(viewer, nullptr);
                UpdateWindow(viewer);
                Pump();
                ListCloseWindow(viewer);
            }
        }
    };
    // The first viewer loads the rich-edit library and the thread's input
    // windows; those stay with the process whatever the viewer does.
    openAndClose(all, 1);
    Pump();
    const WindowCount before = CountProcessWindows();
    constexpr int kRounds = 40;
    openAndClose(all, kRounds);
    Pump();
    const WindowCount after = CountProcessWindows();
    EXPECT_EQ(after.tooltips, before.tooltips) << "tooltip windows outlived their viewers";
    EXPECT_EQ(after.windows, before.windows);

    GdiObjectCounter counter;
    ASSERT_TRUE(counter.Installed());
    openAndClose(ours, kRounds);
    Pump();
    EXPECT_GT(counter.Created(), kRounds * 2 * 3) << "each viewer made brushes, fonts and bitmaps of its own";
    EXPECT_EQ(counter.Outstanding(), 0);
}
