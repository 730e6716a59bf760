// PDF pages through pdfium, which runs only in our worker process
// (quorva_pdf.exe beside the plug-in, which loads pdfium.dll from that same
// folder). Every call here blocks its thread up to a deadline, so none is
// made on a window thread.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "documents/pdf/pdf_protocol.h"

enum class PdfFailure {
    None,
    NoWorker,       // quorva_pdf.exe missing or not starting
    NoLibrary,      // pdfium.dll missing or unusable
    OpenFailed,     // damaged, unreadable, too large
    NeedsPassword,  // a user password is set
    PageFailed,     // the document opened, this page did not
    Overrun,        // the worker overran its deadline and was ended
    WorkerFailed,   // the worker went over its memory limit, died or answered nonsense
};

// How long a request may take before its worker is ended, and the memory a
// worker may commit.
constexpr DWORD kPdfViewDeadlineMs = 5000;
constexpr DWORD kPdfThumbnailDeadlineMs = 5000;
constexpr uint64_t kPdfWorkerMemoryLimit = 1ull << 30;
// Tests shorten both; zero restores the defaults.
void SetPdfLimitsForTesting(DWORD deadlineMs, uint64_t memoryLimit);

// One page fitted into the box (or the part `clip` of it), as an engine
// bitmap owned by the caller.
struct PdfRendered {
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
    int fullWidth = 0;  // the whole page at this size
    int fullHeight = 0;
    int page = 0;
    int pageCount = -1;  // −1 until the document opened
    PdfFailure failure = PdfFailure::None;
};

// For thumbnails and converted Office documents: opens, renders one page
// and closes, in one of two workers kept for this. `page` is clamped into the
// document; the page count is written as soon as the document opened.
HBITMAP RenderPdfPage(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int page,
                      int* pageCount, PdfFailure* failure = nullptr);

// A document a viewer window keeps open in the viewers' worker between
// requests. Made on the window thread, used by one request thread at a time.
struct PdfViewDocument;
std::shared_ptr<PdfViewDocument> NewPdfViewDocument(const std::wstring& path);
// Opens the document when the worker does not hold it yet (a fresh worker
// after an overrun opens it again), then renders. An empty clip is the whole page.
PdfRendered RenderPdfViewPage(PdfViewDocument& document, int page, int boxWidth, int boxHeight, RECT clip = {});
// The text of a page in reading order.
PdfFailure PdfViewPageText(PdfViewDocument& document, int page, std::wstring& text);
// Closes the document in the worker; waits for no running request.
void ClosePdfViewDocument(PdfViewDocument& document);
// From any thread: the document's requests end now; one running ends the worker.
void AbandonPdfViewDocument(PdfViewDocument& document);

// Viewer windows hold the viewers' worker; the last release ends it.
void HoldPdfViewWorker();
void ReleasePdfViewWorker();
// The viewers' worker's process id, or 0 when none runs or a request is just
// beginning or ending; it never waits (for tests).
DWORD PdfViewWorkerProcessId();
// Ends every worker not in use now (the plug-in going away, tests between cases).
void EndPdfWorkers();
