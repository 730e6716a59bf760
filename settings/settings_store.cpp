/*
 * Reads and writes the plug-in's settings through the Windows private-profile calls, working out
 * the INI path anew on each access from the module's folder or from a folder set by tests. The
 * readers and writers run the one-time version stamp first and then look up the path; without a
 * path, reads give back the default and writes do nothing. A test folder has to be set before the
 * first access, because the stamp goes to the folder current at that moment and is not repeated.
 */
#include "settings/settings_store.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "base/plugin_module.h"
#include "settings/version.h"

namespace {

constexpr wchar_t kSection[] = L"Quorva2";
constexpr DWORD kStringBufferChars = 8192;
constexpr DWORD kLongestModulePath = 32768;

INIT_ONCE g_versionStamp = INIT_ONCE_STATIC_INIT;
std::wstring g_testFolder;

}  // namespace

std::wstring ModuleFilePath(HMODULE module, unsigned initialChars) {
    // Doubling zero would never grow the buffer, so the size starts at two or more.
    std::vector<wchar_t> buffer(std::max(initialChars, 2u));
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A full buffer means the path was cut; only a shorter answer is whole.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        // From 260 the sizes run 520, 1040 and so on up to 33280, the last one tried.
        if (buffer.size() >= kLongestModulePath) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring TempFolder() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        // Too small a buffer is answered with the size it needs, zero included.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
    return {};
}

std::wstring FolderOfPath(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    // Keep the separator of a drive root ("C:\"), drop it elsewhere.
    if (slash == 2 && path.size() > 2 && path[1] == L':') return path.substr(0, 3);
    // "C:\Tools\a.dll" has its last separator at 8 and gives "C:\Tools".
    return path.substr(0, slash);
}

void UsePluginFolderForTesting(const std::wstring& folder) { g_testFolder = folder; }

std::wstring PluginFolder() {
    if (!g_testFolder.empty()) return g_testFolder;
    const HMODULE module = PluginModule();
    if (!module) return {};
    return FolderOfPath(ModuleFilePath(module));
}

std::wstring SettingsFilePath() {
    std::wstring folder = PluginFolder();
    if (folder.empty()) return {};
    // A drive root already ends in a backslash, so "C:\" must not get a second one.
    if (folder.back() != L'\\') folder += L'\\';
    return folder + L"quorva2.ini";
}

void StampSettingsVersion() {
    BOOL pending = FALSE;
    if (!InitOnceBeginInitialize(&g_versionStamp, 0, &pending, nullptr) || !pending) return;
    const std::wstring path = SettingsFilePath();
    // Written directly, since WriteSettingString would call back into this unfinished once-block.
    if (!path.empty()) WritePrivateProfileStringW(kSection, L"Version", kQuorvaVersion, path.c_str());
    // Completed even without a path, so the stamp is not tried again in this process.
    InitOnceComplete(&g_versionStamp, 0, nullptr);
}

unsigned ReadSettingInt(const wchar_t* key, unsigned defaultValue) {
    StampSettingsVersion();
    const std::wstring path = SettingsFilePath();
    if (path.empty()) return defaultValue;
    return GetPrivateProfileIntW(kSection, key, static_cast<INT>(defaultValue), path.c_str());
}

std::wstring ReadSettingString(const wchar_t* key, const wchar_t* defaultValue) {
    StampSettingsVersion();
    const std::wstring path = SettingsFilePath();
    // A std::wstring cannot be built from a null pointer, so a null default becomes empty text.
    if (path.empty()) return defaultValue ? defaultValue : L"";
    std::vector<wchar_t> buffer(kStringBufferChars, L'\0');
    GetPrivateProfileStringW(kSection, key, defaultValue ? defaultValue : L"", buffer.data(), kStringBufferChars,
                             path.c_str());
    return buffer.data();
}

void WriteSettingInt(const wchar_t* key, unsigned value) {
    // The largest 32-bit value, 4294967295, takes ten digits and a terminator.
    wchar_t text[16];
    swprintf(text, 16, L"%u", value);
    WriteSettingString(key, text);
}

void WriteSettingString(const wchar_t* key, const wchar_t* value) {
    StampSettingsVersion();
    const std::wstring path = SettingsFilePath();
    if (path.empty()) return;
    WritePrivateProfileStringW(kSection, key, value, path.c_str());  // a failed write is ignored
}
