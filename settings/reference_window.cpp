/*
 * Shows a guide file in a modal, searchable, read-only text window. ShowReferenceWindow loads the
 * text, fills a ReferenceWindow record on its own stack and passes the record's address to
 * CreateWindowExW; the window procedure stores that address at WM_NCCREATE and works from it
 * afterwards. WM_CREATE makes the controls, WM_SIZE places them, and WM_DESTROY frees the drawing
 * objects and sets `closed`, which ends RunModalLoop. The record must outlive the window, so
 * ShowReferenceWindow must not return while the window exists.
 */
#include "settings/reference_window.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <string>

#include "base/plugin_module.h"
#include "settings/guide_text.h"
#include "settings/localization.h"
#include "settings/modal_loop.h"
#include "settings/prompt.h"
#include "settings/settings_store.h"
#include "settings/version.h"

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 720;
// A guide has at most 524288 bytes and so at most that many UTF-16 units. If each were a bare line
// feed, the added carriage returns would double it to exactly this number.
constexpr int kTextLimit = 1048576;

struct ReferenceWindow {
    std::wstring text;
    // Search uses offsets found here to select in the control, which holds `text`, so the two
    // strings must keep equal lengths.
    std::wstring searchText;  // text lower-cased, same positions
    const wchar_t* searchLabel = L"Search";
    bool dark = true;
    bool closed = false;
    HBRUSH background = nullptr;
    HFONT font = nullptr;
};

// Both the brush and the text background take their colour from here, so the area behind the
// letters matches the rest of the control.
COLORREF BackgroundColor(bool dark) { return dark ? RGB(28, 32, 40) : RGB(255, 255, 255); }
COLORREF TextColor(bool dark) { return dark ? RGB(230, 234, 242) : RGB(30, 43, 67); }

ReferenceWindow* RecordOf(HWND window) {
    return reinterpret_cast<ReferenceWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Runs inside WM_CREATE. The controls start at 1 by 1 pixel and get their real bounds from
// PlaceControls at WM_SIZE. The order of the array is also the Tab order. ES_NOHIDESEL keeps a
// found match highlighted when the text loses the focus.
void CreateControls(HWND window, ReferenceWindow* record) {
    record->background = CreateSolidBrush(BackgroundColor(record->dark));
    record->font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
    const HINSTANCE instance = PluginModule();
    struct Control {
        int id;
        const wchar_t* className;
        DWORD style;
        DWORD exStyle;
        const wchar_t* text;
    } const controls[] = {
        {kReferenceSearchBoxId, L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, L""},
        {kReferenceSearchButtonId, L"BUTTON", BS_DEFPUSHBUTTON, 0, record->searchLabel},
        {kReferenceTextId, L"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | ES_READONLY | ES_NOHIDESEL,
         WS_EX_CLIENTEDGE, L""},
        {IDOK, L"BUTTON", BS_PUSHBUTTON, 0, L"OK"},
    };
    for (const Control& control : controls) {
        HWND child = CreateWindowExW(control.exStyle, control.className, control.text,
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | control.style, 0, 0, 1, 1, window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
        if (!child) continue;
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(record->font), FALSE);
        SetWindowTheme(child, record->dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    }
    // TRUE keeps the hint visible while the box has the focus, which it gets as soon as the window
    // opens.
    SendDlgItemMessageW(window, kReferenceSearchBoxId, EM_SETCUEBANNER, TRUE,
                        reinterpret_cast<LPARAM>(record->searchLabel));
    SendDlgItemMessageW(window, kReferenceTextId, EM_SETLIMITTEXT, kTextLimit, 0);
    SetDlgItemTextW(window, kReferenceTextId, record->text.c_str());
}

// For a client area of 900 by 700, the search box spans 16 to 752, its button 764 to 884, the text
// runs from 60 down to 638 and OK starts at 652. The conditions replace sizes that would turn tiny
// or negative in a very small window with fixed ones.
void PlaceControls(HWND window, int w, int h) {
    auto place = [window](int id, int x, int y, int width, int height) {
        if (HWND child = GetDlgItem(window, id)) MoveWindow(child, x, y, width, height, TRUE);
    };
    place(kReferenceSearchBoxId, 16, 16, w < 245 ? 80 : w - 164, 32);
    place(kReferenceSearchButtonId, w < 237 ? 100 : w - 136, 16, 120, 32);
    place(kReferenceTextId, 16, 60, w < 34 ? 1 : w - 32, h < 124 ? 1 : h - 122);
    place(IDOK, w < 133 ? 16 : w - 116, h - 48, 100, 32);
}

void Search(HWND window, ReferenceWindow* record) {
    wchar_t typed[257] = {};
    // Takes up to 256 characters; the last place is for the terminator.
    GetDlgItemTextW(window, kReferenceSearchBoxId, typed, 257);
    const std::wstring needle = LowerCased(typed);
    if (needle.empty()) return;
    HWND text = GetDlgItem(window, kReferenceTextId);
    DWORD selectionEnd = 0;
    // Starting at the end of the selection makes repeated searches advance: with 10 to 14
    // selected, the next one begins at 14. The pointer form returns the full 32-bit position,
    // which long guides need.
    SendMessageW(text, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&selectionEnd));
    const size_t found = FindWrapping(record->searchText, needle, selectionEnd);
    if (found == std::wstring::npos) {
        MessageBeep(MB_ICONINFORMATION);
        return;
    }
    SendMessageW(text, EM_SETSEL, found, found + needle.size());
    SendMessageW(text, EM_SCROLLCARET, 0, 0);
    SetFocus(text);
}

LRESULT CALLBACK ReferenceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // DefWindowProcW has to answer this message, because a result of 0 would cancel the
        // creation.
        return DefWindowProcW(window, message, wParam, lParam);
    }
    ReferenceWindow* record = RecordOf(window);
    // WM_GETMINMAXINFO reaches an overlapped window before WM_NCCREATE, when no record is stored
    // yet.
    if (!record) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case WM_CREATE:
            CreateControls(window, record);
            return 0;
        case WM_SIZE:
            PlaceControls(window, LOWORD(lParam), HIWORD(lParam));
            return 0;
        // The window class has no background brush, so the area between the controls is painted
        // here.
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, record->background);
            return 1;
        }
        case WM_GETMINMAXINFO:
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{460, 320};
            return 0;
        case WM_CTLCOLOREDIT:
        // A read-only edit control asks for its colours with this message, not WM_CTLCOLOREDIT, so
        // the guide text depends on this case.
        case WM_CTLCOLORSTATIC: {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, TextColor(record->dark));
            SetBkColor(dc, BackgroundColor(record->dark));
            return reinterpret_cast<LRESULT>(record->background);
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                // IsDialogMessageW in the modal loop turns Esc into this command.
                case IDCANCEL:
                    DestroyWindow(window);
                    return 0;
                case kReferenceSearchButtonId:
                    Search(window, record);
                    return 0;
                default:
                    return 0;
            }
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            // Each way of closing ends here, including destruction along with the owner.
            record->closed = true;
            if (record->font) DeleteObject(record->font);
            if (record->background) DeleteObject(record->background);
            record->font = nullptr;
            record->background = nullptr;
            return 0;
        case WM_USER:
            return kReferenceWindowSignature;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

