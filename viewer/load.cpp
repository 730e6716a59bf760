#include "viewer/load.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "viewer/preview_hosting.h"
#include "viewer/gif_playback.h"
#include "engines/image/image_decode.h"
#include "engines/render_dispatch.h"
#include "engines/shell_thumbnail.h"
#include "engines/svg/svg.h"
#include "formats/extensions.h"
#include "formats/format_table.h"
#include "info/metadata_job.h"
#include "viewer/file_facts.h"
#include "viewer/media_playback.h"
#include "viewer/folder_list.h"
#include "viewer/office_job.h"
#include "viewer/paint.h"
#include "viewer/pdf_view.h"
#include "viewer/text_view.h"
#include "viewer/timers.h"
#include "viewer/toolbar.h"
#include "viewer/viewer_state.h"
#include "viewer/worker_results.h"

namespace {

constexpr wchar_t kNoEngineFound[] = L"No compatible Windows preview handler or decoder";
constexpr wchar_t kNoCorelPreview[] = L"No usable embedded preview or compatible Windows CDR preview provider";
constexpr int kOfficeThumbnailSide = 768;
RouteObserver g_routeObserver = nullptr;

// Stops whatever the previous file started and returns every group to its
// empty state; the window's timers for that work stop with it.
void ResetForNextFile(HWND window, ViewerState* state) {
    ++state->loadGeneration;
    for (UINT_PTR timer : {kTimerWheelZoom, kTimerMetadata, kTimerHighlight, kTimerTextFill, kTimerGifFrame,
                           kTimerOfficeWatchdog})
        KillTimer(window, timer);
    state->info.jobRequested = false;
    if (state->info.job) CancelMetadataJob(*state->info.job);
    state->info.section = 0;
    // Counts of a bitmap that is about to be freed must never match a new one.
    state->info.histogram = HistogramCache{};
    ResetTextView(state->text);
    ResetGifAnimation(state->gif);
    ReleasePreviewHandler(state);
    ResetPictureView(state->picture);
    StopMediaPlayback(window, state);
    ResetDocumentPages(state->document);
    ResetOfficeJob(state->office);
}

void SetNames(ViewerState* state, const wchar_t* engine, const wchar_t* detail) {
    state->info.previewEngine = engine;
    state->info.engineDetail = detail;
}

void Repaint(HWND window) { InvalidateRect(window, nullptr, TRUE); }

// The routes that leave a view bitmap; media, text and GIF files whose own
// engine declined arrive here too and take the dispatcher.
void RenderPicture(ViewerState* state, const FileRecord& file, const FormatEntry& format, SIZE box) {
    const wchar_t* path = file.path.c_str();
    int width = 0, height = 0;
    if (format.viewerRoute == ViewerRoute::Svg || format.viewerRoute == ViewerRoute::CompressedSvg) {
        if (format.viewerRoute == ViewerRoute::Svg) {
            bool software = false;
            state->picture.bitmap = RenderSvgFile(path, box.cx, box.cy, &width, &height, &software);
            if (state->picture.bitmap)
                state->info.previewEngine = software ? L"Software SVG preview (basic SVG shapes)" : L"Direct2D SVG";
        }
        if (!state->picture.bitmap) {
            uint32_t decodedWidth = 0, decodedHeight = 0;
            state->picture.bitmap = DecodeImageFile(file, box.cx, box.cy, &decodedWidth, &decodedHeight);
            width = static_cast<int>(decodedWidth);
            height = static_cast<int>(decodedHeight);
        }
        if (!state->picture.bitmap) state->picture.bitmap = GetShellThumbnail(file, box.cx, box.cy, &width, &height, false);
        if (state->picture.bitmap) state->picture.contentIsDark = ContentIsDark(state->picture.bitmap);
    } else if (format.viewerRoute == ViewerRoute::PdfPage) {
        // Reached only when the request thread could not start: pdfium never
        // runs on the window thread.
        SetNames(state, L"PDFium", L"PDFium could not render this file");
    } else {
        // The embedded preview gets its own engine name, so it runs here
        // alone; the dispatcher is then told not to parse the file again.
        DispatchRoute tried = DispatchRoute::GenericOnly;
        if (format.viewerRoute == ViewerRoute::CorelPreview) {
            tried = format.dispatchRoute;
            state->picture.bitmap = RenderByRoute(tried, path, box.cx, box.cy, &width, &height);
            if (state->picture.bitmap) state->info.previewEngine = L"Embedded Corel preview";
        }
        if (!state->picture.bitmap) {
            int sourceWidth = 0, sourceHeight = 0;
            state->picture.bitmap =
                RenderFileToBitmap(file, box.cx, box.cy, &width, &height, &sourceWidth, &sourceHeight, tried,
                                   HandlerCapture::Never);
            state->picture.sourceWidth = sourceWidth;
            state->picture.sourceHeight = sourceHeight;
        }
        if (state->info.previewEngine.empty()) state->info.previewEngine = format.engineName;
        if (state->info.engineDetail.empty()) state->info.engineDetail = state->picture.bitmap ? state->info.previewEngine : kNoEngineFound;
    }
    if (state->picture.bitmap) {
        state->picture.width = width;
        state->picture.height = height;
    }
}

}  // namespace

