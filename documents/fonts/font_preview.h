// Font samples: a card titled with the font's family name, with "Aa" and a
// line of characters drawn in the font itself. The font is a private
// resource of the process only while the card is drawn.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The card for a width × height box (exactly that size), or null when the
// box is empty or Windows cannot load the font.
HBITMAP RenderFontSample(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);

// The family name from the font file's name table (the first font of a
// collection), else FontNameFromFileName; never empty.
std::wstring ReadFontFamilyName(const wchar_t* path);
// The same over the file's bytes; empty when no usable name is found.
std::wstring FontFamilyNameFromBytes(const uint8_t* data, size_t size);
// Whether every font of the file (or collection) has a table directory whose
// tables all lie inside the bytes; only such files reach the platform's loader.
bool FontTablesInsideFile(const uint8_t* data, size_t size);
// Whether every font of the file has a character map ('cmap') with at least
// one subtable whose lengths and counts hold together (formats 0, 4, 6, 12);
// fonts without one are not handed to the platform.
bool FontCharacterMapsUsable(const uint8_t* data, size_t size);
// The file name up to its first dot, or "Font" when that leaves nothing.
std::wstring FontNameFromFileName(const wchar_t* path);
// The name as a LOGFONT face holds it: at most 31 characters, never half a surrogate pair.
std::wstring FaceNameFor(const std::wstring& name);
