// An installed preview handler hosted live in the viewer's view.
#pragma once
#include <windows.h>

struct ViewerState;

// For the state's file when its extension is one handlers are tried for:
// the handler is created, placed in the view rectangle and shown, and the
// state owns it (released by the next load or the window's end); false with
// nothing kept otherwise.
bool AttachPreviewHandler(HWND window, ViewerState* state);
