/*
 * Tests PDF rendering from the size arithmetic up to the separate worker process that runs the
 * library. A test double of pdfium.dll colours each page by its number and logs its calls, so a
 * test can check both the pixels that came back and the order of calls that made them. The fixture
 * gives each test its own plug-in folder, and with it its own log, and ends the workers
 * afterwards. Some tests also make the worker hang, exceed its memory or receive malformed
 * requests, and check that it ends.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_bitmap.h"
#include "documents/pdf/pdf.h"
#include "documents/pdf/pdf_worker_client.h"
#include "documents/pdf/pdfium_api.h"
#include "settings/settings_store.h"
#include "tests/support/pdf_files.h"
#include "tests/support/pdfium_double/page_colours.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A page in points, the box offered in pixels and the size expected; 0 x 0 stands for a page or
// box that is refused.
struct SizeCase {
    double pageWidth, pageHeight;
    int boxWidth, boxHeight;
    int width, height;
};

TEST(PdfPageSize, FitsThePageIntoTheBox) {
    // The smaller of the two ratios scales both sides, which are then rounded and raised to at
    // least 1. For the first row 768 / 792 is below 1024 / 612, and 612 * 768 / 792 = 593.45 gives
    // 593. A negative side counts as one point for the ratio, so -612 x 792 still gets the full
    // height of 768.
    const SizeCase cases[] = {
        {612, 792, 1024, 768, 593, 768},     // reduced to the box's height
        {612, 792, 4096, 4096, 3165, 4096},  // enlarged
        {792, 612, 1024, 768, 994, 768},
        {5, 2, 100, 1, 3, 1},                // 2.5 rounds away from zero
        {0.5, 0.5, 100, 100, 50, 50},        // sides below a point scale as one point
        {0, 0, 100, 100, 1, 1},              // never below 1 × 1
        {-612, 792, 1024, 768, 1, 768},
        {14400, 1, 1024, 768, 1024, 1},
        {14400, 1, 4096, 4096, 4096, 1},
        {1, 14400, 4096, 4096, 1, 4096},
        {2.5, 1, 1, 100, 1, 1},              // the height rounds to 0 and is raised to 1
        {3, 1, 2, 100, 2, 1},                // 0.667 rounds up
        {kNaN, 792, 1024, 768, 0, 0},        // refused: nothing sensible to draw
        {612, kNaN, 1024, 768, 0, 0},
        {kInfinity, 792, 1024, 768, 0, 0},
        {612, -kInfinity, 1024, 768, 0, 0},
        {612, 792, 0, 768, 0, 0},
        {612, 792, 1024, -5, 0, 0},
    };
    for (const SizeCase& c : cases) {
        const PdfPixelSize size = PdfPagePixelSize(c.pageWidth, c.pageHeight, c.boxWidth, c.boxHeight);
        EXPECT_EQ(size.width, c.width) << c.pageWidth << " x " << c.pageHeight << " in " << c.boxWidth << " x " << c.boxHeight;
        EXPECT_EQ(size.height, c.height) << c.pageWidth << " x " << c.pageHeight << " in " << c.boxWidth << " x " << c.boxHeight;
    }
}

TEST(PdfPageSize, NeverExceedsTheBitmapLimitsWhateverTheBox) {
    // With INT_MAX as the box, only the bitmap limits can hold the size down. The pages run from a
    // thousandth of a point to 3e38, close to the largest float.
    const double pages[][2] = {{612, 792}, {1, 1}, {0.001, 0.001}, {14400, 1}, {1, 14400}, {3e38, 3e38}};
    for (const auto& page : pages) {
        const PdfPixelSize size = PdfPagePixelSize(page[0], page[1], INT_MAX, INT_MAX);
        // A byte count above zero is taken as the sign that the size is within the bitmap limits.
        EXPECT_GT(PixelBufferBytes(size.width, size.height), 0u) << page[0] << " x " << page[1] << " gives "
                                                                 << size.width << " x " << size.height;
        if (page[0] == 612) {
            // Shrunk to the pixel limit with the page's aspect kept.
            EXPECT_NEAR(static_cast<double>(size.width) / size.height, 612.0 / 792.0, 1e-3);
            // Shrinking must not overshoot either: at least 99 percent of the permitted pixels are
            // used. The cast makes the product 64 bits wide before it is multiplied.
            EXPECT_GT(static_cast<uint64_t>(size.width) * size.height, kMaxBitmapPixels * 99 / 100);
        }
    }
}

// Renders through the PDF worker and the test pdfium.dll installed in a
// folder of the test's own, which stands for the plug-in's folder.
class PdfRender : public ::testing::Test {
protected:
    // The folder is redirected before a test can render, so the worker and library are taken from
    // here and not from a real installation.
    void SetUp() override {
        UsePluginFolderForTesting(folder.path());
        InstallPdfiumDouble(folder.path());
    }
    // The workers go first, because they hold files in the folder open and the folder member is
    // destroyed after this. Limits and plug-in folder are set through free functions, outside the
    // fixture, and would otherwise carry over into the next test.
    void TearDown() override {
        EndPdfWorkers();
        SetPdfLimitsForTesting(0, 0);
        UsePluginFolderForTesting(L"");
    }

    // A second call with the same name replaces the file. Tests that loop over damaged files or
    // page sizes rely on this, so a render must read the file anew and not reuse what it saw under
    // that path.
    std::wstring Write(const std::string& bytes, const wchar_t* name = L"doc.pdf") {
        const std::wstring path = folder / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    // Renders and takes the result; `pageCount` starts at −1 to show whether it was written.
    void Render(const std::wstring& path, int boxWidth, int boxHeight, int page = 0) {
        // Both outputs are reset so that a value from an earlier render in the same test cannot
        // pass for a new one. The sizes are written while the arguments of Take are evaluated,
        // before it receives the bitmap.
        pageCount = -1;
        failure = PdfFailure::None;
        result.Take(RenderPdfPage(path.c_str(), boxWidth, boxHeight, &result.width, &result.height, page, &pageCount,
                                  &failure));
    }
    // The library runs in another process, so its calls are known only from the log in the folder.
    // The log covers every render of the test so far, not just the last.
    std::vector<std::string> Names() { return PdfiumCallNames(PdfiumCalls(folder.path())); }

    ScratchFolder folder;
    Rendered result;
    int pageCount = -1;
    PdfFailure failure = PdfFailure::None;
};

// Whether the process `id` has ended, waiting a generous while for it.
bool ProcessEnds(DWORD id) {
    // SYNCHRONIZE is the one right that waiting needs. An id that can no longer be opened counts
    // as ended, since the process may be gone before this call.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return true;
    const bool ended = WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

TEST_F(PdfRender, FitsTheFirstPageWhitePaperUnderThePage) {
    const std::wstring path = Write(PdfBytes(3));
    Render(path, 1024, 768);
    ASSERT_NE(result.bitmap, nullptr);
    EXPECT_EQ(result.width, 593);
    EXPECT_EQ(result.height, 768);
    EXPECT_EQ(result.pixels.width, 593);
    EXPECT_EQ(result.pixels.height, 768);
    EXPECT_EQ(pageCount, 3);
    // The middle of 593 x 768, where the double paints the page's colour.
    EXPECT_EQ(result.At(296, 384), DoublePageColorRef(0));
    // The double leaves a margin: what the page does not cover is opaque white.
    EXPECT_EQ(result.At(2, 2), kWhite);
    // The fourth byte of a pixel is its alpha, checked on the bare paper and on the page.
    EXPECT_EQ(result.pixels.At(2, 2)[3], 255);
    EXPECT_EQ(result.pixels.At(296, 384)[3], 255);

    // The order matters: the paper is filled before the page is drawn, or it would cover the page,
    // and bitmap, page and document are released in the reverse order of their making. The library
    // is not shut down here, because the worker stays alive for the next request.
    const std::vector<std::string> expected = {
        "FPDF_InitLibrary",   "FPDF_LoadMemDocument64", "FPDF_GetPageCount",     "FPDF_LoadPage",
        "FPDF_GetPageWidthF", "FPDF_GetPageHeightF",    "FPDFBitmap_CreateEx",   "FPDFBitmap_FillRect",
        "FPDF_RenderPageBitmap", "FPDFBitmap_Destroy",  "FPDF_ClosePage",        "FPDF_CloseDocument"};
    EXPECT_EQ(Names(), expected);
    // The map keeps the last arguments under each name, which is enough here as every function is
    // called once.
    std::map<std::string, std::string> args;
    for (const PdfiumCall& call : PdfiumCalls(folder.path())) args[call.name] = call.args;
    EXPECT_EQ(args["FPDF_LoadMemDocument64"], std::to_string(PdfBytes(3).size()) + " nopassword");
    // The last number is the row length in bytes, 593 * 4 = 2372, so rows follow one another
    // without padding.
    EXPECT_EQ(args["FPDFBitmap_CreateEx"], "593 768 4 2372");
    EXPECT_EQ(args["FPDFBitmap_FillRect"], "0 0 593 768 FFFFFFFF");
    EXPECT_EQ(args["FPDF_RenderPageBitmap"], "0 0 593 768 0 1");
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
    EXPECT_EQ(GetModuleHandleW(L"pdfium.dll"), nullptr) << "pdfium runs only in the worker";
    EXPECT_NE(PdfiumCalls(folder.path()).front().thread, std::to_string(GetCurrentThreadId()));
}

TEST_F(PdfRender, EnlargesIntoALargeBox) {
    Render(Write(PdfBytes(1)), 4096, 4096);
    ASSERT_NE(result.bitmap, nullptr);
    EXPECT_EQ(result.width, 3165);
    EXPECT_EQ(result.height, 4096);
    EXPECT_EQ(pageCount, 1);
}

TEST_F(PdfRender, ClampsThePageIntoTheDocument) {
    const std::wstring path = Write(PdfBytes(3));
    // Three pages have the indexes 0 to 2, so 3 and INT_MAX both show page 2, and negative numbers
    // show page 0.
    const struct {
        int asked, shown;
    } cases[] = {{-1, 0}, {INT_MIN, 0}, {1, 1}, {2, 2}, {3, 2}, {INT_MAX, 2}};
    for (const auto& c : cases) {
        Render(path, 200, 200, c.asked);
        ASSERT_NE(result.bitmap, nullptr) << c.asked;
        EXPECT_EQ(result.At(result.width / 2, result.height / 2), DoublePageColorRef(c.shown)) << c.asked;
    }
    std::vector<std::string> loads;
    for (const PdfiumCall& call : PdfiumCalls(folder.path()))
        if (call.name == "FPDF_LoadPage") loads.push_back(call.args);
    // The library is given the page already clamped, once per render; it never sees the number
    // that was asked for.
    EXPECT_EQ(loads, (std::vector<std::string>{"0", "0", "1", "2", "2", "2"}));
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

TEST_F(PdfRender, ADocumentWithoutPagesGivesItsCountAndNoBitmap) {
    Render(Write(PdfBytes(0)), 1024, 768);
    EXPECT_EQ(result.bitmap, nullptr);
    // Zero is a real answer here, unlike the -1 that stays when the document could not be opened.
    EXPECT_EQ(pageCount, 0);
    EXPECT_EQ(result.width, -1) << "sizes are written only on success";
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

TEST_F(PdfRender, FilesOutsideTheSizeLimitsNeverReachTheLibrary) {
    const std::wstring empty = Write("", L"empty.pdf");
    // Sparse: the size is set without writing a gigabyte.
    const std::wstring huge = folder / L"huge.pdf";
    {
        HANDLE file = CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size;
        // One byte over the limit is the smallest size that must be refused.
        size.QuadPart = static_cast<LONGLONG>(kPdfReadLimit) + 1;
        EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
        EXPECT_TRUE(SetEndOfFile(file));
        // The file was opened without sharing. If the handle stayed open, the render would fail
        // for that reason and the size check would go untested.
        CloseHandle(file);
    }
    for (const std::wstring& path : {empty, huge, folder / L"missing.pdf"}) {
        Render(path, 1024, 768);
        EXPECT_EQ(result.bitmap, nullptr) << Narrow(path);
        EXPECT_EQ(pageCount, -1) << Narrow(path);
    }
    // A missing bitmap could also mean that the library rejected the bytes; the log shows that it
    // was not asked to load them.
    for (const std::string& name : Names()) EXPECT_NE(name, "FPDF_LoadMemDocument64");
}

TEST_F(PdfRender, ProtectedAndDamagedFilesFailToOpen) {
    const std::string good = PdfBytes(2);
    // The signature row swaps six bytes for six others, so every offset in the file still holds
    // and only the signature is wrong.
    const struct {
        std::string bytes;
        PdfFailure failure;
    } cases[] = {
        {PdfBytes({PdfTestPage{}}, PdfEncryption::UserPassword), PdfFailure::NeedsPassword},
        {good.substr(0, good.size() / 2), PdfFailure::OpenFailed},          // truncated: no xref
        {"%PDF-1.7\nnot really a document\n", PdfFailure::OpenFailed},  // no trailer at all
        {"GIF89a" + good.substr(6), PdfFailure::OpenFailed},             // wrong signature
    };
    for (const auto& c : cases) {
        Render(Write(c.bytes), 1024, 768);
        EXPECT_EQ(result.bitmap, nullptr);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(pageCount, -1) << "the count is not known before the document opens";
    }
    const std::vector<PdfiumCall> calls = PdfiumCalls(folder.path());
    EXPECT_EQ(PdfiumLogProblems(calls), "");
    // After a failed open there is no document, so no page may be requested from it.
    for (const PdfiumCall& call : calls) EXPECT_NE(call.name, "FPDF_LoadPage");
    for (const PdfiumCall& call : calls) {
        if (call.name == "FPDF_LoadMemDocument64") {
            // The library is called without a password even for the protected file, and its
            // refusal is what becomes NeedsPassword.
            EXPECT_NE(call.args.find("nopassword"), std::string::npos);
        }
    }
}

TEST_F(PdfRender, AnOwnerPasswordAloneDoesNotStopTheDocument) {
    // An owner password restricts what may be done with a document but is not needed to open it,
    // so the second page renders as usual.
    Render(Write(PdfBytes({PdfTestPage{}, PdfTestPage{}}, PdfEncryption::OwnerPasswordOnly)), 300, 300, 1);
    ASSERT_NE(result.bitmap, nullptr);
    EXPECT_EQ(failure, PdfFailure::None);
    EXPECT_EQ(pageCount, 2);
    EXPECT_EQ(result.At(result.width / 2, result.height / 2), DoublePageColorRef(1));
}

TEST_F(PdfRender, APageThatCannotLoadStillReportsTheCount) {
    // The flag marks the second page as one that fails to load. The document itself opened, so the
    // count of 2 is known and is reported along with the failure.
    Render(Write(PdfBytes({PdfTestPage{}, PdfTestPage{"0 0 612 792", true}})), 1024, 768, 1);
    EXPECT_EQ(result.bitmap, nullptr);
    EXPECT_EQ(failure, PdfFailure::PageFailed);
    EXPECT_EQ(pageCount, 2);
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

TEST_F(PdfRender, HostilePageSizesEndBoundedOrNull) {
    // An empty box gives 1 x 1: its sides of 0 scale to 0 and are raised to one pixel. Page sizes
    // arrive as floats, so 1e39 becomes infinite, while 3e38 still fits and scales to the box's
    // shorter side, 768.
    const struct {
        const char* mediaBox;
        int width, height;  // 0: no bitmap
    } cases[] = {
        {"0 0 0 0", 1, 1},
        {"0 0 -612 792", 1, 768},
        {"0 0 14400 1", 1024, 1},
        {"0 0 1 14400", 1, 768},
        {"0 0 1e39 792", 0, 0},     // infinite width
        {"1e39 0 1e39 792", 0, 0},  // infinity − infinity: NaN
        {"0 0 3e38 3e38", 768, 768},
    };
    for (const auto& c : cases) {
        Render(Write(PdfBytes(1, c.mediaBox)), 1024, 768);
        if (c.width == 0) {
            EXPECT_EQ(result.bitmap, nullptr) << c.mediaBox;
        } else {
            ASSERT_NE(result.bitmap, nullptr) << c.mediaBox;
            EXPECT_EQ(result.width, c.width) << c.mediaBox;
            EXPECT_EQ(result.height, c.height) << c.mediaBox;
        }
        // The count is written before the page's size is judged, so it is there even when the size
        // is refused.
        EXPECT_EQ(pageCount, 1) << c.mediaBox;
    }
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

TEST_F(PdfRender, WithoutTheWorkerTheLibraryOrAnEntryPointEveryRenderFails) {
    const std::wstring path = Write(PdfBytes(2));
    // The worker can still start; only the library it should load is gone, hence NoLibrary and not
    // NoWorker.
    DeleteFileW((folder / L"pdfium.dll").c_str());
    Render(path, 1024, 768);
    EXPECT_EQ(result.bitmap, nullptr);
    EXPECT_EQ(failure, PdfFailure::NoLibrary);
    EXPECT_EQ(pageCount, -1);

    // A library that lacks a single needed function is treated just like one that is absent.
    InstallPdfiumDouble(folder.path(), PdfiumDouble::WithoutPageWidth);
    Render(path, 1024, 768);
    EXPECT_EQ(result.bitmap, nullptr);
    EXPECT_EQ(failure, PdfFailure::NoLibrary);
    EXPECT_TRUE(PdfiumCalls(folder.path()).empty()) << "nothing is called before every entry point is found";

    // A worker that found no library looks again: the next request starts a fresh one.
    EndPdfWorkers();
    InstallPdfiumDouble(folder.path());
    Render(path, 1024, 768);
    EXPECT_NE(result.bitmap, nullptr);

    // Windows does not delete a program that is still running, so the worker must end before its
    // file can go.
    EndPdfWorkers();
    ASSERT_TRUE(DeleteFileW((folder / L"quorva_pdf.exe").c_str()));
    Render(path, 1024, 768);
    EXPECT_EQ(result.bitmap, nullptr);
    EXPECT_EQ(failure, PdfFailure::NoWorker);
}

TEST_F(PdfRender, AViewDocumentStaysOpenBetweenPageTurns) {
    const std::wstring path = Write(PdfBytes(3));
    std::shared_ptr<PdfViewDocument> document = NewPdfViewDocument(path);
    // Going back to page 1 at the end shows that a page seen before is loaded again while the
    // document stays open.
    for (int page : {0, 1, 2, 1}) {
        PdfRendered rendered = RenderPdfViewPage(*document, page, 300, 300);
        Rendered taken;
        taken.Take(rendered.bitmap);
        ASSERT_NE(taken.bitmap, nullptr) << page;
        EXPECT_EQ(rendered.pageCount, 3);
        EXPECT_EQ(rendered.page, page);
        EXPECT_EQ(taken.At(taken.pixels.width / 2, taken.pixels.height / 2), DoublePageColorRef(page));
    }
    ClosePdfViewDocument(*document);
    std::vector<std::string> loads;
    int opens = 0, inits = 0, closes = 0;
    for (const PdfiumCall& call : PdfiumCalls(folder.path())) {
        if (call.name == "FPDF_LoadPage") loads.push_back(call.args);
        // The comparison adds 1 when it holds, so each counter ends up as the number of calls with
        // that name.
        opens += call.name == "FPDF_LoadMemDocument64";
        inits += call.name == "FPDF_InitLibrary";
        closes += call.name == "FPDF_CloseDocument";
    }
    EXPECT_EQ(opens, 1) << "a page turn renders only the page";
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(loads, (std::vector<std::string>{"0", "1", "2", "1"}));
    // The close is sent, not answered: a later request shows it was taken.
    std::shared_ptr<PdfViewDocument> other = NewPdfViewDocument(path);
    DeleteObject(RenderPdfViewPage(*other, 0, 100, 100).bitmap);
    // Counted afresh, because the log read above may predate the close. The second document is
    // still open, so exactly one close is expected.
    closes = 0;
    for (const PdfiumCall& call : PdfiumCalls(folder.path())) closes += call.name == "FPDF_CloseDocument";
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

TEST_F(PdfRender, APagesTextComesInReadingOrder) {
    // The middle page keeps its default text, which separates a page without text from a page that
    // does not exist.
    std::vector<PdfTestPage> pages(3);
    pages[0].text = "Chapter one";
    pages[2].text = "The end";
    std::shared_ptr<PdfViewDocument> document = NewPdfViewDocument(Write(PdfBytes(pages)));
    const struct {
        int page;
        PdfFailure failure;
        const wchar_t* text;
    } cases[] = {{0, PdfFailure::None, L"Chapter one"}, {1, PdfFailure::None, L""}, {2, PdfFailure::None, L"The end"},
                 {3, PdfFailure::PageFailed, L""}, {INT_MAX, PdfFailure::PageFailed, L""}};
    for (const auto& c : cases) {
        // The old content must be gone afterwards, on failure too. A page past the end is an error
        // here and is not clamped as it is for RenderPdfPage.
        std::wstring text = L"left over";
        EXPECT_EQ(PdfViewPageText(*document, c.page, text), c.failure) << c.page;
        EXPECT_EQ(text, c.text) << c.page;
    }
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

// A hostile file keeps the library busy or eats memory: the worker is ended,
// the request fails, and the next request gets a fresh worker.
TEST_F(PdfRender, AWorkerThatOverrunsIsEndedAndReplaced) {
    const std::wstring path = Write(PdfBytes(2));
    // Each row leaves one limit to strike: the hanging modes get a short deadline and no memory
    // figure, the allocating mode gets 192 MB and a deadline too long to matter.
    const struct {
        const char* mode;
        DWORD deadline;
        uint64_t memory;
        bool overrun;  // else ended for its memory (or died of it)
    } cases[] = {
        {"hang-open", 1500, 0, true},
        {"hang-render", 1500, 0, true},
        {"allocate-render", 120000, 192u << 20, false},
    };
    for (const auto& c : cases) {
        SetPdfLimitsForTesting(c.deadline, c.memory);
        SetPdfiumDoubleMode(folder.path(), c.mode);
        std::shared_ptr<PdfViewDocument> document = NewPdfViewDocument(path);
        DWORD worker = 0;
        // The render call blocks until the worker has been ended, so its process id has to be
        // caught meanwhile from another thread. The watcher gives up after 2000 tries, about ten
        // seconds.
        std::thread watcher([&] {
            for (int tries = 0; tries < 2000 && !worker; ++tries) {
                worker = PdfViewWorkerProcessId();
                if (!worker) Sleep(5);
            }
        });
        PdfRendered rendered = RenderPdfViewPage(*document, 1, 300, 300);
        // `worker` is a plain variable without a lock; it may be read here only because the
        // watcher has finished.
        watcher.join();
        EXPECT_EQ(rendered.bitmap, nullptr) << c.mode;
        if (c.overrun)
            EXPECT_EQ(rendered.failure, PdfFailure::Overrun) << c.mode;
        else
            EXPECT_EQ(rendered.failure, PdfFailure::WorkerFailed) << c.mode;
        ASSERT_NE(worker, 0u) << c.mode;
        EXPECT_TRUE(ProcessEnds(worker)) << c.mode;

        // The mode is cleared first, or the replacement worker would run into the same trouble.
        // The document object is the same one, so it must recover without being created again.
        SetPdfiumDoubleMode(folder.path(), "");
        rendered = RenderPdfViewPage(*document, 1, 300, 300);
        Rendered taken;
        taken.Take(rendered.bitmap);
        ASSERT_NE(taken.bitmap, nullptr) << c.mode << ": the document opens again in a fresh worker";
        EXPECT_EQ(taken.At(taken.pixels.width / 2, taken.pixels.height / 2), DoublePageColorRef(1));
        // A different id proves that a new process answered.
        EXPECT_NE(PdfViewWorkerProcessId(), worker);
    }
}

// What the plug-in's side may send is checked as strictly by the worker: a
// malformed request ends it, without a reply and without touching the library.
TEST_F(PdfRender, TheWorkerEndsOnAMalformedRequest) {
    const std::vector<uint8_t> good = EncodePdfMessage(1, PdfCloseRequest{1});
    // Changes a single byte in a copy; the offsets used below reach the magic, the version and the
    // type in the header.
    auto patched = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    std::vector<uint8_t> oversized = good;
    // Byte 15 is the top byte of the length. Nothing near that many bytes follows, so a worker
    // that waited for the payload would not end.
    oversized[15] = 0x7F;  // a payload of about 2 GB announced
    std::vector<uint8_t> badRender = EncodePdfMessage(2, PdfRenderRequest{1, 0, 100, 100, 0, 0, 0, 0, 8, 40000});
    // The box width is the third 32-bit field, at byte 8 of the payload. Its value of 100 needs
    // only the lowest byte, so clearing two bytes makes it 0.
    badRender[kPdfHeaderBytes + 8] = 0;  // box width 0
    badRender[kPdfHeaderBytes + 9] = 0;
    const std::vector<std::vector<uint8_t>> requests = {
        patched(0, 'X'), patched(4, 9), patched(6, 77), oversized, badRender,
        EncodePdfMessage(3, PdfOpenReply{}),  // a reply sent the wrong way
    };
    for (const std::vector<uint8_t>& request : requests) {
        // The worker is driven directly, because the render functions build their own requests and
        // would not send these.
        PdfWorker worker(folder / L"quorva_pdf.exe", 0);
        ASSERT_TRUE(worker.Start());
        // Read before sending, since the process may end as soon as the request arrives.
        const DWORD id = worker.ProcessId();
        // Ok says only that the bytes were delivered; the refusal shows in the process ending.
        EXPECT_EQ(worker.Send(request, 5000), PdfCallResult::Ok);
        EXPECT_TRUE(ProcessEnds(id));
    }
    // Not even the library's start may be in the log after all six requests.
    EXPECT_TRUE(PdfiumCalls(folder.path()).empty());
}

TEST_F(PdfRender, CallsFromManyThreadsNeverMeetInsideTheLibrary) {
    const std::wstring path = Write(PdfBytes(4));
    std::vector<std::thread> threads;
    // One slot per thread, sized beforehand, so the threads count their successes without a lock.
    std::vector<int> rendered(4, 0);
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 6; ++round) {
                int width = 0, height = 0, count = 0;
                // The threads start on different pages and each walks through all four: thread 3
                // in round 2 asks for (3 + 2) % 4 = 1.
                HBITMAP bitmap = RenderPdfPage(path.c_str(), 300, 300, &width, &height, (thread + round) % 4, &count);
                if (bitmap && count == 4) ++rendered[thread];
                // The caller owns the bitmap and has to delete it.
                if (bitmap) DeleteObject(bitmap);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(rendered, (std::vector<int>{6, 6, 6, 6}));
    const std::vector<PdfiumCall> calls = PdfiumCalls(folder.path());
    // A render makes eleven calls, from loading the document to closing it, so 24 renders make
    // 264; the two library starts bring this to 266.
    EXPECT_EQ(PdfiumCallNames(calls).size(), 4u * 6u * 11u + 2u) << "each render opens, renders and closes; two workers start the library";
    EXPECT_EQ(PdfiumLogProblems(calls), "");
}

// The log check itself: calls that meet inside the library are reported.
TEST_F(PdfRender, TheDoubleReportsInterleavedSessions) {
    // Loaded into the test's own process, because the workers keep calls apart and could not
    // produce the overlap. This shows that the empty problem lists expected elsewhere mean
    // something.
    HMODULE library = LoadLibraryW((folder / L"pdfium.dll").c_str());
    ASSERT_NE(library, nullptr);
    // GetProcAddress returns a generic function pointer; going through void (*)() avoids compiler
    // warnings about casting between unlike function types.
    auto init = reinterpret_cast<PdfiumInitLibrary>(reinterpret_cast<void (*)()>(GetProcAddress(library, "FPDF_InitLibrary")));
    auto destroy =
        reinterpret_cast<PdfiumDestroyLibrary>(reinterpret_cast<void (*)()>(GetProcAddress(library, "FPDF_DestroyLibrary")));
    ASSERT_TRUE(init && destroy);
    init();
    // A second thread opens and closes its session while the first is still open. Joining at once
    // fixes the order, so the overlap is certain and not a matter of timing.
    std::thread([&] {
        init();
        destroy();
    }).join();
    // The first session ends before the library is unloaded, after which both function pointers
    // are invalid.
    destroy();
    FreeLibrary(library);
    const std::string problems = PdfiumLogProblems(PdfiumCalls(folder.path()));
    EXPECT_NE(problems.find("overlap"), std::string::npos) << problems;
}

}  // namespace