void SetRouteObserverForTesting(RouteObserver observer) { g_routeObserver = observer; }

std::wstring HostTitleFor(const std::wstring& currentTitle, const std::wstring& path) {
    std::wstring prefix = L"Lister (quorva2)";
    const size_t marker = currentTitle.find(L" - [");
    if (currentTitle.size() >= 4 && marker != std::wstring::npos) prefix = currentTitle.substr(0, marker);
    return prefix + L" - [" + path + L"]";
}

bool SampledPixelsAreDark(const uint8_t* bgra, uint64_t pixelCount) {
    if (!bgra || pixelCount == 0) return false;
    const uint64_t step = std::max<uint64_t>(1, pixelCount / 100000);
    uint64_t sum = 0, counted = 0;
    for (uint64_t index = 0; index < pixelCount; index += step) {
        const uint8_t* pixel = bgra + index * 4;
        if (pixel[3] <= 24) continue;
        sum += (pixel[0] + pixel[1] + pixel[2]) / 3;
        ++counted;
    }
    return counted > 0 && sum / counted < 105;
}

bool ContentIsDark(HBITMAP bitmap) {
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof(info), &info) || !info.bmBits || info.bmBitsPixel != 32 || info.bmWidth <= 0)
        return false;
    // Engine bitmaps have rows of exactly 4 × width bytes.
    if (info.bmWidthBytes != info.bmWidth * 4) return false;
    const uint64_t pixels = static_cast<uint64_t>(info.bmWidth) * static_cast<uint64_t>(std::abs(info.bmHeight));
    return SampledPixelsAreDark(static_cast<const uint8_t*>(info.bmBits), pixels);
}

namespace {

bool RouteAfterMedia(HWND window, ViewerState* state);

bool RouteFromStart(HWND window, ViewerState* state, FileRecord file) {
    ResetForNextFile(window, state);
    state->file = std::move(file);
    const FormatEntry* format = state->file.format;
    if (IsRasterFormat(format)) {
        ResetFileMetadata(state);
        state->info.jobRequested = true;
        SetTimer(window, kTimerMetadata, kMetadataPeriod, nullptr);
    } else {
        GatherFileMetadata(state);
    }
    RefreshFolderList(state);

    // The media panel shows at once; the headers are read on a thread of
    // their own and the player (or, when nothing plays, the next engine)
    // comes with their answer.
    if (format->viewerRoute == ViewerRoute::MediaPlayback && StartMediaPlayback(window, state, state->file)) {
        SetNames(state, L"Media Foundation", L"Media Foundation / Windows codecs");
        Repaint(window);
        return true;
    }
    return RouteAfterMedia(window, state);
}

}  // namespace

namespace {
bool RouteRecordToEngine(HWND window, FileRecord file);
}  // namespace

bool RouteFileToEngine(HWND window, const wchar_t* path) {
    if (!path) return false;
    return RouteRecordToEngine(window, RecordForName(path));
}

namespace {

// The one place a load looks at the disk's facts (and, through the record it
// was given, at the name); every step after this one takes them from the record.
bool RouteRecordToEngine(HWND window, FileRecord file) {
    ViewerState* state = GetViewerState(window);
    if (!state || file.path.empty() || !file.HasRole(kSupported)) return false;
    ReadFileFacts(file);
    if (g_routeObserver) g_routeObserver(window, file.path.c_str());
    return RouteFromStart(window, state, std::move(file));
}

}  // namespace

