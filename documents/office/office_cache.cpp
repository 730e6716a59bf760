/*
 * Maps a document to the path of its cached PDF and deletes such PDFs by age or all at once. Write
 * time and size are part of the hashed name, so an edited document gets a new file and its old one
 * stays until a clearing. There is no index: the folder itself is the only record.
 */
#include "documents/office/office_cache.h"

#include <cwchar>
#include <cwctype>

#include "base/file_read.h"

namespace {

constexpr uint64_t kKeyBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kKeyPrime = 0x100000001B3ull;

uint64_t MixDword(uint64_t key, DWORD value) {
    for (int i = 0; i < 4; ++i) {
        key ^= (value >> (8 * i)) & 0xFF;
        key *= kKeyPrime;
    }
    return key;
}

}  // namespace

uint64_t OfficeCacheKey(std::wstring_view path, const WIN32_FILE_ATTRIBUTE_DATA* attributes) {
    uint64_t key = kKeyBasis;
    for (wchar_t unit : path) {
        // Mixes a whole 16-bit unit per step, unlike the byte steps of MixDword. Changing either
        // would orphan the PDFs already cached.
        key ^= static_cast<uint16_t>(towlower(unit));
        key *= kKeyPrime;
    }
    if (attributes) {
        key = MixDword(key, attributes->ftLastWriteTime.dwLowDateTime);
        key = MixDword(key, attributes->ftLastWriteTime.dwHighDateTime);
        key = MixDword(key, attributes->nFileSizeLow);
        key = MixDword(key, attributes->nFileSizeHigh);
    }
    return key;
}

std::wstring OfficeCacheFileName(uint64_t key) {
    wchar_t name[32] = {};
    swprintf(name, 32, L"%016llx.pdf", static_cast<unsigned long long>(key));
    return name;
}

std::wstring OfficeCacheFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // For a buffer that is too small the call returns the size needed, so a larger value means no
    // path was written.
    if (length == 0 || length > MAX_PATH) return {};
    return std::wstring(temp, length) + L"Quorva2OfficeCache";
}

std::wstring OfficeCachePath(const wchar_t* path) {
    if (!path) return {};
    const std::wstring folder = OfficeCacheFolder();
    if (folder.empty()) return {};
    CreateDirectoryW(folder.c_str(), nullptr);
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    // If the attributes cannot be read, the key rests on the path alone.
    const bool known = GetFileAttributesExW(path, GetFileExInfoStandard, &attributes) != FALSE;
    return folder + L"\\" + OfficeCacheFileName(OfficeCacheKey(path, known ? &attributes : nullptr));
}

bool ClearOfficeCacheFolder(const std::wstring& folder, bool all, FILETIME now) {
    if (folder.empty()) return true;
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW((folder + L"\\*.pdf").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return true;
    const uint64_t current = FileTimeValue(now);
    bool everyFileGone = true;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const uint64_t written = FileTimeValue(entry.ftLastWriteTime);
        // A file dated in the future counts as new; a plain subtraction would wrap to a huge age.
        const uint64_t age = current > written ? current - written : 0;
        if (!all && age <= kOfficeCacheMaxAge) continue;
        if (!DeleteFileW((folder + L"\\" + entry.cFileName).c_str())) everyFileGone = false;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    // Fails harmlessly while the folder still holds anything, and comes after the search handle is
    // closed, which would otherwise keep the folder in use.
    if (all) RemoveDirectoryW(folder.c_str());
    return everyFileGone;
}

bool ClearOfficeCache(bool all) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return ClearOfficeCacheFolder(OfficeCacheFolder(), all, now);
}
