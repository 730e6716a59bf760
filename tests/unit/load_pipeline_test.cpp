/*
 * Follows a file from the load request to the viewer's state: which requests are routed, which
 * engine is named, what bitmap results, and how often costly steps run. Observers installed by the
 * tests record each route into shared vectors, and the route observer can also issue new requests
 * in the middle of a load. Some answers arrive as messages from background work, so those tests
 * pump the queue until a flag clears or a limit is reached. Counters of format lookups and GDI
 * objects are read around the work being measured.
 */
#include <gtest/gtest.h>
#include <wincodec.h>

#include <string>
#include <vector>

#include "engines/render_dispatch.h"
#include "formats/format_table.h"
#include "host/lister_api.h"
#include "tests/support/gdi_counter.h"
#include "tests/support/image_files.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/load.h"
#include "viewer/viewer_state.h"

namespace {

// Shared with the observer, which is a plain function and cannot capture anything. A test must
// clear this list and set the requests before its first load, because the observer recognises that
// load by the list's length.
std::vector<std::wstring> g_routed;
std::vector<std::wstring> g_requestsDuringFirstLoad;

// Stands in for an engine that pumps messages: the host's requests arrive
// while the first file is still being loaded.
void RequestMoreWhileLoading(HWND window, const wchar_t* path) {
    g_routed.push_back(path);
    // The path is recorded first, so a length of 1 means the first load. Later loads return here;
    // otherwise each would issue the requests again without end.
    if (g_routed.size() != 1) return;
    for (const std::wstring& request : g_requestsDuringFirstLoad) EXPECT_TRUE(LoadIntoWindow(window, request.c_str()));
}

class LoadPipelineTest : public ViewerFixture {
protected:
    void TearDown() override {
        // Done here so that the observer is removed even when an ASSERT ends the test early.
        SetRouteObserverForTesting(nullptr);
        ViewerFixture::TearDown();
    }
    std::wstring Picture(const wchar_t* name, int width, int height) {
        const std::wstring path = folder / name;
        EXPECT_TRUE(WriteImageFile(path, GUID_ContainerFormatPng, {SolidFrame(width, height, 10, 20, 200)}));
        return path;
    }
};

}  // namespace

TEST_F(LoadPipelineTest, OnlyTheLastRequestDuringALoadIsLoaded) {
    const std::wstring a = folder / L"a.png", b = folder / L"b.png", c = folder / L"c.png", d = folder / L"d.png";
    g_routed.clear();
    // All three arrive while a is loading. Each replaces the one waiting before it, so b and c are
    // never routed and d is loaded when a has finished.
    g_requestsDuringFirstLoad = {b, c, d};
    SetRouteObserverForTesting(RequestMoreWhileLoading);
    HWND viewer = Load(a);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(g_routed, (std::vector<std::wstring>{a, d}));
    EXPECT_EQ(GetViewerState(viewer)->file.path, d);
    ListCloseWindow(viewer);
}

TEST_F(LoadPipelineTest, SameFileInOtherCaseDuringItsLoadIsDropped) {
    const std::wstring a = folder / L"a.png";
    g_routed.clear();
    // The names differ only in case, so this is the file already being loaded; if it were kept as
    // a new request, the list would hold two entries.
    g_requestsDuringFirstLoad = {folder / L"A.PNG"};
    SetRouteObserverForTesting(RequestMoreWhileLoading);
    HWND viewer = Load(a);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(g_routed, (std::vector<std::wstring>{a}));
    ListCloseWindow(viewer);
}

