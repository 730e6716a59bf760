/*
 * Turns the keyboard and mouse messages of the viewer window into changes of its ViewerState,
 * followed by a repaint. HandleInputMessage sorts the messages to one handler each; toolbar clicks
 * end in RunToolbarCommand, and keys reach several of the same helpers directly. Wheel zoom is
 * split in two: a wheel message only sets a target and a timer, and WheelZoomTick then moves the
 * zoom a step closer on each tick. Dragging runs over three messages, with panelEdgeDrag or
 * picture.panning set on button down, read on each move and cleared on button up. Code that
 * changes the view rectangle must call FollowViewChange afterwards, and code that runs a popup
 * menu must ask ViewerStillOpen before it touches the state again.
 */
#include "viewer/input.h"

#include <richedit.h>
#include <shobjidl.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/engine_bitmap.h"
#include "documents/preview/hosted_preview.h"
#include "documents/office/office_cache.h"
#include "viewer/gif_playback.h"
#include "engines/image/image_decode.h"
#include "formats/extensions.h"
#include "settings/help.h"
#include "settings/localization.h"
#include "settings/prompt.h"
#include "settings/settings_store.h"
#include "settings/update_check.h"
#include "viewer/clipboard.h"
#include "viewer/document_pages.h"
#include "viewer/file_info.h"
#include "viewer/info_panel.h"
#include "viewer/load.h"
#include "viewer/media_playback.h"
#include "viewer/folder_list.h"
#include "viewer/office_job.h"
#include "viewer/paint.h"
#include "viewer/settings_commands.h"
#include "viewer/text_view.h"
#include "viewer/timers.h"
#include "viewer/toolbar.h"
#include "viewer/view_layout.h"
#include "viewer/viewer_state.h"

