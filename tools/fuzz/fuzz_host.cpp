// The fuzzing run's Lister: like tools/lister_host, it loads quorva.dll and
// opens a host window, but it drives many files in one process so that a run
// of thousands fits in minutes. Per file: one viewer load, a resize, messages
// pumped until the viewer settles, the close, then one 200 × 150 thumbnail.
// A media file is first given up to 8 s for the viewer's header reader to
// answer, so that its player is created and driven too.
//
//   fuzz_host --dll DLL --list FILE [--start N] [--leak LOADS]
//
// Prints, per file (index = line number in the list, from 0):
//   begin I                      before anything is done with file I
//   end I load=0|1 gone=0|1 thumb=0|1 peak=KB
//                                load: the viewer took the file; gone: its window
//                                died before the close; peak: the process's peak
//                                commit so far
//   hang I PHASE                 one phase held the thread for more than 10 s; the
//                                process then ends with exit code 3
// A crash shows as a "begin" without its "end". With --leak the list is loaded
// LOADS times in turn and "leak N windows=W gdi=G platform-windows=P" is
// printed every 100 loads: the process's windows that are ours, its live GDI
// objects, and the windows of threads the platform started; "leak-class NAME
// N" lists the windows by class after the first load and after 100.
#include <windows.h>
#include <objbase.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/lister_api.h"
#include "tools/lister_host/plugin_loader.h"

