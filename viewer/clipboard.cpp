#include "viewer/clipboard.h"

#include <cstring>

#include "viewer/viewer_state.h"

bool CopyBitmapToClipboard(HWND window, const ViewerState* state) {
    if (!state || !state->picture.bitmap) return false;
    HANDLE copy = CopyImage(state->picture.bitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (!copy) return false;
    if (!OpenClipboard(window)) {
        DeleteObject(copy);
        return false;
    }
    EmptyClipboard();
    const bool taken = SetClipboardData(CF_BITMAP, copy) != nullptr;
    if (!taken) DeleteObject(copy);
    CloseClipboard();
    return taken;
}

