// Times the pictures path of the plug-in as the file manager meets it.
//
//   pictures_bench --dll FOLDER_OR_DLL [--breakdown LABEL PATH]...
//                  [--runs N] --set LABEL PATH [PATH...] [[--runs N] --set LABEL PATH...]...
//
// For every set and every file in it, repeated as often as the --runs before
// the set says (default 5):
//   - ListLoadW into a 1000 × 700 host window, up to the end of the viewer's
//     first WM_PAINT (seen through a window-procedure hook) and up to the
//     return of ListLoadW, then ListCloseWindow;
//   - DecodeImageFile into 1024 × 768, the box the viewer fills in that window;
//   - ListGetPreviewBitmapW at 256 × 256;
//   - DecodeImageFile into 256 × 256, and DecodeImageFileWithPlatformCodec
//     (the platform codec alone) into 1024 × 768 and 256 × 256.
// Prints one tab-separated line per figure:
//   result LABEL METRIC VALUE
// with medians over all samples of the set. --breakdown splits the time of
// one file into the WIC steps, the thumbnail steps and the viewer's steps
// (label "breakdown-LABEL").
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/com_ptr.h"
#include "base/engine_bitmap.h"
#include "engines/extension_badge.h"
#include "engines/image/image_decode.h"
#include "formats/extensions.h"
#include "host/lister_api.h"
#include "tools/lister_host/plugin_loader.h"
#include "settings/version.h"

namespace {

// These are client-area pixels: CreateHost adds the borders and caption on top, so the viewer is
// offered exactly this area.
constexpr int kHostWidth = 1000;
constexpr int kHostHeight = 700;
// Both DecodeImageFile and the platform codec get this same box, and BreakDown scales into it too,
// so that their figures can be set side by side.
constexpr int kDecodeWidth = 1024;
constexpr int kDecodeHeight = 768;
constexpr int kThumbnailSide = 256;

// One --set group. Its run count is copied when --set is read, so a later --runs leaves it alone,
// and Run skips a group that got no paths.
struct Set {
    std::string label;
    int runs = 5;
    std::vector<std::wstring> paths;
};

// Counter ticks per second; wmain fills it before anything calls Now, which divides by it.
LARGE_INTEGER g_frequency;
HWND g_host = nullptr;

// What the hooks saw of the viewer's paints during one load.
struct PaintWatch {
    // Stays 0 until AfterProc has seen the first viewer paint end, which is how both hooks
    // recognise that first paint.
    int paints = 0;
    double firstStart = 0;
    double firstEnd = 0;
} g_watch;

// Milliseconds from an arbitrary origin, so only differences mean anything. At 10,000,000 ticks
// per second, 25,000 ticks come out as 2.5 ms.
double Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(g_frequency.QuadPart);
}

// CPU time of this thread; other load on a shared machine stretches it far
// less than the wall clock. Wine counts it in ticks of 10 ms.
double CpuNow() {
    // GetThreadTimes demands all four outputs; only the kernel and user times are used.
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto value = [](const FILETIME& time) {
        // FILETIME counts units of 100 ns, so 10,000 of them make a millisecond: 150,000 units
        // give 15 ms. The high half is widened before the shift, because shifting a 32-bit value
        // by 32 is undefined.
        return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000.0;
    };
    return value(kernel) + value(user);
}

// Sorts its own copy, so the caller's samples keep their order. An even count averages the two
// middle values: 4, 1, 3, 2 gives 2.5. No samples give 0, which is then printed like any other
// figure.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The first conversion call only measures and the second fills the string. The length is passed
// explicitly, so no terminating null is counted; empty text returns early because the API rejects
// a length of 0.
std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

// Flushed line by line, so figures already taken survive if a later step brings the process down.
void Result(const std::string& label, const char* metric, double value) {
    std::printf("result\t%s\t%s\t%.3f\n", label.c_str(), metric, value);
    std::fflush(stdout);
}

// The leading "note" field keeps free text apart from the "result" lines for whatever reads the
// output.
void Note(const std::string& text) {
    std::printf("note\t%s\n", text.c_str());
    std::fflush(stdout);
}

// The hooks see the messages of all windows on this thread, the host included, so paints are
// filtered by window class. GetClassNameW returns 0 on failure, which counts as not the viewer.
bool IsViewer(HWND window) {
    wchar_t name[64] = {};
    return GetClassNameW(window, name, 64) && wcscmp(name, kViewerClassName) == 0;
}

