/*
 * Drives a real viewer window through messages and checks the state, settings and clipboard that
 * result. Each test writes its files, loads one, sends keys, clicks, wheel turns or timer ticks
 * with SendMessageW, and reads ViewerState directly afterwards; the messages are handled before
 * the call returns, so no waiting is needed. The fixture keeps the current window and its state
 * pointer, and both must be set again whenever a test loads another window. Settings reach the
 * viewer through the ini file and are read back from the store.
 */
#include <gtest/gtest.h>
#include <wincodec.h>

#include <cstring>
#include <string>

#include "base/engine_bitmap.h"
#include "host/lister_api.h"
#include "settings/settings_store.h"
#include "tests/support/image_files.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/clipboard.h"
#include "viewer/timers.h"
#include "viewer/toolbar.h"
#include "viewer/viewer_state.h"

namespace {

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// Presses keys the way the window procedure reads them (GetKeyState).
class HeldKeys {
public:
    // Starts from a copy of the current key table and sets the high bit, which means "down", for
    // the given keys. The table belongs to the calling thread, so this works for messages sent to
    // a window of the same thread.
    explicit HeldKeys(std::initializer_list<int> keys) {
        GetKeyboardState(saved_);
        BYTE state[256];
        std::memcpy(state, saved_, sizeof(state));
        for (int key : keys) state[key] = 0x80;
        SetKeyboardState(state);
    }
    // Restores the old table. The tests therefore hold keys inside a small block; otherwise later
    // key messages would still see Ctrl pressed.
    ~HeldKeys() { SetKeyboardState(saved_); }

private:
    BYTE saved_[256];
};

class InteractionTest : public ViewerFixture {
protected:
    // Writes the frame as a PNG, loads it and stores both the window and its state for the other
    // helpers. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    HWND Show(const wchar_t* name, const Frame& frame) {
        const std::wstring path = folder / name;
        EXPECT_TRUE(WriteImageFile(path, GUID_ContainerFormatPng, {frame}));
        viewer = Load(path);
        EXPECT_NE(viewer, nullptr);
        state = GetViewerState(viewer);
        return viewer;
    }
    void Click(int code) { ClickToolbarButton(viewer, code); }
    void Key(WPARAM key) { SendMessageW(viewer, WM_KEYDOWN, key, 0); }
    std::wstring ClipboardText() {
        std::wstring text = L"<none>";
        if (!OpenClipboard(host)) return text;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            text = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
        return text;
    }
    void PutClipboardText(const std::wstring& text) { ASSERT_TRUE(CopyTextToClipboard(host, text)); }

    HWND viewer = nullptr;
    ViewerState* state = nullptr;
};

// 40 × 30 picture, red with a blue top-left corner pixel.
Frame CornerFrame() {
    Frame frame = SolidFrame(40, 30, 0, 0, 255);
    // Pixels are stored as blue, green, red, alpha: raising byte 0 and clearing byte 2 turns the
    // first pixel from red to blue.
    frame.bgra[0] = 255;
    frame.bgra[2] = 0;
    return frame;
}

}  // namespace

TEST_F(InteractionTest, ZoomButtonsAndKeys) {
    Show(L"photo.png", SolidFrame(800, 600, 0, 0, 255));
    Click(kCodeZoomPresets);  // fit 554 / 800 = 0.6925 → 0.75
    EXPECT_DOUBLE_EQ(state->picture.zoom, 0.75);
    Click(kCodeZoomIn);
    EXPECT_DOUBLE_EQ(state->picture.zoom, 0.75 * 1.15);
    Key(VK_SUBTRACT);
    // Multiplying and then dividing by 1.15 may leave a rounding error, so this is compared with a
    // tolerance.
    EXPECT_NEAR(state->picture.zoom, 0.75, 1e-12);
    // Set by hand so that the check below can see F clear the pan as well as the zoom. A zoom of 0
    // means "fit to the view".
    state->picture.panX = 50;
    Key('F');
    EXPECT_EQ(state->picture.zoom, 0);
    EXPECT_EQ(state->picture.panX, 0);
    Key('1');
    EXPECT_EQ(state->picture.zoom, 1);
    // From 1, twenty steps of 1.15 already give about 16.4, so forty presses go well past the
    // limit.
    for (int i = 0; i < 40; ++i) Key(VK_OEM_PLUS);
    EXPECT_EQ(state->picture.zoom, 16) << "limited";
    Click(kCodeFit);
    EXPECT_EQ(state->picture.zoom, 0);
    ListCloseWindow(viewer);
}

