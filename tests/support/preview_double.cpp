/*
 * Writes the registry keys that make a test DLL the preview handler for one extension, and deletes
 * them when the owning object goes. The constructor lists the top keys it needs, gives up if one
 * is already there, and records the list before the first write, so the destructor can also clear
 * a half-finished registration. Two free functions pass a log path on through the environment and
 * read that log back as lines.
 */
#include "tests/support/preview_double.h"

#include <sstream>

#include "tests/support/test_support.h"

namespace {

// This Wine's HKEY_CLASSES_ROOT shows the machine's classes only, not the user's.
const std::wstring kClasses = L"Software\\Classes\\";

bool SetDefault(const std::wstring& key, const std::wstring& value, const wchar_t* name = nullptr) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClasses + key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // A null name sets the key's default value. The size is in bytes and includes the terminator,
    // so a 5-character value takes 12.
    const LSTATUS status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

bool KeyExists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kClasses + key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

}  // namespace

std::wstring PreviewDoubleClsid(PreviewDoubleMode mode) {
    wchar_t text[64];
    // The mode fills the last two hex digits: File (2) gives an id ending in 02}.
    swprintf(text, 64, L"{5A1C0000-7E57-4D0B-9C1A-0000000000%02X}", static_cast<unsigned>(mode));
    return text;
}

RegisteredPreviewDouble::RegisteredPreviewDouble(const std::wstring& extension, PreviewDoubleMode mode,
                                                 PreviewRoute route) {
    const std::wstring clsid = PreviewDoubleClsid(mode);
    const std::wstring shellex = L"\\shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}";
    const std::wstring progId = L"QuorvaTests.PreviewDouble";
    const std::wstring handlerKey = route == PreviewRoute::ExtensionKey            ? extension
                                    : route == PreviewRoute::SystemFileAssociations ? L"SystemFileAssociations\\" + extension
                                                                                    : progId;
    std::vector<std::wstring> keys = {L"CLSID\\" + clsid, handlerKey};
    // The ProgId route also sets the extension's default value, so that key has to be checked and
    // removed too.
    if (route == PreviewRoute::ProgId) keys.push_back(extension);
    // Keys the prefix had before are not ours to remove.
    for (const std::wstring& key : keys)
        if (KeyExists(key)) return;
    // Up to here keys_ is empty, so after an early return the destructor deletes nothing and ok()
    // stays false.
    keys_ = keys;
    ok_ = SetDefault(L"CLSID\\" + clsid + L"\\InprocServer32", ExeFolder() + L"\\quorva_preview_double.dll") &&
          SetDefault(L"CLSID\\" + clsid + L"\\InprocServer32", L"Apartment", L"ThreadingModel") &&
          SetDefault(handlerKey + shellex, clsid) && (route != PreviewRoute::ProgId || SetDefault(extension, progId));
}

RegisteredPreviewDouble::~RegisteredPreviewDouble() {
    for (const std::wstring& key : keys_) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kClasses + key).c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kClasses + key).c_str());
    }
}

void LogPreviewDoubleTo(const std::wstring& path) {
    // A null value deletes the variable.
    SetEnvironmentVariableW(L"QUORVA_PREVIEW_DOUBLE_LOG", path.empty() ? nullptr : path.c_str());
}

std::vector<std::string> PreviewDoubleLog(const std::wstring& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
