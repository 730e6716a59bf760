// Times the pictures path of the plug-in as the file manager meets it.
//
//   pictures_bench --dll FOLDER_OR_DLL [--breakdown PATH]
//                  [--runs N] --set LABEL PATH [PATH...] [[--runs N] --set LABEL PATH...]...
//
// For every set and every file in it, repeated as often as the --runs before
// the set says (default 5):
//   - ListLoadW into a 1000 × 700 host window, up to the end of the viewer's
//     first WM_PAINT (seen through a window-procedure hook) and up to the
//     return of ListLoadW, then ListCloseWindow;
//   - DecodeImageFile into 1024 × 768, the box the viewer fills in that window;
//   - ListGetPreviewBitmapW at 256 × 256.
// Prints one tab-separated line per figure:
//   result LABEL METRIC VALUE
// with medians over all samples of the set. --breakdown splits the time of
// one file into the WIC steps, the thumbnail steps and the viewer's steps.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engines/com_ptr.h"
#include "engines/extension_badge.h"
#include "engines/image_decode.h"
#include "host/extensions.h"
#include "host/lister_api.h"

namespace {

constexpr int kHostWidth = 1000;
constexpr int kHostHeight = 700;
constexpr int kDecodeWidth = 1024;
constexpr int kDecodeHeight = 768;
constexpr int kThumbnailSide = 256;
constexpr wchar_t kViewerClass[] = L"Quorva2.WLX.Viewer.1.4.2";

struct Plugin {
    HMODULE module = nullptr;
    ListLoadWProc load = nullptr;
    ListCloseWindowProc close = nullptr;
    ListGetPreviewBitmapWProc preview = nullptr;
};

struct Set {
    std::string label;
    int runs = 5;
    std::vector<std::wstring> paths;
};

LARGE_INTEGER g_frequency;
HWND g_host = nullptr;

// What the hooks saw of the viewer's paints during one load.
struct PaintWatch {
    int paints = 0;
    double firstStart = 0;
    double firstEnd = 0;
} g_watch;

double Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(g_frequency.QuadPart);
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

void Result(const std::string& label, const char* metric, double value) {
    std::printf("result\t%s\t%s\t%.3f\n", label.c_str(), metric, value);
    std::fflush(stdout);
}

void Note(const std::string& text) {
    std::printf("note\t%s\n", text.c_str());
    std::fflush(stdout);
}

bool IsViewer(HWND window) {
    wchar_t name[64] = {};
    return GetClassNameW(window, name, 64) && wcscmp(name, kViewerClass) == 0;
}

LRESULT CALLBACK BeforeProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_PAINT && IsViewer(message->hwnd) && g_watch.paints == 0)
        g_watch.firstStart = Now();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK AfterProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_PAINT && IsViewer(message->hwnd)) {
        if (g_watch.paints == 0) g_watch.firstEnd = Now();
        ++g_watch.paints;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        if (HWND viewer = FindWindowExW(window, nullptr, kViewerClass, nullptr))
            MoveWindow(viewer, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool CreateHost() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PicturesBenchHost";
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    if (!RegisterClassW(&windowClass)) return false;
    RECT rect = {0, 0, kHostWidth, kHostHeight};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    g_host = CreateWindowExW(0, windowClass.lpszClassName, L"Lister", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, windowClass.hInstance,
                             nullptr);
    if (!g_host) return false;
    UpdateWindow(g_host);
    Pump();
    return true;
}

bool LoadPlugin(const std::wstring& where, Plugin& plugin) {
    std::wstring path = where;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) path += L"\\quorva.dll";
    plugin.module = LoadLibraryW(path.c_str());
    if (!plugin.module) return false;
    auto get = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(plugin.module, name)); };
    plugin.load = reinterpret_cast<ListLoadWProc>(get("ListLoadW"));
    plugin.close = reinterpret_cast<ListCloseWindowProc>(get("ListCloseWindow"));
    plugin.preview = reinterpret_cast<ListGetPreviewBitmapWProc>(get("ListGetPreviewBitmapW"));
    return plugin.load && plugin.close && plugin.preview;
}

struct LoadSample {
    bool loaded = false;
    double untilReturn = 0;
    double untilPaintEnd = 0;
    double paintTime = 0;
    int paintsInside = 0;
};

LoadSample TimeLoad(const Plugin& plugin, const std::wstring& path) {
    Pump();
    LoadSample sample;
    g_watch = {};
    std::wstring copy = path;
    const double start = Now();
    HWND viewer = plugin.load(g_host, copy.data(), 0);
    const double returned = Now();
    sample.loaded = viewer != nullptr;
    sample.untilReturn = returned - start;
    sample.paintsInside = g_watch.paints;
    if (g_watch.paints > 0) {
        sample.untilPaintEnd = g_watch.firstEnd - start;
        sample.paintTime = g_watch.firstEnd - g_watch.firstStart;
    }
    if (viewer) plugin.close(viewer);
    Pump();
    return sample;
}

