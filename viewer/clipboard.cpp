/*
 * Puts a copy of the view bitmap and an optional text on the clipboard in one opening. Both copies
 * are made before the clipboard is opened, so a failed bitmap copy leaves its contents alone. The
 * system owns a handle only after SetClipboardData succeeds; on each failure path it is freed
 * here.
 */
#include "viewer/clipboard.h"

#include <cstring>

#include "viewer/viewer_state.h"

namespace {

// The text as clipboard memory, or null.
HGLOBAL TextMemory(const std::wstring& text) {
    // Counts the terminating null that CF_UNICODETEXT needs: "ab" takes (2 + 1) * 2 = 6 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return nullptr;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(memory);
    return memory;
}

}  // namespace

bool CopyBitmapToClipboard(HWND window, const ViewerState* state, const std::wstring& text) {
    if (!state || !state->picture.bitmap) return false;
    HANDLE copy = CopyImage(state->picture.bitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (!copy) return false;
    HGLOBAL textMemory = text.empty() ? nullptr : TextMemory(text);
    if (!OpenClipboard(window)) {
        DeleteObject(copy);
        if (textMemory) GlobalFree(textMemory);
        return false;
    }
    EmptyClipboard();
    const bool taken = SetClipboardData(CF_BITMAP, copy) != nullptr;
    if (!taken) DeleteObject(copy);
    if (textMemory && !SetClipboardData(CF_UNICODETEXT, textMemory)) GlobalFree(textMemory);
    CloseClipboard();
    return taken;
}

