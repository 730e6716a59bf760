/*
 * Judges a picture file from its own bytes before a codec opens it: which container it is, what
 * frame size it claims, and whether the lengths and offsets inside it stay within the file. Bytes
 * come through a ByteSource, a size with a read callback, backed by memory, an open file, a file
 * record's head or a slice of another source. The signature picks one header reader, whose size is
 * held against the bitmap limits; a TIFF then has its directories walked as well. Metadata reads
 * ask for more: a sound Exif block in a JPEG and a GIF that reaches its trailer. The parsers read
 * through ReadBytes, which does the bounds check the callbacks rely on, and each walk has a step
 * or count limit, so damaged input ends it.
 */
#include "engines/image/image_header.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "base/file_read.h"
#include "base/engine_bitmap.h"

namespace {

// Walks over segments, blocks and directories stop after this many steps;
// a file that needs more is treated as damaged.
constexpr int kMaxSteps = 65536;
// The icon count is a 16-bit field and could claim 65535 entries; above this limit the file is
// unreadable.
constexpr uint32_t kMaxIconEntries = 4096;
constexpr uint64_t kMaxTiffEntries = 4096;
constexpr int kMaxTiffDirectories = 4096;
// The first directory has depth 0, so sub-directories may nest four levels below it.
constexpr int kMaxTiffDepth = 4;
constexpr uint32_t kMaxSubDirectoryOffsets = 64;
// Entries over all directories of one file: directories may overlap each
// other, so the per-directory count alone does not bound the walk.
constexpr uint64_t kMaxTiffWalkEntries = 1u << 18;
// Bytes one entry's value may claim, however large the file: the platform's
// decoder allocates a value's whole claim when it reads the directory.
constexpr uint64_t kMaxTiffValueBytes = 256u << 20;
// Photoshop's layer data, which grows with the picture, is left out of that
// limit (it still has to lie inside the file).
constexpr uint16_t kTiffImageSourceDataTag = 37724;

// The bounds check for the parsers: the callbacks behind readAt count on it. Comparing with size -
// offset avoids an overflowing offset + count: with size 100 and offset 98, a count of 4 exceeds
// the 2 bytes left and fails. A default ByteSource has no callback and fails here too.
bool ReadBytes(const ByteSource& source, uint64_t offset, void* out, size_t count) {
    if (!source.readAt || offset > source.size || count > source.size - offset) return false;
    return source.readAt(offset, out, count);
}

bool U8(const ByteSource& source, uint64_t offset, uint8_t* value) { return ReadBytes(source, offset, value, 1); }

bool U16(const ByteSource& source, uint64_t offset, bool little, uint16_t* value) {
    uint8_t bytes[2];
    if (!ReadBytes(source, offset, bytes, 2)) return false;
    *value = little ? static_cast<uint16_t>(bytes[0] | bytes[1] << 8) : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

bool U32(const ByteSource& source, uint64_t offset, bool little, uint32_t* value) {
    uint8_t bytes[4];
    if (!ReadBytes(source, offset, bytes, 4)) return false;
    *value = 0;
    // Byte i supplies bits 8i and up in little-endian order, byte 3 - i in big-endian: 00 00 01 00
    // is 65536 read little and 256 read big.
    for (int i = 0; i < 4; ++i) *value |= static_cast<uint32_t>(bytes[little ? i : 3 - i]) << (8 * i);
    return true;
}

bool U64(const ByteSource& source, uint64_t offset, bool little, uint64_t* value) {
    uint8_t bytes[8];
    if (!ReadBytes(source, offset, bytes, 8)) return false;
    *value = 0;
    for (int i = 0; i < 8; ++i) *value |= static_cast<uint64_t>(bytes[little ? i : 7 - i]) << (8 * i);
    return true;
}

// The length is passed because several signatures contain zero bytes, which would end a C string
// early. Signatures over eight bytes never match.
bool StartsWith(const ByteSource& source, uint64_t offset, const char* signature, size_t length) {
    uint8_t bytes[8];
    if (length > sizeof(bytes) || !ReadBytes(source, offset, bytes, length)) return false;
    return std::memcmp(bytes, signature, length) == 0;
}

// A view of part of a source, for a TIFF structure inside a JPEG segment.
ByteSource SubSource(const ByteSource& source, uint64_t start, uint64_t size) {
    // The part keeps a reference to its parent, which must outlive it. A start past the parent's
    // end gives an empty part without a callback, so reads from it fail; a size that is too large
    // is cut to what the parent has left.
    ByteSource part;
    if (start > source.size) return part;
    part.size = std::min(size, source.size - start);
    // Offsets count from the part's start. ReadBytes has checked them against the part's size,
    // which was cut to the parent's, so the sum stays inside the parent.
    part.readAt = [&source, start](uint64_t offset, void* out, size_t count) {
        return source.readAt(start + offset, out, count);
    };
    return part;
}

// False when a chunk before the image data claims more bytes than the file
// has left: the platform's decoder allocates and clears what the length
// claims (gigabytes for a file of a hundred bytes) before it finds the bytes
// missing. From the image data on, the walk stops: the decoder streams image
// data, so a file still being written shows what it has, and what follows
// the image (cut or damaged) does not keep the picture from showing.
bool PngChunksFitTheFile(const ByteSource& source) {
    // The first chunk follows the 8-byte signature.
    uint64_t offset = 8;
    for (int step = 0; step < kMaxSteps; ++step) {
        uint32_t length = 0;
        uint8_t type[4];
        // Running out of bytes at a chunk header is no failure: only a length that claims too much
        // is.
        if (!U32(source, offset, false, &length) || !ReadBytes(source, offset + 4, type, 4)) return true;
        if (length > 0x7FFFFFFFu) return false;  // beyond what the format allows
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return true;
        // A chunk is 12 bytes around its data: length, type and checksum, four each. IHDR at 8
        // with 13 data bytes ends at 33. The sum is made in 64 bits, so a large length cannot
        // wrap.
        const uint64_t end = offset + 12 + length;
        if (end > source.size) return false;
        offset = end;
    }
    return true;
}

// The format puts IHDR first, so its type lies at 12 and the big-endian sizes at 16 and 20. The
// size is filled in even when the chunk walk then leaves the header unreadable.
FrameHeader PngHeader(const ByteSource& source) {
    FrameHeader header{ImageContainer::Png};
    uint32_t width = 0, height = 0;
    if (StartsWith(source, 12, "IHDR", 4) && U32(source, 16, false, &width) && U32(source, 20, false, &height)) {
        header.width = width;
        header.height = height;
        header.readable = PngChunksFitTheFile(source);
    }
    return header;
}

// C0 to CF are the frame headers, which carry the picture size, except C4 (Huffman tables), C8
// (reserved) and CC (arithmetic coding tables).
bool IsJpegFrameMarker(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Ended covers the normal end as well as damaged bytes, Stopped means the visitor answered false,
// and TooLong that the step limit was reached. JpegExifSound depends on telling them apart.
enum class SegmentWalk { Ended, Stopped, TooLong };

// Calls `visit(marker, offset of its length field, length)` for every JPEG
// segment that has a length, from the start up to the first scan, the end of
// the image or damaged bytes; `visit` answers false to stop the walk.
template <typename Visit>
SegmentWalk WalkJpegSegments(const ByteSource& source, Visit visit) {
    uint64_t offset = 2;
    for (int step = 0; step < kMaxSteps; ++step) {
        uint8_t prefix = 0, marker = 0;
        if (!U8(source, offset, &prefix) || prefix != 0xFF) return SegmentWalk::Ended;
        // Fill bytes may stand before a marker; each counts as a step, so a
        // file of nothing but 0xFF ends the walk.
        do {
            if (++step >= kMaxSteps) return SegmentWalk::TooLong;
            if (!U8(source, ++offset, &marker)) return SegmentWalk::Ended;
        } while (marker == 0xFF);
        ++offset;
        // These markers stand alone: start of image, TEM and the restart markers. Reading a length
        // after them would take the next marker's bytes for one.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA) return SegmentWalk::Ended;
        uint16_t length = 0;
        // The length counts its own two bytes, so anything below 2 is damage; a length of 0 would
        // leave the walk standing on the same spot.
        if (!U16(source, offset, false, &length) || length < 2) return SegmentWalk::Ended;
        if (!visit(marker, offset, length)) return SegmentWalk::Stopped;
        // The offset still points at the length field, so adding the length lands on the next
        // segment's 0xFF.
        offset += length;
    }
    return SegmentWalk::TooLong;
}

FrameHeader JpegHeader(const ByteSource& source) {
    FrameHeader header{ImageContainer::Jpeg};
    // The offset given is that of the length field: two length bytes and one of sample precision
    // come first, so the height lies at +3 and the width at +5. The walk stops at the first frame
    // marker, whether or not its size could be read.
    WalkJpegSegments(source, [&](uint8_t marker, uint64_t offset, uint16_t) {
        if (!IsJpegFrameMarker(marker)) return true;
        uint16_t height = 0, width = 0;
        if (U16(source, offset + 3, false, &height) && U16(source, offset + 5, false, &width)) {
            header.width = width;
            header.height = height;
            header.readable = true;
        }
        return false;
    });
    return header;
}

// The header becomes readable only at the first image descriptor; a GIF that ends before one is
// refused. Later frames are not looked at here.
FrameHeader GifHeader(const ByteSource& source) {
    FrameHeader header{ImageContainer::Gif};
    uint16_t screenWidth = 0, screenHeight = 0;
    uint8_t flags = 0;
    if (!U16(source, 6, true, &screenWidth) || !U16(source, 8, true, &screenHeight) || !U8(source, 10, &flags))
        return header;
    header.width = screenWidth;
    header.height = screenHeight;
    uint64_t offset = 13;
    // A global colour table holds 2 to the power (low three bits + 1) colours of three bytes.
    // Flags 0xF7 give 3 << 8 = 768 bytes, so the first block is at 781.
    if (flags & 0x80) offset += 3ull << ((flags & 7) + 1);
    for (int step = 0; step < kMaxSteps; ++step) {
        uint8_t block = 0;
        if (!U8(source, offset, &block)) return header;
        if (block == 0x2C) {
            uint16_t left = 0, top = 0, width = 0, height = 0;
            if (!U16(source, offset + 1, true, &left) || !U16(source, offset + 3, true, &top) ||
                !U16(source, offset + 5, true, &width) || !U16(source, offset + 7, true, &height))
                return header;
            // A frame may reach past the logical screen: on a screen 100 wide, a frame at left 90
            // and 50 wide makes the width 140. The 64-bit sum keeps two 16-bit values from being
            // cut.
            header.width = std::max<uint64_t>(header.width, uint64_t{left} + width);
            header.height = std::max<uint64_t>(header.height, uint64_t{top} + height);
            header.readable = true;
            return header;
        }
        if (block != 0x21) return header;
        // An extension: its label, then sub-blocks up to an empty one.
        offset += 2;
        // The starting 1 only lets the loop begin. Each pass reads a length byte, steps over it
        // and then over that many data bytes; the empty sub-block adds nothing more, which leaves
        // the offset on the next block.
        for (uint8_t length = 1; length != 0; offset += length) {
            if (++step >= kMaxSteps || !U8(source, offset++, &length)) return header;
        }
    }
    return header;
}

// Whether every block after the header, up to the trailer, lies inside the
// file. Each step reads one block or sub-block and moves on by at least a
// byte; a walk longer than kMaxGifWalkSteps counts as damaged.
constexpr uint64_t kMaxGifWalkSteps = 1u << 22;

// Unlike GifHeader, this goes through all frames. Only a trailer that is reached answers true;
// GifCut turns the answer round to choose the decoder.
bool GifBlocksWhole(const ByteSource& source) {
    uint8_t flags = 0;
    if (!U8(source, 10, &flags)) return false;
    uint64_t offset = 13;
    if (flags & 0x80) offset += 3ull << ((flags & 7) + 1);
    uint64_t steps = 0;
    auto skipSubBlocks = [&](uint64_t& at) {
        // Steps are shared with the outer loop, so one budget bounds the whole file. A sub-block
        // that claims more than the file has is noticed when the length byte after it cannot be
        // read.
        for (uint8_t length = 1; length != 0; at += length)
            if (++steps > kMaxGifWalkSteps || !U8(source, at++, &length)) return false;
        return at <= source.size;
    };
    while (++steps <= kMaxGifWalkSteps) {
        uint8_t block = 0;
        if (!U8(source, offset, &block)) return false;
        if (block == 0x3B) return true;
        if (block == 0x21) {
            // Skips the introducer and the label; what follows is read as sub-blocks, whichever
            // extension it is.
            offset += 2;
        } else if (block == 0x2C) {
            uint8_t frameFlags = 0;
            if (!U8(source, offset + 9, &frameFlags)) return false;
            // The descriptor takes ten bytes with its flags in the last. A local colour table,
            // sized like the global one, stands between it and the LZW code size.
            offset += 10;
            if (frameFlags & 0x80) offset += 3ull << ((frameFlags & 7) + 1);
            offset += 1;  // the LZW code size
        } else {
            return false;
        }
        if (!skipSubBlocks(offset)) return false;
    }
    return false;
}

FrameHeader BmpHeader(const ByteSource& source) {
    FrameHeader header{ImageContainer::Bmp};
    uint32_t infoSize = 0;
    if (!U32(source, 14, true, &infoSize)) return header;
    // The info header starts after the 14-byte file header and opens with its own size. Size 12 is
    // the old core header with 16-bit sides; the longer ones read below have 32-bit signed sides.
    if (infoSize == 12) {
        uint16_t width = 0, height = 0;
        if (!U16(source, 18, true, &width) || !U16(source, 20, true, &height)) return header;
        header.width = width;
        header.height = height;
        header.readable = width > 0 && height > 0;
        return header;
    }
    uint32_t width = 0, height = 0;
    if (infoSize < 16 || !U32(source, 18, true, &width) || !U32(source, 22, true, &height)) return header;
    const int32_t signedWidth = static_cast<int32_t>(width);
    const int32_t signedHeight = static_cast<int32_t>(height);
    // Negative heights mean top-down rows; computed in 64 bits so INT_MIN stays huge.
    header.width = signedWidth > 0 ? static_cast<uint64_t>(signedWidth) : 0;
    header.height = signedHeight < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(signedHeight))
                                     : static_cast<uint64_t>(signedHeight);
    header.readable = signedWidth > 0 && signedHeight != 0;
    return header;
}

struct Tiff {
    bool little = true;
    bool big = false;  // 64-bit offsets and counts
    uint64_t firstDirectory = 0;
};

// Reads the byte order first, since each later number depends on it. Version 42 has a 32-bit first
// directory offset at 4; version 43 is BigTIFF, which must state an offset size of 8 and a zero
// before its 64-bit offset at 8.
bool ReadTiffStart(const ByteSource& source, Tiff* tiff) {
    uint8_t order[2];
    if (!ReadBytes(source, 0, order, 2)) return false;
    if (order[0] == 'I' && order[1] == 'I') {
        tiff->little = true;
    } else if (order[0] == 'M' && order[1] == 'M') {
        tiff->little = false;
    } else {
        return false;
    }
    uint16_t version = 0;
    if (!U16(source, 2, tiff->little, &version)) return false;
    if (version == 42) {
        uint32_t first = 0;
        if (!U32(source, 4, tiff->little, &first)) return false;
        tiff->firstDirectory = first;
        return true;
    }
    uint16_t offsetSize = 0, zero = 0;
    if (version != 43 || !U16(source, 4, tiff->little, &offsetSize) || offsetSize != 8 ||
        !U16(source, 6, tiff->little, &zero) || zero != 0)
        return false;
    tiff->big = true;
    return U64(source, 8, tiff->little, &tiff->firstDirectory);
}

// Bytes per element of a field type; 0 marks an unknown type, which ReadTiffEntry gives no bytes
// and the directory walk skips.
uint64_t TiffTypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 0;
    }
}

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    uint64_t valueOffset = 0;  // where the value lies: inside the entry or at its offset
    // The value's full claim: 0 for an unknown type, UINT64_MAX when the count alone exceeds the
    // source.
    uint64_t bytes = 0;
};

