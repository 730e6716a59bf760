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

namespace {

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

class DocumentPagesTest : public ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        InstallPdfiumDouble(folder.path());
        WriteIni("Language=1\r\n");
    }
    std::wstring Pdf(const std::vector<PdfTestPage>& pages, const wchar_t* name = L"doc.pdf") {
        const std::wstring path = folder / name;
        WriteFileBytes(path, PdfBytes(pages));
        return path;
    }
    static void Key(HWND viewer, WPARAM key) {
        SendMessageW(viewer, WM_KEYDOWN, key, 0);
        SendMessageW(viewer, WM_KEYUP, key, 0);
    }
    // The colour in the middle of the view bitmap.
    static COLORREF Middle(const ViewerState* state) {
        PixelImage image;
        if (!ReadBitmapPixels(state->picture.bitmap, image)) return CLR_INVALID;
        const uint8_t* pixel = image.At(image.width / 2, image.height / 2);
        return RGB(pixel[2], pixel[1], pixel[0]);
    }
    int Renders() {
        const std::vector<std::string> names = PdfiumCallNames(PdfiumCalls(folder.path()));
        return static_cast<int>(std::count(names.begin(), names.end(), "FPDF_RenderPageBitmap"));
    }
};

TEST_F(DocumentPagesTest, KeysTurnPagesAndHomeEndAlwaysRender) {
    HWND viewer = Load(Pdf(std::vector<PdfTestPage>(3)));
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
    for (const auto& step : steps) {
        state->picture.zoom = 2.5;
        state->picture.panX = 40;
        // As if the histogram had been counted for the page shown.
        state->info.histogram.bitmap = state->picture.bitmap;
        const int before = Renders();
        Key(viewer, step.key);
        EXPECT_EQ(state->document.currentPage, step.page) << step.key;
        EXPECT_EQ(Renders() - before, step.renders ? 1 : 0) << step.key;
        EXPECT_EQ(Middle(state), DoublePageColorRef(step.page)) << step.key;
        EXPECT_EQ(state->picture.zoom, step.renders ? 0 : 2.5) << "a new page is fitted to the view";
        EXPECT_EQ(state->picture.panX, step.renders ? 0 : 40);
        // A new page may reuse the freed page's handle: its counts must not match it.
        EXPECT_EQ(state->info.histogram.bitmap == nullptr, step.renders) << step.key;
    }
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
    ListCloseWindow(viewer);
}

TEST_F(DocumentPagesTest, APageThatFailsLeavesTheViewAsItWas) {
    std::vector<PdfTestPage> pages(3);
    pages[2].damaged = true;
    HWND viewer = Load(Pdf(pages));
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    Key(viewer, VK_NEXT);
    ASSERT_EQ(state->document.currentPage, 1);
    const HBITMAP shown = state->picture.bitmap;
    for (WPARAM key : {VK_NEXT, VK_END}) {
        Key(viewer, key);
        EXPECT_EQ(state->document.currentPage, 1) << key;
        EXPECT_EQ(state->document.pageCount, 3) << key;
        EXPECT_EQ(state->picture.bitmap, shown) << key;
        EXPECT_EQ(state->picture.width, 593) << key;
        EXPECT_EQ(Middle(state), DoublePageColorRef(1)) << key;
    }
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
    ListCloseWindow(viewer);
}

// The window keeps the library loaded for its page turns, notices when the
// file leaves the folder, and releases it when it closes.
TEST_F(DocumentPagesTest, TheWindowKeepsTheLibraryUntilItCloses) {
    const std::wstring library = folder / L"pdfium.dll";
    const int loads = PdfLibraryLoadCount();
    HWND viewer = Load(Pdf(std::vector<PdfTestPage>(4)));
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    Key(viewer, VK_NEXT);
    Key(viewer, VK_NEXT);
    EXPECT_EQ(state->document.currentPage, 2);
    EXPECT_EQ(PdfLibraryLoadCount(), loads + 1) << "opening and two turns load the library once";
    EXPECT_NE(GetModuleHandleW(library.c_str()), nullptr);

    ASSERT_TRUE(MoveFileW(library.c_str(), (folder / L"moved.dll").c_str()));
    const HBITMAP shown = state->picture.bitmap;
    Key(viewer, VK_NEXT);
    EXPECT_EQ(state->document.currentPage, 2) << "the library left the folder: the turn fails";
    EXPECT_EQ(state->picture.bitmap, shown);
    EXPECT_FALSE(IsPdfLibraryLoaded());

    ASSERT_TRUE(MoveFileW((folder / L"moved.dll").c_str(), library.c_str()));
    Key(viewer, VK_NEXT);
    EXPECT_EQ(state->document.currentPage, 3);
    EXPECT_EQ(Middle(state), DoublePageColorRef(3));
    EXPECT_EQ(PdfLibraryLoadCount(), loads + 2);
    ListCloseWindow(viewer);
    EXPECT_FALSE(IsPdfLibraryLoaded()) << "the last window took the library with it";
    EXPECT_EQ(GetModuleHandleW(library.c_str()), nullptr);
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

TEST_F(DocumentPagesTest, WithoutAUsableLibraryTheWindowSaysSo) {
    const std::wstring path = Pdf(std::vector<PdfTestPage>(3));
    for (bool present : {false, true}) {
        DeleteFileW((folder / L"pdfium.dll").c_str());
        if (present) InstallPdfiumDouble(folder.path(), PdfiumDouble::WithoutPageWidth);
        HWND viewer = Load(path);
        ASSERT_NE(viewer, nullptr) << "the window opens either way";
        ViewerState* state = GetViewerState(viewer);
        EXPECT_EQ(state->picture.bitmap, nullptr);
        EXPECT_EQ(state->document.pageCount, 0);
        EXPECT_EQ(state->info.engineDetail, L"PDFium could not render this file");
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
    GdiObjectCounter counter;
    ASSERT_TRUE(counter.Installed());
    HWND viewer = Load(pdf);
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    constexpr int kThreads = 4, kRounds = 6;
    std::atomic<int> thumbnails{0}, running{kThreads};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([&, thread] {
            std::wstring path = thread % 2 ? ai : pdf;
            for (int round = 0; round < kRounds; ++round) {
                HBITMAP bitmap = ListGetPreviewBitmapW(path.data(), 200, 150, nullptr, 0);
                if (bitmap) ++thumbnails;
                if (bitmap) DeleteObject(bitmap);
            }
            --running;
        });
    int turns = 0;
    while (running > 0 || turns < 8) {
        Key(viewer, turns % 8 < 4 ? VK_NEXT : VK_PRIOR);
        ++turns;
        Pump();
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(thumbnails, kThreads * kRounds);
    EXPECT_EQ(state->document.pageCount, 4);
    ListCloseWindow(viewer);
    Pump();
    EXPECT_EQ(counter.Outstanding(), 0);
    const std::vector<PdfiumCall> calls = PdfiumCalls(folder.path());
    EXPECT_EQ(PdfiumLogProblems(calls), "");
    const std::vector<std::string> names = PdfiumCallNames(calls);
    EXPECT_GE(std::count(names.begin(), names.end(), "FPDF_RenderPageBitmap"), kThreads * kRounds + 7);
}

}  // namespace
