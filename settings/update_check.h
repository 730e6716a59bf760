// Asking the update server whether a newer version exists. Nothing is
// downloaded or run: a newer version only offers to open the download page.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kUpdateBodyLimit = 65536;  // a longer reply fails its attempt

struct VersionInfo {
    std::wstring version;  // empty: no answer
    std::wstring notes;
};

// An update host from the settings file: a host name with an optional
// ":port" (443 when absent). Anything else (a scheme, a path, blanks, an
// empty value) is not a host and is never asked.
struct UpdateHost {
    std::wstring name;
    unsigned short port = 443;
    bool valid = false;
};
UpdateHost ParseUpdateHost(const std::wstring& text);

// The text of the first string member `name` of a JSON body (no general
// parsing: the first quoted value after the member's colon), with \n, \r
// and \t decoded and any other escaped byte taken as itself.
std::wstring JsonStringValue(std::string_view body, const char* name);
// 1 when `remote` is newer than `own`, -1 when older, 0 when equal, comparing
// up to four dot-separated numbers.
int CompareVersions(const wchar_t* remote, const wchar_t* own);

// Appends `count` bytes unless the body would pass `limit`; false then.
bool AppendWithinLimit(std::string& body, const char* data, size_t count, size_t limit = kUpdateBodyLimit);

// One attempt over HTTPS (TLS 1.2 only) with the system's proxy (mode 0) or
// none (mode 1).
VersionInfo FetchVersionFromHost(const UpdateHost& host, int proxyMode);
// The attempts in order: (primary, proxy), (alternate, proxy), (primary, no
// proxy), (alternate, no proxy); invalid hosts are skipped. The first answer wins.
VersionInfo FetchVersionInfo(const UpdateHost& primary, const UpdateHost& alternate);

// The command: reads UpdateHost and UpdateHostAlternate from the settings
// file, asks, and tells the user in a message box.
void CheckForUpdates(HWND window, int languageIndex);

// Tests replace the network attempt and the browser.
using UpdateAttempt = VersionInfo (*)(const UpdateHost& host, int proxyMode);
void SetUpdateAttemptForTesting(UpdateAttempt attempt);
using PageOpener = void (*)(const std::wstring& url);
void SetPageOpenerForTesting(PageOpener opener);