// An entry is tag, type, count and value field: 2 + 2 + 4 + 4 bytes, or 2 + 2 + 8 + 8 in BigTIFF.
// Success means only that the entry was read; WalkTiffDirectory checks whether its value lies
// inside the source.
bool ReadTiffEntry(const ByteSource& source, const Tiff& tiff, uint64_t at, TiffEntry* entry) {
    if (!U16(source, at, tiff.little, &entry->tag) || !U16(source, at + 2, tiff.little, &entry->type)) return false;
    const uint64_t inlineBytes = tiff.big ? 8 : 4;
    const uint64_t valueField = at + (tiff.big ? 12 : 8);
    if (tiff.big) {
        if (!U64(source, at + 4, tiff.little, &entry->count)) return false;
    } else {
        uint32_t count = 0;
        if (!U32(source, at + 4, tiff.little, &count)) return false;
        entry->count = count;
    }
    const uint64_t typeSize = TiffTypeSize(entry->type);
    // Counts beyond the data cannot be real; checked before multiplying.
    if (typeSize == 0 || entry->count > source.size) {
        // The largest value makes the walk's size check refuse the entry, where a product could
        // have wrapped to something small.
        entry->bytes = typeSize == 0 ? 0 : UINT64_MAX;
        entry->valueOffset = valueField;
        return true;
    }
    entry->bytes = entry->count * typeSize;
    // A value that fits the field is stored in it, otherwise the field holds an offset. In a
    // classic file two 16-bit numbers (4 bytes) are inline and three (6 bytes) are not; BigTIFF
    // keeps both inline.
    if (entry->bytes <= inlineBytes) {
        entry->valueOffset = valueField;
    } else if (tiff.big) {
        if (!U64(source, valueField, tiff.little, &entry->valueOffset)) return false;
    } else {
        uint32_t offset = 0;
        if (!U32(source, valueField, tiff.little, &offset)) return false;
        entry->valueOffset = offset;
    }
    return true;
}

