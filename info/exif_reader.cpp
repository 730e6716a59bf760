/*
 * Finds the camera facts in a buffer holding the start of a JPEG or a TIFF structure. For a JPEG
 * the segments are walked until one carries the Exif signature, and its payload goes to the same
 * TIFF reader that plain TIFF data reaches directly. That reader visits the first directory, then
 * the EXIF directory it points to, and merges the two results. Values pass through ReadEntry,
 * which marks as valid those whose bytes lie inside the buffer, and the value readers refuse an
 * entry without that mark. Damage leaves fields empty rather than raising an error.
 */
#include "info/exif_reader.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <optional>

#include "base/byte_reader.h"

namespace {

constexpr int kMaxIfdEntries = 512;
constexpr size_t kMaxTextBytes = 256;

// Pairs the buffer with its byte order, so that callers pass offsets alone. Offsets are 64-bit,
// which keeps sums with a 32-bit file offset from wrapping.
struct Tiff {
    ByteReader bytes;
    bool bigEndian;

    bool Has(uint64_t offset, uint64_t length) const { return bytes.Has(offset, length); }
    std::optional<uint16_t> U16(uint64_t offset) const { return bytes.U16(offset, bigEndian); }
    std::optional<uint32_t> U32(uint64_t offset) const { return bytes.U32(offset, bigEndian); }
};

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    size_t valueOffset;  // where the value lies: inline in the entry or at the stored offset
    bool valid;
};

// Bytes per element of a TIFF value type. An unknown type gives 0, which ReadEntry treats as an
// unusable entry.
constexpr uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// An entry is 12 bytes: tag, type, count and a four-byte value field. A value of up to 4 bytes
// sits in that field, so one type 3 number is read at `at + 8`; a type 5 number takes 8 bytes, so
// the field holds its offset instead.
Entry ReadEntry(const Tiff& tiff, size_t at) {
    const auto tag = tiff.U16(at), type = tiff.U16(at + 2);
    const auto count = tiff.U32(at + 4), offset = tiff.U32(at + 8);
    if (!tag || !type || !count || !offset) return Entry{0, 0, 0, 0, false};
    Entry entry{*tag, *type, *count, at + 8, false};
    // Multiplied in 64 bits: type 5 with a count of 0x20000000 would wrap to 0 in 32 bits.
    const uint64_t bytes = static_cast<uint64_t>(TypeSize(entry.type)) * entry.count;
    if (bytes == 0) return entry;
    if (bytes > 4) entry.valueOffset = *offset;
    entry.valid = tiff.Has(entry.valueOffset, bytes);
    return entry;
}

std::wstring AsciiValue(const Tiff& tiff, const Entry& entry) {
    if (!entry.valid || entry.type != 2) return {};
    // The count comes from the file, so the cap bounds the work for a huge one.
    const size_t length = std::min<size_t>(entry.count, kMaxTextBytes);
    std::wstring text;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = *tiff.bytes.U8(entry.valueOffset + i);  // the entry's bytes were checked
        if (c == 0) break;
        text += static_cast<wchar_t>(c);  // EXIF ASCII; stray high bytes pass as Latin-1
    }
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

// Reads the first number of an entry; further elements are ignored. On false, `value` is left as
// it was.
bool NumberValue(const Tiff& tiff, const Entry& entry, double* value) {
    if (!entry.valid || entry.count < 1) return false;
    switch (entry.type) {
        case 3: {
            const auto number = tiff.U16(entry.valueOffset);
            if (number) *value = *number;
            return number.has_value();
        }
        case 4: {
            const auto number = tiff.U32(entry.valueOffset);
            if (number) *value = *number;
            return number.has_value();
        }
        case 5: {
            const auto numerator = tiff.U32(entry.valueOffset), denominator = tiff.U32(entry.valueOffset + 4);
            // A zero denominator counts as no value, so no infinity or NaN reaches the text.
            if (!numerator || !denominator || *denominator == 0) return false;
            *value = static_cast<double>(*numerator) / *denominator;
            return true;
        }
        default: return false;
    }
}

std::wstring NumberText(double value) {
    wchar_t text[64];
    // %g keeps six significant digits and drops trailing zeros: 1/125 becomes "0.008" and 100
    // stays "100".
    swprintf(text, 64, L"%g", value);
    return text;
}

