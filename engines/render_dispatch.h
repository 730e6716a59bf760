// Any accepted file to one bitmap of at most the box, by extension, with the
// fallbacks tried in a fixed order.
#pragma once
#include <windows.h>

#include "formats/file_record.h"
#include "formats/format_table.h"

// Whether the generic chain may end in a preview-handler capture: the viewer
// hosts handlers live instead, so its window thread never runs one.
enum class HandlerCapture { Allowed, Never };

// The file's own engine from the format table first (unless it is
// `alreadyTried`: the caller ran it and it declined), then the generic chain
// of image decoder, Shell thumbnail and preview-handler capture, whose result
// gets the file's clean-ups.
HBITMAP RenderFileToBitmap(const wchar_t* path, int maxWidth, int maxHeight, int* width = nullptr, int* height = nullptr,
                           int* sourceWidth = nullptr, int* sourceHeight = nullptr,
                           DispatchRoute alreadyTried = DispatchRoute::GenericOnly,
                           HandlerCapture capture = HandlerCapture::Allowed);
// The same for a request's file, whose record already holds its format.
HBITMAP RenderFileToBitmap(const FileRecord& file, int maxWidth, int maxHeight, int* width = nullptr,
                           int* height = nullptr, int* sourceWidth = nullptr, int* sourceHeight = nullptr,
                           DispatchRoute alreadyTried = DispatchRoute::GenericOnly,
                           HandlerCapture capture = HandlerCapture::Allowed);

// Runs one route's engine alone; null when it declines (GenericOnly runs nothing).
HBITMAP RenderByRoute(DispatchRoute route, const wchar_t* path, int maxWidth, int maxHeight, int* width = nullptr,
                      int* height = nullptr);
HBITMAP RenderByRoute(DispatchRoute route, const FileRecord& file, int maxWidth, int maxHeight, int* width = nullptr,
                      int* height = nullptr);
// Whether the dispatcher keeps a route's answer even when it is null.
bool RouteEndsDispatch(DispatchRoute route);

// The thumbnail handed to the file manager: rendered (oversampled for vector
// and document formats), shrunk and badged; null when the file is refused.
HBITMAP RenderThumbnail(const wchar_t* path, int width, int height);

// Tests count engine runs: called before every route's engine runs.
using DispatchObserver = void (*)(DispatchRoute route, const wchar_t* path);
void SetDispatchObserverForTesting(DispatchObserver observer);