double TimeDecode(const std::wstring& path, bool* ok) {
    uint32_t width = 0, height = 0;
    const double start = Now();
    HBITMAP bitmap = DecodeImageFile(path.c_str(), kDecodeWidth, kDecodeHeight, &width, &height);
    const double elapsed = Now() - start;
    *ok = bitmap != nullptr;
    if (bitmap) DeleteObject(bitmap);
    return elapsed;
}

double TimeThumbnail(const Plugin& plugin, const std::wstring& path, bool* ok) {
    std::wstring copy = path;
    const double start = Now();
    HBITMAP bitmap = plugin.preview(copy.data(), kThumbnailSide, kThumbnailSide, nullptr, 0);
    const double elapsed = Now() - start;
    *ok = bitmap != nullptr;
    if (bitmap) DeleteObject(bitmap);
    return elapsed;
}

void MeasureSet(const Plugin& plugin, const Set& set) {
    // One untimed round first: DLL loading, WIC's first factory, file cache.
    bool ok = false;
    TimeLoad(plugin, set.paths.front());
    DeleteObject(DecodeImageFile(set.paths.front().c_str(), kDecodeWidth, kDecodeHeight));
    TimeThumbnail(plugin, set.paths.front(), &ok);

    std::vector<double> untilReturn, untilPaint, paintTime, decode, thumbnail;
    int loads = 0, paintedInside = 0, failures = 0;
    for (int run = 0; run < set.runs; ++run) {
        for (const std::wstring& path : set.paths) {
            const LoadSample sample = TimeLoad(plugin, path);
            ++loads;
            if (!sample.loaded) ++failures;
            untilReturn.push_back(sample.untilReturn);
            if (sample.paintsInside > 0) {
                ++paintedInside;
                untilPaint.push_back(sample.untilPaintEnd);
                paintTime.push_back(sample.paintTime);
            }
        }
        for (const std::wstring& path : set.paths) {
            decode.push_back(TimeDecode(path, &ok));
            if (!ok) ++failures;
        }
        for (const std::wstring& path : set.paths) {
            thumbnail.push_back(TimeThumbnail(plugin, path, &ok));
            if (!ok) ++failures;
        }
    }
    Result(set.label, "files", static_cast<double>(set.paths.size()));
    Result(set.label, "samples", static_cast<double>(loads));
    Result(set.label, "failures", failures);
    Result(set.label, "load_return_ms", Median(untilReturn));
    Result(set.label, "first_paint_end_ms", Median(untilPaint));
    Result(set.label, "paint_ms", Median(paintTime));
    Result(set.label, "painted_inside_load", paintedInside);
    Result(set.label, "decode_ms", Median(decode));
    const double thumbnailMs = Median(thumbnail);
    Result(set.label, "thumbnail_ms", thumbnailMs);
    Result(set.label, "thumbnails_per_s", thumbnailMs > 0 ? 1000.0 / thumbnailMs : 0);
}

// The steps of DecodeImageFile done one by one, each timed.
void BreakDownDecode(const std::wstring& path, int boxWidth, int boxHeight, const std::string& label) {
    ComApartment apartment;
    double mark = Now();
    auto lap = [&](const char* step) {
        const double now = Now();
        Result(label, step, now - mark);
        mark = now;
    };
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.PutVoid())))
        return;
    lap("wic_factory_ms");
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Put())))
        return;
    lap("wic_open_decoder_ms");
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.Put()))) return;
    lap("wic_get_frame_ms");
    UINT width = 0, height = 0;
    frame->GetSize(&width, &height);
    WICPixelFormatGUID format{};
    frame->GetPixelFormat(&format);
    // IWICBitmapSourceTransform, which mingw's headers do not declare.
    constexpr IID kSourceTransform = {0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};
    ComPtr<IUnknown> transform;
    const bool hasTransform = SUCCEEDED(frame->QueryInterface(kSourceTransform, transform.PutVoid()));
    Note(label + ": " + std::to_string(width) + " x " + std::to_string(height) +
         (hasTransform ? ", the frame scales while decoding" : ", the frame cannot scale while decoding"));
    mark = Now();
    const double scale =
        std::min({1.0, static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height});
    const UINT targetWidth = std::max<UINT>(1, static_cast<UINT>(width * scale + 0.5));
    const UINT targetHeight = std::max<UINT>(1, static_cast<UINT>(height * scale + 0.5));

    // The whole frame once, to see what decoding alone costs.
    {
        ComPtr<IWICFormatConverter> converter;
        factory->CreateFormatConverter(converter.Put());
        converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                              WICBitmapPaletteTypeCustom);
        std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
        mark = Now();
        for (UINT y = 0; y < height; ++y) {
            const WICRect line = {0, static_cast<INT>(y), static_cast<INT>(width), 1};
            converter->CopyPixels(&line, width * 4, static_cast<UINT>(row.size()), row.data());
        }
        lap("wic_full_frame_rows_ms");
    }
    ComPtr<IWICBitmapScaler> scaler;
    factory->CreateBitmapScaler(scaler.Put());
    scaler->Initialize(frame.get(), targetWidth, targetHeight, WICBitmapInterpolationModeFant);
    ComPtr<IWICFormatConverter> converter;
    factory->CreateFormatConverter(converter.Put());
    converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                          WICBitmapPaletteTypeCustom);
    lap("wic_scaler_setup_ms");
    std::vector<uint8_t> pixels(static_cast<size_t>(targetWidth) * targetHeight * 4);
    converter->CopyPixels(nullptr, targetWidth * 4, static_cast<UINT>(pixels.size()), pixels.data());
    lap("wic_scaled_copy_ms");
}

