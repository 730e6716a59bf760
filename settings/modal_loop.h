// The nested message loop of the plug-in's own modal windows.
#pragma once
#include <windows.h>

// Disables `owner`, shows `dialog` and pumps this thread's messages until
// `*closed` is set (the window sets it in WM_DESTROY, whoever destroys it),
// `owner` is gone, or a WM_QUIT arrives. Afterwards the dialog is destroyed
// if it still exists, a WM_QUIT taken here is posted again for the caller's
// loop, and the owner, if it still exists, is enabled and brought forward.
// Returns false when the loop ended by WM_QUIT.
bool RunModalLoop(HWND owner, HWND dialog, const bool* closed, HWND firstFocus = nullptr);
