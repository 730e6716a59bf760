/*
 * Picks the container walk by the file's leading bytes, then gathers embedded JPEGs and keeps the
 * one with the most pixels. The walks for RAF, CR3 and MRW test their own signatures first, and a
 * plain TIFF walk is the last resort; MRW hands its inner block to that same TIFF walk. Each
 * candidate goes through Consider, which alone writes the position and size into the shared best
 * result, while the TIFF walk adds the orientation afterwards. DecodeRawPreviewFile runs the
 * search on an open file, loads the winning byte range, decodes it to fit the box and finally
 * turns the pixels.
 */
#include "engines/image/raw_preview.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "engines/image/jpeg_turbo.h"
#include "formats/extensions.h"

namespace {

// Bounds of the walks: a RAW holds a handful of directories and boxes.
constexpr int kMaxDirectories = 64;
constexpr uint32_t kMaxEntries = 1024;
// Counted over the whole walk, nested levels included, not per level.
constexpr int kMaxBoxes = 4096;
constexpr int kMaxBoxDepth = 4;
// Previews are read into memory; none is larger than this.
constexpr uint64_t kMaxPreviewBytes = 256ull << 20;

// The offset is tested before the subtraction, so size minus offset cannot wrap, and offset plus
// count is never formed. With a size of 100, offset 96 and count 8 fail because 8 is more than the
// 4 bytes left.
bool Read(const ByteSource& source, uint64_t offset, void* out, size_t count) {
    return offset <= source.size && count <= source.size - offset && source.readAt(offset, out, count);
}

uint32_t Big32(const uint8_t* b) {
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) | (static_cast<uint32_t>(b[2]) << 8) | b[3];
}
uint16_t Big16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

// A JPEG at [offset, offset + length) becomes the preview when it is the
// largest so far and its frame header is readable and within the limits.
void Consider(const ByteSource& source, RawContainer container, uint64_t offset, uint64_t length, RawPreview& best) {
    // These checks come before any read, in an order that keeps the subtraction from wrapping. The
    // 64-byte floor also drops lengths too short to be a picture, so callers may pass on raw
    // numbers from the file unchecked.
    if (length < 64 || length > kMaxPreviewBytes || offset > source.size || length > source.size - offset) return;
    // Presents the candidate as a file of its own starting at 0, so ReadFrameHeader needs no
    // knowledge of the container. The reader holds a reference to the outer source and is used
    // only within this call.
    ByteSource inner;
    inner.size = length;
    inner.readAt = [&source, offset](uint64_t at, void* out, size_t count) { return source.readAt(offset + at, out, count); };
    const FrameHeader header = ReadFrameHeader(inner);
    if (header.container != ImageContainer::Jpeg || !header.readable || !FrameSizeWithinLimits(header.width, header.height))
        return;
    // The comparison is by area and strict, so the first of two equally large JPEGs stays. The
    // initial best is 0 × 0, which lets the first candidate with any pixels win.
    if (header.width * header.height <= static_cast<uint64_t>(best.width) * best.height) return;
    best.container = container;
    best.offset = offset;
    best.length = length;
    best.width = static_cast<uint32_t>(header.width);
    best.height = static_cast<uint32_t>(header.height);
}

// A TIFF structure at `base` in the file; every offset in it counts from base.
struct TiffWalk {
    // Source and best are references to the caller's objects, so a walk must not outlive them.
    const ByteSource& source;
    RawContainer container;
    uint64_t base;
    bool little;
    RawPreview& best;
    // Directory offsets already entered, counted from base. The chain and the recursion share this
    // list, so it stops loops and caps the directories of the whole walk, and with them the
    // recursion depth.
    std::vector<uint64_t> visited;
    int orientation = 1;

    // The bytes 2A 00 00 00 read as 42 in little-endian order and as 0x2A000000 in big-endian
    // order.
    uint32_t U32(const uint8_t* b) const {
        return little ? (static_cast<uint32_t>(b[3]) << 24) | (static_cast<uint32_t>(b[2]) << 16) |
                            (static_cast<uint32_t>(b[1]) << 8) | b[0]
                      : Big32(b);
    }
    uint16_t U16(const uint8_t* b) const { return little ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : Big16(b); }