TEST_F(LoadPipelineTest, RasterImageBecomesTheViewBitmap) {
    HWND viewer = Load(Picture(L"wide.png", 3000, 500));
    ASSERT_NE(viewer, nullptr);
    const ViewerState* state = GetViewerState(viewer);
    ASSERT_NE(state->picture.bitmap, nullptr);
    // The 1000 × 700 window asks for 1024 × 768.
    EXPECT_EQ(state->picture.width, 1024);
    // The scale is 1024 ÷ 3000 ≈ 0.3413, and 500 × 0.3413 ≈ 170.7 rounds to 171.
    EXPECT_EQ(state->picture.height, 171);
    EXPECT_EQ(state->picture.sourceWidth, 3000);
    EXPECT_EQ(state->picture.sourceHeight, 500);
    EXPECT_EQ(state->info.previewEngine, L"Quorva2 / Windows decoder");
    EXPECT_EQ(state->info.engineDetail, L"Quorva2 / Windows decoder");
    EXPECT_TRUE(state->info.jobRequested);

    // The handle is kept to check it after the next load. Zoom and pan are given values a new file
    // must not inherit, and state stays valid because the next file reuses the window's state.
    HBITMAP first = state->picture.bitmap;
    GetViewerState(viewer)->picture.zoom = 3;
    GetViewerState(viewer)->picture.panX = 40;
    std::wstring next = Picture(L"small.png", 40, 30);
    ASSERT_EQ(ListLoadNextW(host, viewer, next.data(), 0), 0);
    EXPECT_NE(GetObjectType(first), static_cast<DWORD>(OBJ_BITMAP)) << "the previous bitmap is deleted";
    EXPECT_EQ(state->picture.width, 40);
    EXPECT_EQ(state->picture.zoom, 0);
    EXPECT_EQ(state->picture.panX, 0);
    ListCloseWindow(viewer);
}

TEST_F(LoadPipelineTest, ARequestLooksItsFormatUpOnce) {
    const std::wstring text = folder / L"notes.TXT";
    WriteFileBytes(text, "one\ntwo\n");
    const std::wstring drawing = folder / L"plan.dxf";
    WriteFileBytes(drawing, "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n50\n21\n50\n0\nENDSEC\n0\nEOF\n");
    const std::wstring picture = Picture(L"photo.PNG", 300, 200);
    // The first load lists the folder (a look at every name in it); the
    // loads after it in the same window reuse that list.
    HWND viewer = Load(text);
    ASSERT_NE(viewer, nullptr);
    // The text file comes again after the picture, so each step loads a different file from the
    // one on show.
    for (const std::wstring& path : {picture, text, drawing}) {
        // The counter keeps running across loads, so only the difference is compared.
        const long before = FormatLookupCountForTesting();
        std::wstring request = path;
        ASSERT_EQ(ListLoadNextW(host, viewer, request.data(), 0), 0);
        // The picture's facts come from a background job: they count as part of the load.
        for (int i = 0; i < 200 && (GetViewerState(viewer)->info.jobRequested || GetViewerState(viewer)->info.job); ++i) {
            // Pumping lets the job start and deliver its result as a message. The loop waits while
            // the job is requested or running, for at most 200 × 10 ms = 2 seconds, and the check
            // below reports a job that did not finish.
            Pump();
            Sleep(10);
        }
        EXPECT_FALSE(GetViewerState(viewer)->info.job) << "the facts job finished";
        // Forces a full repaint at once, so a lookup made while painting would show up in the
        // count.
        InvalidateRect(viewer, nullptr, TRUE);
        UpdateWindow(viewer);
        EXPECT_EQ(FormatLookupCountForTesting() - before, 1) << "load and paints of " << path;

        const long beforeThumbnail = FormatLookupCountForTesting();
        // The thumbnail is a request of its own and may look the format up once more. The returned
        // bitmap belongs to the caller, and DeleteObject simply fails if it is null.
        DeleteObject(ListGetPreviewBitmapW(request.data(), 96, 96, nullptr, 0));
        EXPECT_EQ(FormatLookupCountForTesting() - beforeThumbnail, 1) << "thumbnail of " << path;
    }
    ListCloseWindow(viewer);
}