void BreakDown(const Plugin& plugin, const std::wstring& path) {
    const std::string label = "breakdown";
    Note("breakdown of " + ToUtf8(path));
    BreakDownDecode(path, kDecodeWidth, kDecodeHeight, label);
    std::vector<double> whole, decodeOnly, badge;
    bool ok = false;
    for (int i = 0; i < 5; ++i) {
        whole.push_back(TimeThumbnail(plugin, path, &ok));
        const double start = Now();
        HBITMAP bitmap = DecodeImageFile(path.c_str(), kThumbnailSide, kThumbnailSide);
        const double decoded = Now();
        bitmap = AddExtensionBadge(bitmap, FileExtension(path.c_str()), kThumbnailSide, kThumbnailSide);
        const double badged = Now();
        if (bitmap) DeleteObject(bitmap);
        decodeOnly.push_back(decoded - start);
        badge.push_back(badged - decoded);
    }
    Result(label, "thumbnail_whole_ms", Median(whole));
    Result(label, "thumbnail_decode_ms", Median(decodeOnly));
    Result(label, "thumbnail_badge_ms", Median(badge));
    std::vector<double> load, paint, beforePaint;
    for (int i = 0; i < 5; ++i) {
        const LoadSample sample = TimeLoad(plugin, path);
        load.push_back(sample.untilReturn);
        paint.push_back(sample.paintTime);
        beforePaint.push_back(sample.untilPaintEnd - sample.paintTime);
    }
    Result(label, "load_return_ms", Median(load));
    Result(label, "load_before_paint_ms", Median(beforePaint));
    Result(label, "load_paint_ms", Median(paint));
}

int Run(int argc, wchar_t** argv) {
    std::wstring dll, breakdown;
    int runs = 5;
    std::vector<Set> sets;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--dll" && i + 1 < argc) {
            dll = argv[++i];
        } else if (argument == L"--runs" && i + 1 < argc) {
            runs = std::max(1, _wtoi(argv[++i]));
        } else if (argument == L"--breakdown" && i + 1 < argc) {
            breakdown = argv[++i];
        } else if (argument == L"--set" && i + 1 < argc) {
            sets.push_back({ToUtf8(argv[++i]), runs, {}});
        } else if (!sets.empty() && argument.rfind(L"--", 0) != 0) {
            sets.back().paths.push_back(argument);
        } else {
            std::fprintf(stderr, "pictures_bench: unexpected argument %s\n", ToUtf8(argument).c_str());
            return 2;
        }
    }
    Plugin plugin;
    if (dll.empty() || !LoadPlugin(dll, plugin)) {
        std::fprintf(stderr, "pictures_bench: cannot load the plug-in from --dll\n");
        return 2;
    }
    if (!CreateHost()) return 2;
    HHOOK before = SetWindowsHookExW(WH_CALLWNDPROC, BeforeProc, nullptr, GetCurrentThreadId());
    HHOOK after = SetWindowsHookExW(WH_CALLWNDPROCRET, AfterProc, nullptr, GetCurrentThreadId());
    if (!before || !after) Note("window-procedure hooks unavailable: paint times are missing");
    for (const Set& set : sets)
        if (!set.paths.empty()) MeasureSet(plugin, set);
    if (!breakdown.empty()) BreakDown(plugin, breakdown);
    if (before) UnhookWindowsHookEx(before);
    if (after) UnhookWindowsHookEx(after);
    DestroyWindow(g_host);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    QueryPerformanceFrequency(&g_frequency);
    return Run(argc, argv);
}