namespace {

// The next or previous viewable file of the folder, wrapping at both ends.
void NavigateFolder(HWND window, ViewerState* state, int direction) {
    if (!state || state->file.path.empty()) return;
    // The list is refreshed before the step, so position and count describe the folder as it is
    // now. A negative target means there is no file to go to.
    RefreshFolderList(state);
    const int target = FolderStepTarget(state->folder.position, state->folder.count, direction);
    if (target < 0) return;
    // A copy of the path, so the string handed to the load does not depend on the folder list
    // staying unchanged.
    const std::wstring next = state->folder.files[static_cast<size_t>(target)];
    LoadIntoWindow(window, next.c_str());
}

// Must stay in ascending order: NextZoomPreset takes the first entry above the current zoom and
// falls back to the first one.
constexpr double kZoomPresets[] = {0.25, 0.5, 0.75, 1, 2, 4};
// Pixels on either side of the panel's left edge that still count as the edge.
constexpr int kPanelGrip = 7;
// Command ids run from here, one per language index. They must not include 0, which TrackPopupMenu
// returns when the menu is dismissed.
constexpr UINT kLanguageMenuFirst = 5200;
// Milliseconds between two steps of the wheel zoom, so roughly 60 steps a second at best.
constexpr UINT kWheelPeriod = 16;

void Repaint(HWND window) { InvalidateRect(window, nullptr, FALSE); }
// Erases the background too; used where the view rectangle itself moves, as in full window changes
// and panel drags.
void RepaintErasing(HWND window) { InvalidateRect(window, nullptr, TRUE); }

// GetKeyState sets the high bit of a signed 16-bit value while the key is held, which makes the
// value negative.
bool KeyDown(int key) { return GetKeyState(key) < 0; }

LONG ClientWidth(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client.right;
}

// Children placed in the view follow a change of the view rectangle.
void FollowViewChange(HWND window, ViewerState* state) {
    // Call this after the state that shapes the view has been changed, since the children are
    // placed by the rectangle as it is at that moment.
    if (state->previewHandler) MoveHostedPreview(state->previewHandler, ViewRect(window));
    LayoutTextView(window, state);
    LayoutVideoHost(window, state);
}

void ReplaceViewBitmap(ViewerState* state, HBITMAP bitmap, int width, int height) {
    // Takes ownership of the new bitmap and frees the old one, so a caller must be finished with
    // the old handle. Bitmap and size change together because zoom and pan are worked out from
    // both.
    if (state->picture.bitmap) DeleteObject(state->picture.bitmap);
    state->picture.bitmap = bitmap;
    state->picture.width = width;
    state->picture.height = height;
}

void ToggleTheme(HWND window, ViewerState* state) {
    state->picture.contentIsDark = false;
    state->darkTheme = !state->darkTheme;
    state->backgroundStyle = state->darkTheme ? 1 : 2;
    // The settings are written before the text branch below, which returns early.
    WriteSettingInt(L"DarkTheme", state->darkTheme ? 1 : 0);
    WriteSettingInt(L"BackgroundStyle", static_cast<unsigned>(state->backgroundStyle));
    if (state->text.control && !state->text.fastMode) {
        // The highlighting is built for one palette: load the text again.
        const std::wstring path = state->file.path;
        LoadIntoWindow(window, path.c_str());
        return;
    }
    ApplyTextViewTheme(window, state);
    Repaint(window);
}

void ToggleInformation(HWND window, ViewerState* state) {
    // In a window narrower than 900 pixels the details come up as a message box; infoOpen and its
    // stored setting stay as they were.
    if (ClientWidth(window) < 900) {
        const std::wstring text = BuildFileInfoText(state);
        ShowPrompt(window, text, LocalizedText(state, L"Detalii tehnice", L"Technical details"), MB_ICONINFORMATION);
        return;
    }
    state->infoOpen = !state->infoOpen;
    WriteSettingInt(L"InfoOpen", state->infoOpen ? 1 : 0);
    FollowViewChange(window, state);
    Repaint(window);
}

void ChooseLanguage(HWND window, ViewerState* state) {
    HMENU menu = CreatePopupMenu();
    if (menu) {
        for (int index = 0; index < kLanguageCount; ++index)
            AppendMenuW(menu, MF_STRING | (index == state->languageIndex ? MF_CHECKED : 0), kLanguageMenuFirst + index,
                        LanguageName(index));
        const POINT at = ToolbarMenuAnchor(window);
        // TPM_RETURNCMD gives back the chosen id instead of posting WM_COMMAND. The menu runs its
        // own message loop, so the window can be closed before this call returns.
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, 0, window, nullptr));
        // Freed before the check below, so the menu is released even when the viewer has gone.
        DestroyMenu(menu);
        if (!ViewerStillOpen(window, state)) return;
        // A dismissed menu gives 0, which fails this range test and keeps the language. With the
        // first id at 5200, a choice of 5202 becomes language index 2.
        if (chosen >= kLanguageMenuFirst && chosen < kLanguageMenuFirst + kLanguageCount) {
            state->languageIndex = static_cast<int32_t>(chosen - kLanguageMenuFirst);
            state->notRomanian = state->languageIndex != kLanguageRomanian;
            WriteSettingInt(L"Language", static_cast<unsigned>(state->languageIndex));
            // This second setting holds only whether the language is other than Romanian, so it is
            // 1 for every other choice, not just for English.
            WriteSettingInt(L"English", state->notRomanian ? 1 : 0);
        }
    }
    UpdateToolbarTooltips(window, state, false);
    Repaint(window);
}

void ChangeTextSize(HWND window, ViewerState* state, int step) {
    // Sizes stay within 11 to 30: at 30 a further step up gives 31, which is clamped back to 30.
    state->textFontSize = std::clamp(state->textFontSize + step, 11, 30);
    WriteSettingInt(L"TextFontSize", static_cast<unsigned>(state->textFontSize));
    ChangeTextViewSize(window, state);
    Repaint(window);
}

void CopyCommand(HWND window, ViewerState* state) {
    // Shift is tested first, so with Shift held the path is copied even when a picture is shown.
    // Without a picture, the file's details are copied as text.
    if (KeyDown(VK_SHIFT)) {
        CopyTextToClipboard(window, state->file.path);
    } else if (state->picture.bitmap) {
        // A PDF page's text goes beside its picture.
        CopyBitmapToClipboard(window, state, state->document.pdf ? state->document.pageText : std::wstring());
    } else {
        CopyTextToClipboard(window, BuildFileInfoText(state));
    }
}