TEST_F(LoadPipelineTest, EngineNamesWhenNothingCanRender) {
    struct Case {
        const wchar_t* name;
        const wchar_t* engine;
        const wchar_t* detail;
    };
    // Each file holds text that no engine reads, so the names follow from the extension and the
    // fallback chain alone. The SVG row expects both texts to stay empty, and the Office row
    // expects the fast preview's wording because the full render has not been asked for.
    const Case cases[] = {
        {L"plan.dxf", L"Quorva2 DXF renderer", L"No compatible Windows preview handler or decoder"},
        {L"part.stl", L"Quorva2 STL renderer", L"No compatible Windows preview handler or decoder"},
        {L"art.ai", L"PDFium", L"No compatible Windows preview handler or decoder"},
        {L"clip.emf", L"Quorva2 native metafile renderer", L"No compatible Windows preview handler or decoder"},
        {L"logo.cdr", L"Windows/Corel preview provider",
         L"No usable embedded preview or compatible Windows CDR preview provider"},
        {L"paper.pdf", L"PDFium", L"PDFium could not render this file"},
        {L"icon.svg", L"", L""},
        {L"report.docx", L"Windows thumbnail (fast preview)", L"Use Render document for the full Office preview"},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder / c.name;
        WriteFileBytes(path, "nothing any engine reads");
        HWND viewer = Load(path);
        ASSERT_NE(viewer, nullptr) << Narrow(c.name);
        const ViewerState* state = GetViewerState(viewer);
        // A PDF's answer comes from its worker as a message.
        for (int tries = 0; tries < 2000 && state->document.firstPagePending; ++tries) {
            // Waits for at most 2000 × 10 ms = 20 seconds. Formats without a pending first page
            // skip the loop.
            Pump();
            Sleep(10);
        }
        EXPECT_EQ(state->picture.bitmap, nullptr) << Narrow(c.name);
        EXPECT_EQ(state->info.previewEngine, c.engine) << Narrow(c.name);
        EXPECT_EQ(state->info.engineDetail, c.detail) << Narrow(c.name);
        ListCloseWindow(viewer);
    }
    // Audio that cannot be played still gets its drawn card.
    WriteFileBytes(folder / L"song.mp3", "nothing any engine reads");
    HWND song = Load(folder / L"song.mp3");
    ASSERT_NE(song, nullptr);
    // The media panel shows while the headers are read; then the card replaces it.
    EXPECT_TRUE(GetViewerState(song)->media.opening);
    // This name holds only while the media panel is up; after the reader fails, the card's engine
    // takes its place.
    EXPECT_EQ(GetViewerState(song)->info.previewEngine, L"Media Foundation");
    ASSERT_TRUE(WaitForMediaReader(song));
    EXPECT_NE(GetViewerState(song)->picture.bitmap, nullptr);
    EXPECT_EQ(GetViewerState(song)->info.previewEngine, L"Quorva2 / Windows decoder");
    EXPECT_EQ(GetViewerState(song)->info.engineDetail, L"Quorva2 / Windows decoder");
    ListCloseWindow(song);

    // Written before the load, which reads the setting. The document itself is left over from the
    // loop above.
    WriteIni("OfficeFullPreview=1\r\n");
    HWND viewer = Load(folder / L"report.docx");
    ASSERT_NE(viewer, nullptr);
    // The setting starts the full render at once, beside the fast preview.
    EXPECT_EQ(GetViewerState(viewer)->info.engineDetail, L"Rendering the full Office preview…");
    EXPECT_TRUE(GetViewerState(viewer)->office.busy);
    // The viewer is closed while its render is still marked busy, so closing must cope with
    // unfinished work.
    ListCloseWindow(viewer);
}

