// The platform's simple media player alone, without any code of the plug-in,
// to show this Wine's media faults (docs/WINE.md):
//
//   mfplay_repro update-video FILE   UpdateVideo while the stream starts: prints
//                                    each call's time and result; a call that
//                                    does not return within 10 s prints
//                                    "blocked" and ends the process (code 3)
//   mfplay_repro leftovers FILE N    N players, each created, played for 1 s and
//                                    shut down and released as documented; prints
//                                    the process's threads, windows (by thread)
//                                    and commit before and after
//   mfplay_repro play FILE N         N players one after another, each played to
//                                    its end (at most 10 s) and shut down; the
//                                    media session's fault ends the process
//                                    without a "done" line
#include <windows.h>
#include <mfplay.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

namespace {

// Tick count at which the running UpdateVideo call began, or 0 while no such call is running. The
// main thread writes it and the watchdog thread reads it, hence the atomic.
std::atomic<DWORD> g_callStart{0};

// Flushes after every line, because TerminateProcess ends the process without writing out the C
// runtime's buffers and buffered lines would be lost.
void Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// Checks every 200 ms from its own thread, since a stuck main thread cannot report itself. Once a
// call has run for more than 10000 ms it prints and ends the process with code 3. The unsigned
// subtraction survives a wrap of the tick count: start 0xFFFFFF00 and now 0x100 give 0x200, which
// is 512 ms.
DWORD WINAPI Watchdog(void*) {
    for (;;) {
        Sleep(200);
        const DWORD start = g_callStart.load();
        if (start && GetTickCount() - start > 10000) {
            Print("blocked\n");
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

// Dispatches messages for at least the given time. The wait ends early when input arrives and
// after 10 ms at the latest, so messages are handled promptly and the deadline is still checked. A
// plain Sleep would leave the window and the single-threaded apartment unserved.
void Pump(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

HWND VideoWindow() {
    HWND window = CreateWindowExW(0, L"STATIC", L"video", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                  nullptr, nullptr, nullptr);
    Pump(50);
    return window;
}

// Counts this process's threads, their non-child windows and the committed memory. Indexing the
// map creates a zero entry for each thread, so threads without windows add nothing to either
// window count.
void PrintProcessState(const char* when) {
    const DWORD process = GetCurrentProcessId();
    std::map<DWORD, int> windowsByThread;
    int threads = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{sizeof(entry)};
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id is passed, so foreign
        // threads are dropped here.
        if (entry.th32OwnerProcessID != process) continue;
        ++threads;
        EnumThreadWindows(
            entry.th32ThreadID,
            [](HWND, LPARAM count) -> BOOL {
                ++*reinterpret_cast<int*>(count);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&windowsByThread[entry.th32ThreadID]));
    }
    CloseHandle(snapshot);
    PROCESS_MEMORY_COUNTERS memory{sizeof(memory)};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    int withWindows = 0, windows = 0;
    for (const auto& [thread, count] : windowsByThread) {
        withWindows += count > 0;
        windows += count;
    }
    Print("%s: threads=%d threads-with-windows=%d windows=%d commit-kb=%llu\n", when, threads, withWindows, windows,
          static_cast<unsigned long long>(memory.PagefileUsage / 1024));
}

// The TRUE starts playback as soon as the file is opened, and no callback is registered. The
// caller owns the returned player and must call Shutdown and then Release; null means the failure
// has already been printed.
IMFPMediaPlayer* CreatePlayer(const wchar_t* path, HWND window) {
    IMFPMediaPlayer* player = nullptr;
    const HRESULT result = MFPCreateMediaPlayer(path, TRUE, 0, nullptr, window, &player);
    if (FAILED(result) || !player) {
        Print("MFPCreateMediaPlayer failed 0x%08lX\n", static_cast<unsigned long>(result));
        return nullptr;
    }
    return player;
}

int UpdateVideoWhileStarting(const wchar_t* path) {
    CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
    HWND window = VideoWindow();
    IMFPMediaPlayer* player = CreatePlayer(path, window);
    if (!player) return 2;
    for (int call = 0; call < 20; ++call) {
        const DWORD start = GetTickCount();
        // Set just before the call and cleared right after it, so the pumping between calls is not
        // counted as blocked time.
        g_callStart = start;
        const HRESULT result = player->UpdateVideo();
        g_callStart = 0;
        Print("UpdateVideo %d: %lu ms, 0x%08lX\n", call, GetTickCount() - start, static_cast<unsigned long>(result));
        Pump(50);
    }
    player->Shutdown();
    player->Release();
    DestroyWindow(window);
    Print("done\n");
    return 0;
}

int Leftovers(const wchar_t* path, int count) {
    HWND window = VideoWindow();
    PrintProcessState("before");
    for (int i = 0; i < count; ++i) {
        IMFPMediaPlayer* player = CreatePlayer(path, window);
        if (!player) return 2;
        Pump(1000);
        player->Shutdown();
        player->Release();
        Pump(500);
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str() stays valid during the call.
        PrintProcessState(("after player " + std::to_string(i + 1)).c_str());
    }
    DestroyWindow(window);
    Print("done\n");
    return 0;
}

int PlayToTheEnd(const wchar_t* path, int count) {
    HWND window = VideoWindow();
    for (int i = 0; i < count; ++i) {
        IMFPMediaPlayer* player = CreatePlayer(path, window);
        if (!player) return 2;
        // At most 100 rounds of 100 ms, about 10 s for each player.
        for (int waited = 0; waited < 100; ++waited) {
            Pump(100);
            MFP_MEDIAPLAYER_STATE state = MFP_MEDIAPLAYER_STATE_EMPTY;
            // A stopped state in rounds 0 to 5 is not taken for the end of the file. The earliest
            // exit is therefore in round 6, after about 700 ms.
            if (SUCCEEDED(player->GetState(&state)) && state == MFP_MEDIAPLAYER_STATE_STOPPED && waited > 5) break;
        }
        player->Shutdown();
        player->Release();
        Print("player %d shut down\n", i + 1);
    }
    DestroyWindow(window);
    Print("done\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        Print("usage: mfplay_repro update-video|leftovers|play FILE [N]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring mode = argv[1];
    // Without a third argument N is 5; text that is not a number gives 0, and the loops then
    // create no player.
    const int count = argc > 3 ? _wtoi(argv[3]) : 5;
    int code = 2;
    if (mode == L"update-video") code = UpdateVideoWhileStarting(argv[2]);
    else if (mode == L"leftovers") code = Leftovers(argv[2], count);
    else if (mode == L"play") code = PlayToTheEnd(argv[2], count);
    std::fflush(stdout);
    // Ends the process without the usual DLL and static cleanup, so threads still left over from
    // the players cannot hold up the exit or change its code.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;
}
