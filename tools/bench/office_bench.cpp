// Times a cached Office view against the same PDF opened directly.
//
//   office_bench [--runs N] [--pages N]
//
// Runs beside the test programs (it uses the test automation server that
// plays Office and the test pdfium.dll): a scratch folder gets a copy of
// quorva.dll with OfficeFullPreview on, the server is registered, and one
// PDF of N pages is written twice, as "doc.pdf" and as "doc.docx". One view of
// the .docx converts it and fills the cache; then, N times, alternating:
//   - pdf: ListLoadW of doc.pdf up to the end of the painted first page;
//   - office: ListLoadW of doc.docx up to the painted page of the cached PDF
//     (the render result handled and the window painted).
// Prints "result LABEL ms MEDIAN" per case and "result ratio x VALUE".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/lister_api.h"
#include "tests/support/office_double.h"
#include "tests/support/pdf_files.h"
#include "tests/support/test_support.h"
#include "tools/lister_host/plugin_loader.h"

namespace {

constexpr UINT kOfficeResult = 0x8008;
int g_results = 0;
LARGE_INTEGER g_frequency;

double Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(g_frequency.QuadPart);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == kOfficeResult) ++g_results;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Pumps until a render result has been handled; false after a minute.
bool AwaitResult() {
    const int wanted = g_results + 1;
    const DWORD start = GetTickCount();
    while (g_results < wanted) {
        if (GetTickCount() - start > 60000) return false;
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    return true;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int runs = 9, pages = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (wcscmp(argv[i], L"--runs") == 0) runs = std::max(1, _wtoi(argv[i + 1]));
        if (wcscmp(argv[i], L"--pages") == 0) pages = std::max(1, _wtoi(argv[i + 1]));
    }
    QueryPerformanceFrequency(&g_frequency);
    ScratchFolder folder;
    CreateDirectoryW((folder / L"temp").c_str(), nullptr);
    SetEnvironmentVariableW(L"TMP", (folder / L"temp\\").c_str());
    InstallPlugin(folder.path());
    InstallPdfiumDouble(folder.path());
    WriteFileBytes(folder / L"quorva2.ini", "[Quorva2]\r\nLanguage=1\r\nInfoOpen=0\r\nOfficeFullPreview=1\r\n");
    OfficeDoubleRegistration server(folder.path());
    if (!server.ok()) {
        std::printf("error the test Office server could not be registered\n");
        return 1;
    }
    const std::wstring pdf = folder / L"doc.pdf";
    const std::wstring docx = folder / L"doc.docx";
    WriteFileBytes(pdf, PdfBytes(pages));
    WriteFileBytes(docx, PdfBytes(pages));

    ListerPlugin plugin;
    if (!LoadListerPlugin(folder.path(), plugin)) {
        std::printf("error quorva.dll did not load\n");
        return 1;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OfficeBenchHost";
    RegisterClassExW(&windowClass);
    HWND host = CreateWindowExW(0, L"OfficeBenchHost", L"Lister", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                                0, 0, 1000, 700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);

    auto view = [&](const std::wstring& path, bool office) -> double {
        std::wstring copy = path;
        const double start = Now();
        HWND viewer = plugin.load(host, copy.data(), 0);
        if (!viewer) return -1;
        if (office && !AwaitResult()) return -1;
        UpdateWindow(viewer);
        const double elapsed = Now() - start;
        plugin.close(viewer);
        Pump();
        return elapsed;
    };
    if (view(docx, true) < 0) {
        std::printf("error the first conversion failed\n");
        return 1;
    }
    const size_t callsAfterConversion = server.Calls().size();
    std::vector<double> direct, cached;
    for (int run = 0; run < runs; ++run) {
        direct.push_back(view(pdf, false));
        cached.push_back(view(docx, true));
    }
    const bool cacheOnly = server.Calls().size() == callsAfterConversion;
    std::printf("info pages %d runs %d office-started-again %s\n", pages, runs, cacheOnly ? "no" : "yes");
    std::printf("result pdf ms %.1f\n", Median(direct));
    std::printf("result office ms %.1f\n", Median(cached));
    std::printf("result ratio x %.2f\n", Median(cached) / std::max(0.001, Median(direct)));
    DestroyWindow(host);
    server.WaitUntilNoneRuns();
    return 0;
}
