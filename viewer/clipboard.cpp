#include "viewer/clipboard.h"

#include <cstring>

#include "viewer/viewer_state.h"

bool CopyBitmapToClipboard(HWND window, const ViewerState* state) {
    if (!state || !state->viewBitmap) return false;
    HANDLE copy = CopyImage(state->viewBitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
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

bool CopyTextToClipboard(HWND window, const std::wstring& text) {
    if (text.empty()) return false;
    // Everything that can fail is done before the clipboard is touched, so a
    // failure never leaves the user with an emptied clipboard.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    void* locked = GlobalLock(memory);
    if (!locked) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(locked, text.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(window)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool taken = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!taken) GlobalFree(memory);
    CloseClipboard();
    return taken;
}
