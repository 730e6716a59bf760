#include "viewer/preview_hosting.h"

#include "documents/preview/hosted_preview.h"
#include "formats/extensions.h"
#include "viewer/layout.h"
#include "viewer/viewer_state.h"

bool AttachPreviewHandler(HWND window, ViewerState* state) {
    if (!state || !IsPreviewHandlerFormat(state->file.format)) return false;
    HostedPreview* preview = HostPreviewHandler(state->file.path.c_str(), window, ViewRect(window));
    // Waiting for the handler answers messages sent to this thread: the host
    // may have closed the viewer meanwhile.
    if (!preview || state->windowGone) {
        EndHostedPreview(preview);
        return false;
    }
    ReleasePreviewHandler(state);
    state->previewHandler = preview;
    state->info.previewEngine = L"Windows preview handler";
    state->info.engineDetail = L"Preview supplied by an installed Windows handler";
    return true;
}
