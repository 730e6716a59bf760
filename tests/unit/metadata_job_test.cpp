/*
 * Loads pictures into a real viewer window and checks the facts that its state collects about
 * them. Photo facts come from a background job that a window timer starts, so those tests pump
 * messages until the job has delivered before they compare anything. Vector documents are read
 * during the load itself and can be checked straight away. The later loads reuse the window and
 * its state, so each must also clear what the earlier file left. Tests that abandon jobs wait for
 * the global count of live jobs to fall to zero after the window has closed.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/lister_api.h"
#include "info/metadata_job.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/info_panel.h"
#include "viewer/timers.h"
#include "viewer/viewer_state.h"

namespace {

// Two kinds of waiting: Settle follows one window's job through its state, while WaitForJobsToEnd
// needs no window and so also works after closing.
class MetadataJobTest : public ViewerFixture {
protected:
    // Pumps until no job is running or wanted, as the window's timer would.
    // The time-out only keeps a hung job from hanging the test; a loaded
    // machine may take long.
    void Settle(HWND viewer) {
        const ULONGLONG deadline = GetTickCount64() + 120000;
        while (GetTickCount64() < deadline) {
            Pump();
            const ViewerState* state = GetViewerState(viewer);
            // Both conditions matter. Between the request and the timer that starts the job there
            // is no job yet, and testing the job alone would return too early.
            if (!state || (!state->info.job && !state->info.jobRequested)) return;
            Sleep(10);
        }
        ADD_FAILURE() << "the metadata job never finished";
    }
    static void WaitForJobsToEnd() {
        // Gives up silently after 6000 × 10 ms, one minute; the callers check the count
        // themselves.
        for (int i = 0; i < 6000 && LiveMetadataJobCount() > 0; ++i) Sleep(10);
    }
};

}  // namespace

TEST_F(MetadataJobTest, CameraFactsArriveFromTheBackground) {
    HWND viewer = Load(Fixture(L"camera.jpg"));
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    // Must run before Settle, since pumping messages is what lets the facts arrive.
    EXPECT_TRUE(state->info.camera.empty()) << "nothing is read on the window's thread for a photo";
    Settle(viewer);
    // Make and model are joined as they stand, so a model that already begins with the make shows
    // it twice.
    EXPECT_EQ(state->info.camera, L"Canon Canon EOS R5");
    EXPECT_EQ(state->info.captured, L"2024:05:17 14:03:22");
    EXPECT_EQ(state->info.software, L"QuorvaTest");
    EXPECT_EQ(state->info.lens, L"RF24-105mm F4 L IS USM");
    EXPECT_EQ(state->info.isoSpeed, L"200");
    EXPECT_EQ(state->info.exposureTime, L"0.004");
    EXPECT_EQ(state->picture.sourceWidth, 640);
    EXPECT_EQ(state->picture.sourceHeight, 480);
    EXPECT_GT(state->info.dpiX, 0);
    EXPECT_EQ(state->info.bitDepth, L"24");

    std::wstring next = Fixture(L"make-only.jpg");
    ASSERT_EQ(ListLoadNextW(host, viewer, next.data(), 0), 0);
    Settle(viewer);
    EXPECT_EQ(state->info.camera, L"Canon");
    // The lens of the first photo must not survive a file that names none.
    EXPECT_TRUE(state->info.lens.empty());

    next = Fixture(L"motorola.tif");
    ASSERT_EQ(ListLoadNextW(host, viewer, next.data(), 0), 0);
    Settle(viewer);
    EXPECT_EQ(state->info.camera, L"Nikon Z 6") << "big-endian TIFF";
    EXPECT_EQ(state->info.isoSpeed, L"800");

    next = Fixture(L"plain.png");
    ASSERT_EQ(ListLoadNextW(host, viewer, next.data(), 0), 0);
    Settle(viewer);
    EXPECT_TRUE(state->info.camera.empty());
    EXPECT_EQ(state->picture.sourceWidth, 300);

    next = Fixture(L"truncated.jpg");
    ASSERT_EQ(ListLoadNextW(host, viewer, next.data(), 0), 0);
    Settle(viewer);
    // The job has to end on a file cut short too, and the size still describes the file on disk.
    EXPECT_EQ(state->fileSize, 1500u);
    ListCloseWindow(viewer);
}

TEST_F(MetadataJobTest, QuickLoadsKeepOnlyTheLastFilesFacts) {
    HWND viewer = Load(Fixture(L"series-01.jpg"));
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    // No messages are pumped between loads, so jobs started for earlier files are still unanswered
    // when the next file comes.
    for (int i = 2; i <= 20; ++i) {
        wchar_t name[32];
        swprintf(name, 32, L"series-%02d.jpg", i);
        std::wstring path = Fixture(name);
        ASSERT_EQ(ListLoadNextW(host, viewer, path.data(), 0), 0);
        // Sending the timer message directly avoids waiting for the real timer; files 3, 6, 9 and
        // so on up to 18 start a job this way.
        if (i % 3 == 0) SendMessageW(viewer, WM_TIMER, kTimerMetadata, 0);  // start a job now and then
        wchar_t expected[32];
        swprintf(expected, 32, L"Maker Model %02d", i);
        // Empty is fine because the job may not have reported yet; a different number would be a
        // stale result.
        EXPECT_TRUE(state->info.camera.empty() || state->info.camera == expected) << "facts of an earlier file appeared";
    }
    Settle(viewer);
    EXPECT_EQ(state->info.camera, L"Maker Model 20");
    ListCloseWindow(viewer);
    WaitForJobsToEnd();
    EXPECT_EQ(LiveMetadataJobCount(), 0);
}

TEST_F(MetadataJobTest, ClosingWhileAJobRunsLeavesItToTheThread) {
    HWND viewer = Load(Fixture(L"camera.jpg"));
    ASSERT_NE(viewer, nullptr);
    SendMessageW(viewer, WM_TIMER, kTimerMetadata, 0);
    EXPECT_NE(GetViewerState(viewer)->info.job, nullptr);
    // Closes without pumping, so the job can't hand over its result first. The viewer's state must
    // not be touched after this.
    ListCloseWindow(viewer);
    WaitForJobsToEnd();
    EXPECT_EQ(LiveMetadataJobCount(), 0);
}

TEST_F(MetadataJobTest, VectorDocumentsAreReadAtOnce) {
    const std::wstring eps = folder / L"logo.eps";
    WriteFileBytes(eps, "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: Quorva Tests\r\n%%BoundingBox: 0 0 595 842\r\n%%Pages: 1\r\n");
    HWND viewer = Load(eps);
    ASSERT_NE(viewer, nullptr);
    const ViewerState* state = GetViewerState(viewer);
    EXPECT_EQ(state->info.container, L"PostScript");
    EXPECT_EQ(state->info.creator, L"Quorva Tests");
    EXPECT_EQ(state->info.boundingBox, L"0 0 595 842");
    EXPECT_EQ(state->info.pages, L"1");
    // No job is wanted for this kind of file, which is why the checks above need no Settle.
    EXPECT_FALSE(state->info.jobRequested);

    const std::wstring cdr = folder / L"art.cdr";
    // The letter after "CDR" carries the version: 'B' stands for 11, as the check below expects.
    WriteFileBytes(cdr, std::string("RIFF\x10\0\0\0CDRBvrsn", 16));
    std::wstring path = cdr;
    ASSERT_EQ(ListLoadNextW(host, viewer, path.data(), 0), 0);
    EXPECT_EQ(state->info.container, L"RIFF / CorelDRAW");
    EXPECT_EQ(state->info.corelVersion, L"CorelDRAW v11");
    EXPECT_TRUE(state->info.creator.empty()) << "the previous file's facts are gone";
    ListCloseWindow(viewer);
}

TEST_F(MetadataJobTest, HistogramIsCountedOncePerBitmap) {
    HWND viewer = Load(Fixture(L"plain.png"));
    ASSERT_NE(viewer, nullptr);
    ShowWindow(host, SW_SHOWNOACTIVATE);  // hidden windows are never painted
    ViewerState* state = GetViewerState(viewer);
    // Set directly instead of by a click; UpdateWindow then paints at once, and painting is what
    // fills the histogram.
    state->info.section = kInfoSectionHistogram;
    InvalidateRect(viewer, nullptr, FALSE);
    UpdateWindow(viewer);
    ASSERT_NE(state->info.histogram.counts, nullptr);
    // The address serves as the mark of the first count, compared after five more paints.
    const RgbHistogram* counted = state->info.histogram.counts.get();
    for (int i = 0; i < 5; ++i) {
        InvalidateRect(viewer, nullptr, FALSE);
        UpdateWindow(viewer);
    }
    EXPECT_EQ(state->info.histogram.counts.get(), counted);
    SendMessageW(viewer, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(700, 30));  // not a toolbar button
    std::wstring next = Fixture(L"series-01.jpg");
    ASSERT_EQ(ListLoadNextW(host, viewer, next.data(), 0), 0);
    EXPECT_EQ(state->info.section, kInfoSectionInfo) << "each file opens on the information tab";
    ListCloseWindow(viewer);
}
