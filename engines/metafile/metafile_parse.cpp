/*
 * Decides whether the bytes of a Windows or enhanced metafile are whole enough to hand to a
 * player, and works out picture sizes that fit a box. IsPlayableMetafileFile picks the format from
 * the leading bytes, and the checker for that format walks the records from the header to the end
 * record. Each record goes to a per-type test that compares the counts, offsets and object indices
 * inside it with the record's own length, and embedded bitmaps go on to DibLayout or
 * IsWholeBitmap16. Sizes are summed in 64 bits and compared before the bytes behind them are read,
 * so that order has to survive any change. No state is kept between calls, and nothing is drawn or
 * altered here.
 */
#include "engines/metafile/metafile_parse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies the bytes because a field may sit at an unaligned address. There is no bounds check here
// or in Dword: the caller must have shown that offset plus the field's width lies inside the view.
uint16_t Word(std::string_view bytes, size_t offset) {
    uint16_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

uint32_t Dword(std::string_view bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

int32_t Long(std::string_view bytes, size_t offset) { return static_cast<int32_t>(Dword(bytes, offset)); }

// Gives a size in pixels from 1 up to the largest int. The upper test comes before lround, whose
// result would not fit for huge or infinite values.
int Rounded(double value) {
    if (!(value >= 1)) return 1;  // NaN too
    if (value >= 2147483647.0) return 2147483647;
    return static_cast<int>(std::lround(value));
}

// The part of `bytes` from `offset`, `count` long, when it lies inside.
bool Slice(std::string_view bytes, uint64_t offset, uint64_t count, std::string_view* part) {
    // Subtracting from the size, after offset is known not to exceed it, avoids a sum that could
    // wrap. An empty part at the very end is accepted, and on failure *part is left as it was.
    if (offset > bytes.size() || count > bytes.size() - offset) return false;
    *part = bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
    return true;
}

// Two sides of at most 65536 multiply to at most 2^32, so the pixel product cannot overflow in 64
// bits. The pixel cap then holds a 32-bit image to 1 GiB.
constexpr uint64_t kMaxDibSide = 1 << 16;
constexpr uint64_t kMaxDibPixels = 1ull << 28;

// Bytes of the colour table and of the pixels a DIB header announces; false
// for headers the players would misread or that describe absurd sizes.
bool DibLayout(std::string_view header, uint64_t* headerAndColors, uint64_t* pixelBytes) {
    // Twelve bytes cover the short header form. The longer form is checked against its own
    // announced size before its later fields are read.
    if (header.size() < 12) return false;
    const uint32_t headerSize = Dword(header, 0);
    uint64_t width, height;
    uint32_t planes, bitCount, compression = 0, imageSize = 0, used = 0, entryBytes;
    // The short header has unsigned 16-bit sides and three-byte colours. It has no colour count,
    // so used stays 0 and a palette depth gets its full table: at 8 bits that makes 12 + 256 × 3 =
    // 780 bytes.
    if (headerSize == 12) {
        width = Word(header, 4);
        height = Word(header, 6);
        planes = Word(header, 8);
        bitCount = Word(header, 10);
        entryBytes = 3;
    } else {
        // A size of at least 40 that also fits the view covers the reads below, the last of which
        // ends at byte 36.
        if (headerSize < 40 || headerSize > header.size()) return false;
        const int32_t signedWidth = Long(header, 4), signedHeight = Long(header, 8);
        // A negative height is legal and means the rows run from the top down. INT32_MIN is
        // refused because its magnitude has no 32-bit signed value.
        if (signedWidth <= 0 || signedHeight == 0 || signedHeight == INT32_MIN) return false;
        width = static_cast<uint64_t>(signedWidth);
        // Widening before the negation keeps the arithmetic out of 32-bit overflow.
        height = static_cast<uint64_t>(signedHeight < 0 ? -static_cast<int64_t>(signedHeight) : signedHeight);
        planes = Word(header, 12);
        bitCount = Word(header, 14);
        compression = Dword(header, 16);
        imageSize = Dword(header, 20);
        used = Dword(header, 32);
        entryBytes = 4;
    }
    if (planes != 1 || width == 0 || height == 0 || width > kMaxDibSide || height > kMaxDibSide ||
        width * height > kMaxDibPixels)
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    uint64_t colors = used;
    // A count of zero means the full table at palette depths, such as 16 entries at 4 bits. Deeper
    // images have a table only when the header announces one, and its bytes are counted as well.
    if (bitCount <= 8 && !colors) colors = uint64_t{1} << bitCount;
    // Bounds the table before its size is computed, to at most 65536 × 4 bytes.
    if (colors > 65536) return false;
    *headerAndColors = headerSize + colors * entryBytes;
    switch (compression) {
        // Rows are padded to four bytes. A row 5 pixels wide at 24 bits has 120 bits, and (120 +
        // 31) / 32 × 4 gives 16 bytes.
        case 0:  // BI_RGB
            *pixelBytes = (width * bitCount + 31) / 32 * 4 * height;
            break;
        case 3:  // BI_BITFIELDS: three masks follow a bare info header
            if (bitCount != 16 && bitCount != 32) return false;
            // Only the 40-byte header has its masks after it. Longer headers hold them inside the
            // size already counted.
            if (headerSize == 40) *headerAndColors += 12;
            *pixelBytes = (width * bitCount + 31) / 32 * 4 * height;
            break;
        case 1:  // BI_RLE8
        case 2:  // BI_RLE4
            // The length of run-length data does not follow from width and height, so the header
            // must state it, and the depth must match the encoding.
            if (bitCount != (compression == 1 ? 8u : 4u) || imageSize == 0) return false;
            *pixelBytes = imageSize;
            break;
        default: return false;  // JPEG and PNG inside metafiles: not for these players
    }
    return true;
}

// Header, colours and pixels follow each other without gaps here, so the pixels get what the first
// part leaves. The first comparison must stay first, or the subtraction could wrap.
bool IsWholePackedDib(std::string_view packed) {
    uint64_t headerAndColors = 0, pixelBytes = 0;
    if (!DibLayout(packed, &headerAndColors, &pixelBytes)) return false;
    return headerAndColors <= packed.size() && pixelBytes <= packed.size() - headerAndColors;
}

// A 16-bit bitmap object (old-style blits and pattern brushes): 14 bytes of
// header, 18 reserved, then the rows. Players size the rows from the width
// and depth, not from the stored row length, so both must fit.
bool IsWholeBitmap16(std::string_view bitmap) {
    if (bitmap.size() < 32) return false;
    const uint64_t width = Word(bitmap, 2), height = Word(bitmap, 4), widthBytes = Word(bitmap, 6);
    // The cast to an unsigned byte keeps values of 128 and above from turning negative where char
    // is signed.
    const uint32_t planes = static_cast<uint8_t>(bitmap[8]), bitCount = static_cast<uint8_t>(bitmap[9]);
    if (planes != 1 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
                        bitCount != 32))
        return false;
    // Rows are padded to two bytes: 17 pixels at 1 bit give (17 + 15) / 16 × 2 = 4 bytes. Taking
    // the larger of this and the stored length covers a reader that uses either.
    const uint64_t rowBytes = std::max<uint64_t>(widthBytes, (width * bitCount + 15) / 16 * 2);
    return rowBytes * height <= bitmap.size() - 32;
}

// --- Windows metafiles -------------------------------------------------------

// Fixed parameter bytes of the records whose fields the players read.
struct WmfRecordMinimum {
    uint16_t function;
    uint16_t bytes;
};
// These sizes leave out the six bytes of record size and function. The entries for 0x0F43, 0x0D33
// and 0x0142 also protect the substr calls further down, which throw when the start lies beyond
// the end. Functions not listed either check their own length in the switch or pass.
constexpr WmfRecordMinimum kWmfMinimums[] = {
    {0x0201, 4},  {0x0102, 2},  {0x0103, 2},  {0x0104, 2},  {0x0106, 2},  {0x0107, 2},  {0x0108, 2},
    {0x0209, 4},  {0x020A, 4},  {0x020B, 4},  {0x020C, 4},  {0x020D, 4},  {0x020E, 4},  {0x020F, 4},
    {0x0410, 8},  {0x0211, 4},  {0x0412, 8},  {0x0213, 4},  {0x0214, 4},  {0x0415, 8},  {0x0416, 8},
    {0x0817, 16}, {0x0418, 8},  {0x0419, 8},  {0x081A, 16}, {0x041B, 8},  {0x061C, 12}, {0x061D, 12},
    {0x041F, 8},  {0x0220, 4},  {0x0127, 2},  {0x012E, 2},  {0x0830, 16}, {0x0231, 4},  {0x0139, 2},
    {0x0548, 10}, {0x02FA, 10}, {0x02FC, 8},  {0x0922, 16}, {0x0B23, 20}, {0x0940, 16}, {0x0B41, 20},
    {0x0F43, 22}, {0x0D33, 18}, {0x0142, 4},
};

// Takes the parameters that follow the six-byte record head, and the object count from the file
// header. A record passes when it reaches its table minimum and whatever it counts or embeds fits
// its length.
bool WmfRecordIsSound(uint16_t function, std::string_view p, uint32_t objects) {
    for (const WmfRecordMinimum& minimum : kWmfMinimums)
        if (minimum.function == function && p.size() < minimum.bytes) return false;
    // Tests only that the slot number is below the table size, not that an object has been created
    // there.
    auto index = [&](size_t at) { return p.size() >= at + 2 && Word(p, at) < objects; };
    switch (function) {
        case 0x012D:  // SELECTOBJECT
        case 0x01F0:  // DELETEOBJECT
        case 0x0234:  // SELECTPALETTE
        case 0x012C:  // SELECTCLIPREGION
        case 0x012A:  // INVERTREGION
        case 0x012B:  // PAINTREGION
            return index(0);
        case 0x0228:  // FILLREGION
        case 0x0429:  // FRAMEREGION
            // Both records name a region and a brush. The framing one has two more words, hence
            // eight bytes.
            return index(0) && index(2) && (function == 0x0228 || p.size() >= 8);
        case 0x0324:  // POLYGON
        case 0x0325:  // POLYLINE
            // Two bytes of count, then four per point, so three points need 14 bytes.
            return p.size() >= 2 && 2 + 4ull * Word(p, 0) <= p.size();
        case 0x0538: {  // POLYPOLYGON
            if (p.size() < 2) return false;
            const uint64_t polygons = Word(p, 0);
            // The table of counts must fit before the loop reads it. Only then is the sum of the
            // counts compared with the space left for points.
            if (2 + 2 * polygons > p.size()) return false;
            uint64_t points = 0;
            for (uint64_t i = 0; i < polygons; ++i) points += Word(p, static_cast<size_t>(2 + 2 * i));
            return 2 + 2 * polygons + 4 * points <= p.size();
        }
        case 0x0521:  // TEXTOUT: length, string padded to a word, y, x
            // An odd length is rounded up: 5 characters take 6 bytes, and with the count and the
            // position the record needs 2 + 6 + 4 = 12.
            return p.size() >= 2 && 2 + ((Word(p, 0) + 1ull) & ~1ull) + 4 <= p.size();
        case 0x0A32: {  // EXTTEXTOUT: y, x, length, options, [rectangle], string
            if (p.size() < 8) return false;
            // Either the opaque or the clipping flag puts an eight-byte rectangle before the
            // string, so the string starts at 8 or at 16.
            const uint64_t rectangle = (Word(p, 6) & (0x0002 | 0x0004)) ? 8 : 0;
            return 8 + rectangle + Word(p, 4) <= p.size();
        }
        case 0x00F7:  // CREATEPALETTE: version, count, entries
        case 0x0037:  // SETPALENTRIES: start, count, entries
        case 0x0436:  // ANIMATEPALETTE
            return p.size() >= 4 && 4 + 4ull * Word(p, 2) <= p.size();
        case 0x0626:  // ESCAPE: function, count, data
            return p.size() >= 4 && 4ull + Word(p, 2) <= p.size();
        case 0x02FB: {  // CREATEFONTINDIRECT: 18 bytes, then a face name the player reads to its end
            if (p.size() < 18) return false;
            // A name field of the full 32 bytes ends at byte 50. A shorter one passes only with a
            // terminating zero inside the record, since otherwise the player would read on past
            // it.
            return p.size() >= 50 || p.substr(18).find('\0') != std::string_view::npos;
        }
        case 0x06FF: {  // CREATEREGION: 22-byte header, then scans of 8 + 2 × count bytes
            if (p.size() < 22) return false;
            uint64_t offset = 22;
            for (uint32_t scan = 0, scans = Word(p, 12); scan < scans; ++scan) {
                if (offset + 8 > p.size()) return false;
                // The scan's count is its first word, which the test above has shown to be inside.
                // A count of 2 advances by 12 bytes. The test after it matters most for the last
                // scan, as no further round would notice an overrun.
                offset += 8 + 2ull * Word(p, static_cast<size_t>(offset));
                if (offset > p.size()) return false;
            }
            return true;
        }
        case 0x0940:  // DIBBITBLT: a bitmap only when the record is longer than its plain form
            // Without a bitmap this record has a reserved word in the middle and is 18 bytes long.
            // With one the word is absent and the bitmap starts at 16. DIBSTRETCHBLT and the two
            // old-style blits below follow the same pattern.
            return p.size() <= 18 || IsWholePackedDib(p.substr(16));
        case 0x0B41:  // DIBSTRETCHBLT
            return p.size() <= 22 || IsWholePackedDib(p.substr(20));
        case 0x0F43: return IsWholePackedDib(p.substr(22));  // STRETCHDIB
        case 0x0D33: return IsWholePackedDib(p.substr(18));  // SETDIBTODEV
        case 0x0142: return IsWholePackedDib(p.substr(4));   // DIBCREATEPATTERNBRUSH
        case 0x01F9: return IsWholeBitmap16(p);              // CREATEPATTERNBRUSH
        case 0x0922: return p.size() <= 18 || IsWholeBitmap16(p.substr(16));  // BITBLT
        case 0x0B23: return p.size() <= 22 || IsWholeBitmap16(p.substr(20));  // STRETCHBLT
        // Functions without a case here pass on their table minimum alone, or unconditionally if
        // they have none.
        default: return true;
    }
}

// --- Enhanced metafiles ------------------------------------------------------

enum : uint32_t {
    kEmrHeader = 1,
    kEmrEof = 14,
};

struct EmfRecordMinimum {
    uint8_t type;
    uint16_t bytes;
};
// Whole record sizes (type and size fields included) of the fixed parts.
constexpr EmfRecordMinimum kEmfMinimums[] = {
    {2, 28},   {3, 28},   {4, 28},   {5, 28},   {6, 28},   {7, 32},   {8, 32},   {9, 16},   {10, 16},
    {11, 16},  {12, 16},  {13, 16},  {14, 20},  {15, 20},  {16, 12},  {17, 12},  {18, 12},  {19, 12},
    {20, 12},  {21, 12},  {22, 12},  {23, 32},  {24, 12},  {25, 12},  {26, 16},  {27, 16},  {29, 24},
    {30, 24},  {31, 24},  {32, 24},  {34, 12},  {35, 32},  {36, 36},  {37, 12},  {38, 28},  {39, 24},
    {40, 12},  {41, 28},  {42, 24},  {43, 24},  {44, 32},  {45, 40},  {46, 40},  {47, 40},  {48, 12},
    {49, 16},  {50, 20},  {51, 16},  {53, 24},  {54, 16},  {55, 40},  {56, 28},  {57, 12},  {58, 12},
    {62, 24},  {63, 24},  {64, 24},  {67, 12},  {70, 12},  {71, 32},  {72, 40},  {73, 28},  {74, 28},
    {75, 16},  {76, 100}, {77, 108}, {78, 128}, {79, 140}, {80, 76},  {81, 80},  {82, 104}, {83, 76},
    {84, 76},  {85, 28},  {86, 28},  {87, 28},  {88, 28},  {89, 28},  {90, 32},  {91, 32},  {92, 28},
    {93, 32},  {94, 32},  {95, 52},  {96, 40},  {97, 40},  {98, 12},  {100, 12}, {101, 12}, {114, 108},
    {108, 36}, {115, 12}, {116, 108}, {118, 36},
};

// A bitmap that a record points at by offsets from its own start.
bool EmfBitmapIsWhole(std::string_view record, size_t fieldsAt) {
    // The four fields are an offset and a size for the header with colours, then the same pair for
    // the pixels. Both offsets count from the record's first byte, so the record must be passed
    // with its type and size fields.
    if (fieldsAt + 16 > record.size()) return false;
    const uint32_t infoOffset = Dword(record, fieldsAt), infoBytes = Dword(record, fieldsAt + 4);
    const uint32_t bitsOffset = Dword(record, fieldsAt + 8), bitsBytes = Dword(record, fieldsAt + 12);
    if (infoBytes == 0) return true;  // a blit without a source bitmap
    std::string_view info, bits;
    return Slice(record, infoOffset, infoBytes, &info) && Slice(record, bitsOffset, bitsBytes, &bits) &&
           IsWholeDib(info, bits);
}

// textAt is where the text description starts, but the offsets in it count from the start of the
// record. Ten wide characters need 20 bytes of string and, if a spacing offset is given, 40 bytes
// of spacing, or 80 with pairs.
bool EmfTextIsWhole(std::string_view record, size_t textAt, bool wide) {
    // EMRTEXT: reference point, characters, string offset, options, rectangle, dx offset.
    if (textAt + 40 > record.size()) return false;
    const uint64_t characters = Dword(record, textAt + 8);
    const uint32_t stringOffset = Dword(record, textAt + 12), options = Dword(record, textAt + 16);
    const uint32_t dxOffset = Dword(record, textAt + 36);
    std::string_view part;
    if (characters && !Slice(record, stringOffset, characters * (wide ? 2 : 1), &part)) return false;
    const uint64_t dxBytes = characters * ((options & 0x2000) ? 8 : 4);  // ETO_PDY: pairs
    // A zero offset means there is no spacing array, and an empty string needs none.
    return !dxOffset || !characters || Slice(record, dxOffset, dxBytes, &part);
}

// sizeAt holds the byte length of the region and dataAt is where it begins. A length of zero
// passes; anything else needs the 32-byte header and 16 bytes per rectangle, so two rectangles
// take 64.
bool EmfRegionIsWhole(std::string_view record, size_t sizeAt, size_t dataAt) {
    if (sizeAt + 4 > record.size()) return false;
    std::string_view region;
    if (!Slice(record, dataAt, Dword(record, sizeAt), &region)) return false;
    if (region.empty()) return true;
    // RGNDATAHEADER: size, type, count, buffer size, bounds; then count rectangles.
    return region.size() >= 32 && 32 + 16ull * Dword(region, 8) <= region.size();
}

bool EmfRecordIsSound(uint32_t type, std::string_view r, uint32_t handles) {
    // The minimum has to be tested first: the cases below read counts at fixed offsets, such as 24
    // or 48, and rely on it for those bytes.
    for (const EmfRecordMinimum& minimum : kEmfMinimums)
        if (minimum.type == type && r.size() < minimum.bytes) return false;
    // Indices of objects made by the file; stock objects have the top bit set.
    auto handle = [&](size_t at, bool stockAllowed) {
        if (at + 4 > r.size()) return false;
        const uint32_t index = Dword(r, at);
        if (stockAllowed && (index & 0x80000000u)) return true;
        // Entry 0 of the handle table stands for the metafile itself, so a file with 5 handles may
        // use 1 to 4.
        return index > 0 && index < handles;
    };
    // The points start right after their count. Four points of eight bytes with one type byte
    // each, counted at 24, need 28 + 4 × 9 = 64 bytes.
    auto points = [&](size_t countAt, uint64_t pointBytes, uint64_t extraPerPoint = 0) {
        const uint64_t count = Dword(r, countAt);
        return countAt + 4 + count * (pointBytes + extraPerPoint) <= r.size();
    };
    auto polyPoly = [&](uint64_t pointBytes) {
        const uint64_t polygons = Dword(r, 24), total = Dword(r, 28);
        // This bounds both the table of counts and the points, so the loop below stays within the
        // record.
        if (32 + 4 * polygons + total * pointBytes > r.size()) return false;
        uint64_t sum = 0;
        for (uint64_t i = 0; i < polygons; ++i) sum += Dword(r, static_cast<size_t>(32 + 4 * i));
        // The polygons may use fewer points than the stated total, but not more, as the space was
        // checked for the total only.
        return sum <= total;
    };
    switch (type) {
        case 2: case 3: case 4: case 5: case 6: return points(24, 8);
        case 85: case 86: case 87: case 88: case 89: return points(24, 4);
        case 7: case 8: return polyPoly(8);
        case 90: case 91: return polyPoly(4);
        case 56: return points(24, 8, 1);  // POLYDRAW: points, then one type byte each
        case 92: return points(24, 4, 1);
        // Selecting may name a stock object, while deleting must name one from the file's own
        // table.
        case 37: case 40: case 48: return handle(8, type != 40);  // SELECTOBJECT, DELETEOBJECT, SELECTPALETTE
        case 38: case 39: case 82: case 99: case 122: return handle(8, false);
        case 95:  // EXTCREATEPEN: handle, optional pattern bitmap, then the pen with its style entries
            // The first two tests cover the handle and the optional bitmap; the last one counts
            // four bytes for each style entry after the fixed 52.
            return handle(8, false) && EmfBitmapIsWhole(r, 12) && 52 + 4ull * Dword(r, 48) <= r.size();
        case 49:  // CREATEPALETTE: handle, version, count, entries
            return handle(8, false) && 16 + 4ull * Word(r, 14) <= r.size();
        case 50:  // SETPALETTEENTRIES: handle, start, count, entries
            return handle(8, false) && 20 + 4ull * Dword(r, 16) <= r.size();
        case 51: return handle(8, false);  // RESIZEPALETTE
        case 70: return 12 + uint64_t{Dword(r, 8)} <= r.size();  // GDICOMMENT
        case 71: return handle(28, false) && EmfRegionIsWhole(r, 24, 32);  // FILLRGN
        // The region starts eight bytes later than in FILLRGN because the width and height of the
        // frame come before it.
        case 72: return handle(28, false) && EmfRegionIsWhole(r, 24, 40);  // FRAMERGN
        case 73: case 74: return EmfRegionIsWhole(r, 24, 28);  // INVERTRGN, PAINTRGN
        case 75: return EmfRegionIsWhole(r, 8, 16);            // EXTSELECTCLIPRGN
        case 76: case 77: case 114: case 116: return EmfBitmapIsWhole(r, 84);
        case 78: return EmfBitmapIsWhole(r, 84) && EmfBitmapIsWhole(r, 112);  // MASKBLT: source and mask
        case 79: return EmfBitmapIsWhole(r, 96) && EmfBitmapIsWhole(r, 124);  // PLGBLT
        case 80: case 81: return EmfBitmapIsWhole(r, 48);
        case 93: case 94: return handle(8, false) && EmfBitmapIsWhole(r, 16);
        case 83: case 84: return EmfTextIsWhole(r, 36, type == 84);
        case 96: case 97: {  // POLYTEXTOUT: several EMRTEXT, 40 bytes each, from 40
            const uint64_t strings = Dword(r, 36);
            // Bounding the count by the record's length also bounds the loop, whatever number the
            // file states.
            if (40 + 40 * strings > r.size()) return false;
            for (uint64_t i = 0; i < strings; ++i)
                if (!EmfTextIsWhole(r, static_cast<size_t>(40 + 40 * i), type == 97)) return false;
            return true;
        }
        case 118: {  // GRADIENTFILL: vertices of 16 bytes, then triangles (12) or rectangles (8)
            const uint64_t vertices = Dword(r, 24), shapes = Dword(r, 28), mode = Dword(r, 32);
            // Mode 2 means triangles with three 4-byte indices; other modes are counted as
            // rectangles with two. Two vertices and one rectangle need 36 + 32 + 8 = 76 bytes.
            return 36 + 16 * vertices + shapes * (mode == 2 ? 12 : 8) <= r.size();
        }
        case 108: {  // SMALLTEXTOUT: reference, count, options, mode, scales, [rectangle], characters
            const uint64_t characters = Dword(r, 16);
            const uint32_t options = Dword(r, 20);
            // The flag says the rectangle is left out, so it is counted when the bit is clear.
            // Five two-byte characters with a rectangle need 36 + 16 + 10 = 62 bytes.
            const uint64_t rectangle = (options & 0x0100) ? 0 : 16;  // ETO_NO_RECT
            return 36 + rectangle + characters * ((options & 0x0200) ? 1 : 2) <= r.size();  // ETO_SMALL_CHARS
        }
        default: return true;
    }
}

}  // namespace

