// quorva_pdf.exe: the process in which pdfium runs. It reads requests from its
// standard input and writes replies to its standard output (one duplex pipe
// from the plug-in), loads pdfium.dll only from its own folder, and keeps the
// documents it was asked to open until they are closed or it ends. The
// plug-in ends it when a request overruns its deadline or its memory limit;
// it ends by itself when the pipe breaks or a request is malformed.
#include <windows.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "documents/pdf/pdf_protocol.h"
#include "documents/pdf/pdfium_api.h"

namespace {

// Documents kept open at once; the oldest goes first.
constexpr size_t kMaxOpenDocuments = 8;

// Looks up one export and stores it with the type of the pointer passed in. The detour through a
// plain function pointer keeps compilers from warning about a cast between unrelated function
// types. A missing export leaves the pointer null and returns false, so calls can be chained with
// &&.
template <typename Function>
bool Resolve(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return function != nullptr;
}

// Once `usable` is true, the pointers from `initLibrary` to `renderPage` are set. `getLastError`
// and the text pointers may still be null and need a test before use.
struct Pdfium {
    bool tried = false;
    bool usable = false;
    PdfiumInitLibrary initLibrary = nullptr;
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
    PdfiumGetLastError getLastError = nullptr;
    PdfiumTextLoadPage textLoadPage = nullptr;
    PdfiumTextClosePage textClosePage = nullptr;
    PdfiumTextCountChars textCountChars = nullptr;
    PdfiumTextGetText textGetText = nullptr;
};

std::wstring OwnFolder() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring text(path.data(), length);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

// Loaded on the first open, by full path from this program's folder.
bool EnsurePdfium(Pdfium& pdfium) {
    if (pdfium.tried) return pdfium.usable;
    // Set before the attempt, so a failed load is remembered too: later opens answer NoLibrary at
    // once, without touching the disk again.
    pdfium.tried = true;
    const std::wstring path = OwnFolder() + L"pdfium.dll";
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return false;
    // The chain stops at the first missing export and leaves the later pointers null, so none of
    // them may be used unless the whole chain succeeded.
    pdfium.usable =
        Resolve(module, "FPDF_InitLibrary", pdfium.initLibrary) &&
        Resolve(module, "FPDF_LoadMemDocument64", pdfium.loadMemDocument) &&
        Resolve(module, "FPDF_CloseDocument", pdfium.closeDocument) && Resolve(module, "FPDF_LoadPage", pdfium.loadPage) &&
        Resolve(module, "FPDF_ClosePage", pdfium.closePage) && Resolve(module, "FPDF_GetPageCount", pdfium.getPageCount) &&
        Resolve(module, "FPDF_GetPageWidthF", pdfium.getPageWidth) &&
        Resolve(module, "FPDF_GetPageHeightF", pdfium.getPageHeight) &&
        Resolve(module, "FPDFBitmap_CreateEx", pdfium.createBitmap) &&
        Resolve(module, "FPDFBitmap_Destroy", pdfium.destroyBitmap) &&
        Resolve(module, "FPDFBitmap_FillRect", pdfium.fillRect) &&
        Resolve(module, "FPDF_RenderPageBitmap", pdfium.renderPage);
    if (!pdfium.usable) return false;
    Resolve(module, "FPDF_GetLastError", pdfium.getLastError);
    const bool text = Resolve(module, "FPDFText_LoadPage", pdfium.textLoadPage) &&
                      Resolve(module, "FPDFText_ClosePage", pdfium.textClosePage) &&
                      Resolve(module, "FPDFText_CountChars", pdfium.textCountChars) &&
                      Resolve(module, "FPDFText_GetText", pdfium.textGetText);
    // This one pointer stands for the whole text group. If any of the four is missing it is
    // cleared, so Text needs to test only this one.
    if (!text) pdfium.textLoadPage = nullptr;
    // pdfium must be initialised before its other functions are called; `tried` makes sure this
    // happens only once.
    pdfium.initLibrary();
    return true;
}

// Destroying this record does not close the pdfium document; Close does that first. Moving the
// record must keep the buffer at the same address, because pdfium goes on reading through the
// pointer it was given at load.
struct OpenDocument {
    uint32_t name = 0;
    FileBytes bytes;  // pdfium reads from these until the document closes
    FPDF_DOCUMENT document = nullptr;
    int pageCount = 0;
};

class Worker {
public:
    Worker(HANDLE input, HANDLE output) : input_(input), output_(output) {}