TEST_F(InteractionTest, WheelAnimatesTowardsItsTargetAroundTheMouse) {
    Show(L"photo.png", SolidFrame(800, 600, 0, 0, 255));
    RECT client{};
    GetClientRect(viewer, &client);
    POINT mouse = {400, 300};
    // Wheel messages carry screen coordinates, unlike the other mouse messages used here.
    ClientToScreen(viewer, &mouse);
    const double fit = 554.0 / 800;
    // Both notches arrive before any timer tick, while the shown zoom is still the fit. Building
    // on that zoom would lose the first notch; building on the target gives 0.6925 × 1.2544, about
    // 0.8687.
    for (int notch = 0; notch < 2; ++notch)
        SendMessageW(viewer, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(mouse.x, mouse.y));
    EXPECT_NEAR(state->picture.targetZoom, fit * 1.12 * 1.12, 1e-9) << "the second notch builds on the target";
    // The ticks are sent by hand, so the animation runs without real time passing. A target of 0
    // marks it as finished, and the cap of 100 keeps a stuck one from looping forever.
    for (int tick = 0; tick < 100 && state->picture.targetZoom > 0; ++tick) SendMessageW(viewer, WM_TIMER, kTimerWheelZoom, 0);
    EXPECT_EQ(state->picture.targetZoom, 0);
    EXPECT_NEAR(state->picture.zoom, fit * 1.12 * 1.12, 1e-9);
    // View 0…578 × 72…664 has its centre at (289, 368); the picture point under
    // (400, 300) stays there: pan = dx − dx × zoom / fit.
    // Each tick rounds the pan to a pixel, so the point drifts by a few pixels at most.
    EXPECT_NEAR(state->picture.panX, 111 - 111 * 1.12 * 1.12, 5);
    // At 0.8687 the picture is about 521 pixels high in a view of 592.
    EXPECT_EQ(state->picture.panY, 0) << "the picture is still shorter than the view: centred";
    ListCloseWindow(viewer);
}

TEST_F(InteractionTest, RotationTurnsTheBitmapAndCopyTakesItAsShown) {
    Show(L"corner.png", CornerFrame());
    Click(kCodeRotateRight);
    EXPECT_EQ(state->picture.width, 30);
    EXPECT_EQ(state->picture.height, 40);
    PixelImage pixels;
    ASSERT_TRUE(ReadBitmapPixels(state->picture.bitmap, pixels));
    EXPECT_EQ(pixels.At(29, 0)[0], 255) << "the blue corner moved to the top right";
    // The copy below must still be 30 × 40, the turned bitmap's own size, and not 90 × 120 as it
    // appears at this zoom.
    state->picture.zoom = 3;
    {
        HeldKeys control({VK_CONTROL});
        Key('C');
    }
    ASSERT_TRUE(OpenClipboard(host));
    HBITMAP copied = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    int width = 0, height = 0;
    EXPECT_TRUE(BitmapSize(copied, &width, &height));
    CloseClipboard();
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 40);

    // One right turn and two left turns add up to one left turn, which takes the blue corner from
    // the top left to the bottom left, (0, 39).
    Click(kCodeRotateLeft);
    Click(kCodeRotateLeft);
    ASSERT_TRUE(ReadBitmapPixels(state->picture.bitmap, pixels));
    EXPECT_EQ(pixels.width, 30);
    EXPECT_EQ(pixels.At(0, 39)[0], 255) << "two left turns from the right turn: bottom left";
    ListCloseWindow(viewer);
    // Read again after the viewer has closed: the bitmap on the clipboard must not depend on the
    // one the viewer held.
    ASSERT_TRUE(OpenClipboard(host));
    EXPECT_TRUE(BitmapSize(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP)), &width, &height)) << "an independent copy";
    CloseClipboard();
}

TEST_F(InteractionTest, CopyCommandsPickTheirContent) {
    Show(L"photo.png", SolidFrame(40, 30, 0, 0, 255));
    {
        HeldKeys keys({VK_CONTROL, VK_SHIFT});
        Key('C');
    }
    EXPECT_EQ(ClipboardText(), state->file.path);
    ListCloseWindow(viewer);

    const std::wstring unreadable = folder / L"broken.png";
    WriteFileBytes(unreadable, "broken");
    // Loaded directly, since Show would write a valid picture. Window and state are therefore set
    // here, replacing those of the window just closed.
    viewer = Load(unreadable);
    state = GetViewerState(viewer);
    // A known text goes in first, so an old clipboard content cannot pass for a successful copy.
    PutClipboardText(L"keep me");
    {
        HeldKeys control({VK_CONTROL});
        Key('C');
    }
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // word "broken" is 6 bytes, hence "6.00 B"; what follows the size is left open.
    EXPECT_EQ(ClipboardText().rfind(L"Quorva2 1.4.2\r\nbroken.png\r\nSize: 6.00 B", 0), 0u)
        << "without a picture the file information is copied";
    PutClipboardText(L"keep me");
    EXPECT_FALSE(CopyTextToClipboard(host, L""));
    EXPECT_EQ(ClipboardText(), L"keep me") << "an empty text leaves the clipboard alone";
    ListCloseWindow(viewer);
}

