/*
 * Lists the entries of a ZIP archive held in memory and unpacks them one at a time. The end record
 * is searched for from the back; it or its ZIP64 counterpart locates the central directory, whose
 * records become the entries. Extraction needs an entry together with the same bytes it was read
 * from, since its offset counts from their start. Sizes and offsets from the archive are compared
 * with the real data before they are followed, and unpacked data must match the declared size and
 * checksum.
 */
#include "engines/containers/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "base/byte_reader.h"

namespace {

// Written as U32LE reads them: in the file the end record starts with the bytes 50 4B 05 06.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// Fixed parts only; names, extra fields and comments follow them, with lengths of their own.
constexpr size_t kEndBytes = 22;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kZip64EndBytes = 56;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;
constexpr size_t kLongestComment = 0xFFFF;

// True when [offset, offset + length) lies inside [0, limit); no overflow.
bool Fits(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t count = 0;
};

// The 64-bit end record a locator before the classic end record points to.
bool ReadZip64End(const ByteReader& bytes, size_t endPosition, Directory& directory) {
    // The locator sits directly before the end record, so a smaller position leaves no room for it
    // and the subtraction would wrap.
    if (endPosition < kZip64LocatorBytes) return false;
    const size_t locator = endPosition - kZip64LocatorBytes;
    const auto signature = bytes.U32LE(locator), disk = bytes.U32LE(locator + 4), disks = bytes.U32LE(locator + 16);
    const auto recordOffset = bytes.U64LE(locator + 8);
    if (!signature || !disk || !disks || !recordOffset || *signature != kZip64LocatorSignature || *disk != 0 ||
        *disks > 1)
        return false;
    // The record must end before the locator, and the directory in turn before the record, so the
    // parts cannot overlap.
    if (!Fits(*recordOffset, kZip64EndBytes, locator)) return false;
    const uint64_t record = *recordOffset;
    const auto recordSignature = bytes.U32LE(record), thisDisk = bytes.U32LE(record + 16),
               directoryDisk = bytes.U32LE(record + 20);
    const auto countHere = bytes.U64LE(record + 24), count = bytes.U64LE(record + 32),
               directorySize = bytes.U64LE(record + 40), directoryOffset = bytes.U64LE(record + 48);
    if (!recordSignature || !thisDisk || !directoryDisk || !countHere || !count || !directorySize || !directoryOffset)
        return false;
    if (*recordSignature != kZip64EndSignature || *thisDisk != 0 || *directoryDisk != 0 || *countHere != *count)
        return false;
    directory.count = *count;
    directory.size = *directorySize;
    directory.offset = *directoryOffset;
    return Fits(directory.offset, directory.size, record);
}

// Reads the end record at `position`; false when it does not describe a
// single-disk directory lying before it.
bool ReadEnd(const ByteReader& bytes, size_t position, Directory& directory) {
    const auto disk = bytes.U16LE(position + 4), directoryDisk = bytes.U16LE(position + 6);
    const auto countHere = bytes.U16LE(position + 8), count = bytes.U16LE(position + 10);
    const auto directorySize = bytes.U32LE(position + 12), directoryOffset = bytes.U32LE(position + 16);
    if (!disk || !directoryDisk || !countHere || !count || !directorySize || !directoryOffset) return false;
    // A saturated field means the real value is in the ZIP64 record. This comes before the disk
    // tests because those 16-bit fields may be saturated too; ReadZip64End makes its own disk
    // tests.
    if (*countHere == 0xFFFF || *count == 0xFFFF || *directorySize == 0xFFFFFFFFu || *directoryOffset == 0xFFFFFFFFu)
        return ReadZip64End(bytes, position, directory);
    if (*disk != 0 || *directoryDisk != 0 || *countHere != *count) return false;
    directory.count = *count;
    directory.size = *directorySize;
    directory.offset = *directoryOffset;
    return Fits(directory.offset, directory.size, position);
}

bool FindDirectory(const ByteReader& bytes, Directory& directory) {
    const size_t size = bytes.Size();
    if (size < kEndBytes) return false;
    // The end record is followed by at most a 65,535-byte comment.
    const size_t last = size - kEndBytes;
    const size_t first = last > kLongestComment ? last - kLongestComment : 0;
    // Runs from last down to first, both included: 100,000 bytes give positions 99,978 to 34,443.
    // The signature may also turn up by chance inside a comment, so a candidate that fails a test
    // does not end the search.
    for (size_t position = last + 1; position-- > first;) {
        const auto signature = bytes.U32LE(position);
        const auto commentLength = bytes.U16LE(position + 20);
        if (!signature || *signature != kEndSignature || !commentLength) continue;
        if (!bytes.Has(position, kEndBytes + static_cast<uint64_t>(*commentLength))) continue;
        if (ReadEnd(bytes, position, directory)) return true;
    }
    return false;
}

// Replaces saturated 32-bit fields with those of the ZIP64 extra field.
bool ApplyZip64Extra(const ByteReader& extra, bool needUncompressed, bool needCompressed, bool needOffset,
                     ZipEntry& entry) {
    // The extra data is a chain of blocks, each with a 2-byte id, a 2-byte length and its content.
    // Block 1 holds 8-byte values only for the saturated fields, in the order taken below: when
    // just the offset is saturated, the first 8 bytes are the offset. A block too short for what
    // is needed fails the entry.
    uint64_t position = 0;
    while (extra.Has(position, 4)) {
        const auto id = extra.U16LE(position);
        const auto length = extra.U16LE(position + 2);
        if (!id || !length || !extra.Has(position + 4, *length)) return false;
        if (*id == 0x0001) {
            const ByteReader field(extra.At(position + 4, *length), *length);
            uint64_t used = 0;
            auto take = [&](uint64_t& value) {
                const auto read = field.U64LE(used);
                if (!read) return false;
                value = *read;
                used += 8;
                return true;
            };
            if (needUncompressed && !take(entry.uncompressedSize)) return false;
            if (needCompressed && !take(entry.compressedSize)) return false;
            if (needOffset && !take(entry.localHeaderOffset)) return false;
            return true;
        }
        position += 4 + static_cast<uint64_t>(*length);
    }
    // Without a ZIP64 block the entry is valid only if no field was saturated.
    return !(needUncompressed || needCompressed || needOffset);
}

}  // namespace

