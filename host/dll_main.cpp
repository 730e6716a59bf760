#include <windows.h>

#include "base/plugin_module.h"

// Only stores the handle: nothing else may run under the loader lock.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        SetPluginModule(module);
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