    // The first value of an entry of type SHORT or LONG.
    bool FirstValue(const uint8_t* entry, uint32_t* value) const {
        // An entry is 12 bytes: tag at 0, type at 2, count at 4, value or offset at 8. A SHORT
        // fills the first two bytes of the value field in either byte order, so it is read as 16
        // bits and not as 32.
        const uint16_t type = U16(entry + 2);
        if (type == 3) *value = U16(entry + 8);
        else if (type == 4 || type == 13) *value = U32(entry + 8);
        else return false;
        // With a LONG count above 1 the field holds the offset of an array, not a value. A caller
        // that needs the value itself has to check the count too, as the strip offset case does.
        return U32(entry + 4) >= 1;
    }

    // The LONG (or IFD) offsets of an entry: inline for one, else at its offset.
    std::vector<uint32_t> Offsets(const uint8_t* entry) const {
        const uint16_t type = U16(entry + 2);
        const uint32_t count = U32(entry + 4);
        // The cap on the count bounds the allocation below. An empty list means there is nothing
        // to follow, whether the type is wrong, the count is out of range or the read fails.
        if ((type != 4 && type != 13) || count == 0 || count > 64) return {};
        if (count == 1) return {U32(entry + 8)};
        std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
        if (!Read(source, base + U32(entry + 8), bytes.data(), bytes.size())) return {};
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < count; ++i) values.push_back(U32(bytes.data() + i * 4));
        return values;
    }

    // Follows the chain of next-directory offsets in the loop and goes down into child directories
    // by recursion. A directory that cannot be read whole ends its own chain, but candidates found
    // earlier stay in best.
    void Directory(uint64_t offset, bool first) {
        while (offset != 0) {
            if (static_cast<int>(visited.size()) >= kMaxDirectories ||
                std::find(visited.begin(), visited.end(), offset) != visited.end())
                return;
            visited.push_back(offset);
            uint8_t countBytes[2];
            if (!Read(source, base + offset, countBytes, 2)) return;
            const uint32_t count = U16(countBytes);
            if (count == 0 || count > kMaxEntries) return;
            // The entries are followed by the 4-byte offset of the next directory, so both come in
            // one read: 3 entries take 3 × 12 + 4 = 40 bytes.
            std::vector<uint8_t> entries(static_cast<size_t>(count) * 12 + 4);
            if (!Read(source, base + offset + 2, entries.data(), entries.size())) return;
            // Declared inside the loop so that each directory starts from zero; an offset from one
            // must never pair with a length from another. Zero stands for a tag that was not seen.
            uint32_t compression = 0, stripOffset = 0, stripBytes = 0, jpegOffset = 0, jpegBytes = 0;
            bool oneStrip = false;
            std::vector<uint32_t> children;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* entry = entries.data() + static_cast<size_t>(i) * 12;
                const uint16_t tag = U16(entry);
                uint32_t value = 0;
                switch (tag) {
                case 0x0103: FirstValue(entry, &compression); break;
                // Only a single strip is one contiguous run of bytes that can be handed on as a
                // JPEG.
                case 0x0111: oneStrip = FirstValue(entry, &stripOffset) && U32(entry + 4) == 1; break;
                case 0x0117: FirstValue(entry, &stripBytes); break;
                case 0x0201: FirstValue(entry, &jpegOffset); break;
                case 0x0202: FirstValue(entry, &jpegBytes); break;
                case 0x0112:
                    // Only the first directory of the main chain sets the orientation; later and
                    // child directories describe other images. A value outside 1 to 8 leaves the
                    // default of 1.
                    if (first && FirstValue(entry, &value) && value >= 1 && value <= 8) orientation = static_cast<int>(value);
                    break;
                case 0x002E:  // Panasonic's JpgFromRaw: the JPEG is the entry's own data
                    // For type 7 the count is the length in bytes and the value field holds the
                    // data's offset. Up to 4 bytes would be stored inline instead, but Consider
                    // turns down such short lengths anyway.
                    if (U16(entry + 2) == 7) Consider(source, container, base + U32(entry + 8), U32(entry + 4), best);
                    break;
                case 0x014A:  // SubIFDs
                case 0x8769:  // the EXIF IFD
                    for (uint32_t child : Offsets(entry)) children.push_back(child);
                    break;
                default: break;
                }
            }
            // Evaluated after all entries are read, because the offset and the length come from
            // separate entries.
            if (jpegOffset && jpegBytes) Consider(source, container, base + jpegOffset, jpegBytes, best);
            // Compression 6 and 7 are TIFF's two JPEG schemes. The tag only makes the strip a
            // candidate; Consider still requires a readable JPEG frame header.
            if (oneStrip && stripBytes && (compression == 6 || compression == 7 || compression == 99))
                Consider(source, container, base + stripOffset, stripBytes, best);
            for (uint32_t child : children) Directory(child, false);
            // A next offset of zero ends the loop.
            offset = U32(entries.data() + static_cast<size_t>(count) * 12);
            first = false;
        }
    }
};