void OnKeyDown(HWND window, ViewerState* state, WPARAM key) {
    // The order of the tests below decides who gets a key: each branch that handles one returns,
    // so a later branch sees only what the earlier ones left.
    const bool control = KeyDown(VK_CONTROL);
    if (state->text.control && control && key == 'F') return ShowFindBox(window, state);
    // Comes before the full window test, so the first Escape closes the find box and a second one
    // leaves full window.
    if (state->text.findBox && IsWindowVisible(state->text.findBox) && key == VK_ESCAPE) {
        ShowWindow(state->text.findBox, SW_HIDE);
        LayoutTextView(window, state);
        // Focus goes back to the text, as the box that held it is now hidden.
        SetFocus(state->text.control);
        return;
    }
    if (state->gif.movie && key == VK_SPACE) {
        ToggleGifPlayback(window, state);
        return Repaint(window);
    }
    if (state->media.player && key == VK_SPACE) {
        ToggleMediaPlayback(window, state);
        return Repaint(window);
    }
    if (key == VK_LEFT || key == VK_RIGHT) return NavigateFolder(window, state, key == VK_LEFT ? -1 : 1);
    if (key == VK_PRIOR || key == VK_NEXT) {
        TurnDocumentPage(window, state, key == VK_PRIOR ? -1 : 1);
        return;
    }
    // Page numbers start at 0, so End in a document of 5 pages asks for page 4.
    if ((key == VK_HOME || key == VK_END) && state->document.pageCount >= 2) {
        // Straight to the target page: a failed render leaves page and navigator as they were.
        ShowDocumentPage(window, state, key == VK_HOME ? 0 : state->document.pageCount - 1);
        return;
    }
    if (key == VK_F1) return ShowKeyboardHelp(window, state->languageIndex);
    if (key == VK_F11 || (key == VK_ESCAPE && state->fullWindow)) {
        // F11 switches both ways, while Escape can only leave full window.
        state->fullWindow = key == VK_F11 ? !state->fullWindow : false;
        // Either way the view rectangle changed: a child left where it was
        // would cover the toolbar that comes back.
        FollowViewChange(window, state);
        return RepaintErasing(window);
    }
    if (control && key == 'C') return CopyCommand(window, state);
    // The keys below act on a picture only; those above also work for text, media and documents.
    if (!state->picture.bitmap) return;
    if (key == '1') {
        // The full-size bitmap is loaded before the zoom is set, because zoom 1 means one bitmap
        // pixel per screen pixel and a reduced bitmap would appear smaller than the source.
        DecodeAtSourceSize(state);
        state->picture.zoom = 1;
        return Repaint(window);
    }
    if (key == '2' || key == 'F') {
        // Zoom 0 stands for fitting the picture to the view, so the pan is cleared with it.
        state->picture.zoom = 0;
        state->picture.panX = 0;
        state->picture.panY = 0;
    } else if (key == VK_ADD || key == VK_OEM_PLUS) {
        ZoomBy(window, state, kZoomInStep);
    } else if (key == VK_SUBTRACT || key == VK_OEM_MINUS) {
        ZoomBy(window, state, kZoomOutStep);
    }
    Repaint(window);
}

bool NavigatorClick(HWND window, ViewerState* state, POINT point) {
    if (state->document.pageCount <= 1 || state->fullWindow) return false;
    const RECT pill = PageNavigatorRect(window, state);
    if (!PtInRect(&pill, point)) return false;
    // Only the two ends of the pill turn a page. A click between them does nothing but still
    // counts as handled, so it cannot start a pan of the page beneath.
    if (point.x < pill.left + kPageNavigatorArrowWidth) TurnDocumentPage(window, state, -1);
    if (point.x > pill.right - kPageNavigatorArrowWidth) TurnDocumentPage(window, state, 1);
    return true;
}

bool IsWindowCommand(int code) {
    // The commands that make sense with no content open. With nothing shown, a toolbar code
    // missing from this list is dropped by OnLeftButtonDown.
    switch (code) {
        case kCodePrevious: case kCodeNext: case kCodeOfficeRender: case kCodeSettings: case kCodeTheme:
        case kCodeUpdates: case kCodeHelp: case kCodeInformation: case kCodeLanguage: case kCodeAbout:
            return true;
        default:
            return false;
    }
}