// Runs before the window procedure gets a sent message. This kind of hook sees a WM_PAINT sent
// straight by UpdateWindow, not one that DispatchMessageW delivers from the queue.
LRESULT CALLBACK BeforeProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_PAINT && IsViewer(message->hwnd) && g_watch.paints == 0)
        g_watch.firstStart = Now();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Counterpart of BeforeProc, called once the window procedure has returned. The end time must be
// stored before the count goes up, since a count of 0 is what marks the first paint.
LRESULT CALLBACK AfterProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_PAINT && IsViewer(message->hwnd)) {
        if (g_watch.paints == 0) g_watch.firstEnd = Now();
        ++g_watch.paints;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Keeps the viewer filling the host's client area when the host is resized. While the host itself
// is being created there is no viewer child yet, and the size message is simply consumed.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        if (HWND viewer = FindWindowExW(window, nullptr, kViewerClassName, nullptr))
            MoveWindow(viewer, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Empties the queue and returns at once when nothing is left; it never waits. TimeLoad calls it on
// both sides of a sample so that leftover messages are not charged to the next one.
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
    // Registering the same class name twice fails, so this function can succeed only once per
    // process.
    if (!RegisterClassW(&windowClass)) return false;
    // AdjustWindowRectEx grows this client rectangle outwards, so left and top usually turn
    // negative and the window size has to be taken as differences. With 8-pixel side borders, -8
    // to 1008 gives a width of 1016.
    RECT rect = {0, 0, kHostWidth, kHostHeight};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    g_host = CreateWindowExW(0, windowClass.lpszClassName, L"Lister", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, windowClass.hInstance,
                             nullptr);
    if (!g_host) return false;
    // The host finishes its own first paint here, before any clock runs.
    UpdateWindow(g_host);
    Pump();
    return true;
}

// Times are in milliseconds, counted from just before the load call. The two paint times stay 0
// when no viewer paint was seen, so paintsInside has to be checked before they are used.
struct LoadSample {
    bool loaded = false;
    double untilReturn = 0;
    double cpu = 0;
    double untilPaintEnd = 0;
    double paintTime = 0;
    int paintsInside = 0;
};

LoadSample TimeLoad(const ListerPlugin& plugin, const std::wstring& path) {
    Pump();
    LoadSample sample;
    // Must stand between the pump and the load: a paint still pending from earlier would otherwise
    // be taken for the first paint of this load.
    g_watch = {};
    // The load call takes a writable buffer, so it gets a copy; making it before the clocks start
    // keeps it out of the figures.
    std::wstring copy = path;
    // The CPU clock is read outside the wall-clock readings at both ends, so its own cost does not
    // enter the wall time.
    const double cpuStart = CpuNow();
    const double start = Now();
    HWND viewer = plugin.load(g_host, copy.data(), 0);
    const double returned = Now();
    sample.cpu = CpuNow() - cpuStart;
    sample.loaded = viewer != nullptr;
    sample.untilReturn = returned - start;
    // Read before closing and pumping, so that it covers only paints that happened while the load
    // call was running.
    sample.paintsInside = g_watch.paints;
    if (g_watch.paints > 0) {
        sample.untilPaintEnd = g_watch.firstEnd - start;
        sample.paintTime = g_watch.firstEnd - g_watch.firstStart;
    }
    if (viewer) plugin.close(viewer);
    Pump();
    return sample;
}

// The bitmap is owned here and deleted after both clocks have been read, so freeing it is not part
// of the time. A null bitmap sets ok to false, but the elapsed time is returned all the same.
double TimeDecode(const std::wstring& path, bool* ok, double* cpu = nullptr) {
    uint32_t width = 0, height = 0;
    const double cpuStart = CpuNow();
    const double start = Now();
    HBITMAP bitmap = DecodeImageFile(path.c_str(), kDecodeWidth, kDecodeHeight, &width, &height);
    const double elapsed = Now() - start;
    if (cpu) *cpu = CpuNow() - cpuStart;
    *ok = bitmap != nullptr;
    if (bitmap) DeleteObject(bitmap);
    return elapsed;
}

// The same decode through the platform codec alone (the route before our
// own decoders, and still the fallback).
double TimePlatformDecode(const std::wstring& path, int side, bool* ok) {
    const double start = Now();
    // A side of 0 selects the 1024 × 768 box; any other value is used as both width and height, so
    // 256 asks for 256 × 256.
    HBITMAP bitmap = DecodeImageFileWithPlatformCodec(path.c_str(), side ? side : kDecodeWidth, side ? side : kDecodeHeight);
    const double elapsed = Now() - start;
    *ok = bitmap != nullptr;
    if (bitmap) DeleteObject(bitmap);
    return elapsed;
}

// Unlike TimeDecode, this includes deleting the bitmap in the time and does not report whether the
// decode succeeded.
double TimeOwnDecode(const std::wstring& path, int side) {
    const double start = Now();
    DeleteObject(DecodeImageFile(path.c_str(), side, side));
    return Now() - start;
}

// Goes through the plug-in's exported preview call with the file name alone (no content buffer,
// length 0), so it covers everything the plug-in does for a thumbnail and not just the decode.
double TimeThumbnail(const ListerPlugin& plugin, const std::wstring& path, bool* ok, double* cpu = nullptr) {
    std::wstring copy = path;
    const double cpuStart = CpuNow();
    const double start = Now();
    HBITMAP bitmap = plugin.preview(copy.data(), kThumbnailSide, kThumbnailSide, nullptr, 0);
    const double elapsed = Now() - start;
    if (cpu) *cpu = CpuNow() - cpuStart;
    *ok = bitmap != nullptr;
    if (bitmap) DeleteObject(bitmap);
    return elapsed;
}

// The set must have at least one path, because the warm-up uses the first one; Run checks this
// before calling.
void MeasureSet(const ListerPlugin& plugin, const Set& set) {
    // One untimed round first: DLL loading, WIC's first factory, file cache.
    bool ok = false;
    TimeLoad(plugin, set.paths.front());
    DeleteObject(DecodeImageFile(set.paths.front().c_str(), kDecodeWidth, kDecodeHeight));
    TimeThumbnail(plugin, set.paths.front(), &ok);

    // untilPaint and paintTime get an entry only for loads that painted before returning, so their
    // medians may rest on fewer samples than the others.
    std::vector<double> untilReturn, untilPaint, paintTime, decode, thumbnail, loadCpu, decodeCpu, thumbnailCpu;
    std::vector<double> platformDecode, platformThumbnailDecode, thumbnailDecode;
    int platformFailures = 0;
    double cpu = 0;
    // failures adds up three calls per sample (load, decode, thumbnail), so 2 files with 5 runs
    // give 10 samples and at most 30 failures. The platform codec is counted apart.
    int loads = 0, paintedInside = 0, failures = 0;
    // The three calls follow each other file by file, so that load from
    // elsewhere on the machine disturbs them alike.
    for (int run = 0; run < set.runs; ++run) {
        for (const std::wstring& path : set.paths) {
            const LoadSample sample = TimeLoad(plugin, path);
            ++loads;
            if (!sample.loaded) ++failures;
            // Failed calls are timed and stored too, so the medians have to be read together with
            // the failures figure.
            untilReturn.push_back(sample.untilReturn);
            loadCpu.push_back(sample.cpu);
            if (sample.paintsInside > 0) {
                ++paintedInside;
                untilPaint.push_back(sample.untilPaintEnd);
                paintTime.push_back(sample.paintTime);
            }
            decode.push_back(TimeDecode(path, &ok, &cpu));
            decodeCpu.push_back(cpu);
            if (!ok) ++failures;
            thumbnail.push_back(TimeThumbnail(plugin, path, &ok, &cpu));
            thumbnailCpu.push_back(cpu);
            if (!ok) ++failures;
            thumbnailDecode.push_back(TimeOwnDecode(path, kThumbnailSide));
            platformDecode.push_back(TimePlatformDecode(path, 0, &ok));
            if (!ok) ++platformFailures;
            // Only the 1024 × 768 decode above counts towards platform_failures; the result of
            // this one is not tallied.
            platformThumbnailDecode.push_back(TimePlatformDecode(path, kThumbnailSide, &ok));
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
    // Derived from the median and not measured as throughput: 25 ms per thumbnail gives 40 per
    // second. A median of 0 would divide by zero, so it yields 0.
    Result(set.label, "thumbnails_per_s", thumbnailMs > 0 ? 1000.0 / thumbnailMs : 0);
    Result(set.label, "load_cpu_ms", Median(loadCpu));
    Result(set.label, "decode_cpu_ms", Median(decodeCpu));
    Result(set.label, "thumbnail_cpu_ms", Median(thumbnailCpu));
    Result(set.label, "decode_256_ms", Median(thumbnailDecode));
    // The platform codec on the same files in the same run; failures mean it
    // cannot read the format at all (no codec).
    Result(set.label, "platform_failures", platformFailures);
    // With 10 samples and 10 failures both platform figures are left out; a single success is
    // enough to print them.
    if (platformFailures < static_cast<int>(platformDecode.size())) {
        Result(set.label, "platform_decode_ms", Median(platformDecode));
        Result(set.label, "platform_decode_256_ms", Median(platformThumbnailDecode));
    }
}

// Both are medians in milliseconds, each taken by itself, so they need not come from the same
// pass.
struct Timing {
    double wall;
    double cpu;
};

// Runs the step the given number of times on this thread and takes both medians. Work that a step
// hands to other threads shows up in the wall time only.
template <typename Step>
Timing MedianOf(int times, Step step) {
    std::vector<double> walls, cpus;
    for (int i = 0; i < times; ++i) {
        const double cpuStart = CpuNow();
        const double start = Now();
        step();
        walls.push_back(Now() - start);
        cpus.push_back(CpuNow() - cpuStart);
    }
    return {Median(walls), Median(cpus)};
}

// Prints two lines per timing, the wall time under the plain name and the CPU time under "cpu:"
// plus that name.
void Result(const std::string& label, const char* metric, const Timing& timing) {
    Result(label, metric, timing.wall);
    Result(label, (std::string("cpu:") + metric).c_str(), timing.cpu);
}

// Where the time of one file goes: the WIC steps one by one, the former way
// of shrinking (WIC's scaler), the thumbnail's and the viewer's parts.
void BreakDown(const ListerPlugin& plugin, const std::string& label, const std::wstring& path) {
    constexpr int kTimes = 3;
    Note(label + ": " + ToUtf8(path));
    // Declared before the COM pointers and so destroyed after them: they must be released while
    // COM is still entered on this thread.
    ComApartment apartment;
    auto createFactory = [](ComPtr<IWICImagingFactory>& factory) {
        return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IWICImagingFactory, factory.PutVoid()));
    };
    ComPtr<IWICImagingFactory> factory;
    if (!createFactory(factory)) return;
    // An odd number of passes, here as with kTimes, makes the median a time that was really
    // measured instead of an average of two.
    Result(label, "wic_factory_ms", MedianOf(21, [&] {
               ComPtr<IWICImagingFactory> another;
               createFactory(another);
           }));
    Result(label, "com_enter_leave_ms", MedianOf(21, [] { ComApartment nested; }));

    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    // Each pass drops the previous decoder and opens the file again; the one from the last pass is
    // kept for the steps below.
    const Timing opened = MedianOf(kTimes, [&] {
        decoder.Reset();
        factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                           decoder.Put());
    });
    // A file WIC cannot open ends the breakdown here, before its open time is printed, so only the
    // factory and COM figures appear for it.
    if (!decoder || FAILED(decoder->GetFrame(0, frame.Put()))) return;
    Result(label, "wic_open_decoder_ms", opened);
    UINT width = 0, height = 0;
    frame->GetSize(&width, &height);
    // IWICBitmapSourceTransform, which mingw's headers do not declare.
    constexpr IID kSourceTransform = {0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};
    // Only whether the frame offers the interface matters, so a plain IUnknown pointer is enough
    // to receive it.
    ComPtr<IUnknown> transform;
    const bool hasTransform = SUCCEEDED(frame->QueryInterface(kSourceTransform, transform.PutVoid()));
    Note(label + ": " + std::to_string(width) + " x " + std::to_string(height) +
         (hasTransform ? ", the codec scales while decoding" : ", the codec cannot scale while decoding"));

    WICPixelFormatGUID format{};
    frame->GetPixelFormat(&format);
    ComPtr<IWICComponentInfo> info;
    // Stays at 32 if WIC cannot describe the pixel format; the buffer sizes below depend on it.
    UINT bits = 32;
    ComPtr<IWICPixelFormatInfo> formatInfo;
    if (SUCCEEDED(factory->CreateComponentInfo(format, info.Put())) &&
        SUCCEEDED(info->QueryInterface(IID_IWICPixelFormatInfo, formatInfo.PutVoid())))
        formatInfo->GetBitsPerPixel(&bits);
    Note(label + ": the codec gives " + std::to_string(bits) + " bits per pixel");
    Result(label, "wic_all_rows_as_decoded_ms", MedianOf(kTimes, [&] {
               // Rows are rounded up to whole 4-byte units: 101 pixels at 24 bits are 303 bytes,
               // and the stride becomes 304.
               const UINT stride = (width * bits + 31) / 32 * 4;
               // One strip of 64 rows is reused for the whole picture, so memory stays small and
               // the pixels are thrown away.
               std::vector<uint8_t> strip(static_cast<size_t>(stride) * 64);
               for (UINT y = 0; y < height; y += 64) {
                   // The last strip takes what is left: a height of 150 is read as 64, 64 and 22
                   // rows.
                   const UINT rows = std::min<UINT>(64, height - y);
                   const WICRect rect = {0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
                   frame->CopyPixels(&rect, stride, stride * rows, strip.data());
               }
           }));
    // The same walk in strips, but through a converter to 4 bytes per pixel; compared with the
    // previous figure it shows roughly what the conversion costs.
    Result(label, "wic_all_rows_as_pbgra_ms", MedianOf(kTimes, [&] {
               ComPtr<IWICFormatConverter> converter;
               factory->CreateFormatConverter(converter.Put());
               converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom);
               std::vector<uint8_t> strip(static_cast<size_t>(width) * 4 * 64);
               for (UINT y = 0; y < height; y += 64) {
                   const UINT rows = std::min<UINT>(64, height - y);
                   const WICRect rect = {0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
                   converter->CopyPixels(&rect, width * 4, width * 4 * rows, strip.data());
               }
           }));
    // The smaller ratio keeps the proportions, and the 1.0 keeps small pictures from being
    // enlarged. 4000 × 3000 gives 0.256 and so 1024 × 768.
    const double scale =
        std::min({1.0, static_cast<double>(kDecodeWidth) / width, static_cast<double>(kDecodeHeight) / height});
    // Adding 0.5 rounds to the nearest pixel, and the lower bound of 1 keeps very flat pictures
    // valid: 10000 × 1 scales to a height of 0.1, which would round to 0.
    const UINT targetWidth = std::max<UINT>(1, static_cast<UINT>(width * scale + 0.5));
    const UINT targetHeight = std::max<UINT>(1, static_cast<UINT>(height * scale + 0.5));
    Result(label, "wic_fant_scaler_to_1024x768_ms", MedianOf(kTimes, [&] {
               ComPtr<IWICBitmapScaler> scaler;
               factory->CreateBitmapScaler(scaler.Put());
               scaler->Initialize(frame.get(), targetWidth, targetHeight, WICBitmapInterpolationModeFant);
               ComPtr<IWICFormatConverter> converter;
               factory->CreateFormatConverter(converter.Put());
               converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom);
               std::vector<uint8_t> pixels(static_cast<size_t>(targetWidth) * targetHeight * 4);
               // WIC sources work on demand, so the decoding, scaling and converting happen in
               // this call; the null rectangle asks for the whole picture.
               converter->CopyPixels(nullptr, targetWidth * 4, static_cast<UINT>(pixels.size()), pixels.data());
           }));
    frame.Reset();
    decoder.Reset();
    Result(label, "decode_image_file_1024x768_ms", MedianOf(kTimes, [&] {
               DeleteObject(DecodeImageFile(path.c_str(), kDecodeWidth, kDecodeHeight));
           }));

    bool ok = false;
    // The time TimeThumbnail returns is ignored here, since MedianOf puts its own clocks around
    // the call.
    Result(label, "thumbnail_ms", MedianOf(kTimes, [&] { TimeThumbnail(plugin, path, &ok); }));
    Result(label, "thumbnail_decode_256_ms", MedianOf(kTimes, [&] {
               DeleteObject(DecodeImageFile(path.c_str(), kThumbnailSide, kThumbnailSide));
           }));
    // Decoded once outside the clocks, only to supply pixels for the badge step; if it fails, the
    // badge figure is left out.
    HBITMAP small = DecodeImageFile(path.c_str(), kThumbnailSide, kThumbnailSide);
    PixelImage pixels;
    if (small && ReadBitmapPixels(small, pixels)) {
        Result(label, "thumbnail_badge_ms", MedianOf(kTimes, [&] {
                   // Every pass badges a fresh bitmap built from the saved pixels, so no pass
                   // starts from an already badged one. Building and deleting bitmaps is part of
                   // this figure.
                   DeleteObject(AddExtensionBadge(BitmapFromPixels(pixels), FileExtension(path.c_str()), kThumbnailSide,
                                                  kThumbnailSide));
               }));
    }
    if (small) DeleteObject(small);

    std::vector<double> load, paint, beforePaint;
    for (int i = 0; i < kTimes; ++i) {
        const LoadSample sample = TimeLoad(plugin, path);
        load.push_back(sample.untilReturn);
        paint.push_back(sample.paintTime);
        // End of paint less its duration is the moment the paint began: a paint that lasts 15 ms
        // and ends at 55 ms started at 40 ms.
        beforePaint.push_back(sample.untilPaintEnd - sample.paintTime);
    }
    Result(label, "viewer_load_return_ms", Median(load));
    Result(label, "viewer_before_first_paint_ms", Median(beforePaint));
    Result(label, "viewer_first_paint_ms", Median(paint));
}