namespace {

// Every engine after the media player, in order, for the file in the state.
bool RouteAfterMedia(HWND window, ViewerState* state) {
    const FileRecord& file = state->file;
    const wchar_t* path = file.path.c_str();
    const FormatEntry* format = file.format;
    if (format->viewerRoute == ViewerRoute::TextView && LoadTextView(window, state)) {
        // While colouring is still to come, its status stays.
        SetNames(state, L"Quorva2 RichEdit", state->text.highlightPending ? L"Highlighting…" : L"Internal text renderer");
        Repaint(window);
        return true;
    }
    RECT client{};
    GetClientRect(window, &client);
    const SIZE box = TargetBoxFor(client, format);
    if (format->viewerRoute == ViewerRoute::GifAnimation && StartGifAnimation(window, state, path, box.cx, box.cy)) {
        SetNames(state, L"Quorva2 animated GIF",
                 state->gif.frameCount > 1 ? L"Animated GIF (Space: pause / play)" : L"GIF image");
        Repaint(window);
        return true;
    }
    if (format->viewerRoute == ViewerRoute::OfficeThumbnail) {
        SetNames(state, L"Windows thumbnail (fast preview)", L"Use Render document for the full Office preview");
        int width = 0, height = 0;
        state->picture.bitmap = GetShellThumbnail(file, std::min<LONG>(box.cx, kOfficeThumbnailSide),
                                              std::min<LONG>(box.cy, kOfficeThumbnailSide), &width, &height, true);
        if (state->picture.bitmap) {
            state->picture.width = width;
            state->picture.height = height;
        }
        if (!NoteOfficePasswordProtection(state, path) && state->officeFullPreview) {
            state->info.engineDetail = L"Rendering the full Office preview…";
            StartOfficeRender(window, state, path, box.cx, box.cy, 0);
        }
        Repaint(window);
        return true;
    }

    if (format->viewerRoute == ViewerRoute::PdfPage && StartPdfView(window, state, path, box)) {
        SetNames(state, L"PDFium", L"");
        Repaint(window);
        return true;
    }
    RenderPicture(state, file, *format, box);
    if (!state->picture.bitmap) {
        if (AttachPreviewHandler(window, state)) return true;
        if (format->roles & kCorelDrawing) state->info.engineDetail = kNoCorelPreview;
    }
    UpdateToolbarTooltips(window, state, false);
    Repaint(window);
    return true;
}

// Runs `first` for `path`, then every load the host asked for meanwhile, as
// one load: afterwards the children are placed, the host retitled and the
// window redrawn. False when the window went away.
template <typename Step>
bool RunLoad(HWND window, ViewerState* state, std::wstring request, Step first) {
    // Engines may pump messages; the host may close the window meanwhile.
    ViewerStateUse use(state);
    state->loadInProgress = true;
    bool result = false;
    bool firstStep = true;
    for (;;) {
        state->pendingPath.clear();
        result = firstStep ? first(request.c_str()) : RouteFileToEngine(window, request.c_str());
        firstStep = false;
        if (state->windowGone || state->pendingPath.empty() || _wcsicmp(state->pendingPath.c_str(), request.c_str()) == 0)
            break;
        request = state->pendingPath;
    }
    state->loadInProgress = false;
    if (state->windowGone) return false;

    if (state->text.control) {
        LayoutTextView(window, state);
        SetWindowPos(state->text.control, nullptr, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    }
    UpdateToolbarTooltips(window, state, false);
    if (HWND host = GetParent(window)) {
        std::vector<wchar_t> title(2049, L'\0');
        GetWindowTextW(host, title.data(), 2049);
        SetWindowTextW(host, HostTitleFor(title.data(), state->file.path).c_str());
    }
    if (state->windowGone) return false;
    RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    return result;
}

}  // namespace

bool LoadIntoWindow(HWND window, const wchar_t* path) {
    if (!path) return false;
    return LoadIntoWindow(window, RecordForName(path));
}

bool LoadIntoWindow(HWND window, FileRecord file) {
    ViewerState* state = GetViewerState(window);
    if (!state || file.path.empty()) return false;
    if (state->loadInProgress) {
        state->pendingPath = file.path;
        return true;
    }
    const std::wstring path = file.path;
    return RunLoad(window, state, path, [window, &file](const wchar_t*) {
        return RouteRecordToEngine(window, std::move(file));
    });
}

void OnMediaOpened(HWND window, LPARAM lParam) {
    MediaOpenResult* result = TakeMediaOpenResult(window, lParam);
    if (!result) return;
    ViewerState* state = GetViewerState(window);
    const MediaOpenOutcome outcome = state ? FinishMediaOpen(window, state, result) : MediaOpenOutcome::Stale;
    FreeMediaOpenResult(result);
    if (outcome == MediaOpenOutcome::Stale) return;
    if (outcome == MediaOpenOutcome::Playing) {
        InvalidateRect(window, nullptr, TRUE);
        return;
    }
    // Windows cannot play it: the file goes on to the other engines as if the
    // media step had declined it at once, keeping the texts the reader found.
    if (!state->file.format) return;
    const std::wstring path = state->file.path;
    SetNames(state, L"", L"");
    auto rest = [&](const wchar_t*) { return RouteAfterMedia(window, state); };
    if (state->loadInProgress) {
        ViewerStateUse use(state);
        rest(path.c_str());
        return;
    }
    RunLoad(window, state, path, rest);
}