// Returns true only for a placeable header whose box has a positive width and height. The fields
// are signed, so a box may start left of or above zero. When the box is empty or reversed the
// result is false, yet *bounds has already been written.
bool ReadPlaceableBounds(std::string_view file, PlaceableBounds* bounds) {
    if (file.size() < 16 || Dword(file, 0) != kPlaceableKey) return false;
    bounds->left = static_cast<int16_t>(Word(file, 6));
    bounds->top = static_cast<int16_t>(Word(file, 8));
    bounds->right = static_cast<int16_t>(Word(file, 10));
    bounds->bottom = static_cast<int16_t>(Word(file, 12));
    return bounds->right - bounds->left > 0 && bounds->bottom - bounds->top > 0;
}

// Here the header with its colours and the pixels come as two separate pieces, so each is measured
// against its own length.
bool IsWholeDib(std::string_view info, std::string_view bits) {
    uint64_t headerAndColors = 0, pixelBytes = 0;
    return DibLayout(info, &headerAndColors, &pixelBytes) && headerAndColors <= info.size() &&
           pixelBytes <= bits.size();
}

// Succeeds only on reaching an end record, with each record before it sound. The bytes after that
// record are not looked at.
bool IsPlayableWindowsMetafile(std::string_view metafile) {
    constexpr size_t kHeaderBytes = 18;
    if (metafile.size() < kHeaderBytes) return false;
    const uint16_t type = Word(metafile, 0);
    const uint16_t headerWords = Word(metafile, 2);
    // Sizes in this format count 16-bit words. Widening before doubling keeps a large count from
    // wrapping to a small one.
    const uint64_t totalBytes = uint64_t{Dword(metafile, 6)} * 2;
    const uint32_t objects = Word(metafile, 10);
    // Some writers count the placeable header in the header size; records
    // still follow the 18-byte header.
    const bool headerSizeKnown = headerWords == kHeaderBytes / 2 || headerWords == (kHeaderBytes + kPlaceableHeaderBytes) / 2;
    if ((type != 1 && type != 2) || !headerSizeKnown || totalBytes > metafile.size()) return false;
    uint64_t offset = kHeaderBytes;
    while (offset + 6 <= totalBytes) {
        const uint64_t recordBytes = uint64_t{Dword(metafile, static_cast<size_t>(offset))} * 2;
        const uint16_t function = Word(metafile, static_cast<size_t>(offset) + 4);
        // The lower bound also guarantees progress, since a record of size zero would hold the
        // loop at the same offset for good.
        if (recordBytes < 6 || recordBytes > totalBytes - offset) return false;
        if (function == 0) return true;
        if (!WmfRecordIsSound(function, metafile.substr(static_cast<size_t>(offset) + 6, static_cast<size_t>(recordBytes) - 6),
                              objects))
            return false;
        offset += recordBytes;
    }
    return false;
}