    // Serves requests until the pipe breaks or a message is malformed.
    void Run() {
        for (;;) {
            uint8_t head[kPdfHeaderBytes];
            PdfHeader header;
            if (!ReadExactly(head, sizeof(head)) || !DecodePdfHeader(head, sizeof(head), header)) return;
            std::vector<uint8_t> payload(header.length);
            // An empty payload succeeds without a read, so a message that is only a header does
            // not block here.
            if (!ReadExactly(payload.data(), payload.size())) return;
            // False ends the process. A document that fails to open or a page that fails to render
            // is no reason for that: it is answered with a status, and the loop goes on.
            if (!Serve(header, payload)) return;
        }
    }

private:
    // A pipe may deliver fewer bytes than asked for, so this loops until the full size has
    // arrived. One read asks for at most 1 MiB, which also keeps the size within a DWORD. A read
    // of zero bytes counts as failure, since looping on it might never end.
    bool ReadExactly(uint8_t* bytes, size_t size) {
        while (size > 0) {
            DWORD read = 0;
            if (!ReadFile(input_, bytes, static_cast<DWORD>(std::min<size_t>(size, 1u << 20)), &read, nullptr) || !read)
                return false;
            bytes += read;
            size -= read;
        }
        return true;
    }

    bool Write(const std::vector<uint8_t>& message) {
        size_t offset = 0;
        while (offset < message.size()) {
            DWORD written = 0;
            if (!WriteFile(output_, message.data() + offset, static_cast<DWORD>(message.size() - offset), &written,
                           nullptr) ||
                !written)
                return false;
            offset += written;
        }
        return true;
    }

    // Replies carry the id of their request, by which the client matches them. Close has no reply,
    // so the client must not wait for one; closing an unknown name does nothing and still counts
    // as served.
    bool Serve(const PdfHeader& header, const std::vector<uint8_t>& payload) {
        switch (header.type) {
        case PdfMessageType::Open: {
            PdfOpenRequest request;
            if (!DecodePdfPayload(payload.data(), payload.size(), request)) return false;
            return Write(EncodePdfMessage(header.id, Open(request)));
        }
        case PdfMessageType::Close: {
            PdfCloseRequest request;
            if (!DecodePdfPayload(payload.data(), payload.size(), request)) return false;
            Close(request.document);
            return true;
        }
        case PdfMessageType::Render: {
            PdfRenderRequest request;
            if (!DecodePdfPayload(payload.data(), payload.size(), request)) return false;
            return Write(EncodePdfMessage(header.id, Render(request)));
        }
        case PdfMessageType::Text: {
            PdfTextRequest request;
            if (!DecodePdfPayload(payload.data(), payload.size(), request)) return false;
            return Write(EncodePdfMessage(header.id, Text(request)));
        }
        default: return false;  // a reply has no business arriving here
        }
    }

    // The pointer stays good only until `documents_` changes; Render and Text use it without
    // opening or closing anything in between.
    OpenDocument* Find(uint32_t name) {
        for (OpenDocument& document : documents_)
            if (document.name == name) return &document;
        return nullptr;
    }

    // The name is taken by value because Open passes the name held in the very entry that is
    // erased here. The pdfium document is closed before the erase frees the bytes it reads from.
    void Close(uint32_t name) {
        for (auto it = documents_.begin(); it != documents_.end(); ++it) {
            if (it->name != name) continue;
            if (it->document) pdfium_.closeDocument(it->document);
            documents_.erase(it);
            return;
        }
    }