// True means the header was recognised, not that a preview was found; that shows in best.length.
bool WalkTiff(const ByteSource& source, RawContainer container, uint64_t base, RawPreview& best) {
    uint8_t header[8];
    if (!Read(source, base, header, 8)) return false;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M')) return false;
    // 42 for TIFF; Olympus writes "RO"/"SR", Panasonic 0x55.
    TiffWalk walk{source, container, base, little, best, {}};
    // Read in the byte order just found: the bytes "RO" in a little-endian file give 0x4F52.
    const uint16_t magic = walk.U16(header + 2);
    if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55) return false;
    walk.Directory(walk.U32(header + 4), true);
    // Set after the walk, since Consider leaves the orientation alone. It applies to whichever
    // JPEG won, even one from another directory.
    best.orientation = walk.orientation;
    return true;
}

// Minolta MRW: blocks of (name, big-endian length) after an 8-byte header; the
// "\0TTW" block holds a TIFF whose offsets count from the block's data.
bool WalkMrw(const ByteSource& source, RawPreview& best) {
    uint8_t header[8];
    if (!Read(source, 0, header, 8) || std::memcmp(header, "\0MRM", 4) != 0) return false;
    // The header's length counts from byte 8; the clamp keeps a claimed length from running past
    // the file.
    const uint64_t end = std::min<uint64_t>(source.size, 8ull + Big32(header + 4));
    uint64_t at = 8;
    for (int i = 0; i < 64 && at + 8 <= end; ++i) {
        uint8_t block[8];
        if (!Read(source, at, block, 8)) return false;
        const uint64_t length = Big32(block + 4);
        if (std::memcmp(block, "\0TTW", 4) == 0) return WalkTiff(source, RawContainer::Mrw, at + 8, best);
        // Advances by at least the 8-byte block header, so a zero length cannot stall the loop. A
        // block at 8 with 80 bytes of data puts the next one at 96.
        at += 8 + length;
    }
    return false;
}

// Fujifilm RAF: the JPEG's offset and length are big-endian at 84 and 88.
bool WalkRaf(const ByteSource& source, RawPreview& best) {
    uint8_t header[92];
    if (!Read(source, 0, header, sizeof header) || std::memcmp(header, "FUJIFILMCCD-RAW ", 16) != 0) return false;
    Consider(source, RawContainer::Raf, Big32(header + 84), Big32(header + 88), best);
    // True once the signature matches, even if the JPEG was turned down, so the other walks are
    // not tried on a RAF.
    return true;
}

