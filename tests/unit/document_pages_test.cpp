/*
 * Drives page turning in a real viewer window while a test double stands in for the PDFium
 * library. A test writes a PDF into the fixture's folder, loads it, sends keys and then compares
 * the viewer state, the colour in the middle of the bitmap and the calls the double logged in that
 * same folder. Pages are rendered in a worker and arrive later, so a test waits with AwaitPage
 * before it looks at a new page; state read earlier is the state while a page is still pending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_bitmap.h"
#include "documents/pdf/pdf.h"
#include "host/lister_api.h"
#include "viewer/info_panel.h"
#include "tests/support/gdi_counter.h"
#include "tests/support/pdf_files.h"
#include "tests/support/pdfium_double/page_colours.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/document_pages.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

namespace {

// Pages count from 0, and -1 means there is nothing to turn to: on page 2 of 3 a step forward
// gives -1 and a step back gives 1. A count of zero or less gives -1 as well. The two rows near
// the largest int check the ends of the range.
TEST(PageTurnTarget, MovesOnePageWithinTheDocument) {
    const struct {
        int current, count, direction, target;
    } cases[] = {
        {0, 3, 1, 1}, {1, 3, 1, 2}, {2, 3, 1, -1}, {2, 3, -1, 1}, {0, 3, -1, -1},
        {0, 1, 1, -1}, {0, 0, 1, -1}, {0, -4, 1, -1},
        {7, 3, -1, 2},  // a page beyond the end is brought back
        {0, 2147483647, 1, 1}, {2147483646, 2147483647, 1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageTurnTarget(c.current, c.count, c.direction), c.target)
            << c.current << " of " << c.count << " by " << c.direction;
}

// Gives each test a fresh folder setting with the double installed, and the helpers that load,
// press keys and read back what was drawn.
class DocumentPagesTest : public ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        InstallPdfiumDouble(folder.path());
        // The status texts follow the language setting. The tests expect the English ones, which
        // setting 1 selects.
        WriteIni("Language=1\r\n");
    }
    void TearDown() override {
        ViewerFixture::TearDown();
        EndPdfWorkers();
        // The hanging page test changes these limits. Putting them back to 0 keeps its deadline
        // from reaching a later test.
        SetPdfLimitsForTesting(0, 0);
    }
    // AwaitPage also succeeds when the outcome is a failure: tests with a locked file or no usable
    // library pass through here and then find a null bitmap. A null window is handed back
    // unwaited, so callers assert on it first.
    HWND LoadAndAwait(const std::wstring& path) {
        HWND viewer = Load(path);
        if (viewer) {
            EXPECT_TRUE(AwaitPage(viewer));
        }
        return viewer;
    }
    // The name has a default, so a second call without one in the same test overwrites the first
    // file.
    std::wstring Pdf(const std::vector<PdfTestPage>& pages, const wchar_t* name = L"doc.pdf") {
        const std::wstring path = folder / name;
        WriteFileBytes(path, PdfBytes(pages));
        return path;
    }
    // The key has been handled when this returns, but the page it asked for may still be on its
    // way. Use KeyAndAwait when the next check needs the new page.
    static void Key(HWND viewer, WPARAM key) {
        SendMessageW(viewer, WM_KEYDOWN, key, 0);
        SendMessageW(viewer, WM_KEYUP, key, 0);
    }
    // The wait has to succeed for a key that turns nothing too, such as Page Up on the first page,
    // where no render follows.
    static void KeyAndAwait(HWND viewer, WPARAM key) {
        Key(viewer, key);
        EXPECT_TRUE(AwaitPage(viewer)) << key;
    }
    // The colour in the middle of the view bitmap.
    static COLORREF Middle(const ViewerState* state) {
        PixelImage image;
        // CLR_INVALID equals no colour RGB can build, so a missing or unreadable bitmap fails the
        // comparison with a page colour.
        if (!ReadBitmapPixels(state->picture.bitmap, image)) return CLR_INVALID;
        const uint8_t* pixel = image.At(image.width / 2, image.height / 2);
        // The pixel bytes are stored blue first, so red is taken from index 2.
        return RGB(pixel[2], pixel[1], pixel[0]);
    }
    // Counts over the whole log since the double was installed. To learn what one key caused, take
    // the difference between two calls.
    int Renders() {
        const std::vector<std::string> names = PdfiumCallNames(PdfiumCalls(folder.path()));
        return static_cast<int>(std::count(names.begin(), names.end(), "FPDF_RenderPageBitmap"));
    }
};

TEST_F(DocumentPagesTest, KeysTurnPagesAndHomeEndAlwaysRender) {
    HWND viewer = LoadAndAwait(Pdf(std::vector<PdfTestPage>(3)));
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    EXPECT_EQ(state->document.pageCount, 3);
    EXPECT_EQ(state->document.currentPage, 0);
    EXPECT_EQ(state->picture.width, 593);
    EXPECT_EQ(state->picture.height, 768);
    EXPECT_EQ(state->info.previewEngine, L"PDFium");
    EXPECT_EQ(state->info.engineDetail, L"PDFium");
    EXPECT_EQ(Middle(state), DoublePageColorRef(0));
    bool pagesRow = false;
    for (const InfoRow& row : InfoKindRows(state)) pagesRow |= row.label == L"Pages" && row.value == L"3";
    EXPECT_TRUE(pagesRow) << "the panel shows the page count";

    // key, page shown after it, whether the library rendered
    const struct {
        WPARAM key;
        int page;
        bool renders;
    } steps[] = {
        {VK_PRIOR, 0, false}, {VK_NEXT, 1, true}, {VK_NEXT, 2, true}, {VK_NEXT, 2, false}, {VK_HOME, 0, true},
        {VK_HOME, 0, true},   {VK_END, 2, true},  {VK_END, 2, true},  {VK_PRIOR, 1, true},
    };
    // The steps build on each other. Page Up on page 0 and Page Down on page 2 do nothing, while
    // Home and End render again even when their page is already shown.
    for (const auto& step : steps) {
        // Planted values that tell the two outcomes apart: a new page puts both back to 0, a key
        // without effect leaves 2.5 and 40.
        state->picture.zoom = 2.5;
        state->picture.panX = 40;
        // As if the histogram had been counted for the page shown.
        state->info.histogram.bitmap = state->picture.bitmap;
        const int before = Renders();
        KeyAndAwait(viewer, step.key);
        EXPECT_EQ(state->document.currentPage, step.page) << step.key;
        EXPECT_EQ(Renders() - before, step.renders ? 1 : 0) << step.key;
        EXPECT_EQ(Middle(state), DoublePageColorRef(step.page)) << step.key;
        EXPECT_EQ(state->picture.zoom, step.renders ? 0 : 2.5) << "a new page is fitted to the view";
        EXPECT_EQ(state->picture.panX, step.renders ? 0 : 40);
        // A new page may reuse the freed page's handle: its counts must not match it.
        EXPECT_EQ(state->info.histogram.bitmap == nullptr, step.renders) << step.key;
    }
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
    const std::vector<std::string> names = PdfiumCallNames(PdfiumCalls(folder.path()));
    // By now eight pages have been rendered, the first one and seven for the keys, all from a
    // single load.
    EXPECT_EQ(std::count(names.begin(), names.end(), "FPDF_LoadMemDocument64"), 1) << "page turns reuse the open document";
    ListCloseWindow(viewer);
}

TEST_F(DocumentPagesTest, APageThatFailsLeavesTheViewAsItWas) {
    std::vector<PdfTestPage> pages(3);
    pages[2].damaged = true;
    HWND viewer = LoadAndAwait(Pdf(pages));
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    KeyAndAwait(viewer, VK_NEXT);
    ASSERT_EQ(state->document.currentPage, 1);
    const HBITMAP shown = state->picture.bitmap;
    // Both keys aim at the damaged page 2. The second press starts from page 1 again, because a
    // failed turn does not move the current page.
    for (WPARAM key : {VK_NEXT, VK_END}) {
        KeyAndAwait(viewer, key);
        EXPECT_EQ(state->document.currentPage, 1) << key;
        EXPECT_EQ(state->document.pageCount, 3) << key;
        // The same handle shows that the old bitmap was kept, not replaced by an equal one.
        EXPECT_EQ(state->picture.bitmap, shown) << key;
        EXPECT_EQ(state->picture.width, 593) << key;
        EXPECT_EQ(Middle(state), DoublePageColorRef(1)) << key;
    }
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
    ListCloseWindow(viewer);
}

// Turns pressed faster than pages arrive: the window thread never waits, the
// view keeps the page it has until the newest one asked for arrives, and
// only that one is shown.
TEST_F(DocumentPagesTest, TurnsDoNotWaitAndTheNewestPageWins) {
    HWND viewer = LoadAndAwait(Pdf(std::vector<PdfTestPage>(5)));
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    const HBITMAP first = state->picture.bitmap;
    // Plain key presses without a wait or a pump in between. With five pages, three turns from
    // page 0 ask for 1, 2 and then 3 and stay clear of the last page, so no turn is dropped at the
    // end.
    for (int turn = 0; turn < 3; ++turn) Key(viewer, VK_NEXT);
    EXPECT_EQ(state->document.requestedPage, 3) << "each turn counts from the page asked for";
    EXPECT_EQ(state->document.currentPage, 0);
    EXPECT_EQ(state->picture.bitmap, first) << "the shown page stays until the new one arrives";
    ASSERT_TRUE(AwaitPage(viewer));
    EXPECT_EQ(state->document.currentPage, 3);
    EXPECT_EQ(Middle(state), DoublePageColorRef(3));
    ListCloseWindow(viewer);
    // Closing must leave no page result behind that nobody will collect.
    EXPECT_EQ(PendingPdfPageResultCount(), 0);
}

// A page that hangs the library: the window stays responsive (messages are
// handled, the window closes at once), the worker is ended at the deadline
// and the next file opens in a fresh one.
TEST_F(DocumentPagesTest, AHangingPageNeverHoldsTheWindow) {
    // A long limit keeps the deadline out of this part, so that closing the window is what ends
    // the worker.
    SetPdfLimitsForTesting(60000, 0);
    const std::wstring path = Pdf(std::vector<PdfTestPage>(3));
    SetPdfiumDoubleMode(folder.path(), "hang-render");
    // Plain Load, since the first page will not arrive and waiting for it would fail.
    HWND viewer = Load(path);
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    EXPECT_TRUE(state->document.firstPagePending);
    DWORD worker = 0;
    // Polls for about 20 seconds at most. The process id is taken once the log shows the render,
    // so it belongs to a worker that is already stuck in the page.
    for (int tries = 0; tries < 2000 && !worker; ++tries) {
        Pump();
        // The worker is in the page once the double logged the render.
        for (const PdfiumCall& call : PdfiumCalls(folder.path()))
            if (call.name == "FPDF_RenderPageBitmap") worker = PdfViewWorkerProcessId();
        if (!worker) Sleep(10);
    }
    ASSERT_NE(worker, 0u);
    // Messages still flow while the page hangs.
    EXPECT_EQ(SendMessageW(viewer, WM_NULL, 0, 0), 0);
    ListCloseWindow(viewer);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, worker);
    // No handle is accepted as well: the worker may have ended before it could be opened.
    if (process) {
        EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0) << "closing ended the hanging request's worker";
        CloseHandle(process);
    }

    // A deadline reached: the page shows the failure; the next file opens.
    SetPdfLimitsForTesting(1500, 0);
    viewer = LoadAndAwait(path);
    ASSERT_NE(viewer, nullptr);
    state = GetViewerState(viewer);
    EXPECT_EQ(state->picture.bitmap, nullptr);
    EXPECT_EQ(state->info.engineDetail, L"PDFium could not render this file");
    SetPdfiumDoubleMode(folder.path(), "");
    // Not const, because ListLoadNextW is given a writable pointer to the characters.
    std::wstring next = Pdf(std::vector<PdfTestPage>(2), L"next.pdf");
    ASSERT_EQ(ListLoadNextW(host, viewer, next.data(), 0), 0);
    ASSERT_TRUE(AwaitPage(viewer));
    EXPECT_EQ(Middle(state), DoublePageColorRef(0));
    EXPECT_EQ(state->document.pageCount, 2);
    ListCloseWindow(viewer);
}

TEST_F(DocumentPagesTest, APasswordProtectedPdfSaysSo) {
    const std::wstring path = folder / L"locked.pdf";
    WriteFileBytes(path, PdfBytes({PdfTestPage{}}, PdfEncryption::UserPassword));
    for (const auto& [language, text] : {std::pair<const char*, const wchar_t*>{"1", L"This PDF is password-protected"},
                                         {"2", L"Dieses PDF ist kennwortgeschützt"},
                                         {"0", L"Acest PDF este protejat prin parolă."}}) {
        // Written before each load, so that each new window shows its text in the language under
        // test.
        WriteIni(std::string("Language=") + language + "\r\n");
        HWND viewer = LoadAndAwait(path);
        ASSERT_NE(viewer, nullptr);
        const ViewerState* state = GetViewerState(viewer);
        EXPECT_EQ(state->picture.bitmap, nullptr);
        EXPECT_EQ(state->info.engineDetail, text) << language;
        ListCloseWindow(viewer);
    }
}

TEST_F(DocumentPagesTest, WithoutAUsableLibraryTheWindowSaysSo) {
    const std::wstring path = Pdf(std::vector<PdfTestPage>(3));
    // The first round has no library file at all, the second has the double in its
    // WithoutPageWidth form. Both must end in the same message and an open window.
    for (bool present : {false, true}) {
        DeleteFileW((folder / L"pdfium.dll").c_str());
        if (present) InstallPdfiumDouble(folder.path(), PdfiumDouble::WithoutPageWidth);
        HWND viewer = LoadAndAwait(path);
        ASSERT_NE(viewer, nullptr) << "the window opens either way";
        ViewerState* state = GetViewerState(viewer);
        EXPECT_EQ(state->picture.bitmap, nullptr);
        EXPECT_EQ(state->document.pageCount, 0);
        EXPECT_EQ(state->info.engineDetail, L"PDFium could not render this file");
        // With a page count of 0 there is no target for either key, so the current page stays 0.
        Key(viewer, VK_NEXT);
        Key(viewer, VK_END);
        EXPECT_EQ(state->document.currentPage, 0);
        ListCloseWindow(viewer);
    }
}

// The host asks for thumbnails on threads of its own while the user turns
// pages: the library is never entered twice at once, and nothing leaks.
TEST_F(DocumentPagesTest, ThumbnailThreadsAndPageTurnsTakeTurnsInTheLibrary) {
    const std::wstring pdf = Pdf(std::vector<PdfTestPage>(4));
    const std::wstring ai = Pdf(std::vector<PdfTestPage>(1), L"drawing.ai");
    // Created before the window, so that the bitmaps of the viewer and of the thumbnails are all
    // counted.
    GdiObjectCounter counter;
    ASSERT_TRUE(counter.Installed());
    HWND viewer = LoadAndAwait(pdf);
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    constexpr int kThreads = 4, kRounds = 6;
    std::atomic<int> thumbnails{0}, running{kThreads};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([&, thread] {
            // Each thread has its own copy, as the call takes a writable path. Odd threads ask for
            // the .ai file, even ones for the PDF that is open in the viewer.
            std::wstring path = thread % 2 ? ai : pdf;
            for (int round = 0; round < kRounds; ++round) {
                HBITMAP bitmap = ListGetPreviewBitmapW(path.data(), 200, 150, nullptr, 0);
                if (bitmap) ++thumbnails;
                // The caller owns the thumbnail. Without this the count of outstanding objects
                // below would not return to 0.
                if (bitmap) DeleteObject(bitmap);
            }
            --running;
        });
    int turns = 0;
    // Runs until the threads are done, but for eight keys at least: four forward and four back,
    // over and over.
    while (running > 0 || turns < 8) {
        Key(viewer, turns % 8 < 4 ? VK_NEXT : VK_PRIOR);
        ++turns;
        Pump();
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(AwaitPage(viewer));
    EXPECT_EQ(thumbnails, kThreads * kRounds);
    EXPECT_EQ(state->document.pageCount, 4);
    ListCloseWindow(viewer);
    // Handles messages still queued at closing before the objects are counted.
    Pump();
    EXPECT_EQ(counter.Outstanding(), 0);
    const std::vector<PdfiumCall> calls = PdfiumCalls(folder.path());
    EXPECT_EQ(PdfiumLogProblems(calls), "");
    const std::vector<std::string> names = PdfiumCallNames(calls);
    // From page 0 the first eight keys make six real turns, three forward and three back. With the
    // first page and the 24 thumbnails that comes to 31.
    EXPECT_GE(std::count(names.begin(), names.end(), "FPDF_RenderPageBitmap"), kThreads * kRounds + 7);
}

}  // namespace
