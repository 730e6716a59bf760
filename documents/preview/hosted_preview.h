// A preview handler shown live inside another window, kept at arm's length:
// the handler lives on a thread and in an apartment of its own, inside a
// container window of ours, and the calling thread waits for each of its
// calls only up to a deadline. A handler that overruns is left behind (its
// thread, object and windows leaked on purpose, the plug-in pinned in
// memory) rather than hanging the window thread that asked.
#pragma once
#include <windows.h>

// How long the window thread waits for the handler to open and show the
// file, and to unload it.
constexpr DWORD kHostedPreviewOpenDeadlineMs = 4000;
constexpr DWORD kHostedPreviewCloseDeadlineMs = 2000;

struct HostedPreview;

// The registered handler for the file, shown in a container child of
// `parent` that covers `place` (client coordinates of `parent`); the
// handler sees the container's whole client area. Null when no handler
// takes the file or it does not finish within the open deadline.
HostedPreview* HostPreviewHandler(const wchar_t* path, HWND parent, const RECT& place);
// Moves the container to `place` and tells the handler its new size without
// waiting for it.
void MoveHostedPreview(HostedPreview* preview, const RECT& place);
// Unloads and releases the handler and destroys the container, waiting at
// most the close deadline; a handler that overruns it is detached from the
// parent and left behind. Safe on null.
void EndHostedPreview(HostedPreview* preview);

// The container window (for tests and layout checks).
HWND HostedPreviewWindow(const HostedPreview* preview);
