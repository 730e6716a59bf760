/*
 * Writes BMP, TIFF and JPEG bytes from caller-chosen header values without checking that they
 * agree. BMP and TIFF fields go out little-endian, JPEG lengths and sizes big-endian.
 * SmallGreyTiff prepares fields and pixels for TiffFile, and ExifSegment wraps a TIFF so that
 * JpegSkeleton can carry it as a segment.
 */
#include "tests/support/hostile_rasters.h"

#include <algorithm>

namespace {

void Put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutBig16(std::string& out, uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

}  // namespace

std::string BmpFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression, bool pixels) {
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, 12
    // bytes. A negative width counts as 0 here but is written to the header unchanged.
    const uint64_t rowBytes = (static_cast<uint64_t>(std::max(width, 0)) * bits + 31) / 32 * 4;
    // A negative height means top-down rows. Widening before the negation keeps the lowest int32_t
    // value from overflowing.
    const uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    // Four bytes per palette entry: 8 bits give 4 << 8 = 1024 bytes, 256 entries.
    const uint32_t paletteBytes = bits <= 8 ? (4u << bits) : 0;
    const uint32_t dataBytes = pixels ? static_cast<uint32_t>(rowBytes * rows) : 16;
    std::string out = "BM";
    Put32(out, 54 + paletteBytes + dataBytes);
    Put32(out, 0);
    Put32(out, 54 + paletteBytes);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, compression);
    Put32(out, dataBytes);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (uint32_t i = 0; i < paletteBytes / 4; ++i) Put32(out, i * 0x010101u);
    // RLE8: an end-of-bitmap code; otherwise a few bytes of pixels.
    if (compression == 1)
        out += std::string("\0\1", 2) + std::string(14, '\0');
    else
        out += std::string(dataBytes, '\x80');
    return out;
}

std::string TiffFile(const std::vector<TiffField>& fields, const std::string& tail, uint32_t nextDirectory) {
    std::string out = "II*";
    out += '\0';
    // The directory follows the 8-byte header directly, so `tail` starts at 14 + 12 × the number
    // of fields.
    Put32(out, 8);
    Put16(out, static_cast<uint16_t>(fields.size()));
    for (const TiffField& field : fields) {
        Put16(out, field.tag);
        Put16(out, field.type);
        Put32(out, field.count);
        Put32(out, field.value);
    }
    Put32(out, nextDirectory);
    return out + tail;
}

std::string SmallGreyTiff(const std::vector<TiffField>& extra) {
    std::vector<TiffField> fields = {
        {256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
        {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 3, 1, 8}, {279, 4, 1, 64},
    };
    // TIFF wants directory entries in ascending tag order, so extra fields are sorted in among the
    // standard ones.
    fields.insert(fields.end(), extra.begin(), extra.end());
    std::sort(fields.begin(), fields.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
    // The pixels follow the directory: 8 header bytes, 2 count bytes, 12 per field, 4 next bytes.
    const uint32_t pixelsAt = static_cast<uint32_t>(8 + 2 + 12 * fields.size() + 4);
    // The strip offset depends on the final field count, so it is set after the extras are in:
    // nine fields give 8 + 2 + 108 + 4 = 122.
    for (TiffField& field : fields)
        if (field.tag == 273) field.value = pixelsAt;
    std::string pixels;
    for (int i = 0; i < 64; ++i) pixels += static_cast<char>(i * 4);
    return TiffFile(fields, pixels);
}

std::string JpegSkeleton(uint16_t width, uint16_t height, const std::string& segments) {
    std::string out = "\xFF\xD8";
    out += segments;
    out += "\xFF\xC0";
    // The length counts itself: 2 bytes, 1 for precision, 4 for height and width, 1 for the
    // component count and 3 for the single component.
    PutBig16(out, 11);
    out += '\x08';
    PutBig16(out, height);
    PutBig16(out, width);
    out += '\x01';
    out += std::string("\x01\x11\x00", 3);
    out += "\xFF\xD9";
    return out;
}

std::string ExifSegment(const std::string& tiff) {
    std::string out = "\xFF\xE1";
    // The length covers itself and the 6-byte Exif mark but not the segment marker, so `tiff` can
    // hold at most 65527 bytes.
    PutBig16(out, static_cast<uint16_t>(2 + 6 + tiff.size()));
    out += std::string("Exif\0\0", 6);
    return out + tiff;
}
