#include "documents/pdf/pdf.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "documents/pdf/pdfium_api.h"
#include "settings/settings_store.h"

namespace {

// pdfium keeps global state and is not re-entrant; the window thread, the
// Office worker and the host's thumbnail threads all reach it, so every call
// from FPDF_InitLibrary to FPDF_DestroyLibrary happens under this one lock.
std::mutex& PdfiumLock() {
    static std::mutex lock;
    return lock;
}

struct PdfiumEntryPoints {
    PdfiumInitLibrary initLibrary = nullptr;
    PdfiumDestroyLibrary destroyLibrary = nullptr;
    PdfiumLoadMemDocument64 loadMemDocument = nullptr;
    PdfiumCloseDocument closeDocument = nullptr;
    PdfiumLoadPage loadPage = nullptr;
    PdfiumClosePage closePage = nullptr;
    PdfiumGetPageCount getPageCount = nullptr;
    PdfiumGetPageSizeF getPageWidth = nullptr;
    PdfiumGetPageSizeF getPageHeight = nullptr;
    PdfiumBitmapCreateEx createBitmap = nullptr;
    PdfiumBitmapDestroy destroyBitmap = nullptr;
    PdfiumBitmapFillRect fillRect = nullptr;
    PdfiumRenderPageBitmap renderPage = nullptr;
};

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function& function) {
    // Through a plain function pointer: GCC warns on a direct cast from FARPROC.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return function != nullptr;
}

bool ResolveAll(HMODULE module, PdfiumEntryPoints& entry) {
    return Resolve(module, "FPDF_InitLibrary", entry.initLibrary) &&
           Resolve(module, "FPDF_DestroyLibrary", entry.destroyLibrary) &&
           Resolve(module, "FPDF_LoadMemDocument64", entry.loadMemDocument) &&
           Resolve(module, "FPDF_CloseDocument", entry.closeDocument) &&
           Resolve(module, "FPDF_LoadPage", entry.loadPage) &&
           Resolve(module, "FPDF_ClosePage", entry.closePage) &&
           Resolve(module, "FPDF_GetPageCount", entry.getPageCount) &&
           Resolve(module, "FPDF_GetPageWidthF", entry.getPageWidth) &&
           Resolve(module, "FPDF_GetPageHeightF", entry.getPageHeight) &&
           Resolve(module, "FPDFBitmap_CreateEx", entry.createBitmap) &&
           Resolve(module, "FPDFBitmap_Destroy", entry.destroyBitmap) &&
           Resolve(module, "FPDFBitmap_FillRect", entry.fillRect) &&
           Resolve(module, "FPDF_RenderPageBitmap", entry.renderPage);
}

// What a library file is: when any of it differs from what was loaded, the
// file was replaced (on Windows a loaded DLL cannot be overwritten, but it can
// be renamed away and another put in its place) and the library is loaded anew.
struct PdfiumFileIdentity {
    DWORD volume = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    int64_t lastWrite = 0;
    int64_t change = 0;
    int64_t creation = 0;
    bool operator==(const PdfiumFileIdentity&) const = default;
};

// Opens only the attributes: a few tens of microseconds, against the
// milliseconds a load and unload of the library take.
bool ReadFileIdentity(const std::wstring& path, PdfiumFileIdentity& identity) {
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    const bool read = GetFileInformationByHandle(file, &info) &&
                      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic));
    CloseHandle(file);
    if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.lastWrite = static_cast<int64_t>(FileTimeValue(info.ftLastWriteTime));
    identity.creation = static_cast<int64_t>(FileTimeValue(info.ftCreationTime));
    identity.change = basic.ChangeTime.QuadPart;
    return true;
}

// The library kept loaded between renders: loading and unloading it costs
// more than a page's own work. It stays while a viewer window holds it or a
// render is running and goes with the last of them, so it never outlives the
// plug-in's users (the host unloads the plug-in only after closing its
// windows and between thumbnail calls, and a DLL must not be freed from
// DllMain). Every field is guarded by PdfiumLock().
struct PdfiumCache {
    HMODULE module = nullptr;
    std::wstring path;
    PdfiumFileIdentity identity;
    PdfiumEntryPoints entry;
    int holds = 0;
    int rendersRunning = 0;
    int loads = 0;
};

PdfiumCache& Cache() {
    static PdfiumCache cache;
    return cache;
}

void ReleaseLibraryLocked(PdfiumCache& cache) {
    if (cache.module) FreeLibrary(cache.module);
    cache.module = nullptr;
    cache.entry = {};
    cache.path.clear();
    cache.identity = {};
}

void ReleaseIfUnusedLocked(PdfiumCache& cache) {
    if (cache.holds == 0 && cache.rendersRunning == 0) ReleaseLibraryLocked(cache);
}

// The library from the plug-in's own folder, by full path: a pdfium.dll
// elsewhere on the search path is never picked up. Checked on every call, so
// a library removed or replaced since it was loaded is noticed at once.
bool EnsureLibraryLocked(PdfiumCache& cache) {
    std::wstring folder = PluginFolder();
    if (folder.empty()) {
        ReleaseLibraryLocked(cache);
        return false;
    }
    if (folder.back() != L'\\') folder += L'\\';
    const std::wstring path = folder + L"pdfium.dll";
    PdfiumFileIdentity identity;
    if (!ReadFileIdentity(path, identity)) {
        ReleaseLibraryLocked(cache);
        return false;
    }
    if (cache.module && cache.path == path && cache.identity == identity) return true;
    ReleaseLibraryLocked(cache);
    // A damaged DLL must not raise the system's error box on the host.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetThreadErrorMode(oldMode, nullptr);
    if (!module) return false;
    ++cache.loads;
    PdfiumEntryPoints entry;
    if (!ResolveAll(module, entry)) {
        FreeLibrary(module);
        return false;
    }
    cache.module = module;
    cache.path = path;
    // Taken before the load: a file swapped in meanwhile differs from it, and
    // the next call loads that one.
    cache.identity = identity;
    cache.entry = entry;
    return true;
}

