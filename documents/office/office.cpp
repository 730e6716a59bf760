#include "documents/office/office.h"

#include <objbase.h>

#include <mutex>

#include "base/com_ptr.h"
#include "documents/office/office_cache.h"
#include "documents/office/office_convert.h"
#include "documents/pdf/pdf.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::mutex g_exportTurn;

// The page from the document's cached PDF, or null. A cached file that does
// not render (damaged, or cut short by an interrupted export) is deleted so
// that the document is exported again.
HBITMAP RenderCachedPage(const std::wstring& cache, int maxWidth, int maxHeight, int* width, int* height, int page,
                         int* pageCount) {
    if (cache.empty() || !Exists(cache)) return nullptr;
    if (HBITMAP bitmap = RenderPdfPage(cache.c_str(), maxWidth, maxHeight, width, height, page, pageCount))
        return bitmap;
    DeleteFileW(cache.c_str());
    return nullptr;
}

struct ThreadStart {
    OfficeRenderRequest* request;
    OfficeRenderDelivery deliver;
    HMODULE module;
};

DWORD WINAPI OfficeRenderWorker(void* parameter) {
    ThreadStart* start = static_cast<ThreadStart*>(parameter);
    const HMODULE module = start->module;
    {
        ComApartment apartment;
        OfficeRenderedPage page;
        int width = 0, height = 0, count = 0;
        page.bitmap = RenderOfficeDocumentPage(start->request->path.c_str(), start->request->boxWidth,
                                               start->request->boxHeight, &width, &height, start->request->page,
                                               &count);
        page.width = width;
        page.height = height;
        page.pageCount = count;
        start->deliver(*start->request, page);
    }
    delete start->request;
    delete start;
    // Drops the reference taken for this thread without returning into code
    // that the unload may already have removed.
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

HBITMAP RenderOfficeDocumentPage(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int page,
                                 int* pageCount, bool convert) {
    if (!path) return nullptr;
    ComApartment apartment;
    const std::wstring cache = OfficeCachePath(path);
    if (HBITMAP bitmap = RenderCachedPage(cache, maxWidth, maxHeight, width, height, page, pageCount)) return bitmap;
    if (!convert) return nullptr;
    // One export at a time. A request that waited here for another one of the
    // same document finds that document's PDF in the cache and does not
    // start Office a second time.
    std::lock_guard<std::mutex> turn(g_exportTurn);
    if (HBITMAP bitmap = RenderCachedPage(cache, maxWidth, maxHeight, width, height, page, pageCount)) return bitmap;
    std::wstring exported;
    if (!ConvertOfficeToPdf(path, &exported)) return nullptr;
    std::wstring rendered = exported;
    if (!cache.empty() && MoveFileExW(exported.c_str(), cache.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING))
        rendered = cache;
    HBITMAP bitmap = RenderPdfPage(rendered.c_str(), maxWidth, maxHeight, width, height, page, pageCount);
    DiscardOfficeExport(exported);
    return bitmap;
}

bool StartOfficeRenderThread(OfficeRenderRequest* request, OfficeRenderDelivery deliver) {
    if (!request || !deliver) {
        delete request;
        return false;
    }
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&OfficeRenderWorker), &module);
    ThreadStart* start = new (std::nothrow) ThreadStart{request, deliver, module};
    HANDLE thread = start ? CreateThread(nullptr, 0, OfficeRenderWorker, start, 0, nullptr) : nullptr;
    if (!thread) {
        if (module) FreeLibrary(module);
        delete start;
        delete request;
        return false;
    }
    CloseHandle(thread);
    return true;
}
