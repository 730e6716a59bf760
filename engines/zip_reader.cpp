/*
 * Lists the entries of a ZIP archive held in memory and unpacks them one at a time. The end record
 * is searched for from the tail, it gives the range of the central directory, and the records
 * there supply the sizes, offset and checksum that extraction later relies on. Offsets taken from
 * the archive pass Fits before data is read through them. Entry names are views into the caller's
 * buffer, which therefore has to outlive the entry list.
 */
#include "engines/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace {

// Signatures are compared after a little-endian read, so 0x06054b50 stands in the archive as the
// bytes 50 4B 05 06.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed parts only; names, extra fields and comments of variable length come on top.
constexpr size_t kEndBytes = 22;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kZip64EndBytes = 56;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;
constexpr size_t kLongestComment = 0xFFFF;

// Built from single bytes, so neither alignment nor the host's byte order matters: 34 12 reads as
// 0x1234. The caller must have checked that the bytes exist.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    // Each byte is widened before its shift, since a high byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// True when [offset, offset + length) lies inside [0, limit); no overflow.
bool Fits(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

// The central directory's place, counted from the start of the data, whichever end record supplied
// it.
struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t count = 0;
};

// The 64-bit end record a locator before the classic end record points to.
bool ReadZip64End(const uint8_t* data, size_t size, size_t endPosition, Directory& directory) {
    // The locator has a fixed size and sits directly before the classic end record, so it is found
    // by stepping back 20 bytes.
    if (endPosition < kZip64LocatorBytes) return false;
    const uint8_t* locator = data + endPosition - kZip64LocatorBytes;
    if (U32(locator) != kZip64LocatorSignature || U32(locator + 4) != 0 || U32(locator + 16) > 1) return false;
    const uint64_t recordOffset = U64(locator + 8);
    // The record must end before the locator begins, and the directory in turn must end before the
    // record.
    if (!Fits(recordOffset, kZip64EndBytes, endPosition - kZip64LocatorBytes)) return false;
    const uint8_t* record = data + recordOffset;
    if (U32(record) != kZip64EndSignature || U32(record + 16) != 0 || U32(record + 20) != 0) return false;
    // Entries on this disk against entries in total; a difference means the archive is split.
    if (U64(record + 24) != U64(record + 32)) return false;
    directory.count = U64(record + 32);
    directory.size = U64(record + 40);
    directory.offset = U64(record + 48);
    return Fits(directory.offset, directory.size, recordOffset);
}

// Reads the end record at `position`; false when it does not describe a
// single-disk directory lying before it.
bool ReadEnd(const uint8_t* data, size_t size, size_t position, Directory& directory) {
    const uint8_t* end = data + position;
    const uint16_t disk = U16(end + 4), directoryDisk = U16(end + 6);
    const uint16_t countHere = U16(end + 8), count = U16(end + 10);
    const uint32_t directorySize = U32(end + 12), directoryOffset = U32(end + 16);
    // One saturated field is enough to switch to the ZIP64 record. An archive with 70,000 entries,
    // for example, cannot state its count in 16 bits. If the ZIP64 record fails, this candidate
    // fails too, and the saturated numbers are not used.
    if (countHere == 0xFFFF || count == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu)
        return ReadZip64End(data, size, position, directory);
    if (disk != 0 || directoryDisk != 0 || countHere != count) return false;
    directory.count = count;
    directory.size = directorySize;
    directory.offset = directoryOffset;
    return Fits(directory.offset, directory.size, position);
}

bool FindDirectory(const uint8_t* data, size_t size, Directory& directory) {
    if (!data || size < kEndBytes) return false;
    // The end record is followed by at most a 65,535-byte comment.
    const size_t last = size - kEndBytes;
    const size_t first = last > kLongestComment ? last - kLongestComment : 0;
    // The test comes before the decrement, so the body sees last down to first inclusive and never
    // a wrapped index. With 22 bytes of data it runs once, at position 0.
    for (size_t position = last + 1; position-- > first;) {
        if (U32(data + position) != kEndSignature) continue;
        // The signature can also occur by chance inside a comment, so a candidate whose own
        // comment would run past the data is passed over and the search goes on.
        if (position + kEndBytes + U16(data + position + 20) > size) continue;
        if (ReadEnd(data, size, position, directory)) return true;
    }
    return false;
}

// Replaces saturated 32-bit fields with those of the ZIP64 extra field.
bool ApplyZip64Extra(const uint8_t* extra, size_t extraLength, bool needUncompressed, bool needCompressed,
                     bool needOffset, ZipEntry& entry) {
    size_t position = 0;
    // The extra field is a chain of blocks, each with a 2-byte id, a 2-byte length and its
    // payload. The loop condition also keeps the subtraction in the length check from wrapping.
    while (position + 4 <= extraLength) {
        const uint16_t id = U16(extra + position);
        const uint16_t length = U16(extra + position + 2);
        if (length > extraLength - position - 4) return false;
        if (id == 0x0001) {
            const uint8_t* field = extra + position + 4;
            size_t used = 0;
            // Only the saturated fields are present, packed in a fixed order, so the order of the
            // three calls below matters. If only the offset is needed, it is at byte 0 of the
            // payload, not at byte 16.
            auto take = [&](uint64_t& value) {
                if (used + 8 > length) return false;
                value = U64(field + used);
                used += 8;
                return true;
            };
            if (needUncompressed && !take(entry.uncompressedSize)) return false;
            if (needCompressed && !take(entry.compressedSize)) return false;
            if (needOffset && !take(entry.localHeaderOffset)) return false;
            return true;
        }
        position += 4 + static_cast<size_t>(length);
    }
    // Having no ZIP64 block is fine as long as no field was waiting for one.
    return !(needUncompressed || needCompressed || needOffset);
}

}  // namespace

