// A stand-in for the file manager's Lister: loads quorva.dll, opens a host
// window and drives the plug-in's exports from the command line, one action
// after another, printing one line per result on standard output.
//
//   lister_host --dll FOLDER_OR_DLL [--size W H] [--title-before TEXT] ACTIONS...
//
// Actions, run in order:
//   --load PATH [FLAGS]        ListLoadW; prints "load 1" (window) or "load 0"
//   --next PATH [FLAGS]        ListLoadNextW; prints "next RC"
//   --command CMD PARAM        ListSendCommand; prints "command RC"
//   --resize W H               resizes the host window's client area
//   --wait MS                  pumps messages for MS milliseconds
//   --await MSG COUNT          pumps until COUNT private messages MSG (0x8000…0x80FF) have
//                              reached the viewer since the start; prints "awaited N"
//   --await-file PATH          pumps until PATH exists; prints "file-found" or "file-missing"
//   --unload                   closes the viewer and frees the plug-in DLL; prints "unload 1"
//   --screenshot OUT.png       writes the viewer's client area once painting settled
//   --thumbnail PATH W H OUT   ListGetPreviewBitmapW; prints "thumbnail 1 W H" or "thumbnail 0"
//   --detect LENGTH            ListGetDetectString into a LENGTH-byte buffer; prints
//                              "detect N TEXT" (N = characters before the zero, or -1 when
//                              none was written) and "detect-untouched K" (sentinel bytes left)
//   --detect-null              ListGetDetectString with a null buffer
//   --title                    prints "title TEXT" of the host window
//   --children                 prints "child CLASS visible|hidden L T R B" for each child
//                              window of the viewer (rectangle in the viewer's client area)
//   --post MSG WPARAM LPARAM   posts a message to the viewer window
//   --close                    ListCloseWindow
//   --destroy-host             destroys the host window (the viewer dies with it)
//   --close-on-retitle         the host destroys the viewer when its title is next set,
//                              as a host may from a message it receives during a load
//   --click X Y                left click at a client point of the viewer
//   --rclick X Y               right click
//   --dblclick X Y             left double click
//   --move X Y                 mouse move
//   --drag X1 Y1 X2 Y2         left button drag
//   --wheel X Y DELTA          mouse wheel at a client point, then the animation runs
//   --key KEY [ctrl] [shift]   a key press (virtual-key number, a letter, or LEFT, RIGHT,
//                              ESC, F11, PLUS, MINUS, HOME, END, PGUP, PGDN, SPACE)
//   --key-focused KEY [ctrl] [shift]  the same, sent to the window that has the focus
//   --menu-keys "K1 K2 ..."    keys for the next pop-up menus (one list per menu, taken in
//                              order; "|" starts the next menu's list)
//   --menu-dump                prints the items of the next pop-up menu ("menu-item TEXT",
//                              "menu-separator") and closes it
// A message box the plug-in shows is printed ("message-box TEXT") and closed.
//   --answers "A1 A2 ..."      buttons for the next message boxes, one each: ok, yes, no,
//                              cancel (a box past the list gets OK)
//   --box-titles               from now on prints "box-title TITLE" before each box's text
//   --in-dialog CLASS "STEP; STEP; ..."  steps run one per timer tick, once a window of
//                              the class is shown (modal windows block the action list):
//       list-count             "list-count N": rows of the list view
//       list-items             "list-item TEXT|SECOND COLUMN|checked or unchecked" per row
//       check TEXT 0|1         sets the check box of the row whose text is TEXT
//       type ID TEXT           sets the text of control ID (its change notification follows)
//       press ID               a click of button ID
//       combo ID N             selects item N of combo box ID
//       column N               a click on the list view's column N header
//       selection ID           "selection START END" of edit control ID
//       signature              "signature N": the window's answer to WM_USER
//       screenshot OUT.png     writes the window's client area
//       close                  posts WM_CLOSE to it
//       destroy-host           destroys the host window (the Lister closes)
//       destroy-viewer         destroys the viewer window alone
//       quit N                 posts WM_QUIT with exit code N
//       wait                   one tick
//   --report-quit              prints "host-quit CODE" for a WM_QUIT the host's loop receives
//   --tooltips                 prints "tooltip TEXT" for each tool of the viewer's tooltips
//   --windows                  prints "plugin-windows N": top-level windows of this thread
//                              whose class starts with "Quorva2."
//   --clipboard                prints "clipboard-text TEXT" and/or "clipboard-bitmap W H"
//   --type TEXT                types the characters into the window that has the focus
//   --text-state               prints of the viewer's text view: "text-selection MIN MAX",
//                              "text-rows N" (display rows), "text-length N" (characters),
//                              "text-first-visible N" (row), "text-focus find|text|other",
//                              "find-box visible|hidden", "text-rect L T R B" (in the
//                              viewer's client area); or "text-view none"
//   --text-content N           prints "text-content TEXT": the first N characters of the
//                              text view, characters below 32 written as \xHH
//   --work                     prints "work richedits N streams N peak-mb N": rich-edit
//                              controls created and EM_STREAMIN calls made so far on this
//                              thread, and the process's peak commit in MiB
//   --memory                   prints "memory-peak BYTES": the host process's peak working set
//   --interactive              runs until the host window is closed
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <richedit.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "host/lister_api.h"
#include "settings/version.h"      // kViewerClassName
#include "tools/lister_host/plugin_loader.h"
#include "tools/lister_host/png_writer.h"
#include "tools/lister_host/rich_edit_state.h"
#include "viewer/text_view.h"  // kFindBoxId