// Yields element `index` as an unsigned number. One-byte types, rationals and doubles answer
// false, which makes callers reject a size or directory offset stored that way.
bool TiffEntryValue(const ByteSource& source, const Tiff& tiff, const TiffEntry& entry, uint64_t index, uint64_t* value) {
    const uint64_t size = TiffTypeSize(entry.type);
    if (index >= entry.count) return false;
    const uint64_t at = entry.valueOffset + index * size;
    if (size == 2) {
        uint16_t word = 0;
        if (!U16(source, at, tiff.little, &word)) return false;
        *value = word;
        return true;
    }
    if (size == 4) {
        uint32_t word = 0;
        if (!U32(source, at, tiff.little, &word)) return false;
        *value = word;
        return true;
    }
    if (size == 8 && (entry.type == 16 || entry.type == 18)) return U64(source, at, tiff.little, value);
    return false;
}

// Reads the size from the first directory alone. Its values are not checked against the file here;
// FrameHeaderAcceptable follows with the full walk.
FrameHeader TiffHeader(const ByteSource& source) {
    FrameHeader header{ImageContainer::Tiff};
    Tiff tiff;
    if (!ReadTiffStart(source, &tiff)) return header;
    const uint64_t entrySize = tiff.big ? 20 : 12;
    uint64_t count = 0;
    if (tiff.big) {
        if (!U64(source, tiff.firstDirectory, tiff.little, &count)) return header;
    } else {
        uint16_t shortCount = 0;
        if (!U16(source, tiff.firstDirectory, tiff.little, &shortCount)) return header;
        count = shortCount;
    }
    if (count > kMaxTiffEntries) return header;
    bool haveWidth = false, haveHeight = false;
    for (uint64_t i = 0; i < count; ++i) {
        TiffEntry entry;
        // Entries start behind the count field, 2 bytes or 8. In a classic directory at 8, entry 3
        // lies at 8 + 2 + 36 = 46.
        if (!ReadTiffEntry(source, tiff, tiff.firstDirectory + (tiff.big ? 8 : 2) + i * entrySize, &entry)) return header;
        // Tags 256 and 257 are ImageWidth and ImageLength. If one is repeated, the last entry
        // counts.
        if (entry.tag != 256 && entry.tag != 257) continue;
        uint64_t value = 0;
        if (!TiffEntryValue(source, tiff, entry, 0, &value)) return header;
        (entry.tag == 256 ? header.width : header.height) = value;
        (entry.tag == 256 ? haveWidth : haveHeight) = true;
    }
    header.readable = haveWidth && haveHeight;
    return header;
}

