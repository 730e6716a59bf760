/*
 * Builds binary files in memory for tests: archives, bitmaps, Photoshop and EPS files, and PNGs.
 * The builders share a few append and patch helpers, little-endian for ZIP, RIFF, bitmap and EPS
 * fields and big-endian for Photoshop and PNG ones. Where offsets or lengths come before the data,
 * the parts are collected in separate strings and joined at the end, or a zeroed header is patched
 * in place. The last part swaps the process's temp folder variables for a scope.
 */
#include "tests/support/preview_fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <map>

#include "tests/support/test_support.h"

// Overwrites two bytes in place, low byte first; the string must already reach past at + 1.
void PutU16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}
void PutU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
uint32_t GetU32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    // The cast to uint8_t keeps a byte such as 0xFF from being sign-extended and setting the
    // higher bits.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}
void AppendU16(std::string& bytes, uint16_t value) {
    bytes.append(2, '\0');
    PutU16(bytes, bytes.size() - 2, value);
}
void AppendU32(std::string& bytes, uint32_t value) {
    bytes.append(4, '\0');
    PutU32(bytes, bytes.size() - 4, value);
}

namespace {

void AppendU64(std::string& bytes, uint64_t value) {
    AppendU32(bytes, static_cast<uint32_t>(value));
    AppendU32(bytes, static_cast<uint32_t>(value >> 32));
}
void AppendBigU16(std::string& bytes, uint16_t value) {
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value & 0xFF);
}
void AppendBigU32(std::string& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Packs a row into PackBits groups: a run of n equal bytes becomes 1 - n and the byte, a literal
// of n bytes becomes n - 1 and the bytes. AAAAB gives -3 A, then 0 B. Groups end at 128 bytes, so
// the count fits a signed byte.
std::string PackBits(const std::string& row) {
    std::string out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out += static_cast<char>(static_cast<int8_t>(1 - static_cast<int>(run)));
            out += row[i];
            i += run;
            continue;
        }
        // Literals stop just before three equal bytes, which pack better as a run. A run of three
        // here would have been taken above, so the literal holds at least one byte and the loop
        // moves on.
        size_t literal = 0;
        while (i + literal < row.size() && literal < 128) {
            if (i + literal + 2 < row.size() && row[i + literal] == row[i + literal + 1] &&
                row[i + literal] == row[i + literal + 2])
                break;
            ++literal;
        }
        out += static_cast<char>(literal - 1);
        out.append(row, i, literal);
        i += literal;
    }
    return out;
}

}  // namespace

std::string EncodeImage(const GUID& container, const Frame& frame) {
    ScratchFolder folder;
    const std::wstring path = folder / L"encoded";
    if (!WriteImageFile(path, container, {frame})) return {};
    return ReadFileBytes(path);
}

