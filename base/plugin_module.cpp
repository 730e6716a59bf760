/*
 * Keeps one shared module handle, null until SetPluginModule stores one.
 */
#include "base/plugin_module.h"

namespace {
HMODULE g_pluginModule = nullptr;
}

HMODULE PluginModule() { return g_pluginModule; }
void SetPluginModule(HMODULE module) { g_pluginModule = module; }