// Checks every image in the icon or cursor, since one bad entry makes the whole file unreadable.
// Width and height take their maximum separately: images of 256 × 32 and 32 × 256 are reported as
// 256 × 256, which covers both.
FrameHeader IconHeader(const ByteSource& source) {
    FrameHeader header{ImageContainer::Ico};
    uint16_t count = 0;
    if (!U16(source, 4, true, &count) || count == 0 || count > kMaxIconEntries) return header;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = 6 + uint64_t{i} * 16;
        uint32_t bytes = 0, offset = 0;
        if (!U32(source, entry + 8, true, &bytes) || !U32(source, entry + 12, true, &offset)) return header;
        // The offset is tested first so that the subtraction cannot wrap.
        if (offset > source.size || bytes > source.size - offset) return header;
        uint64_t width = 0, height = 0;
        if (StartsWith(source, offset, "\x89PNG\r\n\x1a\n", 8)) {
            // The slice confines the PNG to its entry: a chunk that runs beyond the entry's bytes
            // fails even if the file goes on.
            const FrameHeader png = PngHeader(SubSource(source, offset, bytes));
            if (!png.readable) return header;
            width = png.width;
            height = png.height;
        } else {
            // A bitmap in an icon has no file header, so its info header starts right at the
            // offset, with the width at +4 and the height at +8. A 32 × 32 image states a height
            // of 64.
            uint32_t infoSize = 0, bmpWidth = 0, bmpHeight = 0;
            if (!U32(source, offset, true, &infoSize) || infoSize < 16 || !U32(source, offset + 4, true, &bmpWidth) ||
                !U32(source, offset + 8, true, &bmpHeight))
                return header;
            const int32_t signedWidth = static_cast<int32_t>(bmpWidth);
            const int64_t signedHeight = static_cast<int32_t>(bmpHeight);
            if (signedWidth <= 0) return header;
            width = static_cast<uint64_t>(signedWidth);
            // The height counts the image and its mask.
            height = static_cast<uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight) / 2;
        }
        header.width = std::max(header.width, width);
        header.height = std::max(header.height, height);
    }
    header.readable = true;
    return header;
}