    PdfOpenReply Open(const PdfOpenRequest& request) {
        PdfOpenReply reply;
        if (!EnsurePdfium(pdfium_)) {
            reply.status = PdfStatus::NoLibrary;
            return reply;
        }
        // Opening under a name already in use replaces that document, and the old one is gone even
        // if the new open fails. Doing this first may also free the place that would otherwise
        // cost another document.
        Close(request.document);
        // Age counts from opening, not from last use. With eight open, the front one is closed and
        // the new one makes eight again; it is closed even if the open then fails.
        if (documents_.size() >= kMaxOpenDocuments) Close(documents_.front().name);
        OpenDocument opened;
        opened.name = request.document;
        if (!ReadWholeFile(request.path.c_str(), opened.bytes, kPdfReadLimit) || opened.bytes.size == 0) {
            reply.status = PdfStatus::OpenFailed;
            return reply;
        }
        // No password: a protected document fails to open instead of prompting.
        opened.document = pdfium_.loadMemDocument(opened.bytes.data.get(), opened.bytes.size, nullptr);
        if (!opened.document) {
            // The error code belongs to the last pdfium call, so it is read before any other.
            // Without that optional export a protected document is reported as OpenFailed.
            const bool password = pdfium_.getLastError && pdfium_.getLastError() == kPdfiumErrorPassword;
            reply.status = password ? PdfStatus::NeedsPassword : PdfStatus::OpenFailed;
            return reply;
        }
        opened.pageCount = std::clamp(pdfium_.getPageCount(opened.document), 0, kPdfMaxPages);
        reply.pageCount = opened.pageCount;
        documents_.push_back(std::move(opened));
        return reply;
    }

    // The section handle already belongs to this process and is closed on both paths; otherwise
    // each render would leak one and keep the shared memory alive.
    PdfRenderReply Render(const PdfRenderRequest& request) {
        PdfRenderReply reply;
        HANDLE section = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(request.section));
        OpenDocument* document = Find(request.document);
        if (!document) {
            CloseHandle(section);
            reply.status = PdfStatus::BadRequest;
            return reply;
        }
        reply.pageCount = document->pageCount;
        // A page past the end becomes the last one: 12 in a document of 10 pages gives index 9.
        // The reply tells the client which page was used. With no pages this gives 0 at most, and
        // RenderInto then refuses.
        reply.page = std::min(request.page, std::max(document->pageCount - 1, 0));
        reply.status = RenderInto(*document, request, section, reply);
        CloseHandle(section);
        if (reply.status != PdfStatus::Ok) reply.width = reply.height = reply.fullWidth = reply.fullHeight = 0;
        return reply;
    }

