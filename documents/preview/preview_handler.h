// Installed Windows preview handlers, the last resort: the handler another
// application registered for a file type, found through the Shell's
// association query or the registry, created and initialised with the file.
// Handlers are third-party code: a capture runs on a thread of its own and
// is abandoned when it overruns its deadline.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <string>

// The Shell's preview-handler extension point (a subkey name under "shellex").
inline constexpr wchar_t kPreviewHandlerCategory[] = L"{8895b1c6-b41f-4c1c-a562-0d564250836f}";
// How long a thumbnail waits for a capture before leaving the handler behind.
constexpr DWORD kCaptureDeadlineMs = 4000;

// True when the key under HKEY_CLASSES_ROOT has a non-empty default string.
bool ReadClassesRootDefault(const std::wstring& keyPath, std::wstring& text);
// The handler's class for a lower-cased extension with its dot.
bool FindPreviewHandlerClsid(const std::wstring& extension, CLSID* clsid);
// Initialises with a stream on the file, else the path, else a Shell item.
bool InitializePreviewHandler(IPreviewHandler* handler, const wchar_t* path);
// The registered handler for the file, initialised (one reference), or null.
IPreviewHandler* CreatePreviewHandler(const wchar_t* path);

// What the handler shows for the file, drawn into a hidden window of
// width × height and copied out opaque; null on any failure or when the
// capture does not finish within kCaptureDeadlineMs. Callable on any
// thread; the calling thread's message queue is never pumped.
HBITMAP CapturePreviewHandler(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
