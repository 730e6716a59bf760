/*
 * Works out how bytes encode text and turns them into a wide string. DecodeTextBytes tries UTF-16
 * first, by mark or by zero bytes, then strict UTF-8, then the system's ANSI code page. The order
 * matters: plain Latin text in UTF-16 is also valid UTF-8 full of zero characters, and the ANSI
 * step is the lenient one, so it has to come last.
 */
#include "base/text_decode.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// For input shorter than the head, substr gives what there is and the comparison is simply false.
bool StartsWith(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

// Without a mark, UTF-16 text in Latin scripts shows itself by a zero in one
// byte of most units, always the same one. Eight-bit text with stray zeros
// has them on both sides or in runs, which are not counted.
bool LooksLikeUtf16(std::string_view bytes, bool* bigEndian) {
    uint64_t zeroHigh = 0, zeroLow = 0, counted = 0;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const bool lowZero = bytes[at] == '\0', highZero = bytes[at + 1] == '\0';
        if (lowZero && highZero) continue;
        ++counted;
        zeroHigh += highZero;
        zeroLow += lowZero;
    }
    const auto decide = [&](uint64_t telling, uint64_t other) {
        // One side needs at least two zeros, in at least a quarter of the counted units, and eight
        // times as many as the other side. "Hi" as 48 00 69 00 has two high zeros in two units and
        // no low ones, so it passes as little-endian; a single unit never passes.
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

// A result of 0 means empty, too long for the int count or, with MB_ERR_INVALID_CHARS, malformed;
// DecodeTextBytes takes it as the sign to try something else.
int WideLength(UINT codePage, DWORD flags, std::string_view bytes) {
    if (bytes.empty() || bytes.size() > INT_MAX) return 0;
    return MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
}

// The length must come from WideLength for the same bytes and code page, since it sizes the output
// buffer.
std::wstring Convert(UINT codePage, std::string_view bytes, int length) {
    std::wstring text(static_cast<size_t>(length), L'\0');
    const int written =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    text.resize(static_cast<size_t>(std::max(written, 0)));
    return text;
}

}  // namespace

bool IsUtf16Text(std::string_view bytes, bool* bigEndian, size_t* markBytes) {
    *markBytes = 0;
    if (bytes.size() >= 2 && (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF"))) {
        *bigEndian = bytes[0] == '\xFE';
        *markBytes = 2;
        return true;
    }
    // A UTF-8 mark settles the question before zeros are counted.
    if (bytes.size() > 2 && StartsWith(bytes, "\xEF\xBB\xBF")) return false;
    return LooksLikeUtf16(bytes, bigEndian);
}

std::wstring Utf16Units(std::string_view bytes, bool bigEndian) {
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t unit = 0; unit < text.size(); ++unit) {
        const auto first = static_cast<uint8_t>(bytes[unit * 2]);
        const auto second = static_cast<uint8_t>(bytes[unit * 2 + 1]);
        // For the bytes 41 00, little-endian gives 0x0041 and big-endian 0x4100.
        text[unit] = static_cast<wchar_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    return text;
}

const wchar_t* EncodingLabel(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8Bom:
            return L"UTF-8 BOM";
        case TextEncoding::Utf16Le:
            return L"UTF-16 LE";
        case TextEncoding::Utf16Be:
            return L"UTF-16 BE";
        default:
            return L"UTF-8 / ANSI";
    }
}

DecodedText DecodeTextBytes(std::string_view bytes, bool cutByLimit) {
    DecodedText result;
    bool bigEndian = false;
    size_t markBytes = 0;
    if (IsUtf16Text(bytes, &bigEndian, &markBytes)) {
        result.encoding = bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
        result.text = Utf16Units(bytes.substr(markBytes), bigEndian);
        return result;
    }
    const bool marked = bytes.size() > 2 && StartsWith(bytes, "\xEF\xBB\xBF");
    result.encoding = marked ? TextEncoding::Utf8Bom : TextEncoding::Utf8OrAnsi;
    std::string_view body = bytes.substr(marked ? 3 : 0);
    int length = WideLength(CP_UTF8, MB_ERR_INVALID_CHARS, body);
    // A read that stopped inside a character leaves up to three bytes of it.
    for (size_t dropped = 1; length == 0 && cutByLimit && dropped <= 3 && dropped < body.size(); ++dropped) {
        // Take "a" followed by E2 82, the first two of the three bytes of a euro sign. Dropping
        // one byte leaves 61 E2, still invalid; dropping two leaves "a", which converts and ends
        // the loop.
        length = WideLength(CP_UTF8, MB_ERR_INVALID_CHARS, body.substr(0, body.size() - dropped));
        if (length > 0) body = body.substr(0, body.size() - dropped);
    }
    if (length > 0) {
        result.text = Convert(CP_UTF8, body, length);
        return result;
    }
    // This starts again from all the bytes, so nothing dropped while trying UTF-8 is lost. If it
    // also gives 0, as for empty input, the text stays empty.
    length = WideLength(CP_ACP, 0, bytes);
    if (length > 0) result.text = Convert(CP_ACP, bytes, length);
    return result;
}