// Canon CR3 (ISO base media): the preview (PRVW, in the uuid box
// eaf42b5e-…) and the thumbnail (THMB, in moov's uuid box 85c0b687-…), each
// a small header and then the JPEG, its length in the header.
constexpr uint8_t kCanonPreviewUuid[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                           0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
constexpr uint8_t kCanonMetadataUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                            0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

struct BoxWalk {
    const ByteSource& source;
    RawPreview& best;
    int boxes = 0;

    // PRVW: 4 unknown, 2 unknown, width, height (2 each), 2 unknown, length
    // (4), JPEG. THMB: version and flags (4), width, height (2 each), length
    // (4), then 0 or 4 more bytes by version, JPEG. The JPEG is taken where
    // its start marker is, within the first bytes after the length.
    void Picture(uint64_t payload, uint64_t end, bool preview) {
        uint8_t head[32];
        const size_t headBytes = static_cast<size_t>(std::min<uint64_t>(sizeof head, end - payload));
        // The length follows 4 + 2 + 2 + 2 + 2 = 12 bytes in PRVW and 4 + 2 + 2 = 8 in THMB.
        const size_t lengthAt = preview ? 12 : 8;
        if (headBytes < lengthAt + 8 || !Read(source, payload, head, headBytes)) return;
        const uint64_t length = Big32(head + lengthAt);
        // Looks for FF D8 FF from just after the length to the end of the bytes read, which covers
        // both THMB versions: the JPEG may start at 12 or at 16.
        for (size_t start = lengthAt + 4; start + 3 <= headBytes; ++start) {
            if (head[start] != 0xFF || head[start + 1] != 0xD8 || head[start + 2] != 0xFF) continue;
            // A length reaching past the box is cut to the box's end, so the preview never takes
            // in bytes of the next box.
            Consider(source, RawContainer::Cr3, payload + start, std::min<uint64_t>(length, end - payload - start), best);
            return;
        }
    }

    void Boxes(uint64_t at, uint64_t end, int depth) {
        // A return in a nested call ends only that level; the parent goes on with the next
        // sibling, as its position comes from its own box size.
        while (at + 8 <= end && ++boxes <= kMaxBoxes) {
            uint8_t head[16];
            if (!Read(source, at, head, 8)) return;
            uint64_t size = Big32(head);
            uint64_t payload = at + 8;
            // In ISO base media a size of 1 means a 64-bit size follows the type, and a size of 0
            // means the box runs to the end of its enclosing range.
            if (size == 1) {
                uint8_t large[8];
                if (!Read(source, at + 8, large, 8)) return;
                size = (static_cast<uint64_t>(Big32(large)) << 32) | Big32(large + 4);
                payload += 8;
            } else if (size == 0) {
                size = end - at;
            }
            // The size must cover at least the box's own header, which makes every step move
            // forward and keeps boxEnd from falling before payload. Comparing with end minus at
            // avoids an overflow from a huge 64-bit size.
            if (size < payload - at || size > end - at) return;
            const uint64_t boxEnd = at + size;
            if (std::memcmp(head + 4, "moov", 4) == 0 && depth < kMaxBoxDepth) {
                Boxes(payload, boxEnd, depth + 1);
            } else if (std::memcmp(head + 4, "uuid", 4) == 0 && boxEnd - payload >= 16) {
                uint8_t uuid[16];
                if (!Read(source, payload, uuid, 16)) return;
                // The preview box has 8 bytes of its own before its PRVW box.
                if (std::memcmp(uuid, kCanonPreviewUuid, 16) == 0 && depth < kMaxBoxDepth)
                    Boxes(payload + 16 + 8, boxEnd, depth + 1);
                else if (std::memcmp(uuid, kCanonMetadataUuid, 16) == 0 && depth < kMaxBoxDepth)
                    Boxes(payload + 16, boxEnd, depth + 1);
            } else if (std::memcmp(head + 4, "PRVW", 4) == 0) {
                Picture(payload, boxEnd, true);
            } else if (std::memcmp(head + 4, "THMB", 4) == 0) {
                Picture(payload, boxEnd, false);
            }
            at = boxEnd;
        }
    }
};

bool WalkCr3(const ByteSource& source, RawPreview& best) {
    uint8_t head[12];
    // The first four bytes are the box size, which may vary, so the comparison starts at the type
    // and takes in the brand.
    if (!Read(source, 0, head, 12) || std::memcmp(head + 4, "ftypcrx ", 8) != 0) return false;
    BoxWalk walk{source, best};
    walk.Boxes(0, source.size, 0);
    return true;
}

}  // namespace

bool IsCameraRawPath(const wchar_t* path) {
    if (!path) return false;
    static const wchar_t* const kRaw[] = {L".arw", L".cr2", L".cr3", L".nef", L".nrw", L".orf", L".raf", L".rw2", L".dng",
                                          L".pef", L".srw", L".3fr", L".erf", L".kdc", L".mrw", L".sr2", L".raw"};
    // The match is exact and includes the dot, so a new entry has to follow the form of the
    // others.
    const std::wstring extension = FileExtension(path);
    return std::any_of(std::begin(kRaw), std::end(kRaw), [&](const wchar_t* raw) { return extension == raw; });
}

