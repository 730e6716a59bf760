/*
 * Turns a folder or DLL path into a loaded module and a table of its exported functions. The path
 * is settled first, then the module is loaded, then each export is looked up by name.
 */
#include "tools/lister_host/plugin_loader.h"

bool LoadListerPlugin(const std::wstring& where, ListerPlugin& plugin) {
    std::wstring path = where;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A path whose attributes can't be read goes to LoadLibraryW unchanged, so a bare DLL name
    // still follows the system's search order.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) path += L"\\quorva.dll";
    plugin.module = LoadLibraryW(path.c_str());
    if (!plugin.module) return false;
    auto get = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(plugin.module, name)); };
    plugin.load = reinterpret_cast<ListLoadWProc>(get("ListLoadW"));
    plugin.loadNext = reinterpret_cast<ListLoadNextWProc>(get("ListLoadNextW"));
    plugin.close = reinterpret_cast<ListCloseWindowProc>(get("ListCloseWindow"));
    plugin.detect = reinterpret_cast<ListGetDetectStringProc>(get("ListGetDetectString"));
    plugin.command = reinterpret_cast<ListSendCommandProc>(get("ListSendCommand"));
    plugin.preview = reinterpret_cast<ListGetPreviewBitmapWProc>(get("ListGetPreviewBitmapW"));
    return plugin.load && plugin.loadNext && plugin.close && plugin.detect && plugin.command && plugin.preview;
}