// Walks TIFF directories and checks every entry's value lies inside the data.
struct TiffWalk {
    // Borrowed, so the source must outlive the walk.
    const ByteSource& source;
    Tiff tiff;
    // Offsets of the directories visited anywhere in the file, shared by chains and
    // sub-directories.
    std::set<uint64_t> seen;
    int directories = 0;
    uint64_t entries = 0;
};

// The tags whose values are offsets of further directories: SubIFDs, Exif, GPS and
// interoperability.
bool IsSubDirectoryTag(uint16_t tag) { return tag == 330 || tag == 34665 || tag == 34853 || tag == 40965; }

// Follows the chain of next offsets in a loop and recurses only for sub-directories, so a long
// chain uses up the directory count, not the depth. An offset of 0 means no directory and passes.
// The first failed check fails the whole file.
bool WalkTiffDirectory(TiffWalk& walk, uint64_t offset, int depth) {
    const ByteSource& source = walk.source;
    const Tiff& tiff = walk.tiff;
    for (; offset != 0; ) {
        if (depth > kMaxTiffDepth || ++walk.directories > kMaxTiffDirectories) return false;
        // A directory met twice fails the walk. That breaks loops, and also refuses two entries
        // that point to the same directory.
        if (!walk.seen.insert(offset).second) return false;
        uint64_t count = 0;
        if (tiff.big) {
            if (!U64(source, offset, tiff.little, &count)) return false;
        } else {
            uint16_t shortCount = 0;
            if (!U16(source, offset, tiff.little, &shortCount)) return false;
            count = shortCount;
        }
        // The total never passes its limit, so the subtraction cannot wrap.
        if (count > kMaxTiffEntries || count > kMaxTiffWalkEntries - walk.entries) return false;
        walk.entries += count;
        const uint64_t entrySize = tiff.big ? 20 : 12;
        const uint64_t entries = offset + (tiff.big ? 8 : 2);
        // The count was just read at this offset, so the offset lies inside the source, and at
        // most 4096 × 20 bytes are added: no overflow. The next offset stands behind the last
        // entry.
        const uint64_t next = entries + count * entrySize;
        if (next > source.size) return false;
        for (uint64_t i = 0; i < count; ++i) {
            TiffEntry entry;
            if (!ReadTiffEntry(source, tiff, entries + i * entrySize, &entry)) return false;
            if (TiffTypeSize(entry.type) == 0) continue;  // unknown types are skipped by readers
            // The size must be tested before it is subtracted; this order also stops the
            // UINT64_MAX that ReadTiffEntry sets for impossible counts.
            if (entry.bytes > source.size || entry.valueOffset > source.size - entry.bytes) return false;
            if (entry.bytes > kMaxTiffValueBytes && entry.tag != kTiffImageSourceDataTag) return false;
            if (!IsSubDirectoryTag(entry.tag)) continue;
            if (entry.count > kMaxSubDirectoryOffsets) return false;
            for (uint64_t index = 0; index < entry.count; ++index) {
                uint64_t child = 0;
                if (!TiffEntryValue(source, tiff, entry, index, &child)) return false;
                if (!WalkTiffDirectory(walk, child, depth + 1)) return false;
            }
        }
        if (tiff.big) {
            if (!U64(source, next, tiff.little, &offset)) return false;
        } else {
            uint32_t nextOffset = 0;
            if (!U32(source, next, tiff.little, &nextOffset)) return false;
            offset = nextOffset;
        }
    }
    return true;
}

