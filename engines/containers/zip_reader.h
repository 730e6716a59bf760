// Reads ZIP archives held in memory: the central directory and single entries.
// Every offset, size and count is checked against the buffer; the archive is
// treated as hostile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Archives with more entries than this are refused (each entry costs memory
// before any is chosen).
constexpr uint64_t kMaxZipEntries = 65535;
// No entry is ever extracted to more bytes than this, whatever the caller asks.
constexpr uint64_t kZipExtractCeiling = 256ull << 20;

struct ZipEntry {
    uint32_t index = 0;
    std::string_view name;  // bytes inside the archive buffer
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;
    uint32_t crc32 = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
    bool directory = false;
};

// Lists the entries of the central directory in order. False when the end
// record cannot be found or any record does not fit the buffer, or when the
// directory's own count disagrees with its records.
bool ReadZipDirectory(const uint8_t* data, size_t size, std::vector<ZipEntry>& entries);

// Extracts one entry (stored or deflated) into `out`. False when the entry is
// encrypted, uses another method, declares more than `maxBytes` (or the
// ceiling above), lies outside the buffer, inflates to a size other than the
// declared one, or fails its checksum.
bool ExtractZipEntry(const uint8_t* data, size_t size, const ZipEntry& entry, uint64_t maxBytes,
                     std::vector<uint8_t>& out);
