/*
 * Drives the lister entry points against a host window and checks what each leaves behind: a child
 * window, its ViewerState and the bitmaps it owns. A test loads a file, finds the state through
 * the window, sends commands, further files or posted results, then closes the viewer.
 * LiveViewerStateCount and PendingOfficeRenderResultCount show whether anything outlived its
 * window. Loading returns a window or null, while the next-file and command calls return 0 when
 * they acted and 1 when they refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/lister_api.h"
#include "tests/support/test_support.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/viewer_state.h"
#include "viewer/viewer_window.h"
#include "viewer/worker_results.h"

namespace {

class LifecycleTest : public ViewerFixture {
protected:
    // The base SetUp must run first, because it provides the folder used here. The file has an
    // accepted extension but content no decoder reads, so a test gets a viewer window without a
    // picture.
    void SetUp() override {
        ViewerFixture::SetUp();
        file = folder / L"photo.jpg";
        WriteFileBytes(file, "not a picture");
    }
    // Replaces the setting for the loads that follow; an empty list enables every extension again.
    void Disable(const char* extensions) { WriteIni(std::string("DisabledExtensions=") + extensions + "\r\n"); }

    std::wstring file;
};

// The caller hands the result to PostOfficeRenderResult, which takes ownership even when posting
// fails, so a test must not delete it afterwards. The path and generation decide whether the
// viewer accepts it.
OfficeRenderResult* MakeResult(const std::wstring& path, uint32_t generation) {
    auto* result = new OfficeRenderResult();
    result->sourcePath = path;
    result->bitmap = CreateBitmap(4, 3, 1, 32, nullptr);
    result->width = 4;
    result->height = 3;
    result->pageCount = 2;
    result->generation = generation;
    return result;
}

// GDI reports type 0 for a handle that has been deleted, so this tells whether the owner has freed
// the bitmap.
bool IsLiveBitmap(HBITMAP bitmap) { return GetObjectType(bitmap) == OBJ_BITMAP; }

}  // namespace

TEST_F(LifecycleTest, SupportedFileWithoutEngineGetsAWindowAndCloseFreesIt) {
    HWND viewer = Load(file);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(GetParent(viewer), host);
    ViewerState* state = GetViewerState(viewer);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->file.path, file);
    EXPECT_EQ(state->picture.bitmap, nullptr);
    EXPECT_EQ(state->info.previewEngine, L"Quorva2 / Windows decoder");
    EXPECT_EQ(state->info.engineDetail, L"No compatible Windows preview handler or decoder");
    // 13 is the length of "not a picture": the size is known although nothing could decode the
    // file.
    EXPECT_EQ(state->fileSize, 13u);
    EXPECT_EQ(LiveViewerStateCount(), 1);
    RECT client{}, viewerRect{};
    GetClientRect(host, &client);
    GetClientRect(viewer, &viewerRect);
    EXPECT_EQ(viewerRect.right, client.right);
    EXPECT_EQ(viewerRect.bottom, client.bottom);

    ListCloseWindow(viewer);
    EXPECT_FALSE(IsWindow(viewer));
    EXPECT_EQ(LiveViewerStateCount(), 0);
}

TEST_F(LifecycleTest, ClassIsRegisteredOnce) {
    HWND first = Load(file);
    HWND second = Load(file);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The count is absolute, not a difference, so loads made by earlier tests in the same process
    // must not have registered the class again.
    EXPECT_EQ(ViewerClassRegistrationCount(), 1);
    EXPECT_EQ(LiveViewerStateCount(), 2);
    ListCloseWindow(first);
    ListCloseWindow(second);
}

TEST_F(LifecycleTest, GateRefusesDisabledAndUnsupportedFiles) {
    Disable(".jpg");
    // The setting is in lower case and the name in upper case, so the match must ignore case. The
    // force flag does not lift the refusal.
    EXPECT_EQ(Load(folder / L"PHOTO.JPG"), nullptr);
    EXPECT_EQ(Load(folder / L"PHOTO.JPG", kListerForceShow), nullptr);
    // The same name loads once the list is empty, which shows that the setting caused the refusal.
    Disable("");
    HWND shown = Load(folder / L"PHOTO.JPG");
    EXPECT_NE(shown, nullptr);
    ListCloseWindow(shown);
    for (const wchar_t* name : {L"drawing.cmx", L"plan.dwg", L"notes.xyz", L"README"}) {
        EXPECT_EQ(Load(folder / name), nullptr) << Narrow(name);
        EXPECT_EQ(Load(folder / name, kListerForceShow), nullptr) << Narrow(name);
    }
    // A missing parent, a missing path and an empty path are each refused before a window is
    // created.
    EXPECT_EQ(ListLoadW(nullptr, const_cast<wchar_t*>(file.c_str()), 0), nullptr);
    EXPECT_EQ(ListLoadW(host, nullptr, 0), nullptr);
    EXPECT_EQ(ListLoad(host, const_cast<char*>(""), 0), nullptr);
    EXPECT_EQ(FindWindowExW(host, nullptr, kViewerClassName, nullptr), nullptr) << "a refused file leaves no window";
}

TEST_F(LifecycleTest, LoadNextKeepsTheOldFileOnRefusal) {
    HWND viewer = Load(file);
    ASSERT_NE(viewer, nullptr);
    Disable(".png");
    // The entry points take mutable character pointers, so the paths are kept in named strings and
    // passed with data().
    std::wstring disabled = folder / L"b.PNG", unsupported = folder / L"c.exe", next = folder / L"d.gif";
    EXPECT_EQ(ListLoadNextW(host, viewer, disabled.data(), 0), 1);
    EXPECT_EQ(ListLoadNextW(host, viewer, unsupported.data(), kListerForceShow), 1);
    EXPECT_EQ(ListLoadNextW(host, nullptr, next.data(), 0), 1);
    EXPECT_EQ(ListLoadNextW(host, host, next.data(), 0), 1) << "a window without state";
    EXPECT_EQ(GetViewerState(viewer)->file.path, file);
    // This test writes no d.gif, yet the request is accepted: the gate goes by the name, and the
    // old path is replaced even when there is nothing to decode.
    EXPECT_EQ(ListLoadNextW(host, viewer, next.data(), 0), 0);
    EXPECT_EQ(GetViewerState(viewer)->file.path, next);
    // The ANSI entry point must end up with the same wide path in the state.
    std::string ansi = Narrow(folder / L"e.bmp");
    EXPECT_EQ(ListLoadNext(host, viewer, ansi.data(), 0), 0);
    EXPECT_EQ(GetViewerState(viewer)->file.path, folder / L"e.bmp");
    ListCloseWindow(viewer);
}

TEST_F(LifecycleTest, SendCommand) {
    HWND viewer = Load(file);
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);
    EXPECT_EQ(ListSendCommand(host, kListerCommandNewParams, 0), 1) << "not a viewer window";
    EXPECT_EQ(ListSendCommand(viewer, kListerCommandSetPercent, 150), 1) << "no picture";
    EXPECT_EQ(state->picture.zoom, 0);
    EXPECT_EQ(ListSendCommand(viewer, kListerCommandNewParams, 0), 0);
    EXPECT_EQ(ListSendCommand(viewer, 5, 0), 1);

    // Puts known text on the clipboard, so that a copy command without a picture can be seen to
    // leave it alone. After SetClipboardData the memory belongs to the system and is not freed
    // here. The clipboard must be closed before the command, or the viewer could not open it.
    ASSERT_TRUE(OpenClipboard(host));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(L"keep"));
    std::memcpy(GlobalLock(memory), L"keep", sizeof(L"keep"));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    EXPECT_EQ(ListSendCommand(viewer, kListerCommandCopy, 0), 1);
    ASSERT_TRUE(OpenClipboard(host));
    // The handle still belongs to the clipboard: it is read before CloseClipboard and unlocked,
    // not freed.
    HANDLE kept = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(kept)), L"keep");
    GlobalUnlock(kept);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    CloseClipboard();

    // A bitmap placed straight into the state is enough for the zoom command. The state owns it
    // from here on, and closing the viewer frees it.
    state->picture.bitmap = CreateBitmap(8, 8, 1, 32, nullptr);
    state->picture.panX = 17;
    struct Case {
        int percent;
        double zoom;
    };
    // The zoom is the percentage divided by 100, held between 0.05 and 16: 3 gives 0.03 and is
    // raised to 0.05, 2000 gives 20 and is cut to 16, and a negative value ends at the lower
    // limit.
    for (const Case& c : {Case{3, 0.05}, Case{2000, 16}, Case{150, 1.5}, Case{100, 1}, Case{-40, 0.05}}) {
        EXPECT_EQ(ListSendCommand(viewer, kListerCommandSetPercent, c.percent), 0);
        EXPECT_DOUBLE_EQ(state->picture.zoom, c.zoom) << c.percent;
    }
    EXPECT_EQ(state->picture.panX, 17);
    ListCloseWindow(viewer);
}

TEST_F(LifecycleTest, HostWindowDyingFirstFreesTheState) {
    HWND viewer = Load(file);
    ASSERT_NE(viewer, nullptr);
    // Windows destroys the children along with their parent, so the state has to be freed by the
    // window's own destruction, without ListCloseWindow. The later calls then receive a dead
    // handle and must not reach the freed state.
    DestroyWindow(host);
    EXPECT_FALSE(IsWindow(viewer));
    EXPECT_EQ(LiveViewerStateCount(), 0);
    EXPECT_EQ(ListSendCommand(viewer, kListerCommandNewParams, 0), 1);
    ListCloseWindow(viewer);
}

TEST_F(LifecycleTest, WindowClosedDuringItsOwnLoad) {
    // Makes the host destroy the viewer when its title changes, which happens inside the load. The
    // flag clears itself when it fires, so it is set again for the second half.
    g_destroyViewerOnRetitle = true;
    EXPECT_EQ(Load(file), nullptr);
    EXPECT_FALSE(g_destroyViewerOnRetitle) << "the host was retitled during the load";
    EXPECT_EQ(LiveViewerStateCount(), 0);
    EXPECT_EQ(FindWindowExW(host, nullptr, kViewerClassName, nullptr), nullptr);

    HWND viewer = Load(file);
    ASSERT_NE(viewer, nullptr);
    g_destroyViewerOnRetitle = true;
    std::wstring next = folder / L"next.png";
    // The viewer existed before this call but is gone when it returns, so the result is a refusal
    // and there is nothing left to close.
    EXPECT_EQ(ListLoadNextW(host, viewer, next.data(), 0), 1);
    EXPECT_FALSE(IsWindow(viewer));
    EXPECT_EQ(LiveViewerStateCount(), 0);
}

TEST_F(LifecycleTest, OfficeResultsAreTakenOnlyWhenRegistered) {
    HWND viewer = Load(folder / L"report.docx");
    ASSERT_NE(viewer, nullptr);
    ViewerState* state = GetViewerState(viewer);

    // Any process can post this message; a pointer we did not register is never touched.
    SendMessageW(viewer, kMessageOfficeResult, 0, 0x12345678);
    // Path and generation both match, so the missing registration is the only reason to reject it.
    // It lives on the stack, and a viewer that took ownership would delete memory that was never
    // allocated.
    OfficeRenderResult foreign;
    foreign.sourcePath = state->file.path;
    foreign.bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    foreign.generation = state->office.generation;
    SendMessageW(viewer, kMessageOfficeResult, 0, reinterpret_cast<LPARAM>(&foreign));
    EXPECT_EQ(state->picture.bitmap, nullptr);
    EXPECT_TRUE(IsLiveBitmap(foreign.bitmap));
    DeleteObject(foreign.bitmap);

    // Registered properly, but one generation behind. The handle is copied first because the
    // result no longer exists once the message has been handled.
    OfficeRenderResult* stale = MakeResult(state->file.path, state->office.generation - 1);
    HBITMAP staleBitmap = stale->bitmap;
    ASSERT_TRUE(PostOfficeRenderResult(viewer, stale));
    Pump();
    EXPECT_EQ(state->picture.bitmap, nullptr);
    EXPECT_FALSE(IsLiveBitmap(staleBitmap)) << "a stale result is freed";

    OfficeRenderResult* current = MakeResult(state->file.path, state->office.generation);
    HBITMAP currentBitmap = current->bitmap;
    ASSERT_TRUE(PostOfficeRenderResult(viewer, current));
    Pump();
    // The same handle becomes the picture: ownership moves from the result to the state without a
    // copy.
    EXPECT_EQ(state->picture.bitmap, currentBitmap);
    EXPECT_EQ(state->document.pageCount, 2);
    EXPECT_EQ(state->info.previewEngine, L"Microsoft Office → PDFium");
    EXPECT_EQ(PendingOfficeRenderResultCount(), 0);

    OfficeRenderResult* orphan = MakeResult(state->file.path, state->office.generation);
    HBITMAP orphanBitmap = orphan->bitmap;
    ASSERT_TRUE(PostOfficeRenderResult(viewer, orphan));
    // Closing has to release both the result still waiting in the queue and the picture already on
    // show.
    ListCloseWindow(viewer);  // before the message is pumped
    EXPECT_EQ(PendingOfficeRenderResultCount(), 0);
    EXPECT_FALSE(IsLiveBitmap(orphanBitmap));
    EXPECT_FALSE(IsLiveBitmap(currentBitmap));

    OfficeRenderResult* late = MakeResult(L"x", 0);
    HBITMAP lateBitmap = late->bitmap;
    // A failed post also frees the result, so the caller has nothing to clean up on either
    // outcome.
    EXPECT_FALSE(PostOfficeRenderResult(viewer, late)) << "the window is gone";
    EXPECT_FALSE(IsLiveBitmap(lateBitmap));
    EXPECT_EQ(PendingOfficeRenderResultCount(), 0);
}

TEST_F(LifecycleTest, StaleMediaEventsAndForeignWindowsAreIgnored) {
    HWND viewer = Load(file);
    ASSERT_NE(viewer, nullptr);
    // The last argument does not match any media the viewer has open, so the failure code must not
    // show an error.
    SendMessageW(viewer, kMessageMediaEvent, static_cast<WPARAM>(E_FAIL), 0x5678);
    EXPECT_FALSE(GetViewerState(viewer)->media.errorShown);

    HWND foreign = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, host, nullptr, nullptr, nullptr);
    // A window of another class may keep its own value in the user data slot. GetViewerState must
    // recognise that before it treats the value as a state pointer; following 0x1234 would crash.
    SetWindowLongPtrW(foreign, GWLP_USERDATA, 0x1234);
    EXPECT_EQ(GetViewerState(foreign), nullptr);
    EXPECT_EQ(ListSendCommand(foreign, kListerCommandNewParams, 0), 1);
    std::wstring next = folder / L"x.png";
    EXPECT_EQ(ListLoadNextW(host, foreign, next.data(), 0), 1);
    ListCloseWindow(viewer);
}
