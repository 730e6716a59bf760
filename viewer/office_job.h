// The viewer's background render of an Office document.
#pragma once
#include <windows.h>

struct ViewerState;

// Starts the background render whose result arrives as a posted message.
// False when no render could be started; the status text then says why.
bool StartOfficeRender(HWND window, ViewerState* state, const wchar_t* path, int maxWidth, int maxHeight, int page);
