// Installed Windows preview handlers, the last resort.
#pragma once
#include <windows.h>

struct ViewerState;

// Attaches the installed handler for the state's file to the window's view.
bool AttachPreviewHandler(HWND window, ViewerState* state);
// A picture of what the installed handler shows for the file, or null.
HBITMAP CapturePreviewHandler(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