namespace {

// A phase is held too long when the window thread has spent this much of its
// own time in it. Time a busy machine keeps the thread waiting does not count,
// so a loaded run does not report slow inputs as hangs; a thread that waits
// without working (a deadlock) is caught by the wall-clock limit.
constexpr DWORD kHeldLimitMs = 10000;
constexpr DWORD kBlockedLimitMs = 60000;
HANDLE g_windowThread = nullptr;
std::atomic<uint64_t> g_phaseThreadTime{0};

HWND g_host = nullptr;
std::atomic<DWORD> g_phaseStart{0};
std::atomic<long> g_item{-1};
std::atomic<const char*> g_phase{"idle"};

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Kernel and user time of the window thread in milliseconds; 0 when unknown.
uint64_t WindowThreadTimeMs() {
    FILETIME created, exited, kernel, user;
    if (!g_windowThread || !GetThreadTimes(g_windowThread, &created, &exited, &kernel, &user)) return 0;
    auto value = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return (value(kernel) + value(user)) / 10000;
}

void Phase(const char* name) {
    g_phase = name;
    g_phaseThreadTime = WindowThreadTimeMs();
    g_phaseStart = GetTickCount();
}

// Ends the process when one phase holds the thread too long: a hung window
// thread cannot be freed from inside.
void Watchdog() {
    for (;;) {
        Sleep(200);
        const DWORD start = g_phaseStart.load();
        if (!start) continue;
        const DWORD wall = GetTickCount() - start;
        if (wall <= kHeldLimitMs) continue;
        const uint64_t now = WindowThreadTimeMs();
        const bool worked = now == 0 || now - g_phaseThreadTime.load() > kHeldLimitMs;
        if ((worked || wall > kBlockedLimitMs) && g_phaseStart.load() == start) {
            Print("hang " + std::to_string(g_item.load()) + " " + g_phase.load());
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

// Answers of the viewer's media reader (message 0x8009) seen on this thread.
std::atomic<int> g_mediaAnswers{0};

LRESULT CALLBACK CountMediaAnswers(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == 0x8009) ++g_mediaAnswers;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The viewer reads a media file's headers off its thread (bounded to 5 s) and
// creates the player when they arrive: that step is driven too. An empty file
// is refused before any reader starts.
bool IsMediaFile(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0))
        return false;
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring extension = path.substr(dot);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(towlower(c));
    for (const wchar_t* media : {L".mp4", L".m4v", L".mov", L".avi", L".mkv", L".mp3", L".wav", L".m4a", L".aac", L".flac"})
        if (extension == media) return true;
    return false;
}

bool PumpOnce();

void AwaitMediaAnswer(int before) {
    const DWORD start = GetTickCount();
    while (g_mediaAnswers.load() == before && GetTickCount() - start < 8000) {
        PumpOnce();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

HWND FindViewer() { return g_host ? FindWindowExW(g_host, nullptr, L"Quorva2.WLX.Viewer.1.4.2", nullptr) : nullptr; }

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        if (HWND viewer = FindViewer()) MoveWindow(viewer, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool PumpOnce() {
    MSG msg;
    bool any = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        any = true;
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return any;
}

// Pumps until nothing is queued or waits to be painted for 100 ms, at most
// 1.5 s (an animation never settles).
void Settle(HWND viewer) {
    const DWORD start = GetTickCount();
    DWORD quietSince = start;
    while (GetTickCount() - start < 1500) {
        bool busy = PumpOnce();
        if (viewer && IsWindow(viewer) && GetUpdateRect(viewer, nullptr, FALSE)) {
            UpdateWindow(viewer);
            busy = true;
        }
        if (busy) quietSince = GetTickCount();
        if (GetTickCount() - quietSince >= 100) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void ResizeClient(int width, int height) {
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(g_host, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER);
}

HMODULE g_plugin = nullptr;
DWORD g_windowThreadId = 0;

// A window is ours when it lives on the window thread (the host's and the
// viewer's, and every child they make) or its class is the plug-in's or the
// host's. The rest belong to threads the platform started in our process:
// this Wine's media player leaves a thread with two windows behind after
// every player, even after a correct shutdown (docs/WINE.md), which the leak
// run reports apart from ours.
bool WindowIsOurs(HWND window) {
    if (GetWindowThreadProcessId(window, nullptr) == g_windowThreadId) return true;
    const auto module = reinterpret_cast<HMODULE>(GetClassLongPtrW(window, GCLP_HMODULE));
    return module && (module == g_plugin || module == GetModuleHandleW(nullptr));
}

struct WindowCounts {
    int ours = 0;
    int platform = 0;
};

BOOL CALLBACK CountWindow(HWND window, LPARAM counts) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        auto* tally = reinterpret_cast<WindowCounts*>(counts);
        ++(WindowIsOurs(window) ? tally->ours : tally->platform);
        EnumChildWindows(window, CountWindow, counts);
    }
    return TRUE;
}

WindowCounts CountWindows() {
    WindowCounts counts;
    EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&counts));
    return counts;
}

int CountGdiObjects();

std::string LeakLine(long load) {
    const WindowCounts windows = CountWindows();
    return "leak " + std::to_string(load) + " windows=" + std::to_string(windows.ours) +
           " gdi=" + std::to_string(CountGdiObjects()) + " platform-windows=" + std::to_string(windows.platform);
}

// "leak-class NAME N" for every window class the process has windows of.
BOOL CALLBACK CollectClass(HWND window, LPARAM names) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        char name[128] = {};
        GetClassNameA(window, name, sizeof(name));
        reinterpret_cast<std::vector<std::string>*>(names)->push_back(std::string(name) +
                                                                     (WindowIsOurs(window) ? "" : " (platform)"));
        EnumChildWindows(window, CollectClass, names);
    }
    return TRUE;
}

void PrintWindowClasses() {
    std::vector<std::string> names;
    EnumWindows(CollectClass, reinterpret_cast<LPARAM>(&names));
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size();) {
        size_t j = i;
        while (j < names.size() && names[j] == names[i]) ++j;
        Print("leak-class " + names[i] + " " + std::to_string(j - i));
        i = j;
    }
}

// Live GDI objects of the process. GetGuiResources answers 0 under Wine,
// where a handle's low word indexes the process's handle table and
// GetObjectType accepts it without the upper word; probing that range counts them.
int CountGdiObjects() {
    const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (reported) return static_cast<int>(reported);
    int count = 0;
    for (uintptr_t index = 1; index < 0x10000; ++index)
        count += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
    return count;
}

