/*
 * Turns guide bytes into text an edit control can show, and supplies the search and placement
 * arithmetic its window needs. ReadGuide loads the file and hands it to DecodeGuide; LowerCased
 * and FindWrapping then work together, since matching is exact and both strings must be lowered
 * first.
 */
#include "settings/guide_text.h"

#include <algorithm>
#include <climits>
#include <cwctype>

#include "base/file_read.h"

std::optional<std::wstring> DecodeGuide(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kGuideSizeLimit) return std::nullopt;
    // The size check above keeps this cast within int. The explicit length also means no
    // terminator is counted or written.
    const int length = static_cast<int>(bytes.size());
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (wide <= 0) return std::nullopt;
    std::wstring decoded(static_cast<size_t>(wide), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, decoded.data(), wide) != wide)
        return std::nullopt;
    std::wstring text;
    text.reserve(decoded.size() + decoded.size() / 16);
    // "a\nb" becomes "a\r\nb", while an existing "\r\n" passes unchanged.
    for (size_t i = 0; i < decoded.size(); ++i) {
        // A multi-line edit control breaks lines only at CR LF.
        if (decoded[i] == L'\n' && (i == 0 || decoded[i - 1] != L'\r')) text += L'\r';
        text += decoded[i];
    }
    return text;
}

std::optional<std::wstring> ReadGuide(const std::wstring& folder, const wchar_t* fileName) {
    if (folder.empty()) return std::nullopt;
    std::wstring path = folder;
    if (path.back() != L'\\') path += L'\\';
    path += fileName;
    FileBytes bytes;
    if (!ReadWholeFile(path.c_str(), bytes, kGuideSizeLimit)) return std::nullopt;
    return DecodeGuide(bytes.View());
}

std::wstring LowerCased(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

size_t FindWrapping(const std::wstring& haystack, const std::wstring& needle, size_t from) {
    if (needle.empty()) return std::wstring::npos;
    // `from` is capped at the length; a miss there restarts at the beginning, so a sole match is
    // found again.
    const size_t after = haystack.find(needle, std::min(from, haystack.size()));
    return after != std::wstring::npos ? after : haystack.find(needle);
}

// An owner spanning 0 to 1000 and a width of 900 give left 50. The size must fit the work area,
// because a window pushed back from the right edge is not checked against the left one.
RECT PlaceInWorkArea(const RECT& owner, const RECT& workArea, int width, int height) {
    int left = owner.left + ((owner.right - owner.left) - width) / 2;
    int top = owner.top + ((owner.bottom - owner.top) - height) / 2;
    if (left + width > workArea.right) left = workArea.right - width;
    else if (left < workArea.left) left = workArea.left;
    if (top + height > workArea.bottom) top = workArea.bottom - height;
    else if (top < workArea.top) top = workArea.top;
    return RECT{left, top, left + width, top + height};
}
