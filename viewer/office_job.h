// The viewer's background render of an Office document: start, progress
// clock and the answer posted back to the window.
#pragma once
#include <windows.h>

struct ViewerState;

// Starts the background render whose result arrives as a posted message.
// False when no render could be started (one is busy, or no thread).
bool StartOfficeRender(HWND window, ViewerState* state, const wchar_t* path, int maxWidth, int maxHeight, int page);

// Notes whether the document asks for a password; for one that does, the
// view says so and no render will start. True when it does.
bool NoteOfficePasswordProtection(ViewerState* state, const wchar_t* path);

// The milliseconds clock the render's time-out is measured on (GetTickCount).
DWORD OfficeClockTicks();
// Replaces that clock (null restores it), so tests reach the time-out
// without waiting for it.
void SetOfficeClockForTesting(DWORD (*clock)());