void OnLeftButtonDown(HWND window, ViewerState* state, POINT point) {
    if (state && NavigatorClick(window, state, point)) return;
    // Tested before the tabs because the grip reaches 7 pixels into the panel, where a tab could
    // otherwise take the click.
    if (IsOnPanelEdge(InfoPanelRect(window), point)) {
        state->panelEdgeDrag = true;
        // Capture keeps the moves and the button release coming to this window while the pointer
        // is outside it; OnLeftButtonUp gives it back.
        SetCapture(window);
        return;
    }
    if (state) {
        const int tab = InfoPanelTabAt(window, state, point);
        if (tab >= 0) {
            state->info.section = tab;
            return Repaint(window);
        }
    }
    if (state && state->media.player) {
        const RECT view = ViewRect(window);
        const RECT button = MediaPlayButtonRectFor(view);
        if (PtInRect(&button, point)) {
            ToggleMediaPlayback(window, state);
            return Repaint(window);
        }
    }
    int code = ToolbarHitTest(window, point);
    if (code == kCodeMore && state) {
        // The menu returns the code of the chosen action, which then goes through the same checks
        // as a button of its own. The viewer may have closed while the menu was up.
        code = MoreActionsMenu(window, state);
        if (!ViewerStillOpen(window, state)) return;
    }
    const bool nothingShown = state && !state->picture.bitmap && !state->media.player && !state->text.control;
    if (!state || code == 0 || (nothingShown && !IsWindowCommand(code))) {
        // Reached with no button under the point or with a command that has nothing to act on.
        // From here the click can only start a pan, which needs a picture and a point below the
        // toolbar.
        if (!state || point.y < kToolbarHeight || !state->picture.bitmap) return;
        const RECT view = ViewRect(window);
        const double zoom = EffectiveZoom(window, state);
        // Panning starts only if the picture exceeds the view by more than one pixel in some
        // direction, which absorbs rounding. In a view 800 wide, a 1600-pixel picture at zoom 0.5
        // measures 800 and does not count as wider; at 0.51 it measures 816 and does.
        if (state->picture.width * zoom > view.right - view.left + 1 || state->picture.height * zoom > view.bottom - view.top + 1) {
            state->picture.panning = true;
            state->picture.dragAnchor = point;
            SetCapture(window);
        }
        return;
    }
    RunToolbarCommand(window, state, code);
}

void OnMouseMove(HWND window, ViewerState* state, POINT point) {
    if (state->panelEdgeDrag) {
        RECT client{};
        GetClientRect(window, &client);
        // While the edge is dragged the width follows the pointer, and neither hover nor pan is
        // handled.
        state->infoPanelWidth = PanelWidthForEdge(client.right, point.x);
        FollowViewChange(window, state);
        return RepaintErasing(window);
    }
    const int code = ToolbarHitTest(window, point);
    if (code != state->hoveredButton) {
        const int previous = state->hoveredButton;
        state->hoveredButton = code;
        // Both the button left and the button entered are redrawn, each with a 2-pixel margin.
        // Code 0 means no button and is skipped.
        for (int changed : {previous, code}) {
            RECT rect = ToolbarButtonRect(window, changed);
            if (changed == 0 || IsRectEmpty(&rect)) continue;
            InflateRect(&rect, 2, 2);
            InvalidateRect(window, &rect, FALSE);
        }
    }
    // Windows cancels a leave request once WM_MOUSELEAVE has been sent, so it is made again on
    // every move. Without it the last button would stay highlighted after the pointer leaves the
    // window.
    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, window, 0};
    TrackMouseEvent(&track);
    if (state->picture.panning) {
        state->picture.panX += point.x - state->picture.dragAnchor.x;
        state->picture.panY += point.y - state->picture.dragAnchor.y;
        ClampPan(window, state);
        // The anchor moves with the pointer, so each message adds only its own distance. As the
        // pan has just been clamped, pulling past the limit stores nothing up, and dragging back
        // moves the picture at once.
        state->picture.dragAnchor = point;
        Repaint(window);
    }
}

