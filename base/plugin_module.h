// The module handle of the plug-in DLL, set once when the process attaches it.
#pragma once
#include <windows.h>

HMODULE PluginModule();
void SetPluginModule(HMODULE module);
