// Times opening media files in the viewer against the platform's own player
// (tools/bench/media_bench.sh sets up the folder: quorva.dll, clip.mp4 and
// tagged-300.mp3, and times ffprobe on the same files in the same run).
//
//   media_bench FOLDER RUNS viewer|platform mp4|mp3
//
// For the MP4 (clip.mp4) or the MP3 (tagged-300.mp3), RUNS times (the first
// run of a process pays for starting the platform's media pipeline, on both
// sides alike; media_bench.sh warms the file cache first), with
// "viewer":
//   - held: the longest the viewer keeps the window thread in one go until
//     its player plays: ListLoadW itself or any one message it handles
//     afterwards (the headers are read off the thread, and the player is
//     created when their answer arrives);
//   - load-call: ListLoadW alone;
//   - started: from the start of ListLoadW until the viewer's player reports
//     that it is playing and its presentation clock has moved past 0. Under
//     Wine no video pixels reach a screenshot, so the player's own state
//     (read through the player named by the viewer's media event) stands for
//     the first frame shown: the clock runs only once the renderers took
//     their first samples. For the MP3 the same test means "playing";
//   - header-read: the viewer's own header read (ReadMediaInfoWithin) alone;
// with "platform" (in a process of its own: this Wine's media session faults
// now and then when the platform's player follows the viewer's at once):
//   - platform-open: MFPCreateMediaPlayer alone on the same file, with a
//     video window of the same size, on the same thread;
//   - platform-started: from the start of that call until that player is
//     playing past 0 likewise.
// Prints one tab-separated line per sample as it is taken (this Wine's media
// threads may bring the process down after a few players):
//   sample LABEL-METRIC MILLISECONDS
// and media_bench.sh sums them up.
#include <windows.h>
#include <mfapi.h>
#include <mfplay.h>
#include <propvarutil.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "media/media_info.h"
#include "tools/lister_host/plugin_loader.h"

namespace {

constexpr UINT kMediaEventMessage = 0x8007;  // the viewer's media event: lParam names its player
constexpr double kGiveUpMs = 15000;

LARGE_INTEGER g_frequency;
HWND g_host = nullptr;
IMFPMediaPlayer* g_viewerPlayer = nullptr;  // not owned: the viewer's
double g_longestDispatch = 0;                // the longest DispatchMessageW since it was reset

double Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(g_frequency.QuadPart);
}

LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == kMediaEventMessage && message->lParam)
        g_viewerPlayer = reinterpret_cast<IMFPMediaPlayer*>(message->lParam);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        const double start = Now();
        DispatchMessageW(&msg);
        g_longestDispatch = std::max(g_longestDispatch, Now() - start);
    }
}

bool CreateHost() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"MediaBenchHost";
    if (!RegisterClassW(&windowClass)) return false;
    RECT rect = {0, 0, 1000, 700};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    g_host = CreateWindowExW(0, windowClass.lpszClassName, L"Lister", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, windowClass.hInstance,
                             nullptr);
    if (!g_host) return false;
    UpdateWindow(g_host);
    Pump();
    return true;
}

// Playing, with the presentation clock past its start.
bool Running(IMFPMediaPlayer* player) {
    MFP_MEDIAPLAYER_STATE state = MFP_MEDIAPLAYER_STATE_EMPTY;
    if (!player || FAILED(player->GetState(&state)) || state != MFP_MEDIAPLAYER_STATE_PLAYING) return false;
    PROPVARIANT position;
    PropVariantInit(&position);
    // Windows answers VT_I8, this Wine VT_UI8.
    const bool moved = SUCCEEDED(player->GetPosition(MFP_POSITIONTYPE_100NS, &position)) &&
                       ((position.vt == VT_I8 && position.hVal.QuadPart > 0) ||
                        (position.vt == VT_UI8 && position.uhVal.QuadPart > 0));
    PropVariantClear(&position);
    return moved;
}