bool ReadZipDirectory(const uint8_t* data, size_t size, std::vector<ZipEntry>& entries) {
    entries.clear();
    const ByteReader bytes(data, size);
    Directory directory;
    if (!FindDirectory(bytes, directory)) return false;
    // Each record takes at least 46 bytes, so a 460-byte directory can hold no more than 10. This
    // keeps a false count from driving the reservation below.
    if (directory.count > kMaxZipEntries || directory.count > directory.size / kCentralBytes) return false;
    try {
        entries.reserve(static_cast<size_t>(directory.count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint64_t directoryEnd = directory.offset + directory.size;
    uint64_t position = directory.offset;
    // A record that fails ends the whole read, and entries may then hold those before it, so
    // callers must go by the result. A count of 0 succeeds with an empty list.
    for (uint64_t index = 0; index < directory.count; ++index) {
        if (!Fits(position, kCentralBytes, directoryEnd)) return false;
        const ByteReader record(bytes.At(position, kCentralBytes), kCentralBytes);
        const auto signature = record.U32LE(0);
        const auto flags = record.U16LE(8), method = record.U16LE(10), nameLength = record.U16LE(28),
                   extraLength = record.U16LE(30), commentLength = record.U16LE(32);
        const auto crc = record.U32LE(16), compressedSize = record.U32LE(20), uncompressedSize = record.U32LE(24),
                   attributes = record.U32LE(38), localHeaderOffset = record.U32LE(42);
        if (!signature || !flags || !method || !nameLength || !extraLength || !commentLength || !crc ||
            !compressedSize || !uncompressedSize || !attributes || !localHeaderOffset || *signature != kCentralSignature)
            return false;
        const uint64_t recordBytes = kCentralBytes + static_cast<uint64_t>(*nameLength) + *extraLength + *commentLength;
        if (!Fits(position, recordBytes, directoryEnd)) return false;
        ZipEntry entry;
        entry.index = static_cast<uint32_t>(index);
        entry.flags = *flags;
        entry.method = *method;
        entry.crc32 = *crc;
        entry.compressedSize = *compressedSize;
        entry.uncompressedSize = *uncompressedSize;
        entry.localHeaderOffset = *localHeaderOffset;
        const uint8_t* name = bytes.At(position + kCentralBytes, *nameLength);
        // A view, not a copy: data must stay in place for as long as the entries are used.
        entry.name = std::string_view(reinterpret_cast<const char*>(name), *nameLength);
        const ByteReader extra(bytes.At(position + kCentralBytes + *nameLength, *extraLength), *extraLength);
        // The three flags are worked out from the 32-bit values before the call overwrites them.
        if (!ApplyZip64Extra(extra, entry.uncompressedSize == 0xFFFFFFFFu, entry.compressedSize == 0xFFFFFFFFu,
                             entry.localHeaderOffset == 0xFFFFFFFFu, entry))
            return false;
        // Entries live in the data before the directory.
        if (!Fits(entry.localHeaderOffset, kLocalBytes, directory.offset)) return false;
        // Either a trailing slash of either kind or the DOS directory attribute, 0x10, marks a
        // folder.
        entry.directory = (*nameLength && (name[*nameLength - 1] == '/' || name[*nameLength - 1] == '\\')) ||
                          (*attributes & 0x10);
        entries.push_back(entry);
        position += recordBytes;
    }
    return true;
}

// On failure out is left empty. Flag bit 0 marks encrypted entries, which are refused; of the
// methods, 0 (stored) and 8 (deflate) are handled.
bool ExtractZipEntry(const uint8_t* data, size_t size, const ZipEntry& entry, uint64_t maxBytes,
                     std::vector<uint8_t>& out) {
    out.clear();
    if (!data || entry.directory || (entry.flags & 0x0001)) return false;
    if (entry.method != 0 && entry.method != 8) return false;
    const uint64_t limit = std::min(maxBytes, kZipExtractCeiling);
    if (entry.uncompressedSize > limit) return false;
    const ByteReader bytes(data, size);
    const auto signature = bytes.U32LE(entry.localHeaderOffset);
    const auto nameLength = bytes.U16LE(entry.localHeaderOffset + 26);
    const auto extraLength = bytes.U16LE(entry.localHeaderOffset + 28);
    if (!signature || !nameLength || !extraLength || *signature != kLocalSignature) return false;
    // The local header's own lengths count here, as its extra field can differ from the
    // directory's. At offset 1,000 with an 8-byte name and 20 extra bytes, data starts at 1,058.
    const uint64_t dataOffset = entry.localHeaderOffset + kLocalBytes + *nameLength + *extraLength;
    // The central directory's sizes count: local headers of streamed entries hold zeros.
    if (!Fits(dataOffset, entry.compressedSize, size)) return false;
    const uint8_t* packed = data + dataOffset;
    try {
        out.resize(static_cast<size_t>(entry.uncompressedSize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (entry.method == 0) {
        // The copy below writes compressedSize bytes into a buffer of uncompressedSize, so the two
        // must agree.
        if (entry.compressedSize != entry.uncompressedSize) {
            out.clear();
            return false;
        }
        std::copy(packed, packed + entry.compressedSize, out.begin());
    } else {
        // The ceiling keeps both sizes within zlib's 32-bit counters.
        z_stream stream{};
        // Negative window bits select raw deflate, which is what ZIP stores, with no zlib header.
        // The size test comes first so that no stream is set up, and none has to be ended, when it
        // fails.
        if (entry.compressedSize > 0xFFFFFFFFu || inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            out.clear();
            return false;
        }
        // inflate refuses a null output pointer, so an empty entry gets a real address with 0
        // bytes available.
        uint8_t spare = 0;
        stream.next_in = const_cast<Bytef*>(packed);
        stream.avail_in = static_cast<uInt>(entry.compressedSize);
        stream.next_out = out.empty() ? &spare : out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // A stream that wants to go on past the declared size ends here too:
        // the output never grows beyond it.
        const int result = inflate(&stream, Z_FINISH);
        const uint64_t produced = stream.total_out;
        inflateEnd(&stream);
        // Both tests are needed: a stream may end properly yet short, such as 80 bytes where 100
        // were declared.
        if (result != Z_STREAM_END || produced != entry.uncompressedSize) {
            out.clear();
            return false;
        }
    }
    // With a null buffer crc32_z returns 0, so an empty entry must declare a checksum of 0.
    const uLong crc = crc32_z(0, out.empty() ? Z_NULL : out.data(), out.size());
    if (crc != entry.crc32) {
        out.clear();
        return false;
    }
    return true;
}
