/*
 * Finds, creates and initialises the preview handler registered for a file's extension, and turns
 * what it shows into a bitmap. CapturePreviewHandler checks the registration, then starts
 * CaptureThread with a share in a CaptureJob and waits on the job's event until the deadline. On
 * that thread RunCapture creates the handler, lets it draw into an off-screen host window and
 * prints the window. The job's lock and event settle who owns the bitmap: the asker takes it if
 * the event is set in time, otherwise the job's destructor deletes it. CreatePreviewHandler needs
 * COM initialised on its calling thread.
 */
#include "documents/preview/preview_handler.h"

#include <shlwapi.h>

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/com_ptr.h"
#include "base/engine_bitmap.h"
#include "base/gdi.h"
#include "base/plugin_module.h"
#include "base/wine_policy.h"
#include "formats/extensions.h"

namespace {

// Twelve rounds of 15 ms give the handler roughly 180 ms after DoPreview to load and paint through
// its messages, out of the 4000 ms the asker waits.
constexpr int kPumpRounds = 12;
constexpr DWORD kPumpPause = 15;

bool ParseClsid(const std::wstring& text, CLSID* clsid) {
    return !text.empty() && SUCCEEDED(CLSIDFromString(text.c_str(), clsid));
}

// One capture, shared by the thread that asked and the thread that runs it;
// whichever of them is last frees it.
struct CaptureJob {
    // Path and size are set before the thread starts and only read afterwards, so they need no
    // lock; the bitmap is touched by both threads and does.
    std::wstring path;
    int width = 0;
    int height = 0;
    std::mutex lock;
    HBITMAP bitmap = nullptr;
    HANDLE done = nullptr;