// Pumps the thread's messages until the player (asked for afresh each time)
// runs; the time since `start`, or a negative value when it never did.
template <typename Player>
double PumpUntilRunning(double start, Player player) {
    while (Now() - start < kGiveUpMs) {
        Pump();
        if (Running(player())) return Now() - start;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    }
    return -1;
}

void Sample(const char* label, const char* metric, double milliseconds) {
    std::printf("sample\t%s-%s\t%.2f\n", label, metric, milliseconds);
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    QueryPerformanceFrequency(&g_frequency);
    if (argc < 5 || (wcscmp(argv[3], L"viewer") != 0 && wcscmp(argv[3], L"platform") != 0)) {
        std::fprintf(stderr, "usage: media_bench FOLDER RUNS viewer|platform mp4|mp3\n");
        return 2;
    }
    const bool viewerSide = wcscmp(argv[3], L"viewer") == 0;
    const std::wstring folder = argv[1];
    const int runs = std::max(1, _wtoi(argv[2]));
    // Media Foundation is left to start and stop as the viewer and the player
    // make it, as in a file manager that plays nothing else.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "cannot enter COM\n");
        return 1;
    }
    ListerPlugin plugin;
    if (!LoadListerPlugin(folder, plugin) || !CreateHost()) {
        std::fprintf(stderr, "cannot load the plug-in or open the host window\n");
        return 1;
    }
    SetWindowsHookExW(WH_GETMESSAGE, GetMessageHook, nullptr, GetCurrentThreadId());

    const struct {
        const char* label;
        const wchar_t* name;
    } files[] = {{"mp4", L"clip.mp4"}, {"mp3", L"tagged-300.mp3"}};
    for (const auto& file : files) {
        if (wcscmp(argv[4], file.label[2] == '4' ? L"mp4" : L"mp3") != 0) continue;
        std::wstring path = folder + L"\\" + file.name;
        for (int run = 0; run < runs; ++run) {
            if (viewerSide) {
                g_viewerPlayer = nullptr;
                Pump();
                const double start = Now();
                HWND viewer = plugin.load(g_host, path.data(), 0);
                const double loadMs = Now() - start;
                g_longestDispatch = 0;
                if (!viewer) {
                    std::fprintf(stderr, "the viewer refused %s\n", file.label);
                    return 1;
                }
                const double startedMs = PumpUntilRunning(start, [] { return g_viewerPlayer; });
                const double heldMs = std::max(loadMs, g_longestDispatch);
                plugin.close(viewer);
                g_viewerPlayer = nullptr;
                Pump();
                MediaInfo info;
                const double readStart = Now();
                const bool read = ReadMediaInfoWithin(path.c_str(), 10000, &info);
                const double readMs = Now() - readStart;
                if (startedMs < 0) {
                    std::fprintf(stderr, "the viewer did not start playing %s\n", file.label);
                    return 1;
                }
                Sample(file.label, "held", heldMs);
                Sample(file.label, "load-call", loadMs);
                Sample(file.label, "started", startedMs);
                if (read) Sample(file.label, "header-read", readMs);
                continue;
            }
            // The platform's own player, shown in a window the size of the viewer's video host.
            HWND video = CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 12, 84, 976, 512,
                                         g_host, nullptr, nullptr, nullptr);
            IMFPMediaPlayer* player = nullptr;
            const double start = Now();
            const HRESULT created = MFPCreateMediaPlayer(path.c_str(), TRUE, 0, nullptr, video, &player);
            const double openMs = Now() - start;
            const double startedMs = SUCCEEDED(created) ? PumpUntilRunning(start, [&] { return player; }) : -1;
            if (player) {
                player->Shutdown();
                player->Release();
            }
            DestroyWindow(video);
            Pump();
            if (startedMs < 0) {
                std::fprintf(stderr, "the platform's player did not start playing %s\n", file.label);
                return 1;
            }
            Sample(file.label, "platform-open", openMs);
            Sample(file.label, "platform-started", startedMs);
        }
    }
    // This Wine's media threads may fault while the process ends (docs/WINE.md):
    // the results are out, so the process ends here without unloading anything.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