void OnMouseLeave(HWND window, ViewerState* state) {
    if (!state->hoveredButton) return;
    RECT rect = ToolbarButtonRect(window, state->hoveredButton);
    state->hoveredButton = 0;
    InflateRect(&rect, 2, 2);
    InvalidateRect(window, &rect, FALSE);
}

void OnLeftButtonUp(ViewerState* state) {
    if (state->panelEdgeDrag) {
        state->panelEdgeDrag = false;
        // The width is saved once, on release, instead of on every move of the drag.
        WriteSettingInt(L"InfoWidth", static_cast<unsigned>(state->infoPanelWidth));
        ReleaseCapture();
    } else if (state->picture.panning) {
        state->picture.panning = false;
        ReleaseCapture();
    }
}

void OnDoubleClick(HWND window, ViewerState* state, POINT point) {
    // Entering full window needs a picture and a point inside the view; leaving it works from
    // anywhere.
    if (!state->fullWindow) {
        const RECT view = ViewRect(window);
        if (!state->picture.bitmap || !PtInRect(&view, point)) return;
        state->fullWindow = true;
    } else {
        state->fullWindow = false;
    }
    FollowViewChange(window, state);
    RepaintErasing(window);
}

bool OnRightButtonUp(HWND window, ViewerState* state, POINT point) {
    // A right click on the Office button empties the preview cache, where a left click starts a
    // render.
    if (ToolbarHitTest(window, point) == kCodeOfficeRender) {
        // A cached PDF open in another viewer stays until that viewer closes.
        const bool cleared = ClearOfficeCache(true);
        ShowPrompt(window,
                   cleared ? LocalizedText(state, L"Cache-ul pentru previzualizările Office a fost golit.",
                                           L"The Office preview cache was cleared.")
                           : LocalizedText(state,
                                           L"Curățarea cache-ului Office s-a încheiat. Fișierele blocate pot rămâne până la închiderea viewerului.",
                                           L"Office cache cleanup completed. Locked files may remain until their viewer is closed."),
                   L"Quorva2", MB_ICONINFORMATION);
        return true;
    }
    const RECT panel = InfoPanelRect(window);
    if (PtInRect(&panel, point)) {
        ShowInfoPanelMenu(window, state, point);
        return true;
    }
    return false;
}

void OnMouseWheel(HWND window, ViewerState* state, WPARAM wParam, LPARAM lParam) {
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Wheel messages carry screen coordinates, unlike the other mouse messages handled here, and
    // the anchor is compared with client rectangles later.
    ScreenToClient(window, &point);
    // A zoom still under way continues from its target, not from the size on screen, so quick
    // notches add up instead of being lost.
    const double base = state->picture.targetZoom > 0 ? state->picture.targetZoom : EffectiveZoom(window, state);
    const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    // One notch is 120 units and multiplies the zoom by kWheelStep. A finer wheel that sends 60
    // multiplies it by the square root of that, so two such messages equal one notch.
    state->picture.targetZoom = std::clamp(base * std::pow(kWheelStep, delta / 120.0), kMinZoom, kMaxZoom);
    state->picture.zoomAnchor = point;
    // Setting a timer with the same id replaces the running one, so repeated wheel messages never
    // leave several timers behind.
    SetTimer(window, kTimerWheelZoom, kWheelPeriod, nullptr);
}

}  // namespace

// The margin of 0.01 keeps a zoom that sits on a preset, give or take rounding, from choosing that
// preset again. From 1 the next is 2, from 0.6 it is 0.75, and from 4 it wraps to 0.25.
double NextZoomPreset(double zoom) {
    for (double preset : kZoomPresets)
        if (preset > zoom + 0.01) return preset;
    return kZoomPresets[0];
}

// Each step covers 24% of the remaining distance: from 1 towards 2 the zoom goes to 1.24, then
// about 1.42. Such steps never land exactly, so once the gap is under 0.2% of the target, or under
// 0.0005 for small targets, the target itself is returned as arrived.
WheelTick NextWheelZoom(double current, double target) {
    if (std::max(target * 0.002, 0.0005) > std::abs(target - current)) return {target, true};
    return {current + (target - current) * 0.24, false};
}