// Returns 2 for bad arguments or a failed setup and 0 once the measurements have run, even if
// single files failed; those show up in the figures.
int Run(int argc, wchar_t** argv) {
    std::wstring dll;
    std::vector<std::pair<std::string, std::wstring>> breakdowns;
    // The count in force while the arguments are read from left to right: "--runs 3 --set A x
    // --runs 7 --set B y" measures A 3 times and B 7 times.
    int runs = 5;
    std::vector<Set> sets;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        // An option that lacks its value fails the bounds check, matches no later branch and ends
        // in the error at the bottom.
        if (argument == L"--dll" && i + 1 < argc) {
            dll = argv[++i];
        } else if (argument == L"--runs" && i + 1 < argc) {
            // _wtoi turns text that is not a number into 0, which is raised to 1 so that each set
            // is measured at least once.
            runs = std::max(1, _wtoi(argv[++i]));
        } else if (argument == L"--breakdown" && i + 2 < argc) {
            // The label is taken in a statement of its own, because two increments of i among the
            // arguments of one call would have no fixed order.
            const std::string label = "breakdown-" + ToUtf8(argv[++i]);
            breakdowns.emplace_back(label, argv[++i]);
        } else if (argument == L"--set" && i + 1 < argc) {
            sets.push_back({ToUtf8(argv[++i]), runs, {}});
        } else if (!sets.empty() && argument.rfind(L"--", 0) != 0) {
            // A plain argument belongs to the latest --set; before the first one it is rejected.
            sets.back().paths.push_back(argument);
        } else {
            std::fprintf(stderr, "pictures_bench: unexpected argument %s\n", ToUtf8(argument).c_str());
            return 2;
        }
    }
    ListerPlugin plugin;
    if (dll.empty() || !LoadListerPlugin(dll, plugin)) {
        std::fprintf(stderr, "pictures_bench: cannot load the plug-in from --dll\n");
        return 2;
    }
    if (!CreateHost()) return 2;
    // Both hooks cover this thread only, so the loads have to run on it too. They go in after the
    // host exists and has painted.
    HHOOK before = SetWindowsHookExW(WH_CALLWNDPROC, BeforeProc, nullptr, GetCurrentThreadId());
    HHOOK after = SetWindowsHookExW(WH_CALLWNDPROCRET, AfterProc, nullptr, GetCurrentThreadId());
    if (!before || !after) Note("window-procedure hooks unavailable: paint times are missing");
    for (const Set& set : sets)
        if (!set.paths.empty()) MeasureSet(plugin, set);
    for (const auto& [label, path] : breakdowns) BreakDown(plugin, label, path);
    if (before) UnhookWindowsHookEx(before);
    if (after) UnhookWindowsHookEx(after);
    DestroyWindow(g_host);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Has to come before Run, because every time measured there is divided by this frequency.
    QueryPerformanceFrequency(&g_frequency);
    return Run(argc, argv);
}