TEST_F(LoadPipelineTest, PaintingReleasesEveryGdiObject) {
    HWND viewer = Load(Picture(L"photo.png", 800, 600));
    ASSERT_NE(viewer, nullptr);
    // A hidden window gets no paint messages, so UpdateWindow would do nothing. This way of
    // showing it does not take the focus.
    ShowWindow(host, SW_SHOWNOACTIVATE);
    ViewerState* state = GetViewerState(viewer);
    auto paintMany = [&] {
        // The remainders vary background, page count, theme and update area independently. Their
        // pattern repeats after 60 rounds, so 100 paints cover every combination they produce,
        // including updates of just the top band.
        for (int i = 0; i < 100; ++i) {
            state->backgroundStyle = i % 3;
            state->document.pageCount = i % 2 ? 3 : 0;
            state->darkTheme = i % 4 < 2;
            RECT band = {0, 0, 1000, 40};
            InvalidateRect(viewer, i % 5 == 0 ? &band : nullptr, FALSE);
            UpdateWindow(viewer);
        }
    };
    // Starts after the load, so the picture's own bitmap is not counted. The hooks must be
    // installed, or both counts would stay at zero and prove nothing.
    GdiObjectCounter counter;
    ASSERT_TRUE(counter.Installed());
    paintMany();
    // More than five objects per paint on average; without this lower limit, a run that painted
    // nothing would also end with none outstanding.
    EXPECT_GT(counter.Created(), 500) << "the paints made their brushes, fonts and off-screen bitmaps";
    EXPECT_EQ(counter.Outstanding(), 0);
    ListCloseWindow(viewer);
}

TEST_F(LoadPipelineTest, AFailingCorelDrawingIsParsedOnce) {
    // Static, so the lambda can use it without a capture and still convert to a plain function
    // pointer.
    static std::vector<DispatchRoute> runs;
    runs.clear();
    SetDispatchObserverForTesting([](DispatchRoute route, const wchar_t*) { runs.push_back(route); });
    const std::wstring path = folder / L"broken.cdr";
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end. It is 4 + 4 + 4 + 4 = 16 bytes: a header with no preview behind it.
    WriteFileBytes(path, std::string("RIFF\x10\0\0\0CDRBvrsn", 16));
    HWND viewer = Load(path);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(runs, (std::vector<DispatchRoute>{DispatchRoute::CorelPreview}))
        << "the embedded preview is looked for once; the dispatcher then goes straight to its generic chain";
    EXPECT_EQ(GetViewerState(viewer)->info.previewEngine, L"Windows/Corel preview provider");
    ListCloseWindow(viewer);

    // A drawing with a preview is shown by the viewer's own run of the route,
    // which is the one the dispatcher would otherwise repeat.
    runs.clear();
    const std::wstring good = folder / L"good.cdr";
    const std::string png = EncodeImage(GUID_ContainerFormatPng, SolidFrame(60, 40, 30, 160, 30));
    ASSERT_FALSE(png.empty());
    // A drawing can also be a ZIP archive with its preview stored as an entry. One small PNG under
    // this name is enough for the route to succeed.
    WriteFileBytes(good, MakeZip({{"metadata/thumbnails/thumbnail.png", png}}));
    viewer = Load(good);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(runs, (std::vector<DispatchRoute>{DispatchRoute::CorelPreview}));
    EXPECT_NE(GetViewerState(viewer)->picture.bitmap, nullptr);
    EXPECT_EQ(GetViewerState(viewer)->info.previewEngine, L"Embedded Corel preview");
    ListCloseWindow(viewer);

    // Without a viewer the dispatcher runs the route itself, once.
    runs.clear();
    // This uses the broken drawing again, so the route fails and the generic chain follows, yet
    // the route is recorded once.
    DeleteObject(RenderFileToBitmap(path.c_str(), 200, 200));
    EXPECT_EQ(runs, (std::vector<DispatchRoute>{DispatchRoute::CorelPreview}));
    runs.clear();
    // The last argument names the route the caller has already tried. The viewer's own load
    // depends on this to avoid parsing a failing drawing twice.
    DeleteObject(RenderFileToBitmap(path.c_str(), 200, 200, nullptr, nullptr, nullptr, nullptr,
                                    DispatchRoute::CorelPreview));
    EXPECT_TRUE(runs.empty()) << "a route the caller already ran is skipped";
    // The fixture's TearDown removes the route observer but not this one, so it is taken out here,
    // before other tests render files.
    SetDispatchObserverForTesting(nullptr);
}
