// The viewer's background Office render: start, answer, time-out and window
// destruction, with the test automation server playing Office.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "tests/support/office_double.h"
#include "tests/support/pdf_files.h"
#include "tests/support/pdfium_double/page_colours.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/document_pages.h"
#include "viewer/office_job.h"
#include "viewer/paint.h"
#include "viewer/timers.h"
#include "viewer/toolbar.h"
#include "viewer/view_layout.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

namespace {

// Checks that the viewer takes a worker's render while it waits for one and ignores an answer that
// comes too late. The fixture's tests load a document, then pump messages until the viewer's
// state, the queue counter or the PDFium double's log shows the awaited step. Time comes from a
// global that the tests set, so a time-out needs no real waiting. The progress bar is tested apart
// from this, as arithmetic on a rectangle and an elapsed time.
TEST(OfficeProgressBar, SlidesAlongTheBottomOfTheBandAndWraps) {
    const RECT client = {0, 0, 800, 600};
    const struct {
        DWORD elapsed;
        LONG left, right;
    } cases[] = {
        {0, 0, 0},          // enters at the left edge
        {300, 0, 200},      // a fifth of the sweep: 1000 × 0.2
        {750, 300, 500},    // half way
        {1499, 799, 800},   // leaving at the right edge
        {1500, 0, 0},       // and in again
        {1500 * 1000 + 300, 0, 200},
    };
    for (const auto& c : cases) {
        // The expected values follow a bar 200 wide that travels 1000 in 1500 ms and is clipped to
        // the client. At 750 ms its right end is at 500 and its left at 300; at 1499 ms the right
        // end would be 999 and is cut to 800.
        const RECT bar = OfficeProgressBarFor(client, c.elapsed);
        EXPECT_EQ(c.left, bar.left) << c.elapsed;
        EXPECT_EQ(c.right, bar.right) << c.elapsed;
        EXPECT_EQ(kToolbarHeight - 3, bar.top);
        EXPECT_EQ(kToolbarHeight, bar.bottom);
    }
    const RECT none = OfficeProgressBarFor(RECT{0, 0, 0, 600}, 700);
    EXPECT_TRUE(IsRectEmpty(&none));
}

std::atomic<DWORD> g_fakeNow{0};
DWORD FakeClock() { return g_fakeNow.load(); }

// Counts the render results the thread's queue hands out.
std::atomic<int> g_resultsSeen{0};
HHOOK g_hook = nullptr;
// A WH_GETMESSAGE hook also runs when a message is only peeked at. Counting just PM_REMOVE keeps a
// message that is peeked and then taken from counting twice.
LRESULT CALLBACK CountResults(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == kMessageOfficeResult) ++g_resultsSeen;
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

class OfficeJobTest : public ViewerFixture {
protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        ASSERT_TRUE(server.ok());
        InstallPdfiumDouble(folder.path());
        WriteIni("Language=1\r\nOfficeFullPreview=1\r\n");
        wchar_t old[MAX_PATH + 1] = {};
        // The call returns the length without the terminator, or 0 when TMP is not set, so an
        // empty oldTemp_ stands for a missing variable.
        oldTemp_.assign(old, GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1));
        CreateDirectoryW((folder / L"temp").c_str(), nullptr);
        // GetTempPathW looks at TMP first, so temporary files that go by it land in the test's own
        // folder.
        SetEnvironmentVariableW(L"TMP", (folder / L"temp\\").c_str());
        g_resultsSeen = 0;
        g_hook = SetWindowsHookExW(WH_GETMESSAGE, CountResults, nullptr, GetCurrentThreadId());
        // The clock stands at 1000 before a test loads its document; the time-out test adds its
        // limits to this same number.
        g_fakeNow = 1000;
        SetOfficeClockForTesting(FakeClock);
    }
    // TMP is restored last, after the wait for the server, so the variable does not change under a
    // render that is still finishing. Passing nullptr removes the variable again if it was not set
    // before.
    void TearDown() override {
        SetOfficeClockForTesting(nullptr);
        UnhookWindowsHookEx(g_hook);
        ViewerFixture::TearDown();
        EXPECT_TRUE(server.WaitUntilNoneRuns());
        SetEnvironmentVariableW(L"TMP", oldTemp_.empty() ? nullptr : oldTemp_.c_str());
    }
    std::wstring Document(const wchar_t* name, int pages) {
        const std::wstring path = folder / name;
        WriteFileBytes(path, PdfBytes(pages));
        return path;
    }
    // Pumps until `done` holds; the bound only keeps a broken render from hanging the run.
    template <typename Done>
    static bool PumpUntil(Done done) {
        // Each wait ends on new input or after 20 ms, so 3000 rounds come to about a minute at
        // most when nothing arrives.
        for (int round = 0; round < 3000 && !done(); ++round) {
            Pump();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        // Asking once more counts a condition that became true during the last round.
        return done();
    }
    static ViewerState* State(HWND viewer) { return GetViewerState(viewer); }

    // Base classes are constructed before members, so the fixture's folder already exists when the
    // server registers with its path.
    OfficeDoubleRegistration server{folder.path()};
    std::wstring oldTemp_;
};