namespace {

HWND g_host = nullptr;
HWND g_viewer = nullptr;
bool g_closeOnRetitle = false;
std::vector<std::vector<UINT>> g_menuKeys;  // one list per pop-up menu still to come
bool g_menuDump = false;
std::vector<int> g_answers;  // IDOK, IDYES, … for the next message boxes
bool g_boxTitles = false;
bool g_reportQuit = false;

// Steps to run inside a window of a given class once it is shown.
struct DialogScript {
    std::wstring className;
    std::vector<std::wstring> steps;
};
std::vector<DialogScript> g_dialogScripts;

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

HWND FindViewer() { return g_host ? FindWindowExW(g_host, nullptr, kViewerClassName, nullptr) : nullptr; }

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            if (g_closeOnRetitle) {
                g_closeOnRetitle = false;
                if (HWND viewer = FindViewer()) DestroyWindow(viewer);
            }
            break;
        case WM_SIZE:
            if (HWND viewer = FindViewer()) MoveWindow(viewer, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        case WM_DESTROY:
            g_host = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Private messages dispatched to the viewer so far, by number (0x8000…0x80FF).
int g_privateMessages[256] = {};

bool PumpOnce() {
    MSG msg;
    bool any = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message >= 0x8000 && msg.message <= 0x80FF) ++g_privateMessages[msg.message - 0x8000];
        // The host's own menu timer ticks all the time; it is no sign of work.
        if (!(msg.message == WM_TIMER && !msg.hwnd)) any = true;
        if (msg.message == WM_QUIT) {
            if (g_reportQuit) Print("host-quit " + std::to_string(msg.wParam));
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return any;
}

void PumpFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        PumpOnce();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Pumps until nothing is queued and nothing waits to be painted for a while.
void Settle() {
    const DWORD start = GetTickCount();
    DWORD quietSince = GetTickCount();
    while (GetTickCount() - start < 5000) {
        bool busy = PumpOnce();
        HWND viewer = FindViewer();
        if (viewer && GetUpdateRect(viewer, nullptr, FALSE)) {
            UpdateWindow(viewer);
            busy = true;
        }
        if (busy) quietSince = GetTickCount();
        if (GetTickCount() - quietSince >= 120) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

UINT KeyCode(const std::wstring& name) {
    static const struct {
        const wchar_t* name;
        UINT key;
    } kNames[] = {{L"LEFT", VK_LEFT}, {L"RIGHT", VK_RIGHT}, {L"UP", VK_UP},     {L"DOWN", VK_DOWN},
                  {L"ESC", VK_ESCAPE}, {L"F11", VK_F11},    {L"PLUS", VK_ADD},  {L"MINUS", VK_SUBTRACT},
                  {L"HOME", VK_HOME},  {L"END", VK_END},    {L"PGUP", VK_PRIOR}, {L"PGDN", VK_NEXT},
                  {L"SPACE", VK_SPACE}, {L"RETURN", VK_RETURN}};
    for (const auto& entry : kNames)
        if (name == entry.name) return entry.key;
    if (name.size() == 1) return static_cast<UINT>(towupper(name[0]));
    return static_cast<UINT>(_wtoi(name.c_str()));
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

BOOL CALLBACK LongestStaticText(HWND child, LPARAM text) {
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    if (_wcsicmp(name, L"Static") != 0) return TRUE;
    wchar_t buffer[1024] = {};
    GetWindowTextW(child, buffer, 1024);
    auto* longest = reinterpret_cast<std::wstring*>(text);
    if (wcslen(buffer) > longest->size()) *longest = buffer;
    return TRUE;
}

// A message box would wait for a click for ever: print its text and close it.
bool AnswerMessageBox() {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&box));
    if (!box) return false;
    std::wstring text;
    EnumChildWindows(box, LongestStaticText, reinterpret_cast<LPARAM>(&text));
    if (g_boxTitles) {
        wchar_t title[512] = {};
        GetWindowTextW(box, title, 512);
        Print("box-title " + ToUtf8(title));
    }
    Print("message-box " + ToUtf8(text));
    int answer = IDOK;
    if (!g_answers.empty()) {
        answer = g_answers.front();
        g_answers.erase(g_answers.begin());
    }
    PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
    return true;
}

bool CaptureWindow(HWND window, const std::wstring& path);

struct ClassSearch {
    const std::wstring* className;
    HWND found;
};

BOOL CALLBACK FindShownClass(HWND window, LPARAM search) {
    auto* wanted = reinterpret_cast<ClassSearch*>(search);
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    if (*wanted->className != name || !IsWindowVisible(window)) return TRUE;
    wanted->found = window;
    return FALSE;
}

std::vector<std::wstring> Words(const std::wstring& step) {
    std::vector<std::wstring> words;
    size_t start = 0;
    while (start < step.size()) {
        const size_t end = std::min(step.find(L' ', start), step.size());
        if (end > start) words.push_back(step.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

void PrintListItems(HWND list, bool itemsToo) {
    const int count = list ? ListView_GetItemCount(list) : 0;
    Print("list-count " + std::to_string(count));
    if (!itemsToo) return;
    for (int row = 0; row < count; ++row) {
        wchar_t first[128] = {}, second[128] = {};
        ListView_GetItemText(list, row, 0, first, 128);
        ListView_GetItemText(list, row, 1, second, 128);
        Print("list-item " + ToUtf8(first) + "|" + ToUtf8(second) + "|" +
              (ListView_GetCheckState(list, row) ? "checked" : "unchecked"));
    }
}

int FindListRow(HWND list, const std::wstring& text) {
    const int count = list ? ListView_GetItemCount(list) : 0;
    for (int row = 0; row < count; ++row) {
        wchar_t first[128] = {};
        ListView_GetItemText(list, row, 0, first, 128);
        if (text == first) return row;
    }
    return -1;
}

HWND FindChildOfClass(HWND parent, const wchar_t* className) { return FindWindowExW(parent, nullptr, className, nullptr); }

void RunDialogStep(HWND dialog, const std::wstring& step) {
    const std::vector<std::wstring> words = Words(step);
    if (words.empty()) return;
    const std::wstring& verb = words[0];
    auto word = [&words](size_t i) { return i < words.size() ? words[i] : std::wstring(); };
    const int id = _wtoi(word(1).c_str());
    HWND list = FindChildOfClass(dialog, WC_LISTVIEWW);
    if (verb == L"list-count" || verb == L"list-items") {
        PrintListItems(list, verb == L"list-items");
    } else if (verb == L"check") {
        const int row = FindListRow(list, word(1));
        if (row < 0) Print("check-missing " + ToUtf8(word(1)));
        else ListView_SetCheckState(list, row, _wtoi(word(2).c_str()) != 0);
    } else if (verb == L"type") {
        const size_t at = step.find(word(1)) + word(1).size();
        const std::wstring text = at < step.size() ? step.substr(at + 1) : L"";
        SetDlgItemTextW(dialog, id, text.c_str());
    } else if (verb == L"press") {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    } else if (verb == L"combo") {
        HWND combo = GetDlgItem(dialog, id);
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(_wtoi(word(2).c_str())), 0);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    } else if (verb == L"column") {
        NMLISTVIEW click{};
        click.hdr.hwndFrom = list;
        click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
        click.hdr.code = LVN_COLUMNCLICK;
        click.iItem = -1;
        click.iSubItem = id;
        SendMessageW(dialog, WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    } else if (verb == L"selection") {
        DWORD start = 0, end = 0;
        SendDlgItemMessageW(dialog, id, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        Print("selection " + std::to_string(start) + " " + std::to_string(end));
    } else if (verb == L"signature") {
        Print("signature " + std::to_string(SendMessageW(dialog, WM_USER, 0, 0)));
    } else if (verb == L"screenshot") {
        Print(CaptureWindow(dialog, word(1)) ? "dialog-screenshot 1" : "dialog-screenshot 0");
    } else if (verb == L"close") {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    } else if (verb == L"destroy-host") {
        if (g_host) DestroyWindow(g_host);
        Print("host-destroyed");
    } else if (verb == L"destroy-viewer") {
        if (HWND viewer = FindViewer()) DestroyWindow(viewer);
        Print("viewer-destroyed");
    } else if (verb == L"quit") {
        PostQuitMessage(id);
    } else if (verb != L"wait") {
        Print("error unknown dialog step " + ToUtf8(verb));
    }
}

// One step of the first script whose window is shown.
void RunDialogScripts() {
    static bool running = false;
    if (running || g_dialogScripts.empty()) return;
    DialogScript& script = g_dialogScripts.front();
    ClassSearch search{&script.className, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindShownClass, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return;
    running = true;
    const std::wstring step = script.steps.empty() ? L"" : script.steps.front();
    if (!script.steps.empty()) script.steps.erase(script.steps.begin());
    if (script.steps.empty()) g_dialogScripts.erase(g_dialogScripts.begin());
    RunDialogStep(search.found, step);
    running = false;
}

// Pop-up menus and message boxes run their own message loops; this timer answers them.
void CALLBACK MenuTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (AnswerMessageBox()) return;
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (!menu || !IsWindowVisible(menu)) return;
    if (g_menuDump) {
        g_menuDump = false;
        HMENU items = reinterpret_cast<HMENU>(SendMessageW(menu, 0x01E1 /* MN_GETHMENU */, 0, 0));
        const int count = items ? GetMenuItemCount(items) : 0;
        for (int i = 0; i < count; ++i) {
            wchar_t text[256] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = 255;
            GetMenuItemInfoW(items, static_cast<UINT>(i), TRUE, &info);
            if (info.fType & MFT_SEPARATOR) {
                Print("menu-separator");
            } else {
                Print(std::string("menu-item ") + ((info.fState & MFS_GRAYED) ? "(grey) " : "") +
                      ((info.fState & MFS_CHECKED) ? "(checked) " : "") + ToUtf8(text));
            }
        }
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        return;
    }
    if (g_menuKeys.empty()) return;
    for (UINT key : g_menuKeys.front()) PostMessageW(menu, WM_KEYDOWN, key, 0);
    g_menuKeys.erase(g_menuKeys.begin());
}

// Message boxes and menus first: a script step waits until they are answered.
void CALLBACK HelperTimer(HWND window, UINT message, UINT_PTR id, DWORD time) {
    if (AnswerMessageBox()) return;
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu && IsWindowVisible(menu)) return MenuTimer(window, message, id, time);
    RunDialogScripts();
}

void PostMouse(UINT message, WPARAM keys, int x, int y) {
    PostMessageW(g_viewer, message, keys, MAKELPARAM(x, y));
    PumpFor(30);
}

void PrintClipboard() {
    if (!OpenClipboard(g_host)) {
        Print("clipboard-busy");
        return;
    }
    if (HANDLE text = GetClipboardData(CF_UNICODETEXT)) {
        Print("clipboard-text " + ToUtf8(static_cast<const wchar_t*>(GlobalLock(text))));
        GlobalUnlock(text);
    }
    if (HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) {
        BITMAP info{};
        GetObjectW(bitmap, sizeof(info), &info);
        Print("clipboard-bitmap " + std::to_string(info.bmWidth) + " " + std::to_string(std::abs(info.bmHeight)));
    }
    CloseClipboard();
}

bool CaptureWindow(HWND window, const std::wstring& path) {
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(window);
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const bool written = WritePngFile(path, width, height, static_cast<const uint8_t*>(bits), false);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(dib);
    ReleaseDC(window, screen);
    return written;
}

bool WriteBitmap(HBITMAP bitmap, const std::wstring& path, int* width, int* height) {
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return false;
    *width = info.bmWidth;
    *height = info.bmHeight;
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(request.bmiHeader);
    request.bmiHeader.biWidth = info.bmWidth;
    request.bmiHeader.biHeight = -info.bmHeight;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    std::vector<uint8_t> pixels(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight) * 4);
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, bitmap, 0, info.bmHeight, pixels.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    return rows == info.bmHeight && WritePngFile(path, info.bmWidth, info.bmHeight, pixels.data(), true);
}

HWND FindTextView() {
    HWND viewer = FindViewer();
    return viewer ? FindWindowExW(viewer, nullptr, L"RICHEDIT50W", nullptr) : nullptr;
}

void PrintTextState() {
    HWND control = FindTextView();
    if (!control) {
        Print("text-view none");
        return;
    }
    const CHARRANGE selection = RichEditSelection(control);
    Print("text-selection " + std::to_string(selection.cpMin) + " " + std::to_string(selection.cpMax));
    Print("text-rows " + std::to_string(SendMessageW(control, EM_GETLINECOUNT, 0, 0)));
    Print("text-length " + std::to_string(RichEditLength(control)));
    Print("text-first-visible " + std::to_string(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0)));
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, FindViewer(), reinterpret_cast<POINT*>(&place), 2);
    Print("text-rect " + std::to_string(place.left) + " " + std::to_string(place.top) + " " +
          std::to_string(place.right) + " " + std::to_string(place.bottom));
    HWND findBox = GetDlgItem(FindViewer(), kFindBoxId);
    HWND focus = GetFocus();
    Print(std::string("text-focus ") + (focus && focus == findBox ? "find" : focus == control ? "text" : "other"));
    Print(std::string("find-box ") + (findBox && IsWindowVisible(findBox) ? "visible" : "hidden"));
}

void PrintTextContent(size_t count) {
    HWND control = FindTextView();
    std::wstring text = control ? RichEditText(control) : L"";
    if (text.size() > count) text.resize(count);
    std::wstring shown;
    for (wchar_t c : text) {
        if (c < 32) {
            wchar_t escape[8];
            swprintf(escape, 8, L"\\x%02X", static_cast<unsigned>(c));
            shown += escape;
        } else {
            shown += c;
        }
    }
    Print("text-content " + ToUtf8(shown));
}

void ResizeClient(int width, int height) {
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(g_host, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER);
}

// ------------------------------------------------------------------ actions

// The words that follow an action on the command line; missing ones read as "".
struct Arguments {
    std::vector<std::wstring> words;
    const std::wstring& operator[](size_t index) const {
        static const std::wstring kNone;
        return index < words.size() ? words[index] : kNone;
    }
    int Int(size_t index) const { return _wtoi((*this)[index].c_str()); }
};

ListerPlugin g_plugin;

void ActLoad(const Arguments& args) {
    std::wstring path = args[0];
    g_viewer = g_host ? g_plugin.load(g_host, path.data(), args.Int(1)) : nullptr;
    Print(g_viewer ? "load 1" : "load 0");
}

void ActNext(const Arguments& args) {
    std::wstring path = args[0];
    Print("next " + std::to_string(g_plugin.loadNext(g_host, g_viewer, path.data(), args.Int(1))));
}

void ActCommand(const Arguments& args) {
    Print("command " + std::to_string(g_plugin.command(g_viewer, args.Int(0), args.Int(1))));
}

void ActResize(const Arguments& args) {
    if (g_host) ResizeClient(args.Int(0), args.Int(1));
}

void ActWait(const Arguments& args) { PumpFor(static_cast<DWORD>(args.Int(0))); }

// Pumps until COUNT messages MSG (a private message, e.g. 0x8008) have been
// dispatched since the host started; the limit only keeps a broken plug-in
// from hanging the run.
void ActAwait(const Arguments& args) {
    const UINT message = static_cast<UINT>(wcstoul(args[0].c_str(), nullptr, 0));
    const int wanted = args.Int(1);
    if (message < 0x8000 || message > 0x80FF) return Print("awaited 0");
    const DWORD start = GetTickCount();
    while (g_privateMessages[message - 0x8000] < wanted && GetTickCount() - start < 90000) {
        PumpOnce();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    Print("awaited " + std::to_string(g_privateMessages[message - 0x8000]));
}

void ActScreenshot(const Arguments& args) {
    Settle();
    HWND target = FindViewer() ? FindViewer() : g_host;
    Print(target && CaptureWindow(target, args[0]) ? "screenshot 1" : "screenshot 0");
}

void ActThumbnail(const Arguments& args) {
    std::wstring path = args[0];
    HBITMAP bitmap = g_plugin.preview(path.data(), args.Int(1), args.Int(2), nullptr, 0);
    int width = 0, height = 0;
    if (bitmap && WriteBitmap(bitmap, args[3], &width, &height)) {
        Print("thumbnail 1 " + std::to_string(width) + " " + std::to_string(height));
    } else {
        Print("thumbnail 0");
    }
    if (bitmap) DeleteObject(bitmap);
}

void ActDetect(const Arguments& args) {
    const int length = args.Int(0);
    std::vector<char> buffer(static_cast<size_t>(std::max(length, 0)) + 64, '\x7f');
    g_plugin.detect(buffer.data(), length);
    const void* zero = std::memchr(buffer.data(), '\0', buffer.size());
    const int written = zero ? static_cast<int>(static_cast<const char*>(zero) - buffer.data()) : -1;
    Print("detect " + std::to_string(written) + " " + (written > 0 ? std::string(buffer.data(), written) : ""));
    int untouched = 0;
    for (size_t k = written >= 0 ? static_cast<size_t>(written) + 1 : 0; k < buffer.size(); ++k)
        untouched += buffer[k] == '\x7f';
    Print("detect-untouched " + std::to_string(untouched));
}

void ActDetectNull(const Arguments&) {
    g_plugin.detect(nullptr, 2048);
    Print("detect-null survived");
}

void ActTitle(const Arguments&) {
    wchar_t title[4096] = {};
    if (g_host) GetWindowTextW(g_host, title, 4096);
    Print("title " + ToUtf8(title));
}

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
    if (GetParent(child) != g_viewer) return TRUE;
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, g_viewer, reinterpret_cast<POINT*>(&rect), 2);
    Print("child " + ToUtf8(name) + (IsWindowVisible(child) ? " visible " : " hidden ") + std::to_string(rect.left) + " " +
          std::to_string(rect.top) + " " + std::to_string(rect.right) + " " + std::to_string(rect.bottom));
    return TRUE;
}

void ActChildren(const Arguments&) {
    if (g_viewer) EnumChildWindows(g_viewer, PrintChild, 0);
    Print("children end");
}

void ActPost(const Arguments& args) {
    const UINT message = static_cast<UINT>(wcstoul(args[0].c_str(), nullptr, 0));
    const WPARAM wParam = static_cast<WPARAM>(wcstoull(args[1].c_str(), nullptr, 0));
    const LPARAM lParam = static_cast<LPARAM>(wcstoull(args[2].c_str(), nullptr, 0));
    PostMessageW(g_viewer, message, wParam, lParam);
    PumpFor(50);
}

void ActClose(const Arguments&) {
    g_plugin.close(g_viewer);
    Print(IsWindow(g_viewer) ? "close 0" : "close 1");
    g_viewer = nullptr;
}

// Closes the viewer and unloads the plug-in as a file manager may at any
// time; work the plug-in left running must keep its own code loaded.
void ActUnload(const Arguments&) {
    if (g_viewer && g_plugin.close) g_plugin.close(g_viewer);
    g_viewer = nullptr;
    const bool freed = g_plugin.module && FreeLibrary(g_plugin.module);
    g_plugin = ListerPlugin{};
    Print(freed ? "unload 1" : "unload 0");
}

// Pumps until PATH exists; the limit only keeps a broken run from hanging.
void ActAwaitFile(const Arguments& args) {
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(args[0].c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 90000) {
        PumpOnce();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    Print(GetFileAttributesW(args[0].c_str()) != INVALID_FILE_ATTRIBUTES ? "file-found" : "file-missing");
}

void ActMemory(const Arguments&) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        Print("memory-peak " + std::to_string(counters.PeakWorkingSetSize));
    else
        Print("memory-peak unknown");
}

void ActDestroyHost(const Arguments&) {
    if (g_host) DestroyWindow(g_host);
    Print("host-destroyed");
}

void ActCloseOnRetitle(const Arguments&) { g_closeOnRetitle = true; }

void ActClick(const Arguments& args) {
    PostMouse(WM_LBUTTONDOWN, MK_LBUTTON, args.Int(0), args.Int(1));
    PostMouse(WM_LBUTTONUP, 0, args.Int(0), args.Int(1));
}

void ActRightClick(const Arguments& args) {
    PostMouse(WM_RBUTTONDOWN, MK_RBUTTON, args.Int(0), args.Int(1));
    PostMouse(WM_RBUTTONUP, 0, args.Int(0), args.Int(1));
}

void ActDoubleClick(const Arguments& args) {
    const int x = args.Int(0), y = args.Int(1);
    PostMouse(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    PostMouse(WM_LBUTTONUP, 0, x, y);
    PostMouse(WM_LBUTTONDBLCLK, MK_LBUTTON, x, y);
    PostMouse(WM_LBUTTONUP, 0, x, y);
}

void ActMove(const Arguments& args) {
    // The pointer itself goes there too, or the window is told at once that it left.
    POINT screen = {args.Int(0), args.Int(1)};
    ClientToScreen(g_viewer, &screen);
    SetCursorPos(screen.x, screen.y);
    PostMouse(WM_MOUSEMOVE, 0, args.Int(0), args.Int(1));
}

void ActDrag(const Arguments& args) {
    const int x1 = args.Int(0), y1 = args.Int(1), x2 = args.Int(2), y2 = args.Int(3);
    PostMouse(WM_LBUTTONDOWN, MK_LBUTTON, x1, y1);
    PostMouse(WM_MOUSEMOVE, MK_LBUTTON, (x1 + x2) / 2, (y1 + y2) / 2);
    PostMouse(WM_MOUSEMOVE, MK_LBUTTON, x2, y2);
    PostMouse(WM_LBUTTONUP, 0, x2, y2);
}

void ActWheel(const Arguments& args) {
    POINT point = {args.Int(0), args.Int(1)};
    ClientToScreen(g_viewer, &point);
    PostMessageW(g_viewer, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(args.Int(2))), MAKELPARAM(point.x, point.y));
    PumpFor(600);
}

// args: the key, then any of "ctrl" and "shift".
void PressKey(HWND target, const Arguments& args) {
    const UINT key = KeyCode(args[0]);
    BYTE saved[256], keys[256];
    GetKeyboardState(saved);
    std::memcpy(keys, saved, sizeof(keys));
    for (size_t k = 1; k < args.words.size(); ++k) keys[args[k] == L"ctrl" ? VK_CONTROL : VK_SHIFT] = 0x80;
    // The viewer runs on this thread and reads modifiers with GetKeyState.
    SetKeyboardState(keys);
    SendMessageW(target, WM_KEYDOWN, key, 0);
    SetKeyboardState(saved);
    PumpFor(30);
}

void ActKey(const Arguments& args) { PressKey(g_viewer, args); }
void ActKeyFocused(const Arguments& args) { PressKey(GetFocus(), args); }

void ActMenuKeys(const Arguments& args) {
    const std::wstring& list = args[0];
    g_menuKeys.emplace_back();
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(L" |", start);
        if (end == std::wstring::npos) end = list.size();
        if (end > start) g_menuKeys.back().push_back(KeyCode(list.substr(start, end - start)));
        if (end < list.size() && list[end] == L'|') g_menuKeys.emplace_back();
        start = end + 1;
    }
}

void ActMenuDump(const Arguments&) { g_menuDump = true; }
void ActClipboard(const Arguments&) { PrintClipboard(); }

void ActType(const Arguments& args) {
    for (wchar_t c : args[0]) {
        if (HWND focus = GetFocus()) SendMessageW(focus, WM_CHAR, c, 1);
        PumpFor(10);
    }
}

// Work the viewer does on this thread, counted by thread hooks.
int g_richEditsCreated = 0;
int g_streamIns = 0;

LRESULT CALLBACK CountCreations(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        const wchar_t* name = create->lpcs->lpszClass;
        if (!IS_INTRESOURCE(name) && _wcsicmp(name, L"RICHEDIT50W") == 0) ++g_richEditsCreated;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK CountMessages(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && reinterpret_cast<const CWPSTRUCT*>(lParam)->message == EM_STREAMIN) ++g_streamIns;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void ActWork(const Arguments&) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    Print("work richedits " + std::to_string(g_richEditsCreated) + " streams " + std::to_string(g_streamIns) +
          " peak-mb " + std::to_string(memory.PeakPagefileUsage >> 20));
}

void ActTextState(const Arguments&) { PrintTextState(); }
void ActTextContent(const Arguments& args) { PrintTextContent(static_cast<size_t>(std::max(args.Int(0), 0))); }

void ActAnswers(const Arguments& args) {
    for (const std::wstring& word : Words(args[0])) {
        const int answer = word == L"yes" ? IDYES : word == L"no" ? IDNO : word == L"cancel" ? IDCANCEL : IDOK;
        g_answers.push_back(answer);
    }
}

void ActBoxTitles(const Arguments&) { g_boxTitles = true; }
void ActReportQuit(const Arguments&) { g_reportQuit = true; }

void ActInDialog(const Arguments& args) {
    DialogScript script{args[0], {}};
    const std::wstring& list = args[1];
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(L';', start), list.size());
        std::wstring step = list.substr(start, end - start);
        while (!step.empty() && step.front() == L' ') step.erase(step.begin());
        if (!step.empty()) script.steps.push_back(step);
        start = end + 1;
    }
    if (!script.steps.empty()) g_dialogScripts.push_back(script);
}