RECT WorkAreaNear(HWND owner) {
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (HMONITOR handle = MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST); handle && GetMonitorInfoW(handle, &monitor))
        return monitor.rcWork;
    // Without monitor data the owner's own rectangle serves as the work area.
    return ownerRect;
}

// Any name other than THUMBNAIL_CACHE.txt gets the SUPPORTED_FORMATS.txt message, so another guide
// would need a branch of its own. The first message exists in Romanian and English, while the
// second also goes through the translation table.
void ShowMissingGuide(HWND owner, int languageIndex, const wchar_t* fileName) {
    std::wstring text;
    if (_wcsicmp(fileName, L"THUMBNAIL_CACHE.txt") == 0) {
        text = languageIndex == kLanguageRomanian
                   ? L"Lipsește THUMBNAIL_CACHE.txt. Reinstalează pachetul complet al pluginului."
                   : L"THUMBNAIL_CACHE.txt is missing. Reinstall the complete plugin package.";
    } else {
        text = LocalizedTextFor(languageIndex, L"Lipsește SUPPORTED_FORMATS.txt. Reinstalează pachetul complet al pluginului.",
                                L"SUPPORTED_FORMATS.txt is missing. Reinstall the complete plugin package.");
    }
    ShowPrompt(owner, text, L"Quorva2", MB_ICONINFORMATION);
}

}  // namespace

void ShowReferenceWindow(HWND owner, int languageIndex, bool dark, const wchar_t* fileName, const wchar_t* title) {
    std::optional<std::wstring> text = ReadGuide(PluginFolder(), fileName);
    // An empty, oversized or non-UTF-8 guide ends here as well as an absent one, before any window
    // is made.
    if (!text) return ShowMissingGuide(owner, languageIndex, fileName);

    ReferenceWindow record;
    record.text = std::move(*text);
    // Must follow the move above, as it lowers the record's copy of the text.
    record.searchText = LowerCased(record.text);
    record.searchLabel = LocalizedTextFor(languageIndex, L"Caută", L"Search");
    record.dark = dark;

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = ReferenceWindowProc;
    windowClass.hInstance = PluginModule();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kReferenceClassName;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered

    const RECT work = WorkAreaNear(owner);
    // The size is cut to the work area first, which PlaceInWorkArea relies on. The explicit int is
    // needed because RECT fields are LONG.
    const int width = std::min<int>(kWidth, work.right - work.left);
    const int height = std::min<int>(kHeight, work.bottom - work.top);
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    const RECT place = PlaceInWorkArea(ownerRect, work, width, height);
    HWND window = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, kReferenceClassName, title,
                                  WS_OVERLAPPEDWINDOW, place.left, place.top, width, height, owner, nullptr,
                                  PluginModule(), &record);
    if (!window) return;
    RunModalLoop(owner, window, &record.closed, GetDlgItem(window, kReferenceSearchBoxId));
}