std::string Deflate(const std::string& data) {
    z_stream stream{};
    // Negative window bits give a raw stream with no zlib header or checksum, the form ZIP entries
    // hold.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound covers the worst case, so one call with Z_FINISH can end the stream; the unused
    // tail is cut off below.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

// One pass fills two strings: the local headers with their data, and the central directory that is
// appended after them.
std::string MakeZip(const std::vector<ZipFixtureEntry>& entries) {
    std::string archive, directory;
    for (const ZipFixtureEntry& entry : entries) {
        const std::string packed = entry.deflate ? Deflate(entry.data) : entry.data;
        const uint16_t method = entry.deflate ? 8 : 0;
        const uint32_t crc = Crc(entry.data);
        // Taken before the header is written, since the directory points at the header's first
        // byte.
        const uint32_t offset = static_cast<uint32_t>(archive.size());
        AppendU32(archive, 0x04034b50);
        AppendU16(archive, 20);
        AppendU16(archive, 0);
        AppendU16(archive, method);
        AppendU16(archive, 0);
        AppendU16(archive, 0x21);
        AppendU32(archive, crc);
        // The local header keeps the real sizes even for a zip64 entry; the directory record alone
        // is saturated.
        AppendU32(archive, static_cast<uint32_t>(packed.size()));
        AppendU32(archive, static_cast<uint32_t>(entry.data.size()));
        AppendU16(archive, static_cast<uint16_t>(entry.name.size()));
        AppendU16(archive, 0);
        archive += entry.name;
        archive += packed;

        std::string extra;
        // Three 64-bit values make the 24 bytes: unpacked size, packed size, header offset, in
        // that order. The 0xFFFFFFFF fields below send a reader here.
        if (entry.zip64) {
            AppendU16(extra, 0x0001);
            AppendU16(extra, 24);
            AppendU64(extra, entry.data.size());
            AppendU64(extra, packed.size());
            AppendU64(extra, offset);
        }
        AppendU32(directory, 0x02014b50);
        AppendU16(directory, 45);
        AppendU16(directory, 20);
        AppendU16(directory, 0);
        AppendU16(directory, method);
        AppendU16(directory, 0);
        AppendU16(directory, 0x21);
        AppendU32(directory, crc);
        AppendU32(directory, entry.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(packed.size()));
        AppendU32(directory, entry.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.data.size()));
        AppendU16(directory, static_cast<uint16_t>(entry.name.size()));
        AppendU16(directory, static_cast<uint16_t>(extra.size()));
        AppendU16(directory, 0);
        AppendU16(directory, 0);
        AppendU16(directory, 0);
        AppendU32(directory, !entry.name.empty() && entry.name.back() == '/' ? 0x10 : 0);
        AppendU32(directory, entry.zip64 ? 0xFFFFFFFFu : offset);
        directory += entry.name;
        directory += extra;
    }
    // Must be read before the directory is appended, or it would point past it.
    const uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
    archive += directory;
    AppendU32(archive, 0x06054b50);
    AppendU16(archive, 0);
    AppendU16(archive, 0);
    AppendU16(archive, static_cast<uint16_t>(entries.size()));
    AppendU16(archive, static_cast<uint16_t>(entries.size()));
    AppendU32(archive, static_cast<uint32_t>(directory.size()));
    AppendU32(archive, directoryOffset);
    AppendU16(archive, 0);
    return archive;
}

// The length leaves out the padding byte that keeps chunks on even offsets: 3 bytes of data store
// length 3 and take 12 bytes in total. An id shorter than four characters is not padded.
std::string RiffChunk(const std::string& id, const std::string& data) {
    std::string chunk = id.substr(0, 4);
    AppendU32(chunk, static_cast<uint32_t>(data.size()));
    chunk += data;
    if (data.size() & 1) chunk += '\0';
    return chunk;
}

std::string RiffList(const std::string& id, const std::string& type, const std::string& children) {
    return RiffChunk(id, type.substr(0, 4) + children);
}

std::string DispData(const Frame& frame, int bitCount) {
    std::string bits, table, masks;
    // Bitmap rows are padded to four bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes.
    const int rowBytes = ((frame.width * bitCount + 31) / 32) * 4;
    std::map<uint32_t, uint8_t> palette;
    if (bitCount == 8) {
        for (size_t i = 0; i < frame.bgra.size(); i += 4) {
            const uint32_t color = frame.bgra[i] | (frame.bgra[i + 1] << 8) | (frame.bgra[i + 2] << 16);
            // Colours are numbered in order of first appearance. The index is one byte, so an
            // 8-bit frame may have at most 256 colours.
            if (!palette.count(color)) palette.emplace(color, static_cast<uint8_t>(palette.size()));
        }
        table.assign(1024, '\0');
        for (const auto& [color, index] : palette) PutU32(table, index * 4u, color);
    }
    if (bitCount == 32) {
        AppendU32(masks, 0x00FF0000);
        AppendU32(masks, 0x0000FF00);
        AppendU32(masks, 0x000000FF);
    }
    // The header's positive height means a bottom-up bitmap, so the last row goes first.
    for (int y = frame.height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t* p = &frame.bgra[(static_cast<size_t>(y) * frame.width + x) * 4];
            if (bitCount == 8) row += static_cast<char>(palette[p[0] | (p[1] << 8) | (p[2] << 16)]);
            if (bitCount >= 24) row.append(reinterpret_cast<const char*>(p), 3);
            if (bitCount == 32) row += '\0';
        }
        row.resize(rowBytes, '\0');
        bits += row;
    }
    std::string data;
    AppendU32(data, 8);
    AppendU32(data, 40);
    AppendU32(data, static_cast<uint32_t>(frame.width));
    AppendU32(data, static_cast<uint32_t>(frame.height));
    AppendU16(data, 1);
    AppendU16(data, static_cast<uint16_t>(bitCount));
    AppendU32(data, bitCount == 32 ? BI_BITFIELDS : BI_RGB);
    AppendU32(data, static_cast<uint32_t>(bits.size()));
    AppendU32(data, 2835);
    AppendU32(data, 2835);
    AppendU32(data, 0);
    AppendU32(data, 0);
    return data + masks + table + bits;
}