// Expects the TIFF header at offset 0, which is why Exif data comes in as a slice.
bool TiffStructureSound(const ByteSource& source) {
    TiffWalk walk{source};
    if (!ReadTiffStart(source, &walk.tiff)) return false;
    return WalkTiffDirectory(walk, walk.tiff.firstDirectory, 0);
}

bool JpegExifSound(const ByteSource& source) {
    const SegmentWalk walk = WalkJpegSegments(source, [&](uint8_t marker, uint64_t offset, uint16_t length) {
        // The length includes its own 2 bytes and the 6 of the Exif mark, so the TIFF data starts
        // at +8 and has length - 8 bytes: a segment of length 108 holds 100. Other segments are
        // passed over.
        if (marker != 0xE1 || length < 8 || !StartsWith(source, offset + 2, "Exif\0\0", 6)) return true;
        return TiffStructureSound(SubSource(source, offset + 8, length - 8u));
    });
    // An unsound block makes the visitor stop the walk, so only Ended passes. A JPEG without Exif
    // ends normally and is sound.
    return walk == SegmentWalk::Ended;
}

// A source over an open file; the file must outlive it.
ByteSource FileByteSource(const ReadOnlyFile& file) {
    ByteSource source;
    if (!file.IsOpen()) return source;
    source.size = file.Size();
    // The walks read a few bytes at a time; a window of the file read in one
    // call serves the fields near each other.
    struct Window {
        uint64_t start = 0;
        std::vector<uint8_t> bytes;
    };
    // Shared, because the callback may be copied with its ByteSource and the copies then use one
    // window.
    auto window = std::make_shared<Window>();
    source.readAt = [&file, window](uint64_t offset, void* out, size_t count) {
        constexpr size_t kWindowBytes = 64 * 1024;
        // A read larger than the window goes straight to the file and leaves the window as it was.
        if (count > kWindowBytes) return file.ReadAt(offset, out, count);
        // A miss reloads the window from the requested offset onward: after a read at 100 in a
        // large file it covers 100 to 65635, so a field at 60000 costs no file access, while one
        // at 99 loads again.
        if (offset < window->start || offset - window->start + count > window->bytes.size()) {
            const size_t length = static_cast<size_t>(std::min<uint64_t>(kWindowBytes, file.Size() - offset));
            window->bytes.resize(length);
            window->start = offset;
            if (length < count || !file.ReadAt(offset, window->bytes.data(), length)) {
                // The buffer was already resized and given its new start; without clearing it, the
                // next read nearby would be served bytes that never arrived.
                window->bytes.clear();
                return false;
            }
        }
        std::memcpy(out, window->bytes.data() + (offset - window->start), count);
        return true;
    };
    return source;
}

}  // namespace