    ~CaptureJob() {
        if (bitmap) DeleteObject(bitmap);
        if (done) CloseHandle(done);
    }
};

void PumpThreadMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// This Wine's PrintWindow draws the window's own client area but none of its
// children, where a handler draws: each descendant is asked to print itself
// at its place, parents before children.
void PrintChildren(HWND host, HDC dc) {
    struct Walk {
        HWND host;
        HDC dc;
    } walk{host, dc};
    EnumChildWindows(
        host,
        [](HWND child, LPARAM parameter) -> BOOL {
            const auto* walk = reinterpret_cast<const Walk*>(parameter);
            if (!IsWindowVisible(child)) return TRUE;
            RECT place{};
            GetWindowRect(child, &place);
            // Screen coordinates become host coordinates, the rectangle passing as two points.
            // With the host at -32000,-32000, a child at -31990,-31980 lands at 10,20. The
            // viewport shift then makes the child's own origin fall there.
            MapWindowPoints(nullptr, walk->host, reinterpret_cast<POINT*>(&place), 2);
            POINT previous{};
            SetViewportOrgEx(walk->dc, place.left, place.top, &previous);
            SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(walk->dc),
                         PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
            SetViewportOrgEx(walk->dc, previous.x, previous.y, nullptr);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
}

HBITMAP PrintHost(HWND host, int width, int height) {
    uint8_t* bits = nullptr;
    ScopedBitmap bitmap(CreateEngineBitmap(width, height, &bits));
    if (!bitmap) return nullptr;
    {
        // The DC lives in an inner scope so that the bitmap is deselected before its bits are
        // edited and it is handed out.
        const AutoDeleteDC dc(CreateCompatibleDC(nullptr));
        if (!dc) return nullptr;
        const ScopedSelectObject select(dc, bitmap);
        RECT all = {0, 0, width, height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (!PrintWindow(host, dc, PW_RENDERFULLCONTENT))
            SendMessageW(host, WM_PRINT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT | PRF_CHILDREN | PRF_ERASEBKGND);
        else if (UseWineWorkarounds())
            PrintChildren(host, dc);
    }
    // GDI batches its drawing; without the flush, pending output could arrive after the loop below
    // has set the alpha bytes.
    GdiFlush();
    for (size_t pixel = 0; pixel < static_cast<size_t>(width) * height; ++pixel) bits[pixel * 4 + 3] = 255;
    return bitmap.Release();
}

// The whole capture, on its own thread and apartment.
HBITMAP RunCapture(const std::wstring& path, int width, int height) {
    // Declared first so that it is destroyed last, after the handler is released and the host
    // window is gone.
    const ComApartment apartment;
    IPreviewHandler* handler = CreatePreviewHandler(path.c_str());
    if (!handler) return nullptr;
    HBITMAP bitmap = nullptr;
    HWND host = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_CLIPCHILDREN, -32000,
                                -32000, width, height, nullptr, nullptr, nullptr, nullptr);
    if (host) {
        const RECT rect = {0, 0, width, height};
        if (SUCCEEDED(handler->SetWindow(host, &rect)) && SUCCEEDED(handler->DoPreview())) {
            // PrintChildren skips windows that are not visible, and a child counts as visible only
            // when its parents are, so the host must be shown even though it is off screen.
            ShowWindow(host, SW_SHOWNOACTIVATE);
            UpdateWindow(host);
            for (int round = 0; round < kPumpRounds; ++round) {
                PumpThreadMessages();
                Sleep(kPumpPause);
            }
            bitmap = PrintHost(host, width, height);
        }
    }
    // Runs after a failed SetWindow or DoPreview too. The host is destroyed last, since the
    // handler's own windows may sit inside it until it is unloaded.
    handler->Unload();
    handler->Release();
    if (host) DestroyWindow(host);
    return bitmap;
}

// The thread's heap-allocated parameter. It belongs to the thread once CreateThread succeeds, and
// its share in the job keeps the job alive after the asker has left.
struct CaptureStart {
    std::shared_ptr<CaptureJob> job;
    HMODULE module = nullptr;
};

DWORD WINAPI CaptureThread(void* parameter) {
    std::unique_ptr<CaptureStart> start(static_cast<CaptureStart*>(parameter));
    HBITMAP bitmap = RunCapture(start->job->path, start->job->width, start->job->height);
    {
        const std::lock_guard<std::mutex> guard(start->job->lock);
        // If the asker gave up, the bitmap dies with the job.
        start->job->bitmap = bitmap;
        SetEvent(start->job->done);
    }
    // Copied out because FreeLibraryAndExitThread does not return and runs no destructors: the
    // start block, and with it the job reference, must be dropped by hand first.
    const HMODULE module = start->module;
    start.reset();
    // The thread held the plug-in loaded so that a late return never runs unmapped code.
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

bool ReadClassesRootDefault(const std::wstring& keyPath, std::wstring& text) {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, keyPath.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        bytes <= 1 || bytes > (1u << 20))
        return false;
    // Whole characters (an odd byte count rounds up) and room for a terminator the value may lack.
    std::vector<wchar_t> buffer((bytes + 1) / sizeof(wchar_t) + 1, L'\0');
    // One element is held back so the last zero survives. A 38-character class id with its
    // terminator takes 78 bytes: the buffer gets 40 elements and the call is offered 78 bytes.
    DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CLASSES_ROOT, keyPath.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
            ERROR_SUCCESS ||
        buffer[0] == L'\0')
        return false;
    text = buffer.data();
    return true;
}

// Asks the Shell first, then reads the registry under the extension, under SystemFileAssociations,
// and under the ProgID the extension names. An answer that does not parse as a class id counts as
// missing, so the search goes on.
bool FindPreviewHandlerClsid(const std::wstring& extension, CLSID* clsid) {
    if (extension.empty() || !clsid) return false;
    wchar_t answer[96] = {};
    DWORD length = 96;
    if (SUCCEEDED(AssocQueryStringW(ASSOCF_INIT_DEFAULTTOSTAR, ASSOCSTR_SHELLEXTENSION, extension.c_str(),
                                    kPreviewHandlerCategory, answer, &length)) &&
        ParseClsid(answer, clsid))
        return true;
    const std::wstring shellex = std::wstring(L"\\shellex\\") + kPreviewHandlerCategory;
    std::wstring text;
    if (ReadClassesRootDefault(extension + shellex, text) && ParseClsid(text, clsid)) return true;
    if (ReadClassesRootDefault(L"SystemFileAssociations\\" + extension + shellex, text) && ParseClsid(text, clsid))
        return true;
    std::wstring progId;
    return ReadClassesRootDefault(extension, progId) && ReadClassesRootDefault(progId + shellex, text) &&
           ParseClsid(text, clsid);
}

// Supporting an interface is not enough: if its Initialize fails, or the stream or item cannot be
// made, the next kind is tried.
bool InitializePreviewHandler(IPreviewHandler* handler, const wchar_t* path) {
    if (!handler || !path) return false;
    ComPtr<IInitializeWithStream> withStream;
    if (SUCCEEDED(handler->QueryInterface(IID_IInitializeWithStream, withStream.PutVoid()))) {
        ComPtr<IStream> stream;
        if (SUCCEEDED(SHCreateStreamOnFileEx(path, STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                             nullptr, stream.Put())) &&
            SUCCEEDED(withStream->Initialize(stream.get(), STGM_READ)))
            return true;
    }
    ComPtr<IInitializeWithFile> withFile;
    if (SUCCEEDED(handler->QueryInterface(IID_IInitializeWithFile, withFile.PutVoid())) &&
        SUCCEEDED(withFile->Initialize(path, STGM_READ)))
        return true;
    ComPtr<IInitializeWithItem> withItem;
    if (SUCCEEDED(handler->QueryInterface(IID_IInitializeWithItem, withItem.PutVoid()))) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(SHCreateItemFromParsingName(path, nullptr, IID_IShellItem, item.PutVoid())) &&
            SUCCEEDED(withItem->Initialize(item.get(), STGM_READ)))
            return true;
    }
    return false;
}

