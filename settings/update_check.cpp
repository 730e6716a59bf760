/*
 * Asks up to two configured hosts over HTTPS for a small JSON document, compares the version in it
 * with the running one and offers to open a download page. The command parses the two host
 * settings, then tries the hosts first through the system's proxy and then without one, until an
 * answer carries a version. An empty version string is the failure signal along that path, so a
 * refused connection and a reply without the member look alike to the caller. Two function
 * pointers, null by default, can replace the network attempt and the browser.
 */
#include "settings/update_check.h"

#include <shellapi.h>
#include <winhttp.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "settings/localization.h"
#include "settings/prompt.h"
#include "settings/settings_store.h"
#include "settings/version.h"

namespace {

constexpr wchar_t kUserAgent[] = L"Quorva2/1.2.7";
constexpr wchar_t kRequestPath[] = L"/tc_quorva2/version.json?v=";
constexpr wchar_t kDownloadPath[] = L"/tc_quorva2/download.php";
constexpr wchar_t kHeaders[] = L"Accept: application/json\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n";
// Each attempt is bounded by these; the four attempts together by the budget
// below, so a dead network never holds the Lister for minutes.
constexpr int kResolveTimeoutMs = 5000;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kSendTimeoutMs = 7000;
constexpr int kReceiveTimeoutMs = 7000;
constexpr ULONGLONG kCheckBudgetMs = 30000;

// Null means the real network or shell path is taken; both pointers are read at the moment of use,
// so a replacement must be set before the check starts.
UpdateAttempt g_attempt = nullptr;
PageOpener g_opener = nullptr;

// Owns one WinHTTP handle and closes it on scope exit, which lets the fetch return from any step.
// Locals die in reverse order, so the request closes before its connection and the connection
// before its session. Copying is deleted because two owners would close the same handle twice.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

std::wstring FromUtf8(const std::string& bytes) {
    if (bytes.empty()) return {};
    // The first call only measures and the second fills the buffer. The explicit byte count means
    // no terminator is counted, so the length is exactly the size of the string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

void OpenPage(const std::wstring& url) {
    if (g_opener) return g_opener(url);
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

VersionInfo Attempt(const UpdateHost& host, int proxyMode) {
    return g_attempt ? g_attempt(host, proxyMode) : FetchVersionFromHost(host, proxyMode);
}

}  // namespace

// Starts out invalid and sets the flag only at the end, so each early return yields a host that is
// skipped. For "host:8443" the colon is at 4, the name is "host" and the digits add up to 8443.
// Without a colon, substr takes the whole text and the port stays 443.
UpdateHost ParseUpdateHost(const std::wstring& text) {
    UpdateHost host;
    const size_t colon = text.find(L':');
    host.name = text.substr(0, colon);
    if (host.name.empty() || host.name.size() > 253) return host;
    // The test against 128 keeps letters and digits to ASCII, since iswalnum may accept others
    // depending on the locale. A slash or a blank fails here, which is how a path is refused.
    for (wchar_t c : host.name)
        if (!(iswalnum(c) && c < 128) && c != L'.' && c != L'-') return host;
    if (host.name.front() == L'.' || host.name.front() == L'-') return host;
    if (colon != std::wstring::npos) {
        const std::wstring port = text.substr(colon + 1);
        // Five digits give at most 99999, so the sum below cannot overflow before the range check.
        // A second colon lands in this part and fails the digit test.
        if (port.empty() || port.size() > 5) return host;
        unsigned value = 0;
        for (wchar_t c : port) {
            if (c < L'0' || c > L'9') return host;
            value = value * 10 + static_cast<unsigned>(c - L'0');
        }
        if (value == 0 || value > 65535) return host;
        host.port = static_cast<unsigned short>(value);
    }
    host.valid = true;
    return host;
}

std::wstring JsonStringValue(std::string_view body, const char* name) {
    // The quotes are part of the search, so looking for version does not stop at a member called
    // versions.
    const std::string quoted = std::string("\"") + name + "\"";
    const size_t member = body.find(quoted);
    if (member == std::string_view::npos) return {};
    const size_t colon = body.find(':', member + quoted.size());
    if (colon == std::string_view::npos) return {};
    const size_t open = body.find('"', colon + 1);
    if (open == std::string_view::npos) return {};
    std::string value;
    for (size_t i = open + 1; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '"') break;
        // Stepping over the escaped byte here keeps an escaped quote from ending the value. A
        // backslash that is the last byte of the body has nothing to escape and is kept as it is.
        if (c == '\\' && i + 1 < body.size()) {
            const char next = body[++i];
            value += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
            value += c;
        }
    }
    // Converted only once the whole value is collected, so a character of several UTF-8 bytes is
    // never split.
    return FromUtf8(value);
}

// Compares numbers, not text: "1.10" against "1.9" ties on 1, then 10 beats 9 and the result is 1.
// Missing parts count as 0, so "1.4" equals "1.4.0". Null counts as an empty string.
int CompareVersions(const wchar_t* remote, const wchar_t* own) {
    const wchar_t* a = remote ? remote : L"";
    const wchar_t* b = own ? own : L"";
    for (int part = 0; part < 4; ++part) {
        const int left = *a ? _wtoi(a) : 0;
        const int right = *b ? _wtoi(b) : 0;
        if (left != right) return left > right ? 1 : -1;
        const wchar_t* dotA = wcschr(a, L'.');
        const wchar_t* dotB = wcschr(b, L'.');
        // Without another dot the pointer moves to the terminator, and the remaining rounds read 0
        // from there.
        a = dotA ? dotA + 1 : a + wcslen(a);
        b = dotB ? dotB + 1 : b + wcslen(b);
    }
    return 0;
}

bool AppendWithinLimit(std::string& body, const char* data, size_t count, size_t limit) {
    // The first test must come first: with a count above the limit, the unsigned subtraction would
    // wrap to a huge value. With a limit of 10 and 8 bytes held, 3 more fail because 8 is greater
    // than 7.
    if (count > limit || body.size() > limit - count) return false;
    body.append(data, count);
    return true;
}

VersionInfo FetchVersionFromHost(const UpdateHost& host, int proxyMode) {
    if (!host.valid) return {};
    InternetHandle session(WinHttpOpen(kUserAgent,
                                       proxyMode == 0 ? WINHTTP_ACCESS_TYPE_DEFAULT_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return {};
    WinHttpSetTimeouts(session.get(), kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs);
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
    InternetHandle connection(WinHttpConnect(session.get(), host.name.c_str(), host.port, 0));
    if (!connection) return {};
    const std::wstring path = std::wstring(kRequestPath) + kQuorvaVersion;
    InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH));
    if (!request) return {};
    // A header length of -1 tells WinHTTP to measure the null-terminated string itself.
    if (!WinHttpSendRequest(request.get(), kHeaders, static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return {};
    DWORD status = 0, statusSize = sizeof(status);
    // The number flag makes WinHTTP store the status as a DWORD instead of text. Any status but
    // 200 fails the attempt, so an error page is never searched for a version.
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX) ||
        status != 200)
        return {};
    std::string body;
    // Reads until WinHTTP reports no more bytes. The body never grows past the limit, so the
    // subtraction below cannot wrap.
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &available) || available == 0) break;
        // A reply larger than any version document is not one: the attempt fails.
        if (available > kUpdateBodyLimit - body.size()) return {};
        std::vector<char> chunk(available);
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), chunk.data(), available, &read)) break;
        // Only the bytes actually read are appended, as a read may deliver fewer than were
        // announced.
        if (!AppendWithinLimit(body, chunk.data(), read)) return {};
    }
    return {JsonStringValue(body, "version"), JsonStringValue(body, "notes")};
}