// Counts a render as running for its whole length, so that the library is not
// released under it, and releases the library after the last user.
class RunningRender {
public:
    RunningRender() {
        const std::lock_guard<std::mutex> lock(PdfiumLock());
        ++Cache().rendersRunning;
    }
    ~RunningRender() {
        const std::lock_guard<std::mutex> lock(PdfiumLock());
        --Cache().rendersRunning;
        ReleaseIfUnusedLocked(Cache());
    }
    RunningRender(const RunningRender&) = delete;
    RunningRender& operator=(const RunningRender&) = delete;
};

// One initialised library session: everything opened inside it is closed in
// pdfium's order (bitmap, page, document) before the library is destroyed.
class PdfiumSession {
public:
    explicit PdfiumSession(const PdfiumEntryPoints& entry) : entry_(entry) { entry_.initLibrary(); }
    ~PdfiumSession() {
        if (bitmap) entry_.destroyBitmap(bitmap);
        if (page) entry_.closePage(page);
        if (document) entry_.closeDocument(document);
        entry_.destroyLibrary();
    }
    PdfiumSession(const PdfiumSession&) = delete;
    PdfiumSession& operator=(const PdfiumSession&) = delete;

    FPDF_DOCUMENT document = nullptr;
    FPDF_PAGE page = nullptr;
    FPDF_BITMAP bitmap = nullptr;

private:
    const PdfiumEntryPoints& entry_;
};

}  // namespace

PdfPixelSize PdfPagePixelSize(double pageWidth, double pageHeight, int maxWidth, int maxHeight) {
    if (!std::isfinite(pageWidth) || !std::isfinite(pageHeight) || maxWidth <= 0 || maxHeight <= 0) return {};
    const double boxWidth = std::min(maxWidth, kMaxBitmapSide);
    const double boxHeight = std::min(maxHeight, kMaxBitmapSide);
    const double scale = std::min(boxHeight / std::max(pageHeight, 1.0), boxWidth / std::max(pageWidth, 1.0));
    // std::round rounds halves away from zero. Each side stays within its box
    // side, since a side of at least one point scales to at most the box.
    double width = std::max(std::round(pageWidth * scale), 1.0);
    double height = std::max(std::round(pageHeight * scale), 1.0);
    if (width * height > static_cast<double>(kMaxBitmapPixels)) {
        const double shrink = std::sqrt(static_cast<double>(kMaxBitmapPixels) / (width * height));
        width = std::max(std::floor(width * shrink), 1.0);
        height = std::max(std::floor(height * shrink), 1.0);
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

void HoldPdfLibrary() {
    const std::lock_guard<std::mutex> lock(PdfiumLock());
    ++Cache().holds;
}

void ReleasePdfLibraryHold() {
    const std::lock_guard<std::mutex> lock(PdfiumLock());
    PdfiumCache& cache = Cache();
    if (cache.holds > 0) --cache.holds;
    ReleaseIfUnusedLocked(cache);
}

bool IsPdfLibraryLoaded() {
    const std::lock_guard<std::mutex> lock(PdfiumLock());
    return Cache().module != nullptr;
}

int PdfLibraryLoadCount() {
    const std::lock_guard<std::mutex> lock(PdfiumLock());
    return Cache().loads;
}

HBITMAP RenderPdfPage(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int page,
                      int* pageCount) {
    if (!path) return nullptr;
    const RunningRender running;
    {
        const std::lock_guard<std::mutex> lock(PdfiumLock());
        if (!EnsureLibraryLocked(Cache())) return nullptr;
    }
    // Read outside the lock: a large file must not hold up other renders.
    // pdfium reads the document from this memory until it is closed.
    FileBytes file;
    if (!ReadWholeFile(path, file, kPdfReadLimit)) return nullptr;

    const std::lock_guard<std::mutex> lock(PdfiumLock());
    // Another call may have found the library gone or replaced meanwhile.
    if (!Cache().module) return nullptr;
    const PdfiumEntryPoints entry = Cache().entry;
    PdfiumSession session(entry);
    // No password: a protected document fails to open instead of prompting.
    session.document = entry.loadMemDocument(file.data.get(), file.size, nullptr);
    if (!session.document) return nullptr;
    const int count = std::max(entry.getPageCount(session.document), 0);
    if (pageCount) *pageCount = count;
    const int index = std::clamp(page, 0, std::max(count - 1, 0));
    session.page = entry.loadPage(session.document, index);
    if (!session.page) return nullptr;
    const float pageWidth = entry.getPageWidth(session.page);
    const float pageHeight = entry.getPageHeight(session.page);
    const PdfPixelSize size = PdfPagePixelSize(pageWidth, pageHeight, maxWidth, maxHeight);
    uint8_t* pixels = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(size.width, size.height, &pixels);
    if (!bitmap) return nullptr;
    session.bitmap = entry.createBitmap(size.width, size.height, kPdfiumBitmapBgra, pixels, size.width * 4);
    if (!session.bitmap) {
        DeleteObject(bitmap);
        return nullptr;
    }
    entry.fillRect(session.bitmap, 0, 0, size.width, size.height, kPdfiumOpaqueWhite);
    entry.renderPage(session.bitmap, session.page, 0, 0, size.width, size.height, 0, kPdfiumRenderAnnotations);
    if (width) *width = size.width;
    if (height) *height = size.height;
    return bitmap;
}