void DriveOne(const ListerPlugin& plugin, long index, std::wstring path, bool report) {
    g_item = index;
    if (report) Print("begin " + std::to_string(index));
    Phase("load");
    const int answers = g_mediaAnswers.load();
    HWND viewer = plugin.load(g_host, path.data(), 0);
    bool gone = false;
    if (viewer) {
        if (IsMediaFile(path)) {
            Phase("media-answer");
            AwaitMediaAnswer(answers);
        }
        Phase("settle");
        Settle(viewer);
        Phase("resize");
        ResizeClient(640, 420);
        Settle(viewer);
        gone = !IsWindow(viewer);
        Phase("close");
        if (!gone) plugin.close(viewer);
        PumpOnce();
    }
    Phase("thumbnail");
    HBITMAP thumbnail = plugin.preview(path.data(), 200, 150, nullptr, 0);
    if (thumbnail) DeleteObject(thumbnail);
    Phase("idle");
    g_phaseStart = 0;
    ResizeClient(800, 560);
    PumpOnce();
    if (!report) return;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    Print("end " + std::to_string(index) + " load=" + (viewer ? "1" : "0") + " gone=" + (gone ? "1" : "0") +
          " thumb=" + (thumbnail ? "1" : "0") + " peak=" + std::to_string(memory.PeakPagefileUsage / 1024));
}

std::vector<std::wstring> ReadList(const std::wstring& listPath) {
    std::vector<std::wstring> paths;
    HANDLE file = CreateFileW(listPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return paths;
    std::string text;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) text.append(buffer, read);
    CloseHandle(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            const int length = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
            std::wstring wide(static_cast<size_t>(length), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), length);
            paths.push_back(wide);
        }
        start = end + 1;
    }
    return paths;
}

int Run(int argc, wchar_t** argv) {
    std::wstring dll, list;
    long first = 0, leakLoads = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring arg = argv[i];
        if (arg == L"--dll") dll = argv[i + 1];
        else if (arg == L"--list") list = argv[i + 1];
        else if (arg == L"--start") first = _wtol(argv[i + 1]);
        else if (arg == L"--leak") leakLoads = _wtol(argv[i + 1]);
    }
    const std::vector<std::wstring> paths = ReadList(list);
    if (dll.empty() || paths.empty()) {
        Print("error usage: fuzz_host --dll DLL --list FILE [--start N] [--leak LOADS]");
        return 2;
    }
    ListerPlugin plugin;
    if (!LoadListerPlugin(dll, plugin)) {
        Print("error cannot load the plug-in");
        return 2;
    }
    g_plugin = plugin.module;
    g_windowThreadId = GetCurrentThreadId();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"QuorvaFuzzLister";
    RegisterClassExW(&windowClass);
    g_host = CreateWindowExW(0, L"QuorvaFuzzLister", L"Lister", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(g_host, SW_SHOW);
    UpdateWindow(g_host);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_windowThread,
                    THREAD_QUERY_INFORMATION, FALSE, 0);
    std::thread(Watchdog).detach();

    if (leakLoads > 0) {
        // Counted once the first load has made whatever the plug-in keeps for
        // the process (window class, fonts, caches).
        DriveOne(plugin, 0, paths[0], false);
        Print(LeakLine(0));
        PrintWindowClasses();
        for (long load = 1; load <= leakLoads; ++load) {
            DriveOne(plugin, load % static_cast<long>(paths.size()), paths[load % paths.size()], false);
            if (load % 100 == 0 || load == leakLoads)
                Print(LeakLine(load));
            if (load == 100) PrintWindowClasses();
        }
    } else {
        for (long index = first; index < static_cast<long>(paths.size()); ++index)
            DriveOne(plugin, index, paths[static_cast<size_t>(index)], true);
    }
    Print("done");
    DestroyWindow(g_host);
    PumpOnce();
    // FreeLibrary is left out: a plug-in thread still running would crash after it.
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetWindowsHookExW(WH_GETMESSAGE, CountMediaAnswers, nullptr, GetCurrentThreadId());
    const int code = Run(argc, argv);
    std::fflush(stdout);
    // Leave without running destructors of whatever a crashed-into plug-in left behind.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;
}
