// A PDF in the viewer window: page requests go to the PDF worker from a
// thread of the window's own, never from the window thread; each page comes
// back as a posted message (kMessagePdfPage). Until the first page arrives
// the view says it is rendering; a later page replaces the shown one when it
// arrives.
#pragma once
#include <windows.h>

#include <string>

struct ViewerState;

// Opens the file for the window and asks for its first page fitted into
// `box`. False when no request thread could be started.
bool StartPdfView(HWND window, ViewerState* state, const std::wstring& path, SIZE box);
// Asks for a page; a request not yet begun is replaced by a newer one.
bool RequestPdfPage(HWND window, ViewerState* state, int page, SIZE box);
// Takes a posted page: shows it, or on the first page falls back to a preview
// handler and then to the failure text.
void OnPdfPageResult(HWND window, LPARAM lParam);
