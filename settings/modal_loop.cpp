#include "settings/modal_loop.h"

bool RunModalLoop(HWND owner, HWND dialog, const bool* closed, HWND firstFocus) {
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (owner) EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    if (firstFocus) SetFocus(firstFocus);
    bool quit = false;
    WPARAM quitCode = 0;
    MSG msg;
    while (!*closed) {
        // A host that destroys the viewer directly (not through its top-level
        // window) leaves our pop-up alive: the loop must not outlive its owner.
        if (owner && !IsWindow(owner)) break;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            quitCode = msg.wParam;
            break;
        }
        if (got < 0) break;
        if (*closed || !IsWindow(dialog) || !IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (!*closed && IsWindow(dialog)) DestroyWindow(dialog);
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    if (owner && IsWindow(owner)) {
        if (ownerWasEnabled) EnableWindow(owner, TRUE);
        SetForegroundWindow(GetAncestor(owner, GA_ROOT));
    }
    return !quit;
}
