/*
 * Loads a bounded prefix of a file, finds its encoding from the bytes and turns it into UTF-16,
 * with helpers that fit the result to a display. ReadTextFile does the file access and passes the
 * raw bytes to DecodeTextBytes, which tries byte order marks, then a statistical test for unmarked
 * UTF-16, then strict UTF-8 and last the system's ANSI code page. That order matters, since the
 * later tests accept bytes that belong to the earlier encodings. The remaining functions work on
 * plain strings and numbers and keep no state between calls.
 */
#include "documents/text_file.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

namespace {

// Far above every limit the viewer uses; keeps byte counts within the int
// that MultiByteToWideChar takes.
constexpr uint64_t kLargestRead = 64ull << 20;

// `substr` stops at the end of the data, so input shorter than `head` compares unequal.
bool StartsWith(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

// An odd last byte is dropped by the division. The casts to uint8_t matter because a plain char
// may be signed: 0xE9 would widen to a negative number and fill the upper byte with ones.
std::wstring Utf16Units(std::string_view bytes, bool bigEndian) {
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t unit = 0; unit < text.size(); ++unit) {
        const auto first = static_cast<uint8_t>(bytes[unit * 2]);
        const auto second = static_cast<uint8_t>(bytes[unit * 2 + 1]);
        text[unit] = static_cast<wchar_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    return text;
}

// Without a mark, UTF-16 text in Latin scripts shows itself by a zero in one
// byte of most units, always the same one. Eight-bit text with stray zeros
// has them on both sides or in runs, which are not counted.
bool LooksLikeUtf16(std::string_view bytes, bool* bigEndian) {
    uint64_t zeroHigh = 0, zeroLow = 0, counted = 0;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const bool lowZero = bytes[at] == '\0', highZero = bytes[at + 1] == '\0';
        // A unit with both bytes zero says nothing about byte order and would only dilute the
        // quarter that `decide` asks for.
        if (lowZero && highZero) continue;
        ++counted;
        zeroHigh += highZero;
        zeroLow += lowZero;
    }
    // The telling side needs at least 2 zeros, a quarter of the counted units, and eight times the
    // zeros of the other side. With 100 units and 40 telling zeros, 5 on the other side pass (40
    // <= 40) and 6 do not (48 > 40).
    const auto decide = [&](uint64_t telling, uint64_t other) {
        return telling >= 2 && telling * 4 >= counted && other * 8 <= telling;
    };
    if (decide(zeroHigh, zeroLow)) {
        *bigEndian = false;
        return true;
    }
    if (decide(zeroLow, zeroHigh)) {
        *bigEndian = true;
        return true;
    }
    return false;
}

// A result of 0 stands for empty input, input too long for an int and, with MB_ERR_INVALID_CHARS,
// bytes invalid in the code page. DecodeTextBytes uses it as its signal to try something else.
int WideLength(UINT codePage, DWORD flags, std::string_view bytes) {
    if (bytes.empty() || bytes.size() > INT_MAX) return 0;
    return MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
}

// `length` must be what WideLength returned for the same bytes and code page. The final resize
// makes the text empty if the conversion fails.
std::wstring Convert(UINT codePage, std::string_view bytes, int length) {
    std::wstring text(static_cast<size_t>(length), L'\0');
    const int written =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    text.resize(static_cast<size_t>(std::max(written, 0)));
    return text;
}

}  // namespace

const wchar_t* EncodingLabel(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8Bom:
            return L"UTF-8 BOM";
        case TextEncoding::Utf16Le:
            return L"UTF-16 LE";
        case TextEncoding::Utf16Be:
            return L"UTF-16 BE";
        default:
            // One label covers both encodings because the decoder records the same value whichever
            // of the two conversions succeeded.
            return L"UTF-8 / ANSI";
    }
}