TEST_F(InteractionTest, NoPreviewScreenIgnoresPictureCommands) {
    const std::wstring unreadable = folder / L"broken.png";
    WriteFileBytes(unreadable, "broken");
    viewer = Load(unreadable);
    state = GetViewerState(viewer);
    // At y = 36 the clicks run along the toolbar, and at y = 300 they land in the area where a
    // picture would be. Neither may start a drag, which would show as the panning flag or as mouse
    // capture.
    for (int x : {140, 190, 250, 300, 360, 410, 460}) {
        SendMessageW(viewer, WM_LBUTTONDOWN, MK_LBUTTON, At(x, 36));
        SendMessageW(viewer, WM_LBUTTONUP, 0, At(x, 36));
        SendMessageW(viewer, WM_LBUTTONDOWN, MK_LBUTTON, At(x, 300));
        EXPECT_FALSE(state->picture.panning);
        EXPECT_EQ(GetCapture(), nullptr);
    }
    EXPECT_EQ(state->picture.zoom, 0);
    EXPECT_EQ(state->picture.bitmap, nullptr);
    Click(kCodeInformation);
    EXPECT_FALSE(state->infoOpen) << "window commands still work";
    // The fallback 7 would come back if nothing had been stored, so a 0 proves that the closed
    // panel was saved.
    EXPECT_EQ(ReadSettingInt(L"InfoOpen", 7), 0u);
    ListCloseWindow(viewer);
}

TEST_F(InteractionTest, ActualSizeRefusesHugeClaims) {
    Show(L"photo.png", SolidFrame(3000, 2000, 0, 0, 255));
    // The first decode is reduced to 1024 pixels in width; only the actual size command brings in
    // all 3000.
    EXPECT_EQ(state->picture.width, 1024);
    Key('1');
    EXPECT_EQ(state->picture.width, 3000) << "decoded again at the file's own size";
    EXPECT_EQ(state->picture.zoom, 1);
    // The claimed size is changed only in the state: 65535 × 65535 is about 4295 megapixels, far
    // above the limit of 128.
    state->picture.sourceWidth = 65535;
    state->picture.sourceHeight = 65535;
    HBITMAP kept = state->picture.bitmap;
    Click(kCodeActualSize);
    // The same handle shows that the old picture stays in place when loading is refused; the
    // reason goes into the engine detail.
    EXPECT_EQ(state->picture.bitmap, kept);
    EXPECT_EQ(state->info.engineDetail, L"Actual size was not loaded: the picture is larger than 128 megapixels");
    ListCloseWindow(viewer);
}

TEST_F(InteractionTest, PanningAndPanelEdgeDrag) {
    Show(L"photo.png", SolidFrame(800, 600, 0, 0, 255));
    Key('1');  // 800 × 600 at 100 % in a 578 × 592 view
    SendMessageW(viewer, WM_LBUTTONDOWN, MK_LBUTTON, At(300, 300));
    EXPECT_TRUE(state->picture.panning);
    SendMessageW(viewer, WM_MOUSEMOVE, MK_LBUTTON, At(500, 290));
    // The mouse moved by 200 and −10, but the pan stops where the picture's edge meets the view's
    // edge.
    EXPECT_EQ(state->picture.panX, 111) << "(800 − 578) / 2";
    EXPECT_EQ(state->picture.panY, -4) << "(600 − 592) / 2";
    SendMessageW(viewer, WM_LBUTTONUP, 0, At(500, 290));
    EXPECT_FALSE(state->picture.panning);

    // The panel's left edge is at 1000 − 410 = 590.
    SendMessageW(viewer, WM_LBUTTONDOWN, MK_LBUTTON, At(594, 300));
    // 594 is 4 pixels inside the panel and still within the grip, so the press drags the edge
    // instead of the picture.
    EXPECT_TRUE(state->panelEdgeDrag);
    SendMessageW(viewer, WM_MOUSEMOVE, MK_LBUTTON, At(50, 300));
    // The edge at 50 would make the panel 950 wide, so the upper limit applies; at 900 it would be
    // 100, and the lower limit does.
    EXPECT_EQ(state->infoPanelWidth, 620);
    SendMessageW(viewer, WM_MOUSEMOVE, MK_LBUTTON, At(900, 300));
    EXPECT_EQ(state->infoPanelWidth, 320);
    SendMessageW(viewer, WM_MOUSEMOVE, MK_LBUTTON, At(600, 300));
    // The width is already 400 in the window, yet the fallback 0 is returned because nothing has
    // been stored so far.
    EXPECT_EQ(ReadSettingInt(L"InfoWidth", 0), 0u) << "written only on release";
    SendMessageW(viewer, WM_LBUTTONUP, 0, At(600, 300));
    EXPECT_EQ(ReadSettingInt(L"InfoWidth", 0), 400u);
    ListCloseWindow(viewer);
}

