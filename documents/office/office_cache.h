// The Office preview cache: one PDF per document version in a folder under
// the temporary folder, named by a hash of the path, write time and size.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// Cached PDFs older than this (in 100-ns units: seven days) are pruned.
constexpr uint64_t kOfficeCacheMaxAge = 6048000000000ull;

// The 64-bit key of a document: every UTF-16 unit of the lower-cased path,
// then (when `attributes` is given) write time low/high and size low/high,
// each as four bytes, least significant first.
uint64_t OfficeCacheKey(std::wstring_view path, const WIN32_FILE_ATTRIBUTE_DATA* attributes);
// "0123456789abcdef.pdf" for a key.
std::wstring OfficeCacheFileName(uint64_t key);
// The cache folder under the temporary folder (not created), or empty when
// the temporary folder is unknown.
std::wstring OfficeCacheFolder();
// The cache file of a document (its folder created on demand), or empty when
// the temporary folder is unknown.
std::wstring OfficeCachePath(const wchar_t* path);
// Deletes the PDFs of `folder` older than the age limit at `now`, or all of
// them; with `all` it then removes the folder if that left it empty. False
// when a file that should have gone is still there (open elsewhere).
bool ClearOfficeCacheFolder(const std::wstring& folder, bool all, FILETIME now);
// The same for the cache folder under the temporary folder, at the current time.
bool ClearOfficeCache(bool all);