struct ToolSearch {
    std::vector<HWND> tooltips;
};

BOOL CALLBACK CollectTooltips(HWND window, LPARAM found) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (_wcsicmp(name, TOOLTIPS_CLASSW) == 0) reinterpret_cast<ToolSearch*>(found)->tooltips.push_back(window);
    return TRUE;
}

void ActTooltips(const Arguments&) {
    ToolSearch search;
    EnumThreadWindows(GetCurrentThreadId(), CollectTooltips, reinterpret_cast<LPARAM>(&search));
    for (HWND tooltip : search.tooltips) {
        const int count = static_cast<int>(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[512] = {};
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof(tool);
            tool.lpszText = text;
            if (SendMessageW(tooltip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tool)))
                Print("tooltip " + ToUtf8(text));
        }
    }
}

BOOL CALLBACK CountPluginWindows(HWND window, LPARAM count) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name).rfind(L"Quorva2.", 0) == 0) ++*reinterpret_cast<int*>(count);
    return TRUE;
}

void ActWindows(const Arguments&) {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountPluginWindows, reinterpret_cast<LPARAM>(&count));
    Print("plugin-windows " + std::to_string(count));
}

void ActInteractive(const Arguments&) {
    MSG msg;
    while (g_host && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// What may follow an action's fixed arguments.
enum class Extra { None, Flags, Modifiers };

struct Action {
    const wchar_t* name;
    int arguments;  // taken whatever they look like
    Extra extra;
    void (*run)(const Arguments& args);
};

const Action kActions[] = {
    {L"--load", 1, Extra::Flags, ActLoad},
    {L"--next", 1, Extra::Flags, ActNext},
    {L"--command", 2, Extra::None, ActCommand},
    {L"--resize", 2, Extra::None, ActResize},
    {L"--wait", 1, Extra::None, ActWait},
    {L"--await", 2, Extra::None, ActAwait},
    {L"--await-file", 1, Extra::None, ActAwaitFile},
    {L"--unload", 0, Extra::None, ActUnload},
    {L"--screenshot", 1, Extra::None, ActScreenshot},
    {L"--thumbnail", 4, Extra::None, ActThumbnail},
    {L"--detect", 1, Extra::None, ActDetect},
    {L"--detect-null", 0, Extra::None, ActDetectNull},
    {L"--title", 0, Extra::None, ActTitle},
    {L"--children", 0, Extra::None, ActChildren},
    {L"--post", 3, Extra::None, ActPost},
    {L"--close", 0, Extra::None, ActClose},
    {L"--destroy-host", 0, Extra::None, ActDestroyHost},
    {L"--close-on-retitle", 0, Extra::None, ActCloseOnRetitle},
    {L"--click", 2, Extra::None, ActClick},
    {L"--rclick", 2, Extra::None, ActRightClick},
    {L"--dblclick", 2, Extra::None, ActDoubleClick},
    {L"--move", 2, Extra::None, ActMove},
    {L"--drag", 4, Extra::None, ActDrag},
    {L"--wheel", 3, Extra::None, ActWheel},
    {L"--key", 1, Extra::Modifiers, ActKey},
    {L"--key-focused", 1, Extra::Modifiers, ActKeyFocused},
    {L"--menu-keys", 1, Extra::None, ActMenuKeys},
    {L"--menu-dump", 0, Extra::None, ActMenuDump},
    {L"--clipboard", 0, Extra::None, ActClipboard},
    {L"--type", 1, Extra::None, ActType},
    {L"--text-state", 0, Extra::None, ActTextState},
    {L"--work", 0, Extra::None, ActWork},
    {L"--text-content", 1, Extra::None, ActTextContent},
    {L"--memory", 0, Extra::None, ActMemory},
    {L"--interactive", 0, Extra::None, ActInteractive},
    {L"--answers", 1, Extra::None, ActAnswers},
    {L"--box-titles", 0, Extra::None, ActBoxTitles},
    {L"--in-dialog", 2, Extra::None, ActInDialog},
    {L"--report-quit", 0, Extra::None, ActReportQuit},
    {L"--tooltips", 0, Extra::None, ActTooltips},
    {L"--windows", 0, Extra::None, ActWindows},
};

const Action* FindAction(const std::wstring& name) {
    for (const Action& action : kActions)
        if (name == action.name) return &action;
    return nullptr;
}

// The action's arguments from argv[i + 1…]; moves i to the last one taken.
Arguments TakeArguments(const Action& action, int argc, wchar_t** argv, int& i) {
    Arguments args;
    for (int k = 0; k < action.arguments && i + 1 < argc; ++k) args.words.push_back(argv[++i]);
    if (action.extra == Extra::Flags && i + 1 < argc && argv[i + 1][0] != L'-') args.words.push_back(argv[++i]);
    if (action.extra == Extra::Modifiers)
        while (i + 1 < argc && (std::wstring(argv[i + 1]) == L"ctrl" || std::wstring(argv[i + 1]) == L"shift"))
            args.words.push_back(argv[++i]);
    return args;
}

int Run(int argc, wchar_t** argv) {
    std::wstring dll;
    int width = 1000, height = 700;
    std::wstring initialTitle = L"Lister";
    int first = 1;
    for (; first < argc; ++first) {
        const std::wstring arg = argv[first];
        if (arg == L"--dll" && first + 1 < argc) dll = argv[++first];
        else if (arg == L"--size" && first + 2 < argc) { width = _wtoi(argv[++first]); height = _wtoi(argv[++first]); }
        else if (arg == L"--title-before" && first + 1 < argc) initialTitle = argv[++first];
        else break;
    }
    SetWindowsHookExW(WH_CBT, CountCreations, nullptr, GetCurrentThreadId());
    SetWindowsHookExW(WH_CALLWNDPROC, CountMessages, nullptr, GetCurrentThreadId());
    ListerPlugin& plugin = g_plugin;
    if (dll.empty() || !LoadListerPlugin(dll, plugin)) {
        Print("error cannot load the plug-in");
        return 2;
    }

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"QuorvaTestLister";
    RegisterClassExW(&windowClass);
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    g_host = CreateWindowExW(0, L"QuorvaTestLister", initialTitle.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    // Runs share one screen: the pointer starts away from the window, not
    // wherever an earlier run left it (a hover would change a screenshot).
    SetCursorPos(GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1, GetSystemMetrics(SM_CYVIRTUALSCREEN) - 1);
    ShowWindow(g_host, SW_SHOW);
    UpdateWindow(g_host);
    SetTimer(nullptr, 0, 40, HelperTimer);

    for (int i = first; i < argc; ++i) {
        const Action* action = FindAction(argv[i]);
        if (!action) {
            Print("error unknown action " + ToUtf8(argv[i]));
            return 2;
        }
        action->run(TakeArguments(*action, argc, argv, i));
    }
    if (g_host) DestroyWindow(g_host);
    PumpOnce();
    FreeLibrary(plugin.module);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int code = Run(argc, argv);
    CoUninitialize();
    return code;
}
