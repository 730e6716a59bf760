// The plain-text guides shipped beside the DLL and the search over them.
#pragma once
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

constexpr size_t kGuideSizeLimit = 524288;  // bytes; a larger guide is refused

// The guide's text for an edit control: strict UTF-8 (any invalid sequence
// refuses the whole file), every bare line feed given a carriage return.
// Nothing for empty or oversized bytes.
std::optional<std::wstring> DecodeGuide(std::string_view bytes);

// Reads `folder`\`fileName` and decodes it; nothing when the file is missing,
// empty, larger than the limit, unreadable or not UTF-8.
std::optional<std::wstring> ReadGuide(const std::wstring& folder, const wchar_t* fileName);

// Lower-cases with towlower, keeping length and positions.
std::wstring LowerCased(std::wstring text);

// The next match of `needle` in `haystack` at or after `from`, else the first
// one from the start; npos when there is none or the needle is empty.
size_t FindWrapping(const std::wstring& haystack, const std::wstring& needle, size_t from);

// A width × height window centred on `owner` and pushed inside `workArea`.
RECT PlaceInWorkArea(const RECT& owner, const RECT& workArea, int width, int height);