// Keeps the picture point under the anchor in place while the scale changes. The offset is
// measured from the view's centre: with offset 200, pan 0 and scale 1.24 the point would move out
// to 248, so the pan becomes -48.
int32_t PanKeepingAnchor(double anchorOffset, int32_t pan, double scale) {
    return static_cast<int32_t>(std::lround(anchorOffset - (anchorOffset - pan) * scale));
}

bool IsOnPanelEdge(const RECT& panel, POINT point) {
    // An empty rectangle means the panel is not shown, so it has no edge to grab.
    if (IsRectEmpty(&panel)) return false;
    return std::abs(point.x - panel.left) <= kPanelGrip && point.y >= panel.top && point.y < panel.bottom;
}

// The panel ends at the right side of the window, so its width is the distance from the pointer to
// there, kept within 320 to 620. With a client width of 1600, x = 1200 gives 400 and x = 1500
// gives 320.
int32_t PanelWidthForEdge(LONG clientRight, LONG x) { return static_cast<int32_t>(std::clamp<LONG>(clientRight - x, 320, 620)); }

// Both buffers hold 4 bytes per pixel with no padding between rows, and the target must have room
// for width × height pixels. They must not overlap, since pixels are written while others are
// still to be read. For a 3 × 2 picture turned clockwise, (0, 0) lands in column 1, row 0.
void RotatePixelsQuarter(const uint8_t* source, int width, int height, bool clockwise, uint8_t* target) {
    const size_t sourceStride = static_cast<size_t>(width) * 4;
    const size_t targetStride = static_cast<size_t>(height) * 4;
    // Walk the source row by row so that reads stay sequential.
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(source + sourceStride * y);
        for (int x = 0; x < width; ++x) {
            // Clockwise: (x, y) lands in column height − 1 − y, row x.
            // Counter-clockwise: it lands in column y, row width − 1 − x.
            const int column = clockwise ? height - 1 - y : y;
            const int rowOut = clockwise ? x : width - 1 - x;
            std::memcpy(target + targetStride * rowOut + static_cast<size_t>(column) * 4, &row[x], 4);
        }
    }
}

// Returns a new bitmap that the caller owns and leaves the given one untouched. On failure it
// returns null and does not write width or height.
HBITMAP RotateBitmapQuarter(HBITMAP bitmap, bool clockwise, int* width, int* height) {
    if (!bitmap || !width || !height) return nullptr;
    DIBSECTION section{};
    // GetObjectW fills the whole DIBSECTION only for a DIB section; for other bitmaps it returns a
    // smaller size, and the pixels must be copied out first.
    const bool isDib = GetObjectW(bitmap, sizeof(section), &section) == sizeof(section);
    int oldWidth = 0, oldHeight = 0;
    if (!BitmapSize(bitmap, &oldWidth, &oldHeight)) return nullptr;
    uint8_t* bits = nullptr;
    HBITMAP rotated = CreateEngineBitmap(oldHeight, oldWidth, &bits);
    if (!rotated) return nullptr;
    // An engine bitmap is read in place, so the turn allocates only the new bitmap.
    if (isDib && section.dsBm.bmBits && section.dsBm.bmBitsPixel == 32 && section.dsBmih.biHeight < 0 &&
        section.dsBm.bmWidthBytes == oldWidth * 4) {
        // Direct reading needs 32-bit rows, top row first, without padding. GDI may still hold
        // batched drawing for the bitmap, and the flush completes it before the memory is read.
        GdiFlush();
        RotatePixelsQuarter(static_cast<const uint8_t*>(section.dsBm.bmBits), oldWidth, oldHeight, clockwise, bits);
    } else {
        PixelImage pixels;
        if (!ReadBitmapPixels(bitmap, pixels)) {
            DeleteObject(rotated);
            return nullptr;
        }
        RotatePixelsQuarter(pixels.bgra.data(), oldWidth, oldHeight, clockwise, bits);
    }
    *width = oldHeight;
    *height = oldWidth;
    return rotated;
}

