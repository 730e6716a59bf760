// Naming and decoding the encoding of text bytes (UTF-8 with or without its
// mark, ANSI, UTF-16 in either order with or without its mark). Pure
// functions over bytes, shared by the text view and the text-based engines.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

enum class TextEncoding { Utf8Bom, Utf16Le, Utf16Be, Utf8OrAnsi };

// "UTF-8 BOM", "UTF-16 LE", "UTF-16 BE" or "UTF-8 / ANSI".
const wchar_t* EncodingLabel(TextEncoding encoding);

struct DecodedText {
    std::wstring text;
    TextEncoding encoding = TextEncoding::Utf8OrAnsi;
};

// Decodes the first bytes of a file. `cutByLimit` says the file goes on after
// these bytes, so an incomplete UTF-8 character at the end was cut by the read
// and is dropped; in a whole file it is a stray byte like any other.
DecodedText DecodeTextBytes(std::string_view bytes, bool cutByLimit);

// True when the bytes are UTF-16 text: by a byte-order mark (`markBytes` 2)
// or, without one, by the zeros of Latin-script units (`markBytes` 0).
bool IsUtf16Text(std::string_view bytes, bool* bigEndian, size_t* markBytes);

// The bytes as UTF-16 units of the given order; an odd last byte is dropped.
std::wstring Utf16Units(std::string_view bytes, bool bigEndian);