VersionInfo FetchVersionInfo(const UpdateHost& primary, const UpdateHost& alternate) {
    const ULONGLONG start = GetTickCount64();
    for (int proxyMode = 0; proxyMode < 2; ++proxyMode) {
        for (const UpdateHost* host : {&primary, &alternate}) {
            if (!host->valid) continue;
            // Tested before each attempt: once 30000 ms have passed, no further one starts and the
            // check ends without an answer.
            if (GetTickCount64() - start >= kCheckBudgetMs) return {};
            VersionInfo info = Attempt(*host, proxyMode);
            if (!info.version.empty()) return info;
        }
    }
    return {};
}

void CheckForUpdates(HWND window, int languageIndex) {
    const bool romanian = languageIndex == kLanguageRomanian;
    const UpdateHost primary = ParseUpdateHost(ReadSettingString(L"UpdateHost", L""));
    const UpdateHost alternate = ParseUpdateHost(ReadSettingString(L"UpdateHostAlternate", L""));
    if (!primary.valid && !alternate.valid) {
        ShowPrompt(window,
                   romanian ? L"Nu este configurat niciun server de actualizări (UpdateHost în quorva2.ini)."
                            : L"No update server is configured (UpdateHost in quorva2.ini).",
                   L"Quorva2", MB_ICONINFORMATION);
        return;
    }
    // The fetch runs on this thread and blocks it, so the wait cursor is set before it and put
    // back before any message appears.
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const VersionInfo info = FetchVersionInfo(primary, alternate);
    SetCursor(previous ? previous : LoadCursorW(nullptr, IDC_ARROW));
    if (info.version.empty()) {
        // Names the alternate when there is one, because it comes last in the order of attempts.
        const UpdateHost& named = alternate.valid ? alternate : primary;
        std::wstring text = romanian ? L"Informațiile despre versiune nu au putut fi citite de pe "
                                     : L"The version information could not be read from ";
        ShowPrompt(window, text + named.name + L".", L"Quorva2", MB_ICONINFORMATION);
        return;
    }
    // An equal or older remote version both end here; only a result of 1 goes on to the offer.
    if (CompareVersions(info.version.c_str(), kQuorvaVersion) != 1) {
        ShowPrompt(window, romanian ? L"Quorva2 este actualizat." : L"Quorva2 is up to date.", L"Quorva2",
                   MB_ICONINFORMATION);
        return;
    }
    std::wstring text = romanian ? L"Este disponibilă o versiune nouă: " : L"A newer version is available: ";
    text += info.version;
    if (!info.notes.empty()) text += L"\r\n\r\n" + info.notes;
    text += romanian ? L"\r\n\r\nDeschizi arhiva pentru descărcare?" : L"\r\n\r\nOpen the download page?";
    if (ShowPrompt(window, text, L"Quorva2", MB_YESNO | MB_ICONINFORMATION) != IDYES) return;
    const UpdateHost& page = primary.valid ? primary : alternate;
    std::wstring url = L"https://" + page.name;
    // 443 is the default port of https, so only another port has to be written into the address.
    if (page.port != 443) url += L":" + std::to_wstring(page.port);
    OpenPage(url + kDownloadPath);
}

// Passing null to either setter brings the real behaviour back.
void SetUpdateAttemptForTesting(UpdateAttempt attempt) { g_attempt = attempt; }
void SetPageOpenerForTesting(PageOpener opener) { g_opener = opener; }