// Visits the entries of one IFD; returns the offset of the EXIF sub-IFD when present.
uint32_t ReadIfd(const Tiff& tiff, uint32_t offset, ExifFacts& facts) {
    const auto entries = tiff.U16(offset);
    if (!entries) return 0;
    const uint16_t count = *entries;
    // The whole table is checked before the first entry is read. With 3 entries at offset 8 it
    // needs the 36 bytes from offset 10.
    if (count > kMaxIfdEntries || !tiff.Has(offset + 2ull, count * 12ull)) return 0;
    uint32_t exifOffset = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const Entry entry = ReadEntry(tiff, offset + 2 + i * 12u);
        double number = 0;
        switch (entry.tag) {
            // Text tags assign even an empty result, so a later duplicate replaces an earlier one;
            // number tags assign only when the value could be read.
            case 271: facts.make = AsciiValue(tiff, entry); break;
            case 272: facts.model = AsciiValue(tiff, entry); break;
            case 305: facts.software = AsciiValue(tiff, entry); break;
            case 36867: facts.captured = AsciiValue(tiff, entry); break;
            case 42036: facts.lens = AsciiValue(tiff, entry); break;
            case 34665:
                // A double holds every 32-bit integer exactly, so the offset survives the round
                // trip.
                if (NumberValue(tiff, entry, &number)) exifOffset = static_cast<uint32_t>(number);
                break;
            case 34855:
                if (NumberValue(tiff, entry, &number)) facts.isoSpeed = NumberText(number);
                break;
            case 33434:
                if (NumberValue(tiff, entry, &number)) facts.exposureTime = NumberText(number);
                break;
            case 40961:
                if (NumberValue(tiff, entry, &number)) facts.colorSpace = NumberText(number);
                break;
            default: break;
        }
    }
    return exifOffset;
}

}  // namespace

ExifFacts ReadExifTiff(const uint8_t* data, size_t size) {
    ExifFacts facts;
    // The eight header bytes are the signature and the first directory's offset; the checks below
    // rely on them being there.
    if (!data || size < 8) return facts;
    Tiff tiff{ByteReader(data, size), true};
    if (std::memcmp(data, "II*\0", 4) == 0) {
        tiff.bigEndian = false;
    } else if (std::memcmp(data, "MM\0*", 4) != 0) {
        return facts;
    }
    const auto firstIfd = tiff.U32(4);
    if (!firstIfd) return facts;
    const uint32_t exifOffset = ReadIfd(tiff, *firstIfd, facts);
    // The EXIF sub-IFD may not point back at IFD0: one level is all there is.
    if (exifOffset != 0) {
        // The sub-directory fills its own object, so its values can complete those of the first
        // directory but not overwrite them. The offset it returns is dropped, which rules out a
        // loop.
        ExifFacts sub;
        ReadIfd(tiff, exifOffset, sub);
        for (auto [target, source] : {std::pair{&facts.captured, &sub.captured}, {&facts.lens, &sub.lens},
                                      {&facts.isoSpeed, &sub.isoSpeed}, {&facts.exposureTime, &sub.exposureTime},
                                      {&facts.colorSpace, &sub.colorSpace}})
            if (target->empty()) *target = *source;
    }
    return facts;
}

ExifFacts ReadJpegExif(const uint8_t* data, size_t size) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
    size_t at = 2;
    // `at` stands on a marker's 0xFF, and marker plus length field take 4 bytes.
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return {};
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return {};  // image data: no metadata after this
        const auto segmentLength = ByteReader(data, size).U16BE(at + 2);
        if (!segmentLength) return {};
        const size_t length = *segmentLength;
        // The length includes its own two bytes, so less than 2 is damage. A segment at 2 with
        // length 16 ends at 20, where the next marker is expected.
        if (length < 2 || at + 2 + length > size) return {};
        // Length 8 covers the length field and the six signature bytes. The TIFF data starts after
        // them, 10 bytes from the marker, and its offsets count from there.
        if (marker == 0xE1 && length >= 8 && std::memcmp(data + at + 4, "Exif\0\0", 6) == 0)
            return ReadExifTiff(data + at + 10, length - 8);
        at += 2 + length;
    }
    return {};
}

ExifFacts ReadFileExif(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return ReadJpegExif(data, size);
    return ReadExifTiff(data, size);
}
