// The private INI file beside the DLL ("quorva2.ini", section "Quorva2").
#pragma once
#include <windows.h>

#include <string>

// The folder of the plug-in's module file; empty when its path cannot be had
// whole (a path that does not fit is never cut to a different folder).
std::wstring PluginFolder();
// PluginFolder() + "\quorva2.ini", or empty when there is no folder.
std::wstring SettingsFilePath();

unsigned ReadSettingInt(const wchar_t* key, unsigned defaultValue);
std::wstring ReadSettingString(const wchar_t* key, const wchar_t* defaultValue);
void WriteSettingInt(const wchar_t* key, unsigned value);
void WriteSettingString(const wchar_t* key, const wchar_t* value);
// Writes Version=<the build's version> once per process, before the first access to the file.
void StampSettingsVersion();

// Tests point the store at a folder of their own instead of the module's.
void UsePluginFolderForTesting(const std::wstring& folder);

// Folder part of a module path; empty when the path has no folder.
std::wstring FolderOfPath(const std::wstring& path);
// The whole path of a module file, growing the buffer from `initialChars`
// until the answer fits; empty on failure.
std::wstring ModuleFilePath(HMODULE module, unsigned initialChars = MAX_PATH);
// The Windows temporary folder, with its trailing separator; empty on failure.
std::wstring TempFolder();