bool IsPlayableEnhancedMetafile(std::string_view file) {
    if (file.size() < 88 || Dword(file, 0) != kEmrHeader || Dword(file, 40) != 0x464D4520) return false;
    const uint64_t headerBytes = Dword(file, 4), totalBytes = Dword(file, 48);
    const uint32_t handles = Word(file, 56);
    // The stated total may be smaller than the file, and the walk then stops at the total. A zero
    // handle count is refused because the table includes its own entry 0.
    if (headerBytes < 88 || headerBytes % 4 || totalBytes > file.size() || headerBytes > totalBytes || handles == 0)
        return false;
    const std::string_view header = file.substr(0, static_cast<size_t>(headerBytes));
    // The platform scales the records by the reference device's pixels per
    // millimetre: a device of no size, a negative one or an absurd ratio
    // gives scales under which its drawing runs for minutes.
    for (const size_t at : {size_t{72}, size_t{76}}) {
        // Offsets 72 and 76 hold the device's width and height in pixels, with the millimetres
        // eight bytes after each. A width of 1920 pixels over 480 millimetres gives 4, well inside
        // the accepted range.
        const double pixels = static_cast<int32_t>(Dword(header, at)), millimetres = static_cast<int32_t>(Dword(header, at + 8));
        if (pixels <= 0 || millimetres <= 0 || pixels / millimetres < 0.01 || pixels / millimetres > 100000) return false;
    }
    std::string_view part;
    const uint64_t descriptionCharacters = Dword(header, 60);
    // The description is stored in two-byte characters and must lie inside the header, not merely
    // inside the file.
    if (descriptionCharacters && !Slice(header, Dword(header, 64), descriptionCharacters * 2, &part)) return false;
    // Only headers of 100 bytes or more have the pixel format's size and offset, so the length is
    // tested before they are read.
    if (headerBytes >= 100 && Dword(header, 88) && !Slice(header, Dword(header, 92), Dword(header, 88), &part))
        return false;
    uint64_t offset = headerBytes;
    while (offset + 8 <= totalBytes) {
        const uint32_t type = Dword(file, static_cast<size_t>(offset));
        const uint64_t size = Dword(file, static_cast<size_t>(offset) + 4);
        // At least eight bytes keeps the walk moving and covers the type and size fields. The last
        // comparison cannot wrap because the loop condition holds offset below the total.
        if (size < 8 || size % 4 || size > totalBytes - offset) return false;
        const std::string_view record = file.substr(static_cast<size_t>(offset), static_cast<size_t>(size));
        if (type == kEmrHeader) return false;
        // This has to run before the end record is read: its 20-byte minimum is what covers the
        // reads at 8 and 12.
        if (!EmfRecordIsSound(type, record, handles)) return false;
        if (type == kEmrEof) {
            const uint64_t entries = Dword(record, 8);
            // The end record may hold a palette of four-byte entries, which must lie inside that
            // record.
            return !entries || Slice(record, Dword(record, 12), entries * 4, &part);
        }
        offset += size;
    }
    return false;
}

