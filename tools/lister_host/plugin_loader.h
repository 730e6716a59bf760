// The plug-in's exports as the file manager finds them: shared by the test
// host and the benchmarks that drive the DLL.
#pragma once
#include <windows.h>

#include <string>

#include "host/lister_api.h"

struct ListerPlugin {
    HMODULE module = nullptr;
    ListLoadWProc load = nullptr;
    ListLoadNextWProc loadNext = nullptr;
    ListCloseWindowProc close = nullptr;
    ListGetDetectStringProc detect = nullptr;
    ListSendCommandProc command = nullptr;
    ListGetPreviewBitmapWProc preview = nullptr;
};

// Loads quorva.dll from a folder, or the DLL named; false (module possibly
// loaded) when an export is missing.
bool LoadListerPlugin(const std::wstring& where, ListerPlugin& plugin);
