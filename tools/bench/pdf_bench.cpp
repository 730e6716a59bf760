// Times the plug-in's own cost around the PDF library, with the test
// pdfium.dll in place of the real one (tools/bench/pdf_bench.sh sets up the
// folder: quorva.dll and that pdfium.dll side by side).
//
//   pdf_bench FOLDER RUNS TURNS
//
// For a 1-page and a 500-page PDF, RUNS times each:
//   - ListLoadW into a 1000 × 700 host window up to the end of the viewer's
//     first WM_PAINT, less the time the library reported spending inside
//     itself (its "inside-us" log lines);
// and on the 500-page PDF, TURNS page turns (Page Down, then the paint), each
// likewise less the library's own time, and split into the page's render
// (the key) and the paint that follows; then TURNS loads and unloads of the
// library alone, which an open viewer no longer pays per page. Prints tab-separated lines
//   result LABEL METRIC MILLISECONDS
// with the median, the 90th percentile and the largest sample.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "settings/version.h"
#include "tests/support/pdf_writer.h"
#include "tools/lister_host/plugin_loader.h"

namespace {

LARGE_INTEGER g_frequency;
HWND g_host = nullptr;
double g_firstPaintEnd = 0;
int g_paints = 0;

double Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(g_frequency.QuadPart);
}

bool IsViewer(HWND window) {
    wchar_t name[64] = {};
    return GetClassNameW(window, name, 64) && wcscmp(name, kViewerClassName) == 0;
}

LRESULT CALLBACK AfterProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_PAINT && IsViewer(message->hwnd)) {
        if (g_paints == 0) g_firstPaintEnd = Now();
        ++g_paints;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool CreateHost() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PdfBenchHost";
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

// The library's own time logged since `lines` lines were read; advances `lines`.
double LibraryMilliseconds(const std::wstring& log, size_t& lines) {
    std::string text;
    HANDLE handle = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        char buffer[65536];
        DWORD read = 0;
        while (ReadFile(handle, buffer, sizeof(buffer), &read, nullptr) && read > 0) text.append(buffer, read);
        CloseHandle(handle);
    }
    std::istringstream file(text);
    std::string line;
    double micros = 0;
    for (size_t index = 0; std::getline(file, line); ++index) {
        if (index < lines) continue;
        lines = index + 1;
        const size_t at = line.find(" inside-us ");
        if (at != std::string::npos) micros += std::stod(line.substr(at + 11));
    }
    return micros / 1000.0;
}

void Report(const std::string& label, std::vector<double> samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) { return samples[std::min(samples.size() - 1, static_cast<size_t>(share * samples.size()))]; };
    std::printf("result\t%s\tmedian\t%.2f\n", label.c_str(), at(0.5));
    std::printf("result\t%s\tp90\t%.2f\n", label.c_str(), at(0.9));
    std::printf("result\t%s\tmax\t%.2f\n", label.c_str(), samples.back());
    std::fflush(stdout);
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    QueryPerformanceFrequency(&g_frequency);
    if (argc < 4) {
        std::fprintf(stderr, "usage: pdf_bench FOLDER RUNS TURNS\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    const int runs = std::max(1, _wtoi(argv[2]));
    const int turns = std::max(1, _wtoi(argv[3]));
    ListerPlugin plugin;
    if (!LoadListerPlugin(folder, plugin) || !CreateHost()) {
        std::fprintf(stderr, "cannot load the plug-in or open the host window\n");
        return 1;
    }
    SetWindowsHookExW(WH_CALLWNDPROCRET, AfterProc, nullptr, GetCurrentThreadId());
    const std::wstring log = folder + L"\\pdfium_calls.log";
    DeleteFileW(log.c_str());
    size_t lines = 0;

    const struct {
        const char* label;
        int pages;
    } documents[] = {{"open-1-page", 1}, {"open-500-pages", 500}};
    for (const auto& document : documents) {
        std::wstring path = folder + L"\\bench-" + std::to_wstring(document.pages) + L".pdf";
        WriteBytes(path, PdfBytes(document.pages));
        std::vector<double> samples;
        for (int run = 0; run < runs + 1; ++run) {
            Pump();
            LibraryMilliseconds(log, lines);
            g_paints = 0;
            const double start = Now();
            HWND viewer = plugin.load(g_host, path.data(), 0);
            if (!viewer || g_paints == 0) {
                std::fprintf(stderr, "no viewer or no paint inside ListLoadW\n");
                return 1;
            }
            const double elapsed = g_firstPaintEnd - start;
            if (run > 0) samples.push_back(elapsed - LibraryMilliseconds(log, lines));  // the first warms caches
            plugin.close(viewer);
        }
        Report(document.label, samples);
    }

    std::wstring path = folder + L"\\bench-500.pdf";
    HWND viewer = plugin.load(g_host, path.data(), 0);
    std::vector<double> samples, renders, paints;
    for (int turn = 0; turn < turns && viewer; ++turn) {
        Pump();
        LibraryMilliseconds(log, lines);
        g_paints = 0;
        const double start = Now();
        SendMessageW(viewer, WM_KEYDOWN, VK_NEXT, 0);
        const double rendered = Now();
        UpdateWindow(viewer);
        if (g_paints == 0) {
            std::fprintf(stderr, "the page turn did not paint\n");
            return 1;
        }
        const double library = LibraryMilliseconds(log, lines);
        samples.push_back(g_firstPaintEnd - start - library);
        renders.push_back(rendered - start - library);
        paints.push_back(g_firstPaintEnd - rendered);
    }
    if (viewer) plugin.close(viewer);

    // What a render would pay if the library were loaded and unloaded per call
    // (an open viewer keeps it loaded, so page turns do not).
    std::vector<double> loads;
    const std::wstring library = folder + L"\\pdfium.dll";
    for (int run = 0; run < turns; ++run) {
        const double start = Now();
        HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module) FreeLibrary(module);
        loads.push_back(Now() - start);
    }
    Report("turn-500-pages", samples);
    Report("turn-500-pages-render", renders);
    Report("turn-500-pages-paint", paints);
    Report("library-load-unload", loads);
    return 0;
}