// A file with the enhanced signature is judged by that format alone. For a placeable file the
// extra header is taken off first, and its bounds play no part in the answer.
bool IsPlayableMetafileFile(std::string_view file) {
    if (file.size() >= 44 && Dword(file, 0) == kEmrHeader && Dword(file, 40) == 0x464D4520)
        return IsPlayableEnhancedMetafile(file);
    if (file.size() >= 4 && Dword(file, 0) == kPlaceableKey)
        return file.size() > kPlaceableHeaderBytes && IsPlayableWindowsMetafile(file.substr(kPlaceableHeaderBytes));
    return IsPlayableWindowsMetafile(file);
}

double ClampAspect(double aspect) {
    // std::clamp would hand NaN back unchanged, because its comparisons are all false. Zero and
    // negative ratios end up at 0.05.
    if (std::isnan(aspect)) return 1;
    return std::clamp(aspect, 0.05, 20.0);
}

// The smaller of the two scales keeps the whole picture inside the box, and it may enlarge as well
// as shrink. A picture of 200 × 100 in a box of 100 × 100 gets scale 0.5 and becomes 100 × 50.
MetafileSize ScaleToBox(double width, double height, int boxWidth, int boxHeight) {
    const double scale = std::min(boxHeight / height, boxWidth / width);
    return {Rounded(scale * width), Rounded(scale * height)};
}

// The aspect is width over height. Full width is tried first, and if that is too tall the height
// is fixed instead: 0.5 in a box of 100 × 80 would be 200 high, so the result is 40 × 80.
MetafileSize FitAspect(double aspect, int boxWidth, int boxHeight) {
    MetafileSize size{boxWidth, Rounded(boxWidth / aspect)};
    if (size.height > boxHeight) size = {Rounded(boxHeight * aspect), boxHeight};
    return size;
}