DecodedText DecodeTextBytes(std::string_view bytes, bool cutByLimit) {
    DecodedText result;
    if (bytes.size() >= 2 && (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF"))) {
        const bool bigEndian = bytes[0] == '\xFE';
        result.encoding = bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
        result.text = Utf16Units(bytes.substr(2), bigEndian);
        return result;
    }
    const bool marked = bytes.size() > 2 && StartsWith(bytes, "\xEF\xBB\xBF");
    bool bigEndian = false;
    // This has to come before the UTF-8 attempt: a zero byte is valid UTF-8, so unmarked UTF-16
    // such as 41 00 42 00 would pass the strict check and show zeros between the letters.
    if (!marked && LooksLikeUtf16(bytes, &bigEndian)) {
        result.encoding = bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
        result.text = Utf16Units(bytes, bigEndian);
        return result;
    }
    result.encoding = marked ? TextEncoding::Utf8Bom : TextEncoding::Utf8OrAnsi;
    std::string_view body = bytes.substr(marked ? 3 : 0);
    int length = WideLength(CP_UTF8, MB_ERR_INVALID_CHARS, body);
    // A read that stopped inside a character leaves up to three bytes of it.
    for (size_t dropped = 1; length == 0 && cutByLimit && dropped <= 3 && dropped < body.size(); ++dropped) {
        // Each round tests a shorter prefix of the same body. If the read ended in "ab" E2 82,
        // dropping one byte still leaves a lone E2, while dropping two leaves "ab" and ends the
        // loop. A file read whole gets no such allowance, since its broken tail was not caused by
        // the limit.
        length = WideLength(CP_UTF8, MB_ERR_INVALID_CHARS, body.substr(0, body.size() - dropped));
        if (length > 0) body = body.substr(0, body.size() - dropped);
    }
    if (length > 0) {
        result.text = Convert(CP_UTF8, body, length);
        return result;
    }
    // Without the strict flag, bytes that the code page cannot map are replaced instead of failing
    // the call.
    length = WideLength(CP_ACP, 0, bytes);
    if (length > 0) result.text = Convert(CP_ACP, bytes, length);
    return result;
}

TextLoadPlan PlanTextLoad(const std::wstring& extension, uint64_t fileSize) {
    static constexpr const wchar_t* kFastModeExtensions[] = {L".html", L".htm", L".mhtml", L".php", L".phtml", L".xml"};
    static constexpr const wchar_t* kPlainExtensions[] = {L".txt", L".md", L".log", L".csv"};
    TextLoadPlan plan;
    // The comparison is exact, so the extension must arrive in lower case. An .xml file of 2097152
    // bytes is one byte short of fast mode.
    plan.fastMode = fileSize >= kFastModeMinSize &&
                    std::find(std::begin(kFastModeExtensions), std::end(kFastModeExtensions), extension) !=
                        std::end(kFastModeExtensions);
    plan.colour = std::find(std::begin(kPlainExtensions), std::end(kPlainExtensions), extension) ==
                  std::end(kPlainExtensions);
    // Colouring costs more than plain display, so only a coloured plan outside fast mode gets the
    // smaller limit.
    plan.limit = plan.colour && !plan.fastMode ? kColouredReadLimit : kPlainReadLimit;
    return plan;
}

std::wstring TruncationNotice(const TextLoadPlan& plan, bool notRomanian) {
    // `colour` is also set for large markup, so testing it first would announce 512 KB for a read
    // of 1 MB.
    if (plan.fastMode)
        return notRomanian ? L"\r\n\r\n[Quorva2: fast mode, preview limited to the first 1 MB]"
                           : L"\r\n\r\n[Quorva2: mod rapid, afișare limitată la primul 1 MB]";
    if (plan.colour)
        return notRomanian ? L"\r\n\r\n[Quorva2: preview limited to the first 512 KB]"
                           : L"\r\n\r\n[Quorva2: afișare limitată la primii 512 KB]";
    return notRomanian ? L"\r\n\r\n[Quorva2: preview limited to the first 1 MB]"
                       : L"\r\n\r\n[Quorva2: afișare limitată la primul 1 MB]";
}

std::wstring ShortenLongLines(const std::wstring& text, bool notRomanian) {
    const wchar_t* notice = notRomanian ? L"\r\n[Quorva2: very long line shortened for fast display]\r\n"
                                        : L"\r\n[Quorva2: linie foarte lungă scurtată pentru afișare rapidă]\r\n";
    std::wstring result;
    result.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        const size_t feed = text.find(L'\n', start);
        const size_t end = feed == std::wstring::npos ? text.size() : feed + 1;
        if (end - start <= kLongestFastLine) {
            result.append(text, start, end - start);
        } else {
            size_t kept = kLongestFastLine;
            // Never leave half of a surrogate pair behind.
            if (IS_HIGH_SURROGATE(text[start + kept - 1])) --kept;
            result.append(text, start, kept);
            // The dropped tail includes the line's own feed; the notice brings line breaks of its
            // own, so the next line still starts separately.
            result += notice;
        }
        start = end;
    }
    return result;
}