TEST_F(OfficeJobTest, ALoadRendersTheFirstPageAndAPageTurnUsesTheCache) {
    HWND viewer = Load(Document(L"three.docx", 3));
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = State(viewer);
    EXPECT_TRUE(state->office.busy);
    EXPECT_EQ(L"Rendering the full Office preview…", state->info.engineDetail);
    // A page turn while busy is refused.
    EXPECT_FALSE(TurnDocumentPage(viewer, state, 1));
    ASSERT_TRUE(PumpUntil([&] { return !state->office.busy; }));
    EXPECT_TRUE(state->office.fullShown);
    EXPECT_EQ(3, state->document.pageCount);
    EXPECT_EQ(0, state->document.currentPage);
    EXPECT_EQ(L"Microsoft Office → PDFium", state->info.previewEngine);
    EXPECT_EQ(L"Full document preview cached in the Windows temporary folder", state->info.engineDetail);
    // Taken after the first render is complete; an equal count after the page turn shows that the
    // automation server was not called again.
    const size_t calls = server.Calls().size();

    ASSERT_TRUE(TurnDocumentPage(viewer, state, 1));
    ASSERT_TRUE(PumpUntil([&] { return !state->office.busy; }));
    EXPECT_EQ(1, state->document.currentPage);
    EXPECT_EQ(calls, server.Calls().size()) << "the page came from the cache";
    EXPECT_EQ(0, PendingOfficeRenderResultCount());
}

TEST_F(OfficeJobTest, TheTimeOutKeepsTheFastPreviewAndDropsTheLateResult) {
    server.SetModes("slow-export");
    HWND viewer = Load(Document(L"slow.xlsx", 2));
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = State(viewer);
    ASSERT_TRUE(state->office.busy);
    // Kept to prove later that neither the time-out nor the late answer replaced the bitmap.
    const HBITMAP fastPreview = state->picture.bitmap;
    const uint32_t generation = state->office.generation;
    g_fakeNow = 1000 + kOfficeTimeoutMs - 1;
    // Sent by hand so that the watchdog judges this exact moment, one millisecond before the
    // limit, without waiting for its timer.
    SendMessageW(viewer, WM_TIMER, kTimerOfficeWatchdog, 0);
    EXPECT_TRUE(state->office.busy) << "not yet";
    g_fakeNow = 1000 + kOfficeTimeoutMs;
    ASSERT_TRUE(PumpUntil([&] { return !state->office.busy; }));
    EXPECT_EQ(L"Office rendering timed out. The fast preview remains available.", state->info.engineDetail);
    // The time-out itself advances the generation, so the answer still on its way belongs to an
    // earlier one.
    EXPECT_EQ(generation + 1, state->office.generation);

    // The late answer must really arrive before the checks below mean anything; otherwise they
    // would pass simply because nothing had come yet.
    ASSERT_TRUE(PumpUntil([] { return g_resultsSeen.load() == 1; }));
    Pump();
    EXPECT_FALSE(state->office.fullShown);
    EXPECT_EQ(fastPreview, state->picture.bitmap);
    EXPECT_EQ(L"Office rendering timed out. The fast preview remains available.", state->info.engineDetail);
    EXPECT_EQ(0, PendingOfficeRenderResultCount());
}

TEST_F(OfficeJobTest, FailureShowsItsTextAndTheButtonTriesAgain) {
    server.SetModes("open-fails");
    HWND viewer = Load(Document(L"broken.pptx", 1));
    ViewerState* state = State(viewer);
    ASSERT_TRUE(PumpUntil([&] { return !state->office.busy; }));
    EXPECT_FALSE(state->office.fullShown);
    EXPECT_EQ(L"The full Office preview could not be rendered. Microsoft Office may be unavailable or the document may "
              L"be unsupported.",
              state->info.engineDetail);
    server.SetModes("");
    // The failed attempt must have cleared the busy flag and left the button usable, or this click
    // would start nothing.
    ClickToolbarButton(viewer, kCodeOfficeRender);
    EXPECT_TRUE(state->office.busy);
    EXPECT_EQ(L"Rendering with Microsoft Office and PDFium…", state->info.engineDetail);
    ASSERT_TRUE(PumpUntil([&] { return !state->office.busy; }));
    EXPECT_TRUE(state->office.fullShown);
}

TEST_F(OfficeJobTest, ADestroyedWindowFreesTheLateResult) {
    server.SetModes("slow-export");
    HWND viewer = Load(Document(L"gone.docx", 1));
    ASSERT_TRUE(State(viewer)->office.busy);
    // The viewer's state goes with the window, so no ViewerState pointer may be used from here on;
    // the test follows the worker through the PDFium log instead.
    DestroyWindow(host);
    EXPECT_EQ(0, LiveViewerStateCount());
    // The worker still finishes: it renders the page, and its answer finds no
    // window and is freed.
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<std::string> names = PdfiumCallNames(PdfiumCalls(folder.path()));
        return std::find(names.begin(), names.end(), "FPDF_CloseDocument") != names.end();
    }));
    // The worker may still be handing over its answer after it closes the document. Ten rounds of
    // up to 20 ms give a stray message time to show up in the counter.
    for (int round = 0; round < 10; ++round) {
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    EXPECT_EQ(0, PendingOfficeRenderResultCount());
    EXPECT_EQ(0, g_resultsSeen.load());
}

}  // namespace
