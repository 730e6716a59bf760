#include "viewer/preview_hosting.h"

#include <shobjidl.h>

#include "documents/preview_handler.h"
#include "formats/extensions.h"
#include "viewer/paint.h"
#include "viewer/viewer_state.h"

bool AttachPreviewHandler(HWND window, ViewerState* state) {
    if (!state || !IsPreviewHandlerExtension(FileExtension(state->filePath.c_str()))) return false;
    IPreviewHandler* handler = CreatePreviewHandler(state->filePath.c_str());
    if (!handler) return false;
    const RECT view = ViewRect(window);
    if (FAILED(handler->SetWindow(window, &view)) || FAILED(handler->DoPreview())) {
        handler->Unload();
        handler->Release();
        return false;
    }
    ReleasePreviewHandler(state);
    state->previewHandler = handler;
    state->info.previewEngine = L"Windows preview handler";
    state->info.engineDetail = L"Preview supplied by an installed Windows handler";
    return true;
}