// Does not copy: the data must outlive the source. Null data gets size 0, so ReadBytes refuses to
// read any byte of it; the callback itself checks nothing.
ByteSource MemoryByteSource(const uint8_t* data, size_t size) {
    ByteSource source;
    source.size = data ? size : 0;
    source.readAt = [data](uint64_t offset, void* out, size_t count) {
        std::memcpy(out, data + offset, count);
        return true;
    };
    return source;
}

// Goes by the signature, not the file name. The plus sign in the TIFF marks is version 43, and the
// fourth byte pair of icons tells 1 for icons from 2 for cursors; both use the same layout.
FrameHeader ReadFrameHeader(const ByteSource& source) {
    if (StartsWith(source, 0, "\x89PNG\r\n\x1a\n", 8)) return PngHeader(source);
    if (StartsWith(source, 0, "\xFF\xD8\xFF", 3)) return JpegHeader(source);
    if (StartsWith(source, 0, "GIF87a", 6) || StartsWith(source, 0, "GIF89a", 6)) return GifHeader(source);
    if (StartsWith(source, 0, "BM", 2)) return BmpHeader(source);
    if (StartsWith(source, 0, "II*\0", 4) || StartsWith(source, 0, "MM\0*", 4) || StartsWith(source, 0, "II+\0", 4) ||
        StartsWith(source, 0, "MM\0+", 4))
        return TiffHeader(source);
    if (StartsWith(source, 0, "\0\0\1\0", 4) || StartsWith(source, 0, "\0\0\2\0", 4)) return IconHeader(source);
    return {};
}

// The sides are bounded before they are multiplied, as raw 64-bit values could wrap: 2^32 × 2^32
// gives 0. A side of 0 passes here, and DecodeWithWic refuses it on its own.
bool FrameSizeWithinLimits(uint64_t width, uint64_t height) {
    if (width > static_cast<uint64_t>(kMaxBitmapSide) || height > static_cast<uint64_t>(kMaxBitmapSide)) return false;
    return width * height <= kMaxBitmapPixels;
}

bool FrameHeaderAcceptable(const ByteSource& source) {
    const FrameHeader header = ReadFrameHeader(source);
    // A format not recognised here is let through, leaving the answer to the codec; a recognised
    // one must have a readable size.
    if (header.container == ImageContainer::Unknown) return true;
    if (!header.readable || !FrameSizeWithinLimits(header.width, header.height)) return false;
    // The platform's TIFF decoder reads every directory entry and allocates
    // what its count claims (565 MB for a 37 KB file whose Software tag
    // claimed 512 M characters), so every entry of every directory must fit.
    return header.container != ImageContainer::Tiff || TiffStructureSound(source);
}