void DecodeAtSourceSize(ViewerState* state) {
    if (!state || !state->picture.bitmap || state->picture.sourceWidth <= 0 || state->picture.sourceHeight <= 0) return;
    if (!IsRasterFormat(state->file.format)) return;
    if (state->picture.width == state->picture.sourceWidth && state->picture.height == state->picture.sourceHeight) return;
    // Multiplied in 64 bits because the product can pass the 32-bit range: 70000 × 70000 is 4.9
    // billion.
    const uint64_t pixels = static_cast<uint64_t>(state->picture.sourceWidth) * static_cast<uint64_t>(state->picture.sourceHeight);
    if (pixels > kMaxNativeDecodePixels || !PixelBufferBytes(state->picture.sourceWidth, state->picture.sourceHeight)) {
        state->info.engineDetail = L"Actual size was not loaded: the picture is larger than 128 megapixels";
        return;
    }
    uint32_t width = 0, height = 0;
    HBITMAP full = DecodeImageFile(state->file.path.c_str(), state->picture.sourceWidth, state->picture.sourceHeight, &width, &height);
    if (!full) return;
    // A decode of any other size is discarded, and the picture already shown stays in place.
    if (static_cast<int>(width) != state->picture.sourceWidth || static_cast<int>(height) != state->picture.sourceHeight) {
        DeleteObject(full);
        return;
    }
    ReplaceViewBitmap(state, full, static_cast<int>(width), static_cast<int>(height));
}

void RunToolbarCommand(HWND window, ViewerState* state, int code) {
    switch (code) {
        case kCodePrevious:
        case kCodeNext:
            return NavigateFolder(window, state, code == kCodePrevious ? -1 : 1);
        case kCodeFit:
            // With media open, the same button plays and pauses.
            if (state->media.player) {
                ToggleMediaPlayback(window, state);
            } else {
                // The wheel zoom is stopped first; a tick still to come would otherwise pull the
                // zoom away from the fit again.
                KillTimer(window, kTimerWheelZoom);
                state->picture.targetZoom = 0;
                state->picture.zoom = 0;
                state->picture.panX = state->picture.panY = 0;
            }
            return Repaint(window);
        case kCodeZoomOut:
        case kCodeZoomIn:
            ZoomBy(window, state, code == kCodeZoomIn ? kZoomInStep : kZoomOutStep);
            return Repaint(window);
        case kCodeZoomPresets:
            if (!state->picture.bitmap) return;
            state->picture.zoom = NextZoomPreset(EffectiveZoom(window, state));
            state->picture.panX = state->picture.panY = 0;
            return Repaint(window);
        case kCodeActualSize:
            if (!state->picture.bitmap) return;
            DecodeAtSourceSize(state);
            state->picture.zoom = 1;
            state->picture.panX = state->picture.panY = 0;
            return Repaint(window);
        case kCodeRotateLeft:
        case kCodeRotateRight: {
            int width = 0, height = 0;
            HBITMAP rotated = RotateBitmapQuarter(state->picture.bitmap, code == kCodeRotateRight, &width, &height);
            // Rotating swaps width and height, so the old zoom and pan no longer suit the picture
            // and it is fitted anew. If no rotated bitmap could be made, the view stays as it was.
            if (rotated) {
                ReplaceViewBitmap(state, rotated, width, height);
                state->picture.zoom = 0;
                state->picture.panX = state->picture.panY = 0;
            }
            return Repaint(window);
        }
        case kCodeOfficeRender: {
            // A render already running blocks a second one.
            if (!IsOfficeFormat(state->file.format) || state->office.busy) return;
            RECT client{};
            GetClientRect(window, &client);
            const SIZE box = TargetBoxFor(client, nullptr);
            // Set before the start, so that a failure can replace it below.
            state->info.engineDetail = L"Rendering with Microsoft Office and PDFium…";
            // Only a thread that cannot be made stops it; the status must not promise a result then.
            if (!StartOfficeRender(window, state, state->file.path.c_str(), box.cx, box.cy, 0) &&
                !state->office.passwordProtected)
                state->info.engineDetail = L"The full Office preview could not be started.";
            return Repaint(window);
        }
        case kCodeFind:
            return ShowFindBox(window, state);
        case kCodeWordWrap:
            state->wordWrap = !state->wordWrap;
            WriteSettingInt(L"TextWrap", state->wordWrap ? 1 : 0);
            // For a rich edit control, a line width of 0 wraps at the window's edge and 1 turns
            // wrapping off.
            if (state->text.control) SendMessageW(state->text.control, EM_SETTARGETDEVICE, 0, state->wordWrap ? 0 : 1);
            LayoutTextView(window, state);
            return Repaint(window);
        case kCodeSmallerText:
        case kCodeLargerText:
            return ChangeTextSize(window, state, code == kCodeLargerText ? 1 : -1);
        case kCodeSettings:
            return OpenSettingsWindow(window, state);
        case kCodeTheme:
            return ToggleTheme(window, state);
        case kCodeUpdates:
            CheckForUpdates(window, state->languageIndex);
            return Repaint(window);
        case kCodeHelp:
            return ShowKeyboardHelp(window, state->languageIndex);
        case kCodeInformation:
            return ToggleInformation(window, state);
        case kCodeLanguage:
            return ChooseLanguage(window, state);
        case kCodeAbout:
            return ShowAboutBox(window, state->languageIndex);
        default:
            return;
    }
}