bool FindRawPreview(const ByteSource& source, RawPreview* preview) {
    if (!preview || !source.readAt) return false;
    RawPreview best;
    // A walk that returns false has not yet offered a candidate, so best is still untouched when
    // the next one starts. The signature walks come first and stop the chain as soon as one
    // recognises the file.
    if (!WalkRaf(source, best) && !WalkCr3(source, best) && !WalkMrw(source, best))
        WalkTiff(source, RawContainer::Tiff, 0, best);
    if (best.length == 0) return false;
    *preview = best;
    return true;
}

void OrientPixels(const uint8_t* bgra, int width, int height, int orientation, uint8_t* out) {
    // Orientations 5 to 8 exchange the axes, so an output row is as long as the source is high.
    const bool swap = orientation >= 5 && orientation <= 8;
    const int outWidth = swap ? height : width;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // (tx, ty) is where source pixel (x, y) lands. For a 4 × 3 source and orientation 6
            // the output is 3 wide: (0, 0) goes to (2, 0), the top right, and (3, 2) goes to (0,
            // 3), the bottom left. The mapping is one to one, so every output pixel is written
            // once; out must not overlap the source.
            int tx = x, ty = y;
            switch (orientation) {
            case 2: tx = width - 1 - x; break;                         // mirrored
            case 3: tx = width - 1 - x; ty = height - 1 - y; break;    // turned half
            case 4: ty = height - 1 - y; break;                        // flipped
            case 5: tx = y; ty = x; break;                             // transposed
            case 6: tx = height - 1 - y; ty = x; break;                // turned right
            case 7: tx = height - 1 - y; ty = width - 1 - x; break;    // transversed
            case 8: tx = y; ty = width - 1 - x; break;                 // turned left
            default: break;
            }
            std::memcpy(out + (static_cast<size_t>(ty) * outWidth + tx) * 4, bgra + (static_cast<size_t>(y) * width + x) * 4, 4);
        }
    }
}

HBITMAP DecodeRawPreviewFile(const wchar_t* path, int maxWidth, int maxHeight, RawPreview* found) {
    if (!path || maxWidth < 1 || maxHeight < 1) return nullptr;
    ReadOnlyFile file(path);
    if (!file.IsOpen()) return nullptr;
    ByteSource source;
    source.size = file.Size();
    // The reader refers to the open file, so source must not be used after file is gone.
    source.readAt = [&file](uint64_t offset, void* out, size_t count) { return file.ReadAt(offset, out, count); };
    RawPreview preview;
    if (!FindRawPreview(source, &preview)) return nullptr;
    // Filled before decoding, so the caller learns about the preview even when null is returned
    // later.
    if (found) *found = preview;
    std::vector<uint8_t> jpeg;
    try {
        // Consider has already limited the length to kMaxPreviewBytes and to the file's size.
        jpeg.resize(static_cast<size_t>(preview.length));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!file.ReadAt(preview.offset, jpeg.data(), jpeg.size())) return nullptr;
    // A turned picture is fitted with the box turned too.
    const bool swap = preview.orientation >= 5;
    // For an 800 × 600 box and orientation 6 the JPEG is fitted into 600 × 800, and the turn then
    // brings it within 800 × 600.
    HBITMAP bitmap = DecodeJpegMemory(jpeg.data(), jpeg.size(), swap ? maxHeight : maxWidth, swap ? maxWidth : maxHeight);
    if (!bitmap || preview.orientation <= 1) return bitmap;
    PixelImage pixels;
    uint8_t* bits = nullptr;
    HBITMAP oriented = nullptr;
    // If the pixels cannot be read or the new bitmap cannot be made, oriented stays null and is
    // returned so, rather than a picture the wrong way round.
    if (ReadBitmapPixels(bitmap, pixels))
        oriented = CreateEngineBitmap(swap ? pixels.height : pixels.width, swap ? pixels.width : pixels.height, &bits);
    if (oriented) OrientPixels(pixels.bgra.data(), pixels.width, pixels.height, preview.orientation, bits);
    // The unturned bitmap is released on success and failure alike; the caller owns only the one
    // returned.
    DeleteObject(bitmap);
    return oriented;
}
