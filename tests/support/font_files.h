// Font files for the font-card tests: real fonts from the machine's Debian
// packages, and small hand-made ones whose name table a test chooses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A font of the system (Debian's fonts-dejavu-core, fonts-liberation2) by its
// path under /usr/share/fonts/truetype, as a Windows path.
std::wstring SystemFont(const wchar_t* relativePath);

struct NameRecord {
    uint16_t platform = 3;
    uint16_t encoding = 1;
    uint16_t language = 1033;
    uint16_t nameId = 1;
    std::string text;  // as stored: UTF-16BE for platforms 0 and 3, bytes otherwise
};

// UTF-16BE bytes of an ASCII text.
std::string Utf16Be(const std::string& ascii);
// A 'name' table holding the records, strings stored in order.
std::string NameTable(const std::vector<NameRecord>& records);
// An sfnt with the given tables (tag, bytes), offsets from `base` (where the
// font will sit inside its file).
std::string Sfnt(const std::vector<std::pair<std::string, std::string>>& tables, uint32_t base = 0);
// A collection holding whole sfnt files, each's table offsets moved to where it lands.
std::string Collection(const std::vector<std::string>& fonts);