std::wstring SplitLongLinesForDisplay(const std::wstring& text, size_t longest) {
    if (longest == 0) return text;
    bool anyLong = false;
    for (size_t start = 0; start < text.size() && !anyLong;) {
        const size_t feed = std::min(text.find(L'\n', start), text.size());
        anyLong = feed - start > longest;
        start = feed + 1;
    }
    if (!anyLong) return text;
    std::wstring result;
    result.reserve(text.size() + text.size() / longest + 1);
    size_t run = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const wchar_t c = text[at];
        if (c == L'\n') {
            // `run` counts the characters since the last break, real or inserted, and leaves out
            // carriage returns, so a CR before the feed never causes a break.
            run = 0;
        } else if (c != L'\r' && run >= longest && !(IS_LOW_SURROGATE(c) && IS_HIGH_SURROGATE(text[at - 1]))) {
            result += L'\n';
            run = 0;
        }
        if (c != L'\n' && c != L'\r') ++run;
        result += c;
    }
    return result;
}

std::vector<size_t> TextPieceStarts(const std::wstring& text, size_t firstPieceChars, size_t pieceChars) {
    std::vector<size_t> starts;
    size_t start = 0;
    size_t wanted = std::max<size_t>(firstPieceChars, 1);
    // With both sizes 2, "ab\ncd\nef" gives the starts 3 and 6: the pieces are "ab\n", "cd\n" and
    // "ef". What remains becomes the last piece once it is no longer than `wanted`.
    while (text.size() - start > wanted) {
        const size_t feed = text.find(L'\n', start + wanted - 1);
        if (feed == std::wstring::npos || feed + 1 >= text.size()) break;
        start = feed + 1;
        starts.push_back(start);
        wanted = std::max<size_t>(pieceChars, 1);
    }
    return starts;
}

int32_t CountTextLines(const std::wstring& text) {
    return 1 + static_cast<int32_t>(std::count(text.begin(), text.end(), L'\n'));
}

std::wstring ReadTextFile(const wchar_t* path, uint64_t limit, TextFileFacts* facts) {
    if (!path) return {};
    // Sharing for writing lets a file open even while another program holds it open to write, as
    // with a growing log.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        return {};
    }
    const uint64_t fileSize = static_cast<uint64_t>(size.QuadPart);
    // The cap also keeps the count within the DWORD that ReadFile takes.
    const uint64_t wanted = std::min({limit, fileSize, kLargestRead});
    std::string bytes;
    DWORD read = 0;
    bool ok = false;
    try {
        bytes.assign(static_cast<size_t>(wanted), '\0');
        // An empty file skips the read and counts as success, so its facts are still reported. An
        // allocation failure is caught here so that the handle gets closed on that path too.
        ok = wanted == 0 || ReadFile(file, bytes.data(), static_cast<DWORD>(wanted), &read, nullptr);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    CloseHandle(file);
    if (!ok) return {};
    // The file may have shrunk since its size was taken; without this the unread rest would decode
    // as zeros.
    bytes.resize(read);
    DecodedText decoded;
    try {
        decoded = DecodeTextBytes(bytes, read < fileSize);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (facts) {
        facts->fileSize = fileSize;
        facts->encoding = decoded.encoding;
    }
    // `text` is a member of a local, which a plain return would copy; std::move avoids that for a
    // large text.
    return std::move(decoded.text);
}
