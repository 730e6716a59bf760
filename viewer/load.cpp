#include "viewer/load.h"

#include <cwchar>
#include <vector>

#include "host/extensions.h"
#include "info/file_metadata.h"
#include "info/metadata_job.h"
#include "viewer/timers.h"
#include "viewer/viewer_state.h"

namespace {

constexpr wchar_t kNoEngineFound[] = L"No compatible Windows preview handler or decoder";

void StopPreviousFile(HWND window, ViewerState* state) {
    ++state->loadGeneration;
    state->metadataRequested = false;
    KillTimer(window, kTimerMetadata);
    if (state->metadataJob) CancelMetadataJob(*state->metadataJob);
    KillTimer(window, kTimerHighlight);
    KillTimer(window, kTimerGifFrame);
    state->highlightPending = false;
    state->textToHighlight.clear();
    state->highlightExtension.clear();
    ReleaseGifImage(state);
    state->currentFrame = 0;
    state->frameCount = 0;
    state->frameDelays.clear();
    state->gifPlaying = false;
    ReleasePreviewHandler(state);
    if (state->viewBitmap) DeleteObject(state->viewBitmap);
    state->viewBitmap = nullptr;
    if (state->coverArt) DeleteObject(state->coverArt);
    state->coverArt = nullptr;
    if (state->textView) DestroyWindow(state->textView);
    state->textView = nullptr;
    if (state->findBox) DestroyWindow(state->findBox);
    state->findBox = nullptr;
    if (state->textFont) DeleteObject(state->textFont);
    state->textFont = nullptr;
    ReleaseMediaPlayer(state);
    if (state->videoHost) DestroyWindow(state->videoHost);
    state->videoHost = nullptr;
    state->playing = false;
    state->mediaErrorShown = false;
}

void ResetView(HWND window, ViewerState* state) {
    state->zoom = 0;
    state->panX = 0;
    state->panY = 0;
    state->pageCount = 0;
    state->infoSection = 0;
    state->bitmapWidth = 0;
    state->bitmapHeight = 0;
    state->contentIsDark = false;
    state->currentPage = 0;
    state->officeRenderBusy = false;
    state->officeFullShown = false;
    state->officeStartTick = 0;
    ++state->officeGeneration;
    KillTimer(window, kTimerOfficeWatchdog);
}

const wchar_t* EngineNameByExtension(const std::wstring& extension) {
    if (extension == L".ai") return L"PDFium";
    if (extension == L".wmf" || extension == L".emf") return L"Quorva2 native metafile renderer";
    if (extension == L".stl") return L"Quorva2 STL renderer";
    if (extension == L".dxf") return L"Quorva2 DXF renderer";
    if (extension == L".cdr" || extension == L".cdt") return L"Windows/Corel preview provider";
    return L"Quorva2 / Windows decoder";
}

void Repaint(HWND window) { InvalidateRect(window, nullptr, TRUE); }

}  // namespace

std::wstring HostTitleFor(const std::wstring& currentTitle, const std::wstring& path) {
    std::wstring prefix = L"Lister (quorva2)";
    const size_t marker = currentTitle.find(L" - [");
    if (currentTitle.size() >= 4 && marker != std::wstring::npos) prefix = currentTitle.substr(0, marker);
    return prefix + L" - [" + path + L"]";
}

bool RouteFileToEngine(HWND window, const wchar_t* path) {
    ViewerState* state = GetViewerState(window);
    if (!state || !path || !IsSupportedExtension(path)) return false;
    const std::wstring extension = FileExtension(path);

    StopPreviousFile(window, state);
    state->filePath = path;
    ResetView(window, state);

    if (IsRasterExtension(extension)) {
        ResetFileMetadata(state);
        state->metadataRequested = true;
    } else {
        GatherFileMetadata(state);
    }

    if (IsOfficeExtension(extension)) {
        state->previewEngine = L"Windows thumbnail (fast preview)";
        state->engineDetail = L"Use Render document for the full Office preview";
        Repaint(window);
        return true;
    }
    if (extension == L".pdf") {
        state->previewEngine = L"PDFium";
        state->engineDetail = state->viewBitmap ? L"PDFium" : L"PDFium could not render this file";
    } else if (extension != L".svg" && extension != L".svgz") {
        if (state->previewEngine.empty()) state->previewEngine = EngineNameByExtension(extension);
        if (state->engineDetail.empty()) state->engineDetail = state->viewBitmap ? state->previewEngine : kNoEngineFound;
    }
    if (!state->viewBitmap && (extension == L".cdr" || extension == L".cdt"))
        state->engineDetail = L"No usable embedded preview or compatible Windows CDR preview provider";
    Repaint(window);
    return true;
}

bool LoadIntoWindow(HWND window, const wchar_t* path) {
    ViewerState* state = GetViewerState(window);
    if (!state || !path) return false;
    if (state->loadInProgress) {
        state->pendingPath = path;
        return true;
    }
    // Engines may pump messages; the host may close the window meanwhile.
    ViewerStateUse use(state);
    state->loadInProgress = true;
    std::wstring request = path;
    bool result = false;
    for (;;) {
        state->pendingPath.clear();
        result = RouteFileToEngine(window, request.c_str());
        if (state->windowGone || state->pendingPath.empty() || _wcsicmp(state->pendingPath.c_str(), request.c_str()) == 0)
            break;
        request = state->pendingPath;
    }
    state->loadInProgress = false;
    if (state->windowGone) return false;

    if (HWND host = GetParent(window)) {
        std::vector<wchar_t> title(2049, L'\0');
        GetWindowTextW(host, title.data(), 2049);
        SetWindowTextW(host, HostTitleFor(title.data(), state->filePath).c_str());
    }
    if (state->windowGone) return false;
    RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    return result;
}