    // Draws page `reply.page` straight into the shared section, and fills in the sizes only when
    // it succeeds.
    PdfStatus RenderInto(const OpenDocument& document, const PdfRenderRequest& request, HANDLE section,
                         PdfRenderReply& reply) {
        FPDF_PAGE page = document.pageCount > 0 ? pdfium_.loadPage(document.document, reply.page) : nullptr;
        if (!page) return PdfStatus::PageFailed;
        const float pageWidth = pdfium_.getPageWidth(page);
        const float pageHeight = pdfium_.getPageHeight(page);
        const PdfPixelSize full = PdfPagePixelSize(pageWidth, pageHeight, request.boxWidth, request.boxHeight);
        const bool clipped = request.clipWidth > 0 && request.clipHeight > 0;
        // The clip is cut to the page. With a full width of 1000, a clip at 900 that is 300 wide
        // gives left 900 and width 100; a clip at 1200 gives left 1000 and width 0, which ends as
        // PageFailed.
        const int left = clipped ? std::min(request.clipX, full.width) : 0;
        const int top = clipped ? std::min(request.clipY, full.height) : 0;
        const int width = clipped ? std::min(request.clipWidth, full.width - left) : full.width;
        const int height = clipped ? std::min(request.clipHeight, full.height - top) : full.height;
        PdfStatus status = PdfStatus::PageFailed;
        if (width > 0 && height > 0) {
            // Computed in 64 bits, since 40000 by 40000 pixels at 4 bytes is 6.4 billion bytes. A
            // section stated to be smaller than this is not mapped, and the answer is BadRequest.
            const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
            void* pixels = bytes <= request.sectionBytes
                               ? MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(bytes))
                               : nullptr;
            if (pixels) {
                // The bitmap uses the mapped memory as its own pixels, with rows of width * 4
                // bytes and no padding, so no copy is needed afterwards.
                FPDF_BITMAP bitmap = pdfium_.createBitmap(width, height, kPdfiumBitmapBgra, pixels, width * 4);
                if (bitmap) {
                    // A page paints only its own content, so whatever it leaves bare would
                    // otherwise show the section's earlier bytes.
                    pdfium_.fillRect(bitmap, 0, 0, width, height, kPdfiumOpaqueWhite);
                    // The page is laid out at full size and shifted: with left 900, its column 900
                    // lands in column 0 of the bitmap, and what falls outside is cut off.
                    pdfium_.renderPage(bitmap, page, -left, -top, full.width, full.height, 0,
                                       kPdfiumRenderAnnotations);
                    // The bitmap goes before the view is unmapped, as it still points into that
                    // memory.
                    pdfium_.destroyBitmap(bitmap);
                    reply.fullWidth = full.width;
                    reply.fullHeight = full.height;
                    reply.width = width;
                    reply.height = height;
                    status = PdfStatus::Ok;
                }
                UnmapViewOfFile(pixels);
            } else {
                status = PdfStatus::BadRequest;
            }
        }
        pdfium_.closePage(page);
        return status;
    }

    PdfTextReply Text(const PdfTextRequest& request) {
        PdfTextReply reply;
        OpenDocument* document = Find(request.document);
        if (!document) {
            reply.status = PdfStatus::BadRequest;
            return reply;
        }
        // Unlike Render, a page past the end is refused here rather than replaced by the last one.
        // Missing text exports give the same PageFailed.
        FPDF_PAGE page = request.page < document->pageCount && pdfium_.textLoadPage
                             ? pdfium_.loadPage(document->document, request.page)
                             : nullptr;
        if (!page) {
            reply.status = PdfStatus::PageFailed;
            return reply;
        }
        if (FPDF_TEXTPAGE text = pdfium_.textLoadPage(page)) {
            const int count = std::clamp(pdfium_.textCountChars(text), 0, static_cast<int>(kPdfMaxTextChars));
            // One unit more than the count, for the terminating zero that pdfium writes.
            std::vector<FPDF_WCHAR> units(static_cast<size_t>(count) + 1, 0);
            const int written = count > 0 ? pdfium_.textGetText(text, 0, count, units.data()) : 0;
            // The count includes the terminating zero.
            const int kept = std::clamp(written - 1, 0, count);
            reply.text.assign(units.begin(), units.begin() + kept);
            pdfium_.textClosePage(text);
        } else {
            reply.status = PdfStatus::PageFailed;
        }
        pdfium_.closePage(page);
        return reply;
    }

    HANDLE input_;
    HANDLE output_;
    Pdfium pdfium_;
    // In order of opening, with the oldest at the front; Open and Close keep it at eight entries
    // or fewer.
    std::deque<OpenDocument> documents_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // A damaged library or a fault must not raise a box nobody can answer.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // DLLs that pdfium loads come from the system, never the current folder.
    SetDllDirectoryW(L"");
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    // A process started without standard handles may get null here rather than the invalid value,
    // so both are tested.
    if (!input || input == INVALID_HANDLE_VALUE || !output || output == INVALID_HANDLE_VALUE) return 1;
    Worker(input, output).Run();
    return 0;
}
