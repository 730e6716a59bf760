// Times the highlighter alone and the whole open of a text file in a real
// viewer window, for the files given on the command line.
//
//   text_bench RUNS FILE...
//
// Prints one tab-separated line per file:
//   name  bytes  highlight-median-ms  open-to-plain-ms  open-to-coloured-ms  fill-complete-ms  rtf-bytes  resize-ms
// "open to plain": ListLoadW returns and the first screen of plain text is painted.
// "open to coloured": the same plus the colouring pass (run at once instead of
// after its 180 ms timer) and the first coloured screen painted.
// "fill complete": the same plus every remaining piece taken in by the control.
// "resize": then the viewer made narrower and painted (the control lays its
// whole text out again for the new width).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/plugin_module.h"
#include "documents/text/syntax_highlight.h"
#include "documents/text/text_file.h"
#include "formats/extensions.h"
#include "host/lister_api.h"
#include "settings/settings_store.h"
#include "viewer/text_view.h"
#include "viewer/viewer_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Paint(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

struct OpenTimes {
    double plain = 0, coloured = 0, complete = 0, resize = 0;
};

OpenTimes TimeOpen(HWND host, const std::wstring& path) {
    OpenTimes times;
    std::wstring request = path;
    const Clock::time_point start = Clock::now();
    HWND viewer = ListLoadW(host, request.data(), 0);
    if (!viewer) return times;
    Paint(viewer);
    times.plain = Milliseconds(start, Clock::now());
    ViewerState* state = GetViewerState(viewer);
    ApplyHighlighting(viewer, state);
    Paint(viewer);
    times.coloured = Milliseconds(start, Clock::now());
    FinishTextFill(viewer, state);
    Paint(viewer);
    times.complete = Milliseconds(start, Clock::now());
    RECT place{};
    GetClientRect(viewer, &place);
    const Clock::time_point resizeStart = Clock::now();
    MoveWindow(viewer, 0, 0, place.right * 4 / 5, place.bottom, TRUE);
    Paint(viewer);
    times.resize = Milliseconds(resizeStart, Clock::now());
    DestroyWindow(viewer);
    Pump();
    return times;
}

int Run(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: text_bench RUNS FILE...\n");
        return 2;
    }
    const int runs = std::max(1, _wtoi(argv[1]));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    SetPluginModule(GetModuleHandleW(nullptr));
    UsePluginFolderForTesting(temp);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TextBenchHost";
    RegisterClassExW(&windowClass);
    RECT frame = {0, 0, 1000, 700};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND host = CreateWindowExW(0, L"TextBenchHost", L"Lister", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ShowWindow(host, SW_SHOWNOACTIVATE);
    Pump();

    for (int index = 2; index < argc; ++index) {
        const std::wstring path = argv[index];
        TextFileFacts facts;
        const std::wstring text = ReadTextFile(path.c_str(), 64ull << 20, &facts);
        const std::wstring extension = FileExtension(path.c_str());
        std::vector<double> highlight, plain, coloured, complete, resize;
        size_t rtfBytes = 0;
        for (int run = 0; run < runs; ++run) {
            const Clock::time_point start = Clock::now();
            const std::string rtf = BuildHighlightedRtf(text, extension, true);
            highlight.push_back(Milliseconds(start, Clock::now()));
            rtfBytes = rtf.size();
        }
        for (int run = 0; run < std::max(1, runs / 2); ++run) {
            const OpenTimes times = TimeOpen(host, path);
            plain.push_back(times.plain);
            coloured.push_back(times.coloured);
            complete.push_back(times.complete);
            resize.push_back(times.resize);
        }
        const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
        std::printf("%ls\t%llu\t%.2f\t%.1f\t%.1f\t%.1f\t%zu\t%.1f\n", name.c_str(),
                    static_cast<unsigned long long>(facts.fileSize), Median(highlight), Median(plain),
                    Median(coloured), Median(complete), rtfBytes, Median(resize));
        std::fflush(stdout);
    }
    DestroyWindow(host);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return Run(argc, argv); }