std::string MakePsd(const Frame& frame, bool withAlpha, bool packBits) {
    const int channels = withAlpha ? 4 : 3;
    std::string psd = "8BPS";
    AppendBigU16(psd, 1);
    psd.append(6, '\0');
    AppendBigU16(psd, static_cast<uint16_t>(channels));
    AppendBigU32(psd, static_cast<uint32_t>(frame.height));
    AppendBigU32(psd, static_cast<uint32_t>(frame.width));
    AppendBigU16(psd, 8);
    AppendBigU16(psd, 3);
    for (int section = 0; section < 3; ++section) AppendBigU32(psd, 0);
    AppendBigU16(psd, packBits ? 1 : 0);
    // Planes in the order red, green, blue, alpha.
    static constexpr int kByteOfChannel[4] = {2, 1, 0, 3};
    // counts stays empty for raw data. For PackBits it collects the row lengths of all channels,
    // because the format wants the whole list ahead of the first row.
    std::string counts, rows;
    for (int channel = 0; channel < channels; ++channel) {
        for (int y = 0; y < frame.height; ++y) {
            std::string row;
            for (int x = 0; x < frame.width; ++x) {
                const uint8_t* p = &frame.bgra[(static_cast<size_t>(y) * frame.width + x) * 4];
                // The frame is BGRA, so red is read from byte 2. In the blend below, adding 127
                // rounds to nearest: a black sample with alpha 128 becomes (0 + 255 * 127 + 127) /
                // 255 = 127.
                int value = p[kByteOfChannel[channel]];
                // Colours of a composite with transparency are stored over white.
                if (withAlpha && channel < 3) value = (value * p[3] + 255 * (255 - p[3]) + 127) / 255;
                row += static_cast<char>(value);
            }
            if (packBits) {
                row = PackBits(row);
                AppendBigU16(counts, static_cast<uint16_t>(row.size()));
            }
            rows += row;
        }
    }
    return psd + counts + rows;
}

std::string MakeSolidPackBitsPsd(uint32_t width, uint32_t height, int channels, int depth,
                                 const uint8_t (&channelBytes)[4], bool emptyRows) {
    std::string psd = "8BPS";
    AppendBigU16(psd, 1);
    psd.append(6, '\0');
    AppendBigU16(psd, static_cast<uint16_t>(channels));
    AppendBigU32(psd, height);
    AppendBigU32(psd, width);
    AppendBigU16(psd, static_cast<uint16_t>(depth));
    AppendBigU16(psd, 3);
    for (int section = 0; section < 3; ++section) AppendBigU32(psd, 0);
    AppendBigU16(psd, 1);
    const uint64_t rowBytes = static_cast<uint64_t>(width) * depth / 8;
    std::string counts, rows;
    for (int channel = 0; channel < channels; ++channel) {
        const char value = static_cast<char>(channelBytes[channel % 4]);
        std::string row;
        // A row of 100 pixels at 16 bits is 200 bytes and becomes two groups, 128 (count -127) and
        // 72 (count -71). A single byte left over is written as a literal, count 0. The row is the
        // same for the whole channel, so it is packed once.
        for (uint64_t left = rowBytes; left;) {
            const uint64_t run = std::min<uint64_t>(left, 128);
            row += static_cast<char>(run == 1 ? 0 : 1 - static_cast<int>(run));
            row += value;
            left -= run;
        }
        for (uint32_t y = 0; y < height; ++y) {
            AppendBigU16(counts, emptyRows ? 0 : static_cast<uint16_t>(row.size()));
            if (!emptyRows) rows += row;
        }
    }
    return psd + counts + rows;
}