IPreviewHandler* CreatePreviewHandler(const wchar_t* path) {
    if (!path) return nullptr;
    CLSID clsid{};
    if (!FindPreviewHandlerClsid(FileExtension(path), &clsid)) return nullptr;
    IPreviewHandler* handler = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IPreviewHandler,
                                reinterpret_cast<void**>(&handler))) ||
        !handler)
        return nullptr;
    if (!InitializePreviewHandler(handler, path)) {
        handler->Release();
        return nullptr;
    }
    return handler;
}

HBITMAP CapturePreviewHandler(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (!path || maxWidth <= 0 || maxHeight <= 0 || !PixelBufferBytes(maxWidth, maxHeight)) return nullptr;
    CLSID clsid{};
    // Nothing registered: no thread, window or object is made.
    if (!FindPreviewHandlerClsid(FileExtension(path), &clsid)) return nullptr;
    auto job = std::make_shared<CaptureJob>();
    job->path = path;
    job->width = maxWidth;
    job->height = maxHeight;
    // Manual reset, because the event is waited on twice below: an automatic one would be cleared
    // by the first wait, and the second would report a timeout.
    job->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!job->done) return nullptr;
    auto* start = new (std::nothrow) CaptureStart{job, nullptr};
    if (!start) return nullptr;
    // This call adds a reference to the module, which the thread gives back as it exits, or the
    // failure path below if no thread starts.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&CaptureThread),
                       &start->module);
    HANDLE thread = CreateThread(nullptr, 0, CaptureThread, start, 0, nullptr);
    if (!thread) {
        if (start->module) FreeLibrary(start->module);
        delete start;
        return nullptr;
    }
    CloseHandle(thread);
    WaitForSingleObject(job->done, kCaptureDeadlineMs);
    // The first wait's result is ignored. The thread stores the bitmap and sets the event under
    // this lock, so asking again here settles the outcome, and a capture that ends just after the
    // deadline is still used.
    const std::lock_guard<std::mutex> guard(job->lock);
    if (WaitForSingleObject(job->done, 0) != WAIT_OBJECT_0) {
        // A handler that does not come back from its calls keeps its thread
        // forever: that thread and the handler are leaked on purpose, since
        // waiting longer would hang the file manager instead.
        return nullptr;
    }
    HBITMAP bitmap = job->bitmap;
    // Ownership passes to the caller; left in place, the bitmap would be deleted with the job.
    job->bitmap = nullptr;
    if (bitmap) {
        if (width) *width = maxWidth;
        if (height) *height = maxHeight;
    }
    return bitmap;
}
