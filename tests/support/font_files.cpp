/*
 * Builds font files in memory as big-endian byte strings and turns relative font names into
 * Windows paths. Text goes through Utf16Be into records, NameTable packs the records into one
 * table, Sfnt puts tables behind a directory, and Collection joins finished fonts. The builders
 * append through Put16 and Put32 and return new strings, so they share no state.
 */
#include "tests/support/font_files.h"

namespace {

void Put16(std::string& out, uint32_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}
void Put32(std::string& out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}
// at() throws when a read passes the end, so Collection stops on a font shorter than its directory
// claims.
uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
    return value;
}
uint16_t Get16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes.at(at)) << 8) | static_cast<uint8_t>(bytes.at(at + 1)));
}

}  // namespace

std::wstring SystemFont(const wchar_t* relativePath) {
    std::wstring path = std::wstring(L"Z:\\usr\\share\\fonts\\truetype\\") + relativePath;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::string Utf16Be(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

std::string NameTable(const std::vector<NameRecord>& records) {
    std::string table, storage;
    Put16(table, 0);
    Put16(table, static_cast<uint32_t>(records.size()));
    // Strings start after the 6-byte header and the 12-byte records: two records put them at 30.
    Put16(table, static_cast<uint32_t>(6 + 12 * records.size()));
    for (const NameRecord& record : records) {
        Put16(table, record.platform);
        Put16(table, record.encoding);
        Put16(table, record.language);
        Put16(table, record.nameId);
        Put16(table, static_cast<uint32_t>(record.text.size()));
        // The offset counts from the start of the string area, so it is taken before the text is
        // appended.
        Put16(table, static_cast<uint32_t>(storage.size()));
        storage += record.text;
    }
    return table + storage;
}

std::string Sfnt(const std::vector<std::pair<std::string, std::string>>& tables, uint32_t base) {
    std::string out;
    Put32(out, 0x00010000);
    Put16(out, static_cast<uint32_t>(tables.size()));
    out += std::string(6, '\0');
    uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
    std::string body;
    for (const auto& [tag, bytes] : tables) {
        out += tag.substr(0, 4);
        Put32(out, 0);
        // Two tables start the body at 12 + 32 = 44; if the first holds 5 bytes, padding moves the
        // second to 44 + 8 = 52. The length written next stays 5, without the padding.
        Put32(out, base + offset + static_cast<uint32_t>(body.size()));
        Put32(out, static_cast<uint32_t>(bytes.size()));
        body += bytes;
        while (body.size() % 4) body += '\0';
    }
    return out + body;
}

std::string Collection(const std::vector<std::string>& fonts) {
    std::string out = "ttcf";
    Put32(out, 0x00010000);
    Put32(out, static_cast<uint32_t>(fonts.size()));
    uint32_t at = static_cast<uint32_t>(12 + 4 * fonts.size());
    std::string body;
    for (const std::string& font : fonts) {
        const uint32_t start = at + static_cast<uint32_t>(body.size());
        Put32(out, start);
        std::string moved = font;
        const uint16_t count = Get16(font, 4);
        for (uint32_t index = 0; index < count; ++index) {
            const size_t field = 12 + 16 * index + 8;
            // The font's offsets must count from its own start, because `start` is added here; a
            // font built with another base would be shifted twice.
            const uint32_t offset = Get32(font, field) + start;
            for (int i = 0; i < 4; ++i) moved[field + i] = static_cast<char>(offset >> (24 - 8 * i));
        }
        body += moved;
        while (body.size() % 4) body += '\0';
    }
    return out + body;
}