TEST_F(InteractionTest, FolderNavigationWrapsAndFollowsChanges) {
    // The settings file lies in the fixture's folder; the pictures get one of their own.
    const std::wstring pictures = folder / L"pictures";
    CreateDirectoryW(pictures.c_str(), nullptr);
    auto in = [&](const wchar_t* name) { return pictures + L"\\" + name; };
    // One byte is no valid picture, but the list goes by file name, so stepping works without a
    // decodable file.
    for (const wchar_t* name : {L"a.jpg", L"B.png", L"c.txt", L"d.exe", L"e.JPG"}) WriteFileBytes(in(name), "x");
    CreateDirectoryW(in(L"sub").c_str(), nullptr);
    // Written before loading. With .txt disabled, .exe not viewable and the subfolder left out,
    // a.jpg, B.png and e.JPG remain, and e.JPG is third.
    WriteIni("DisabledExtensions=.txt\r\n");
    viewer = Load(in(L"e.JPG"));
    ASSERT_NE(viewer, nullptr);
    state = GetViewerState(viewer);
    EXPECT_EQ(state->folder.count, 3);
    EXPECT_EQ(state->folder.position, 3);
    Key(VK_RIGHT);
    EXPECT_EQ(state->file.path, in(L"a.jpg"));
    EXPECT_EQ(state->folder.position, 1);
    Key(VK_LEFT);
    EXPECT_EQ(state->file.path, in(L"e.JPG"));
    Click(kCodePrevious);
    EXPECT_EQ(state->file.path, in(L"B.png"));

    // C.gif sorts between B.png and e.JPG, so Right from B.png reaches it only if the new list is
    // in use.
    WriteFileBytes(in(L"C.gif"), "x");  // the folder changes: the list is built again
    Key(VK_RIGHT);
    EXPECT_EQ(state->file.path, in(L"C.gif"));
    EXPECT_EQ(state->folder.count, 4);
    // The shown file is now disabled and has no position in the list. It counts as the first
    // entry, so one step to the right gives the second, B.png.
    WriteIni("DisabledExtensions=.txt;.gif\r\n");
    Key(VK_RIGHT);
    EXPECT_EQ(state->file.path, in(L"B.png")) << "C.gif left the list: it counts as the first entry";
    EXPECT_EQ(state->folder.count, 3);
    ListCloseWindow(viewer);
}

TEST_F(InteractionTest, SingleFileStepsToItself) {
    // A folder of its own, so the list has exactly one entry and a step wraps back to the same
    // file.
    ScratchFolder alone;
    const std::wstring only = alone / L"only.png";
    WriteFileBytes(only, "x");
    viewer = Load(only);
    state = GetViewerState(viewer);
    Key(VK_RIGHT);
    EXPECT_EQ(state->file.path, only);
    EXPECT_EQ(state->folder.position, 1);
    EXPECT_EQ(state->folder.count, 1);
    ListCloseWindow(viewer);
}

TEST_F(InteractionTest, MoreActionsListsOnlyHiddenButtons) {
    Show(L"photo.png", SolidFrame(40, 30, 0, 0, 255));
    // The comparison includes the order. The cast is needed because the list holds plain int
    // codes.
    const std::vector<int> fixed = {15, 16, 20, 17, 18, static_cast<int>(kMenuFormatReference), 21, 0};
    EXPECT_EQ(MoreActionsItems(viewer, state), fixed);
    // Only the size changes. At 400 pixels the buttons 5 to 9 no longer fit and must appear in the
    // menu, after the fixed entries; at the first width they were absent.
    SetWindowPos(viewer, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    std::vector<int> narrow = fixed;
    narrow.insert(narrow.end(), {5, 6, 7, 8, 9});
    EXPECT_EQ(MoreActionsItems(viewer, state), narrow);
    ListCloseWindow(viewer);
}