// A false return partway leaves the records read so far in `entries`, so the list is complete only
// when this returns true.
bool ReadZipDirectory(const uint8_t* data, size_t size, std::vector<ZipEntry>& entries) {
    entries.clear();
    Directory directory;
    if (!FindDirectory(data, size, directory)) return false;
    // A record takes at least 46 bytes, so a 460-byte directory cannot hold more than 10. Checking
    // this first keeps a false count from driving the reservation.
    if (directory.count > kMaxZipEntries || directory.count > directory.size / kCentralBytes) return false;
    try {
        entries.reserve(static_cast<size_t>(directory.count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint64_t directoryEnd = directory.offset + directory.size;
    uint64_t position = directory.offset;
    for (uint64_t index = 0; index < directory.count; ++index) {
        // Checked twice: first the fixed part, so that the three lengths can be read, then the
        // whole record with its variable parts.
        if (!Fits(position, kCentralBytes, directoryEnd)) return false;
        const uint8_t* record = data + position;
        if (U32(record) != kCentralSignature) return false;
        const uint16_t nameLength = U16(record + 28), extraLength = U16(record + 30), commentLength = U16(record + 32);
        const uint64_t recordBytes = kCentralBytes + static_cast<uint64_t>(nameLength) + extraLength + commentLength;
        if (!Fits(position, recordBytes, directoryEnd)) return false;
        ZipEntry entry;
        entry.index = static_cast<uint32_t>(index);
        entry.flags = U16(record + 8);
        entry.method = U16(record + 10);
        entry.crc32 = U32(record + 16);
        entry.compressedSize = U32(record + 20);
        entry.uncompressedSize = U32(record + 24);
        entry.localHeaderOffset = U32(record + 42);
        const uint8_t* name = record + kCentralBytes;
        entry.name = std::string_view(reinterpret_cast<const char*>(name), nameLength);
        if (!ApplyZip64Extra(name + nameLength, extraLength, entry.uncompressedSize == 0xFFFFFFFFu,
                             entry.compressedSize == 0xFFFFFFFFu, entry.localHeaderOffset == 0xFFFFFFFFu, entry))
            return false;
        // Entries live in the data before the directory.
        if (!Fits(entry.localHeaderOffset, kLocalBytes, directory.offset)) return false;
        // A directory shows either by a trailing slash of either kind or by the DOS directory bit
        // in the external attributes.
        entry.directory = (nameLength && (name[nameLength - 1] == '/' || name[nameLength - 1] == '\\')) ||
                          (U32(record + 38) & 0x10);
        entries.push_back(entry);
        position += recordBytes;
    }
    return true;
}

// Expects an entry that was read from this same data. The bytes are handed out only when size and
// checksum both agree; on failure `out` is left empty.
bool ExtractZipEntry(const uint8_t* data, size_t size, const ZipEntry& entry, uint64_t maxBytes,
                     std::vector<uint8_t>& out) {
    out.clear();
    // Bit 0 of the flags marks an encrypted entry.
    if (!data || entry.directory || (entry.flags & 0x0001)) return false;
    // Method 0 is stored and method 8 is deflate.
    if (entry.method != 0 && entry.method != 8) return false;
    const uint64_t limit = std::min(maxBytes, kZipExtractCeiling);
    if (entry.uncompressedSize > limit) return false;
    if (!Fits(entry.localHeaderOffset, kLocalBytes, size)) return false;
    const uint8_t* local = data + entry.localHeaderOffset;
    if (U32(local) != kLocalSignature) return false;
    // The local header has its own name and extra lengths, which may differ from the central ones,
    // so the start of the data has to be computed from here.
    const uint64_t dataOffset = entry.localHeaderOffset + kLocalBytes + U16(local + 26) + U16(local + 28);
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
        // must be equal.
        if (entry.compressedSize != entry.uncompressedSize) {
            out.clear();
            return false;
        }
        std::copy(packed, packed + entry.compressedSize, out.begin());
    } else {
        // The ceiling keeps both sizes within zlib's 32-bit counters.
        z_stream stream{};
        // Negative window bits select raw deflate, because ZIP entries carry no zlib header.
        if (entry.compressedSize > 0xFFFFFFFFu || inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            out.clear();
            return false;
        }
        uint8_t spare = 0;
        stream.next_in = const_cast<Bytef*>(packed);
        stream.avail_in = static_cast<uInt>(entry.compressedSize);
        // zlib rejects a null output pointer even when no output is due, so an empty entry gets a
        // dummy byte with zero space.
        stream.next_out = out.empty() ? &spare : out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // A stream that wants to go on past the declared size ends here too:
        // the output never grows beyond it.
        const int result = inflate(&stream, Z_FINISH);
        const uint64_t produced = stream.total_out;
        inflateEnd(&stream);
        // Both tests are needed: a stream that is too long does not reach its end, while one that
        // is too short ends properly with fewer bytes.
        if (result != Z_STREAM_END || produced != entry.uncompressedSize) {
            out.clear();
            return false;
        }
    }
    const uLong crc = crc32_z(0, out.empty() ? Z_NULL : out.data(), out.size());
    if (crc != entry.crc32) {
        out.clear();
        return false;
    }
    return true;
}