// One step of the wheel zoom, run on the kTimerWheelZoom timer. It starts from the zoom in effect,
// so it also works when the stored zoom is 0 for fit.
void WheelZoomTick(HWND window, ViewerState* state) {
    if (!state || !state->picture.bitmap || state->picture.targetZoom <= 0) return;
    const double current = EffectiveZoom(window, state);
    const WheelTick tick = NextWheelZoom(current, state->picture.targetZoom);
    if (tick.arrived) {
        // Target and timer are cleared together, so the next notch starts from the zoom on screen.
        state->picture.targetZoom = 0;
        KillTimer(window, kTimerWheelZoom);
    }
    const double next = std::clamp(tick.next / std::max(current, 0.0001) * current, kMinZoom, kMaxZoom);
    const double scale = next / current;
    const RECT view = ViewRect(window);
    // The pan is adjusted before the new zoom is stored and clamped after it, since the limits
    // depend on the zoomed size. At the limits, clamping wins over keeping the anchor still.
    state->picture.panX = PanKeepingAnchor(state->picture.zoomAnchor.x - (view.left + view.right) * 0.5, state->picture.panX, scale);
    state->picture.panY = PanKeepingAnchor(state->picture.zoomAnchor.y - (view.top + view.bottom) * 0.5, state->picture.panY, scale);
    state->picture.zoom = next;
    ClampPan(window, state);
    Repaint(window);
}

// Returns true when the message has been dealt with and false when it is left to the caller.
bool HandleInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, ViewerState* state, LRESULT* result) {
    const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    *result = 0;
    switch (message) {
        case WM_KEYDOWN:
            if (state) OnKeyDown(window, state, wParam);
            return true;
        case WM_COMMAND:
            // Only edits in the find box are taken here; other commands are reported as not
            // handled.
            if (state && state->text.control && LOWORD(wParam) == kFindBoxId && HIWORD(wParam) == EN_CHANGE) {
                FindTextAsTyped(window, state);
                return true;
            }
            break;
        case WM_LBUTTONDOWN:
            OnLeftButtonDown(window, state, point);
            return true;
        case WM_MOUSEMOVE:
            if (state) OnMouseMove(window, state, point);
            return true;
        case WM_MOUSELEAVE:
            if (state) OnMouseLeave(window, state);
            return true;
        case WM_LBUTTONUP:
            if (state) OnLeftButtonUp(state);
            return true;
        case WM_LBUTTONDBLCLK:
            if (state) OnDoubleClick(window, state, point);
            return true;
        case WM_RBUTTONUP:
            // A right click outside the Office button and the panel is passed on as not handled.
            if (state && OnRightButtonUp(window, state, point)) return true;
            break;
        case WM_MOUSEWHEEL:
            if (state && state->picture.bitmap) OnMouseWheel(window, state, wParam, lParam);
            return true;
        default:
            break;
    }
    return false;
}