std::string MakeDosEps(const std::string& postScript, const std::string& metafile, const std::string& tiff) {
    std::string eps = "\xC5\xD0\xD3\xC6";
    eps.append(26, '\0');
    uint32_t position = 30;
    const std::string* sections[3] = {&postScript, &metafile, &tiff};
    for (int i = 0; i < 3; ++i) {
        if (sections[i]->empty()) continue;
        // Section i has its offset at 4 + 8i and its length at 8 + 8i. With a 100-byte PostScript
        // part and no metafile, the TIFF's offset 130 goes to byte 20, and the metafile's fields
        // stay zero.
        PutU32(eps, 4 + i * 8, position);
        PutU32(eps, 8 + i * 8, static_cast<uint32_t>(sections[i]->size()));
        position += static_cast<uint32_t>(sections[i]->size());
    }
    // 0xFFFF in the checksum field tells readers to ignore it.
    PutU16(eps, 28, 0xFFFF);
    return eps + postScript + metafile + tiff;
}

std::string BlackPng(uint32_t width, uint32_t height, int bitDepth, uint64_t inflatedBytes) {
    // Rows of zeros (filter byte included) fed piece by piece: run-length
    // matching packs them fast and the whole image never sits in memory.
    uint64_t remaining = (1 + (static_cast<uint64_t>(width) * bitDepth + 7) / 8) * height;
    if (inflatedBytes) remaining = inflatedBytes;
    z_stream stream{};
    // PNG wants the zlib wrapper, hence positive window bits, unlike Deflate.
    if (deflateInit2(&stream, 1, Z_DEFLATED, MAX_WBITS, 8, Z_RLE) != Z_OK) return {};
    const std::string zeros(1 << 20, '\0');
    std::string packed;
    char buffer[1 << 16];
    int result = Z_OK;
    do {
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(remaining, zeros.size()));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = piece;
        remaining -= piece;
        // Z_FINISH goes with the last piece alone, as no input may follow it.
        const int flush = remaining ? Z_NO_FLUSH : Z_FINISH;
        // A full output buffer means more may be waiting, so deflate is called again until it
        // leaves room; by then the piece is used up and next_in can be reset.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof(buffer);
            result = deflate(&stream, flush);
            packed.append(buffer, sizeof(buffer) - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (remaining);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return {};
    // The length counts the data alone, while the CRC covers the type and the data.
    auto chunk = [](std::string& png, const char* type, const std::string& data) {
        AppendBigU32(png, static_cast<uint32_t>(data.size()));
        const std::string typed = std::string(type, 4) + data;
        png += typed;
        AppendBigU32(png, Crc(typed));
    };
    std::string header;
    AppendBigU32(header, width);
    AppendBigU32(header, height);
    header += static_cast<char>(bitDepth);
    header += std::string("\x00\x00\x00\x00", 4);  // grey, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

namespace {

std::wstring Variable(const wchar_t* name) {
    std::vector<wchar_t> value(32768);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // On success the length leaves out the terminator. An unset variable and an empty one both
    // come back as an empty string.
    return length && length < value.size() ? std::wstring(value.data(), length) : std::wstring();
}

}  // namespace

// The initialisers save the old values before the body replaces them.
TempFolderOverride::TempFolderOverride(const std::wstring& folder) : tmp_(Variable(L"TMP")), temp_(Variable(L"TEMP")) {
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

TempFolderOverride::~TempFolderOverride() {
    // An empty saved value removes the variable, so one that was unset is unset again.
    SetEnvironmentVariableW(L"TMP", tmp_.empty() ? nullptr : tmp_.c_str());
    SetEnvironmentVariableW(L"TEMP", temp_.empty() ? nullptr : temp_.c_str());
}