bool MetadataStructureSound(const ByteSource& source) {
    if (StartsWith(source, 0, "II*\0", 4) || StartsWith(source, 0, "MM\0*", 4) || StartsWith(source, 0, "II+\0", 4) ||
        StartsWith(source, 0, "MM\0+", 4))
        return TiffStructureSound(source);
    if (StartsWith(source, 0, "\xFF\xD8\xFF", 3)) return JpegExifSound(source);
    return true;
}

// False for anything that is not a GIF, so callers can ask without knowing the format.
bool GifCut(const ByteSource& source) {
    return (StartsWith(source, 0, "GIF87a", 6) || StartsWith(source, 0, "GIF89a", 6)) && !GifBlocksWhole(source);
}

// The file is declared before the source, which refers to it. `cutGif` is written only on
// acceptance, so callers set it beforehand.
bool ImageFileAcceptable(const wchar_t* path, bool* cutGif) {
    const ReadOnlyFile file(path);
    const ByteSource source = FileByteSource(file);
    if (!source.readAt || !FrameHeaderAcceptable(source)) return false;
    if (cutGif) *cutGif = GifCut(source);
    return true;
}

// Stricter than ImageFileAcceptable, for callers about to let the platform read metadata: a cut
// GIF is refused here, not merely reported.
bool ImageFileFitForPlatformMetadata(const wchar_t* path) {
    const ReadOnlyFile file(path);
    const ByteSource source = FileByteSource(file);
    return source.readAt && FrameHeaderAcceptable(source) && MetadataStructureSound(source) && !GifCut(source);
}

// Serves a record's head from memory, so a file whose header fits there need not be read again.
// Without a head the source has no callback and the file is refused.
ByteSource RecordByteSource(const FileRecord& record) {
    ByteSource source;
    std::shared_ptr<const FileBytes> head = RecordHead(record);
    if (!head) return source;
    // A head shorter than its limit is the whole file; past a full head the
    // file itself is opened, once, when a walk first reads there.
    struct Reader {
        std::shared_ptr<const FileBytes> head;
        bool whole = false;
        std::wstring path;
        std::unique_ptr<ReadOnlyFile> file;
        ByteSource fileSource;
    };
    // Held by the callback, so head and file live as long as any copy of the source. The file sits
    // behind a pointer because fileSource keeps a reference to it.
    auto reader = std::make_shared<Reader>();
    reader->head = std::move(head);
    reader->whole = reader->head->size < kFileHeadBytes;
    reader->path = record.path;
    if (reader->whole) {
        source.size = reader->head->size;
    } else if (record.found) {
        // The size known from the record spares opening the file; only a record without one opens
        // it at once to learn the size.
        source.size = record.size;
    } else {
        reader->file = std::make_unique<ReadOnlyFile>(record.path.c_str());
        reader->fileSource = FileByteSource(*reader->file);
        if (!reader->fileSource.readAt) return {};
        source.size = reader->fileSource.size;
    }
    source.readAt = [reader](uint64_t offset, void* out, size_t count) {
        const FileBytes& bytes = *reader->head;
        // Only a read lying wholly in the head is served from it. A four-byte field that straddles
        // its end is read from the file in full.
        if (offset <= bytes.size && count <= bytes.size - offset) {
            if (count) std::memcpy(out, bytes.Bytes() + offset, count);
            return true;
        }
        if (reader->whole) return false;
        // The pointer is set even if opening fails, so a missing file is tried once and later
        // reads fail at the missing callback.
        if (!reader->file) {
            reader->file = std::make_unique<ReadOnlyFile>(reader->path.c_str());
            reader->fileSource = FileByteSource(*reader->file);
        }
        return reader->fileSource.readAt && reader->fileSource.readAt(offset, out, count);
    };
    return source;
}

bool ImageFileAcceptable(const FileRecord& record, bool* cutGif) {
    const ByteSource source = RecordByteSource(record);
    if (!source.readAt || !FrameHeaderAcceptable(source)) return false;
    if (cutGif) *cutGif = GifCut(source);
    return true;
}

bool ImageFileFitForPlatformMetadata(const FileRecord& record) {
    const ByteSource source = RecordByteSource(record);
    return source.readAt && FrameHeaderAcceptable(source) && MetadataStructureSound(source) && !GifCut(source);
}
