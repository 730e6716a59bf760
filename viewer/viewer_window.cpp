/*
 * Runs a viewer window from creation to destruction: it registers the class, ties a ViewerState to
 * the window and passes each message to its handler. ViewerWindowProc stores the state pointer at
 * WM_NCCREATE and looks it up for later messages; HandleMessage offers those to the input code
 * first and switches on the rest. Timer ticks and worker results arrive as messages too, so their
 * handlers change the state on the window's own thread. Office work carries a generation number
 * that moves on at a timeout and at destruction, so late results are dropped.
 */
#include "viewer/viewer_window.h"

#include <commctrl.h>
#include <mfplay.h>
#include <shobjidl.h>

#include <cwchar>

#include "base/plugin_module.h"
#include "documents/preview/hosted_preview.h"
#include "info/metadata_job.h"
#include "settings/prompt.h"
#include "viewer/file_facts.h"
#include "viewer/gif_playback.h"
#include "viewer/input.h"
#include "viewer/load.h"
#include "viewer/media_playback.h"
#include "viewer/office_job.h"
#include "viewer/paint.h"
#include "viewer/pdf_view.h"
#include "viewer/text_view.h"
#include "viewer/timers.h"
#include "viewer/toolbar.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

namespace {

// Goes up only after RegisterClassExW succeeds; finding the class already registered leaves it
// alone.
int g_registrations = 0;

void RepaintAll(HWND window, bool erase) { InvalidateRect(window, nullptr, erase ? TRUE : FALSE); }

void OnCreate(HWND window, ViewerState* state) { UpdateToolbarTooltips(window, state, true); }

// Background work and timers stop first, then the window lets go of the state, and only then are
// player, preview handler and state released. The state may be null, so whatever needs it comes
// after the null check or tests for itself.
void OnDestroy(HWND window, ViewerState* state) {
    KillTimer(window, kTimerMetadata);
    if (state && state->info.job) CancelMetadataJob(*state->info.job);
    // The tooltip is a pop-up owned by the host's top-level window, not a
    // child of ours: it would outlive the viewer.
    DestroyToolbarTooltips(state);
    // Relies on the timer ids from kTimerWheelZoom to kTimerGifFrame being consecutive; an id
    // outside that range, like kTimerTextFill, needs its own KillTimer. Killing a timer that isn't
    // running does no harm.
    for (UINT_PTR timer = kTimerWheelZoom; timer <= kTimerGifFrame; ++timer) KillTimer(window, timer);
    KillTimer(window, kTimerTextFill);
    // Messages for these results may still be queued; once the registrations are gone, taking such
    // a result yields null instead of a freed pointer.
    FreeWorkerResultsFor(window);
    // Cleared before the releases below, so that a message arriving during them or later, such as
    // WM_NCDESTROY, doesn't find a state that is being taken apart.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (!state) return;
    ++state->office.generation;
    // A player kept alive by a caller still using the state would go on
    // posting to a window that is gone.
    StopMediaPlayback(window, state);
    // Before the children go: a handler left behind must be detached first.
    ReleasePreviewHandler(state);
    // Code further up the stack may still be using the state: the last user frees it.
    if (state->useCount > 0) {
        // The count covers only callers further up the stack, because ViewerWindowProc handles
        // WM_DESTROY before taking a use of its own.
        state->windowGone = true;
    } else {
        FreeViewerState(state);
    }
}

void OnSize(HWND window, ViewerState* state) {
    UpdateToolbarTooltips(window, state, false);
    if (state->previewHandler) MoveHostedPreview(state->previewHandler, ViewRect(window));
    LayoutTextView(window, state);
    LayoutVideoHost(window, state);
}

// wParam carries the event's HRESULT and lParam the player it came from. The pointer is only
// compared, never followed, so an event naming another player, or arriving when there is none, is
// dropped.
void OnMediaEvent(HWND window, ViewerState* state, WPARAM wParam, LPARAM lParam) {
    if (!state->media.player || reinterpret_cast<LPARAM>(state->media.player) != lParam) return;
    // Keeps the low 32 bits and reads them as signed: 0x80004005 becomes negative, which is what
    // FAILED tests, even where WPARAM is 64 bits wide.
    const HRESULT code = static_cast<HRESULT>(static_cast<uint32_t>(wParam));
    if (FAILED(code)) {
        if (state->media.errorShown) return;
        // Set before the prompt opens, so a further failure that arrives while it is up returns
        // early instead of stacking a second prompt.
        state->media.errorShown = true;
        state->media.playing = false;
        wchar_t text[64];
        swprintf(text, 64, L"0x%08X", static_cast<unsigned>(code));
        state->info.engineDetail = std::wstring(L"Windows media playback failed (") + text +
                              L"). The container or audio/video codec may be unavailable. Try this file in Windows "
                              L"Media Player.";
        ShowPrompt(window, state->info.engineDetail, L"Quorva2", MB_ICONINFORMATION);
    } else {
        state->media.player->UpdateVideo();
    }
    RepaintAll(window, false);
}

// Takes ownership of the result first and frees it on every path after that, even with a null
// state or a result that no longer applies.
void OnOfficeResult(HWND window, ViewerState* state, LPARAM lParam) {
    OfficeRenderResult* result = TakeOfficeRenderResult(window, lParam);
    if (!result) return;
    // Both must match: if the watchdog moved the generation from 4 to 5, a result stamped 4 is
    // discarded, and so is one made for a different file.
    if (state && result->generation == state->office.generation && result->sourcePath == state->file.path) {
        state->office.busy = false;
        KillTimer(window, kTimerOfficeWatchdog);
        // Without a bitmap the picture already on show stays; only the detail text changes.
        if (!result->bitmap) {
            state->info.engineDetail =
                L"The full Office preview could not be rendered. Microsoft Office may be unavailable or the document "
                L"may be unsupported.";
        } else {
            // The old picture's histogram is keyed by a handle the new page may reuse.
            state->info.histogram = HistogramCache{};
            if (state->picture.bitmap) DeleteObject(state->picture.bitmap);
            state->picture.bitmap = result->bitmap;
            // The view owns the bitmap now; without this the FreeOfficeRenderResult below would
            // delete the picture on show.
            result->bitmap = nullptr;
            state->picture.width = result->width;
            state->picture.height = result->height;
            state->document.currentPage = result->pageIndex;
            state->document.pageCount = result->pageCount;
            state->office.fullShown = true;
            state->info.previewEngine = L"Microsoft Office → PDFium";
            state->info.engineDetail = L"Full document preview cached in the Windows temporary folder";
            // Zero means fit to the view, so the new page doesn't inherit the zoom and offset of
            // the picture it replaces.
            state->picture.zoom = 0;
            state->picture.panX = 0;
            state->picture.panY = 0;
        }
        RepaintAll(window, true);
    }
    FreeOfficeRenderResult(result);
}

void OnTimer(HWND window, ViewerState* state, UINT_PTR timer) {
    RECT client{};
    GetClientRect(window, &client);
    switch (timer) {
        case kTimerWheelZoom:
            WheelZoomTick(window, state);
            break;
        case kTimerMetadata:
            PollMetadataJob(window, state);
            break;
        case kTimerMediaProgress:
            if (state->media.player) {
                const RECT view = ViewRect(window);
                // Only the bottom 80 pixels are repainted per tick. In a view from 0 to 50 the top
                // would be -30, so it is held at 0.
                RECT band = {view.left, std::max<LONG>(view.top, view.bottom - 80), view.right, view.bottom};
                InvalidateRect(window, &band, FALSE);
            }
            break;
        case kTimerOfficeWatchdog:
            // KillTimer doesn't remove a WM_TIMER already queued, so a tick can still arrive after
            // the result has cleared busy.
            if (!state->office.busy) break;
            if (OfficeClockTicks() - state->office.startTick < kOfficeTimeoutMs) {
                RECT band = {0, 0, client.right, std::min<LONG>(client.bottom, kToolbarHeight)};
                InvalidateRect(window, &band, FALSE);
            } else {
                state->office.busy = false;
                // A conversion that finishes after the timeout now fails the generation check in
                // OnOfficeResult, and its bitmap is freed there.
                ++state->office.generation;
                KillTimer(window, kTimerOfficeWatchdog);
                state->info.engineDetail = L"Office rendering timed out. The fast preview remains available.";
                RepaintAll(window, true);
            }
            break;
        case kTimerHighlight:
            ApplyHighlighting(window, state);
            break;
        case kTimerTextFill:
            ContinueTextFill(window, state);
            break;
        case kTimerGifFrame:
            AdvanceGifFrame(window, state);
            break;
        default:
            break;
    }
}

// A message the input code claims never reaches the switch; its answer comes back through result.
// The state can be null, for instance for messages sent before WM_NCCREATE.
LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, ViewerState* state) {
    LRESULT result = 0;
    if (HandleInputMessage(window, message, wParam, lParam, state, &result)) return result;
    switch (message) {
        case WM_CREATE:
            OnCreate(window, state);
            return 0;
        case WM_ERASEBKGND:
            // Claims the erase as done, so nothing is cleared before WM_PAINT draws; the class has
            // no background brush either.
            return 1;
        case WM_PAINT:
            PaintWindow(window);
            return 0;
        case WM_SIZE:
            if (state) OnSize(window, state);
            return 0;
        case WM_CTLCOLOREDIT:
            if (state && reinterpret_cast<HWND>(lParam) == state->text.control) {
                const ThemeColors& colors = ColorsFor(state);
                SetTextColor(reinterpret_cast<HDC>(wParam), colors.editText);
                SetBkColor(reinterpret_cast<HDC>(wParam), colors.editBackground);
                // Windows fills the control's background with this brush but doesn't take it over,
                // so it must outlive the call; the text state keeps it.
                return reinterpret_cast<LRESULT>(state->text.editBrush);
            }
            return DefWindowProcW(window, message, wParam, lParam);
        case WM_TIMER:
            if (state) OnTimer(window, state, wParam);
            return 0;
        case kMessageMediaEvent:
            if (state) OnMediaEvent(window, state, wParam, lParam);
            return 0;
        case kMessageOfficeResult:
            // Called even without a state, since the result must still be taken from the registry
            // and freed.
            OnOfficeResult(window, state, lParam);
            return 0;
        case kMessageMediaOpened:
            OnMediaOpened(window, lParam);
            return 0;
        case kMessagePdfPage:
            OnPdfPageResult(window, lParam);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

bool EnsureViewerClassRegistered() {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (const ATOM atom = static_cast<ATOM>(GetClassInfoExW(PluginModule(), kViewerClassName, &existing))) {
        // The atom is recorded on this path too, because IsViewerWindow recognises viewer windows
        // by it.
        SetViewerClassAtom(atom);
        return true;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // The redraw styles invalidate the whole client area on any size change, as a fitted picture
    // needs; without CS_DBLCLKS no double-click messages would arrive.
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = ViewerWindowProc;
    windowClass.hInstance = PluginModule();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kViewerClassName;
    const ATOM atom = RegisterClassExW(&windowClass);
    if (!atom) return false;
    SetViewerClassAtom(atom);
    ++g_registrations;
    return true;
}

int ViewerClassRegistrationCount() { return g_registrations; }


LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // The creator passes the state as the last argument of CreateWindowExW; storing it
            // this early makes it available to WM_CREATE.
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return DefWindowProcW(window, message, wParam, lParam);
        }
        ViewerState* state = GetViewerState(window);
        if (message == WM_DESTROY) {
            OnDestroy(window, state);
            return 0;
        }
        // A handler may pump messages; the state must outlive a destroy inside it.
        ViewerStateUse use(state);
        return HandleMessage(window, message, wParam, lParam, state);
    } catch (...) {
        // An exception must not travel out through the Windows code that called this procedure, so
        // the message ends here with 0.
        return 0;
    }
}
