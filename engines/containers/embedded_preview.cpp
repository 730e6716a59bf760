/*
 * Finds a ready-made picture inside a design file and returns it as a bitmap for the caller's box;
 * the drawing itself is never interpreted. Corel files are loaded whole and split by signature:
 * ZIP packages go through entry scoring and extraction, RIFF files through a chunk walk and a
 * rebuilt BMP. For EPS just the header and one section are read, and the section reaches its
 * decoder as a temporary file. Photoshop bytes must pass the header parser first, since the 16-bit
 * sampler relies on the bounds checked there. Failure at any step gives a null bitmap.
 */
#include "engines/containers/embedded_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "base/byte_reader.h"
#include "base/file_read.h"
#include "base/gdi.h"
#include "engines/containers/embedded_preview_parse.h"
#include "base/engine_bitmap.h"
#include "engines/image/image_decode.h"
#include "engines/metafile/metafile.h"
#include "engines/image/stb_decode.h"
#include "engines/containers/zip_reader.h"
#include "settings/settings_store.h"

namespace {

// The subtraction form is needed because offset + length could wrap; the first test keeps limit -
// offset from doing so. With offset 90, length 20 and limit 100, 20 is compared with 10 and the
// range is refused.
bool Fits(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A file made by GetTempFileNameW, deleted whatever happens after.
class TempFile {
public:
    TempFile() = default;
    // Decoders must be done with the file by now, so the object has to outlive them. An empty path
    // means there is nothing to delete.
    ~TempFile() {
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // The number 0 makes GetTempFileNameW pick an unused name and create an empty file under it.
    // The path is stored only after that, so the destructor deletes nothing this object did not
    // make. Call it once per object: a second success would forget the first file.
    bool Create() {
        const std::wstring folder = TempFolder();
        if (folder.empty()) return false;
        wchar_t name[MAX_PATH] = {};
        if (!GetTempFileNameW(folder.c_str(), L"QW2", 0, name)) return false;
        path_ = name;
        return true;
    }
    const wchar_t* path() const { return path_.c_str(); }

private:
    std::wstring path_;
};

// Copies [offset, offset + length) of one file into a new one in pieces, so
// no buffer is sized from the header.
bool CopySection(const ReadOnlyFile& source, uint64_t offset, uint64_t length, const wchar_t* targetPath) {
    // CREATE_ALWAYS empties the file TempFile::Create made. Share mode 0 shuts others out, so the
    // handle must be closed before a decoder gets the path.
    HANDLE target = CreateFileW(targetPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    constexpr DWORD kPiece = 1u << 20;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
    bool ok = buffer != nullptr;
    // A section of 2,500,000 bytes goes over in pieces of 1,048,576, 1,048,576 and 402,848. A
    // short write counts as failure, and the partial file is left for its TempFile to delete.
    while (ok && length) {
        const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(length, kPiece));
        DWORD written = 0;
        ok = source.ReadAt(offset, buffer.get(), piece) && WriteFile(target, buffer.get(), piece, &written, nullptr) &&
             written == piece;
        offset += piece;
        length -= piece;
    }
    CloseHandle(target);
    return ok;
}

// Entry names are views into the file's bytes, so file must outlive entries. Allocation failures
// are left to the caller's catch.
HBITMAP CorelPreviewFromZip(const FileBytes& file, int maxWidth, int maxHeight, int* width, int* height) {
    std::vector<ZipEntry> entries;
    if (!ReadZipDirectory(file.Bytes(), file.size, entries)) return nullptr;
    const int chosen = PickCorelPreviewEntry(entries);
    if (chosen < 0) return nullptr;
    std::vector<uint8_t> picture;
    if (!ExtractZipEntry(file.Bytes(), file.size, entries[chosen], kMaxCorelPreviewBytes, picture)) return nullptr;
    return DecodeImageMemory(picture.data(), picture.size(), maxWidth, maxHeight, width, height);
}

HBITMAP CorelPreviewFromRiff(const FileBytes& file, int maxWidth, int maxHeight, int* width, int* height) {
    DispChunk chunk;
    if (!FindLargestDispChunk(file.Bytes(), file.size, chunk)) return nullptr;
    std::vector<uint8_t> bmp;
    if (!BuildBmpFromDisp(file.Bytes() + chunk.offset, chunk.size, bmp)) return nullptr;
    return DecodeImageMemory(bmp.data(), bmp.size(), maxWidth, maxHeight, width, height);
}

}  // namespace

// Name hints add up and the highest score wins; on a tie the earlier entry stays.
// previews/page1.png of 300,000 bytes scores 300,000 + 90,000,000 + 70,000,000 = 160,300,000,
// while metadata/thumbnails/thumbnail.bmp of 20,000 bytes scores 20,000 + 50,000,000 + 10,000,000
// = 60,020,000.
int PickCorelPreviewEntry(const std::vector<ZipEntry>& entries) {
    int best = -1;
    uint64_t bestScore = 0;
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(INT32_MAX); ++i) {
        const ZipEntry& entry = entries[i];
        if (entry.directory || entry.name.size() <= 4) continue;
        if (entry.uncompressedSize < kMinCorelPreviewBytes || entry.uncompressedSize > kMaxCorelPreviewBytes) continue;
        std::string name(entry.name);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!EndsWith(name, ".png") && !EndsWith(name, ".bmp") && !EndsWith(name, ".jpg") && !EndsWith(name, ".jpeg"))
            continue;
        // The cap keeps size from outweighing the stronger hints: a 60 MB picture without a hint
        // scores 50,000,000, the smallest allowed entry named thumb 50,000,128.
        uint64_t score = std::min<uint64_t>(entry.uncompressedSize, 50000000);
        if (name.find("page") != std::string::npos) score += 90000000;
        if (name.find("preview") != std::string::npos) score += 70000000;
        if (name.find("thumb") != std::string::npos) score += 50000000;
        if (name.find("metadata/") != std::string::npos) score += 10000000;
        if (best < 0 || score > bestScore) {
            best = static_cast<int>(i);
            bestScore = score;
        }
    }
    return best;
}

// Walks the chunk tree depth first. Each Level holds the next unread position and the end of one
// container; when it is used up, or its next chunk runs past its end, the walk returns to the
// parent. Of two equally large chunks the first is kept.
bool FindLargestDispChunk(const uint8_t* data, size_t size, DispChunk& chunk) {
    chunk = DispChunk{};
    const ByteReader bytes(data, size);
    const auto riffSize = bytes.U32LE(4);
    if (!riffSize || size < 12 || std::memcmp(data, "RIFF", 4) != 0) return false;
    // An explicit stack: nesting comes from the file and must not reach the
    // thread's stack.
    struct Level {
        uint64_t position, end;
    };
    Level levels[kMaxRiffDepth];
    int depth = 0;
    // Chunks begin at 12, after the tag, the size and the form type. The size field leaves out the
    // first 8 bytes, and the end is clipped to the real data: a declared 100 in a 60-byte file
    // ends at 60, not 108.
    levels[0] = {12, std::min<uint64_t>(static_cast<uint64_t>(*riffSize) + 8, size)};
    bool found = false;
    while (depth >= 0) {
        Level& level = levels[depth];
        const auto chunkSize = bytes.U32LE(level.position + 4);
        if (!Fits(level.position, 8, level.end) || !chunkSize) {
            --depth;
            continue;
        }
        const uint8_t* header = data + level.position;
        const uint64_t start = level.position;
        const uint64_t dataEnd = start + 8 + *chunkSize;
        if (dataEnd > level.end) {
            --depth;
            continue;
        }
        // The parent moves on before a child is pushed, so the walk resumes behind the child.
        // Chunks are padded to even length: at position 12 with size 5 the data ends at 25 and the
        // next chunk starts at 26.
        level.position = dataEnd + (*chunkSize & 1);
        if (std::memcmp(header, "DISP", 4) == 0) {
            if (*chunkSize > 8 && *chunkSize > chunk.size) {
                chunk.offset = start + 8;
                chunk.size = *chunkSize;
                found = true;
            }
        } else if ((std::memcmp(header, "LIST", 4) == 0 || std::memcmp(header, "RIFF", 4) == 0) && *chunkSize > 4 &&
                   depth + 1 < kMaxRiffDepth) {
            // Children start after the 8-byte chunk header and the 4-byte list type; requiring
            // more than 4 bytes keeps that start inside the chunk. The child's end was checked
            // against the parent's, so no level reaches past the data.
            levels[++depth] = {start + 12, dataEnd};
        }
    }
    return found;
}

// Puts a 14-byte BMP file header before the bitmap. That header needs the pixel offset, which is
// worked out from the header size, the masks and the colour table. On failure bmp is left empty.
bool BuildBmpFromDisp(const uint8_t* disp, size_t size, std::vector<uint8_t>& bmp) {
    bmp.clear();
    if (!disp || size < 4 + sizeof(BITMAPINFOHEADER)) return false;
    const ByteReader bitmapBytes(disp + 4, size - 4);
    const uint8_t* bitmap = disp + 4;
    const uint64_t length = size - 4;
    const auto format = ByteReader(disp, size).U32LE(0);
    const auto headerSize = bitmapBytes.U32LE(0);
    const auto bitCount = bitmapBytes.U16LE(14);
    const auto compression = bitmapBytes.U32LE(16);
    const auto colorsUsed = bitmapBytes.U32LE(32);
    const auto signedWidth = bitmapBytes.U32LE(4), signedHeight = bitmapBytes.U32LE(8);
    if (!format || *format != 8 || !headerSize || !bitCount || !compression || !colorsUsed || !signedWidth ||
        !signedHeight)
        return false;
    if (*headerSize < sizeof(BITMAPINFOHEADER) || *headerSize > length) return false;
    // A bare BITMAPINFOHEADER is followed by its channel masks; later headers hold them.
    uint64_t maskBytes = 0;
    if (*headerSize == sizeof(BITMAPINFOHEADER)) {
        if (*compression == BI_BITFIELDS) maskBytes = 12;
        if (*compression == 6 /* BI_ALPHABITFIELDS */) maskBytes = 16;
    }
    // A colour count of 0 means a full palette up to 8 bits per pixel and no table above that. An
    // 8-bit bitmap with a 40-byte header and count 0 has 4 << 8 = 1,024 table bytes, so its pixels
    // start at 14 + 40 + 1,024 = 1,078.
    uint64_t tableBytes = 0;
    if (*colorsUsed)
        tableBytes = 4ull * *colorsUsed;
    else if (*bitCount <= 8)
        tableBytes = 4ull << *bitCount;
    const uint64_t pixelOffset = 14 + static_cast<uint64_t>(*headerSize) + maskBytes + tableBytes;
    // Some pixel bits must follow the tables, and the file size must fit its field.
    if (pixelOffset >= 14 + length || 14 + length > 0xFFFFFFFFu) return false;
    // A negative height marks rows stored top to bottom and is accepted. 64 bits are needed so
    // that the lowest 32-bit height can be negated below.
    const int64_t bitmapWidth = static_cast<int32_t>(*signedWidth);
    const int64_t bitmapHeight = static_cast<int32_t>(*signedHeight);
    if (bitmapWidth <= 0 || bitmapHeight == 0) return false;
    if (*compression == BI_RGB || *compression == BI_BITFIELDS || *compression == 6) {
        // Uncompressed rows: all of them must be there, or the decoder makes up the rest.
        const uint64_t rowBytes = (static_cast<uint64_t>(bitmapWidth) * *bitCount + 31) / 32 * 4;
        const uint64_t rows = static_cast<uint64_t>(bitmapHeight < 0 ? -bitmapHeight : bitmapHeight);
        // Rows are padded to 4 bytes: 5 pixels of 24 bits make 120 bits, stored in 16 bytes.
        // Keeping rowBytes within 32 bits stops the product from wrapping.
        if (*bitCount == 0 || rowBytes > 0xFFFFFFFFu || rows * rowBytes > 14 + length - pixelOffset) return false;
    }
    try {
        bmp.resize(static_cast<size_t>(14 + length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutU32LE(&bmp[2], static_cast<uint32_t>(14 + length));
    PutU16LE(&bmp[6], 0);
    PutU16LE(&bmp[8], 0);
    PutU32LE(&bmp[10], static_cast<uint32_t>(pixelOffset));
    std::memcpy(&bmp[14], bitmap, static_cast<size_t>(length));
    return true;
}

// Reads six little-endian values from bytes 4 to 27, so the order of the fields array must match
// the file's. Offsets and lengths are not checked here; EpsSectionFits does that.
bool ParseDosEpsHeader(const uint8_t* data, size_t size, DosEpsHeader& header) {
    static constexpr uint8_t kMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    const ByteReader bytes(data, size);
    if (!bytes.Has(0, kDosEpsHeaderBytes) || std::memcmp(data, kMagic, 4) != 0) return false;
    uint32_t* const fields[] = {&header.postScriptOffset, &header.postScriptLength, &header.metafileOffset,
                                &header.metafileLength,   &header.tiffOffset,       &header.tiffLength};
    for (size_t i = 0; i < std::size(fields); ++i) {
        const auto value = bytes.U32LE(4 + 4 * i);
        if (!value) return false;
        *fields[i] = *value;
    }
    return true;
}

bool EpsSectionFits(uint32_t offset, uint32_t length, uint64_t fileSize) {
    return offset != 0 && length != 0 && Fits(offset, length, fileSize);
}

// Rounds up to whole runs: a row of 300 bytes needs 3 runs, so at least 6 packed bytes.
uint64_t MinPackBitsBytes(uint64_t rowBytes) { return (rowBytes + 127) / 128 * 2; }

bool PackedRowCanCover(uint32_t packedBytes, uint64_t rowBytes) { return packedBytes >= MinPackBitsBytes(rowBytes); }

// Values are big-endian. The header is filled in along the way, so its contents count only when
// the result is true.
bool ParsePsdHeader(const uint8_t* data, size_t size, PsdHeader& header) {
    header = PsdHeader{};
    constexpr size_t kFileHeaderBytes = 26;
    const ByteReader bytes(data, size);
    if (!bytes.Has(0, kFileHeaderBytes + 4) || std::memcmp(data, "8BPS", 4) != 0) return false;
    // Version 2 is the large-document format, whose lengths are 64-bit.
    const auto version = bytes.U16BE(4), channels = bytes.U16BE(12), depth = bytes.U16BE(22),
               colorMode = bytes.U16BE(24);
    const auto height = bytes.U32BE(14), width = bytes.U32BE(18);
    if (!version || !channels || !depth || !colorMode || !height || !width || *version != 1) return false;
    header.channels = *channels;
    header.height = *height;
    header.width = *width;
    header.depth = *depth;
    header.colorMode = *colorMode;
    if (header.channels < 1 || header.channels > 56) return false;
    if (header.width < 1 || header.width > 30000 || header.height < 1 || header.height > 30000) return false;
    if (header.depth != 8 && header.depth != 16) return false;
    // Refused from the header: the decoder would allocate the whole picture.
    if (static_cast<uint64_t>(header.width) * header.height > kMaxDecodedPixels) return false;
    // Colour mode data, image resources, layer and mask information: each a
    // 32-bit length and its bytes.
    uint64_t position = kFileHeaderBytes;
    for (int section = 0; section < 3; ++section) {
        const auto length = bytes.U32BE(position);
        if (!length || !Fits(position + 4, *length, size)) return false;
        position += 4ull + *length;
    }
    const auto compression = bytes.U16BE(position);
    if (!compression) return false;
    header.compression = *compression;
    header.imageDataOffset = position;
    // Cannot wrap: reading the 2-byte compression value has shown that position + 2 lies within
    // the data.
    const uint64_t available = size - (position + 2);
    const uint64_t rows = static_cast<uint64_t>(header.channels) * header.height;
    if (header.compression == 0) {
        // Raw data holds each channel as a full plane: 3 channels of 100 × 50 at 16 bits are 150
        // rows of 200 bytes, 30,000 in all.
        const uint64_t rowBytes = (static_cast<uint64_t>(header.width) * header.depth + 7) / 8;
        return rows * rowBytes <= available;
    }
    if (header.compression == 1) {
        // A table of packed row lengths, then the rows. Judged from the table
        // alone, before the decoder allocates the whole picture: rows too
        // short to fill their width mean a file that cannot hold the image.
        if (rows * 2 > available) return false;
        const uint64_t rowBytes = (static_cast<uint64_t>(header.width) * header.depth + 7) / 8;
        uint64_t packed = 0;
        // Each count must be able to fill its row, and together they must fit behind the table. A
        // 200-byte row needs at least 4 packed bytes, so an entry of 3 is refused.
        for (uint64_t row = 0; row < rows; ++row) {
            const auto count = bytes.U16BE(position + 2 + row * 2);
            if (!count || !PackedRowCanCover(*count, rowBytes)) return false;
            packed += *count;
        }
        return packed <= available - rows * 2;
    }
    return false;
}

HBITMAP RenderEmbeddedCorelPreview(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (maxWidth < 1 || maxHeight < 1) return nullptr;
    FileBytes file;
    if (!ReadWholeFile(path, file, kMaxCorelFileBytes) || file.size < 12) return nullptr;
    try {
        if (file.data[0] == 'P' && file.data[1] == 'K') return CorelPreviewFromZip(file, maxWidth, maxHeight, width, height);
        if (std::memcmp(file.data.get(), "RIFF", 4) == 0)
            return CorelPreviewFromRiff(file, maxWidth, maxHeight, width, height);
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

HBITMAP RenderEpsPreview(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (!path || maxWidth < 1 || maxHeight < 1) return nullptr;
    auto file = std::make_unique<ReadOnlyFile>(path);
    const uint64_t fileSize = file->Size();
    if (!file->IsOpen() || fileSize < kDosEpsHeaderBytes || fileSize > kMaxEpsFileBytes) return nullptr;
    uint8_t headerBytes[kDosEpsHeaderBytes];
    DosEpsHeader header;
    if (!file->ReadAt(0, headerBytes, sizeof(headerBytes)) ||
        !ParseDosEpsHeader(headerBytes, sizeof(headerBytes), header))
        return nullptr;
    // The TIFF preview is the picture; a metafile preview stands in when there is none.
    const bool tiff = EpsSectionFits(header.tiffOffset, header.tiffLength, fileSize);
    // The choice rests on the section bounds alone: once the TIFF section fits, the metafile is
    // not tried, even if decoding fails.
    const bool metafile = !tiff && EpsSectionFits(header.metafileOffset, header.metafileLength, fileSize);
    if (!tiff && !metafile) return nullptr;
    const uint32_t offset = tiff ? header.tiffOffset : header.metafileOffset;
    const uint32_t length = tiff ? header.tiffLength : header.metafileLength;

    // The Windows decoders read files: the section goes through a temporary one.
    TempFile temp;
    // temp lives until the function returns, so the file exists while the decoder runs and is
    // deleted afterwards, as is a partial copy.
    if (!temp.Create() || !CopySection(*file, offset, length, temp.path())) return nullptr;
    file.reset();
    if (metafile) return RenderMetafile(temp.path(), maxWidth, maxHeight, width, height);
    uint32_t decodedWidth = 0, decodedHeight = 0;
    HBITMAP bitmap = DecodeImageFile(temp.path(), maxWidth, maxHeight, &decodedWidth, &decodedHeight);
    if (bitmap) {
        if (width) *width = static_cast<int>(decodedWidth);
        if (height) *height = static_cast<int>(decodedHeight);
    }
    return bitmap;
}

namespace {

// Unpacks one PackBits row to exactly `length` bytes; false when the packed
// bytes run out first or would overrun the row.
bool UnpackBitsRow(const uint8_t* packed, size_t packedLength, uint8_t* row, size_t length) {
    // in stays within packedLength and out within length, so the subtractions below cannot wrap.
    // Controls 0 to 127 announce one more literal byte than their value: 02 0A 0B 0C gives 0A 0B
    // 0C. Packed bytes left once the row is full are ignored.
    size_t in = 0, out = 0;
    while (out < length) {
        if (in >= packedLength) return false;
        const int8_t control = static_cast<int8_t>(packed[in++]);
        if (control >= 0) {
            const size_t count = static_cast<size_t>(control) + 1;
            if (count > packedLength - in || count > length - out) return false;
            std::memcpy(row + out, packed + in, count);
            in += count;
            out += count;
        } else if (control != -128) {
            // Negative controls repeat one byte: FE 07 reads as -2 and gives 1 + 2 = 3 copies of
            // 07. The value -128 matches neither branch and just uses up its own byte.
            const size_t count = 1 - static_cast<int>(control);
            if (in >= packedLength || count > length - out) return false;
            std::memset(row + out, packed[in++], count);
            out += count;
        }
    }
    return true;
}

// stb_image unpacks PackBits rows as 8-bit samples whatever the depth, which
// garbles 16-bit files (Photoshop's usual composite for 16-bit documents).
// Such a composite is unpacked here row by row, each sample narrowed to its
// high byte as stb_image narrows 16-bit samples, and sampled straight into the
// target: no full-size picture is ever held. Every row is unpacked (and must
// unpack), used or not, so a damaged file fails as it would whole.
bool SamplePsd16Rle(const uint8_t* data, size_t size, const PsdHeader& header, double scale, uint8_t* bgra,
                    int targetWidth, int targetHeight) {
    // stb_image reads RGB files only; others fall to the caller's fallbacks.
    constexpr uint16_t kRgbMode = 3;
    // The scale is a divisor below; this form of the test refuses NaN as well as zero and negative
    // values.
    if (header.colorMode != kRgbMode || !(scale > 0.0)) return false;
    const size_t width = header.width, height = header.height;
    const size_t rows = static_cast<size_t>(header.channels) * height;
    // Holds the source column for each target column: at scale 0.5, column 3 takes source column
    // 6. The tiny addition keeps a quotient rounded just under a whole number from dropping a
    // column, and the minimum keeps the index inside the row.
    std::vector<int> columns(static_cast<size_t>(targetWidth));
    for (int x = 0; x < targetWidth; ++x)
        columns[x] = static_cast<int>(std::min(std::floor(x / scale + 1e-9), static_cast<double>(width - 1)));
    // The target row each source row feeds, or -1: with a scale of at most 1
    // no source row feeds two.
    std::vector<int> targetRowOf(height, -1);
    // Stored by source row because packed rows can only be read in sequence: on reaching one, the
    // loop below must know whether it is wanted.
    for (int y = 0; y < targetHeight; ++y)
        targetRowOf[static_cast<size_t>(std::min(std::floor(y / scale + 1e-9), static_cast<double>(height - 1)))] = y;
    const size_t targetPixels = static_cast<size_t>(targetWidth) * targetHeight;
    // Straight R, G, B, A samples first, in the target's own bytes.
    std::vector<uint8_t> row(width * 2);
    const ByteReader bytes(data, size);
    // ParsePsdHeader checked that the table and the rows it counts fit the file.
    size_t position = header.imageDataOffset + 2 + rows * 2;
    // Data is planar, all rows of one channel before the next, and position runs on through them.
    // Channels after the fourth are not read. Without an alpha channel the picture is made opaque.
    for (uint32_t channel = 0; channel < 4; ++channel) {
        if (channel >= header.channels) {
            const uint8_t fill = channel == 3 ? 255 : 0;
            for (size_t i = 0; i < targetPixels; ++i) bgra[i * 4 + channel] = fill;
            continue;
        }
        for (size_t y = 0; y < height; ++y) {
            // The table runs over all channels: with a height of 50, row 10 of channel 2 is entry
            // 110, 220 bytes into the table.
            const auto count = bytes.U16BE(header.imageDataOffset + 2 + (channel * height + y) * 2);
            if (!count) return false;
            const size_t packed = *count;
            if (packed > size - position || !UnpackBitsRow(data + position, packed, row.data(), row.size()))
                return false;
            // Must come before unwanted rows are skipped, or the next row would be read from the
            // wrong place.
            position += packed;
            if (targetRowOf[y] < 0) continue;
            uint8_t* out = bgra + static_cast<size_t>(targetRowOf[y]) * targetWidth * 4 + channel;
            // Samples are big-endian, so the byte at twice the column is the high one: AB CD gives
            // AB.
            for (int x = 0; x < targetWidth; ++x) out[static_cast<size_t>(x) * 4] = row[static_cast<size_t>(columns[x]) * 2];
        }
    }
    for (size_t i = 0; i < targetPixels; ++i) {
        uint8_t* pixel = bgra + i * 4;
        // Photoshop stores colours over white where there is an alpha
        // channel; the same arithmetic as stb_image takes the white out again.
        if (header.channels >= 4 && pixel[3] != 0 && pixel[3] != 255) {
            const float alpha = pixel[3] / 255.0f;
            const float inverse = 1.0f / alpha;
            const float white = 255.0f * (1 - inverse);
            for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(pixel[c] * inverse + white);
        }
        uint8_t rgba[4];
        std::memcpy(rgba, pixel, 4);
        PremultiplyRgbaPixel(rgba, pixel);
    }
    return true;
}

}  // namespace

// 16-bit PackBits composites go to SamplePsd16Rle, the rest to stb_image. When the first route
// fails the result is null; stb_image is not tried on that file.
HBITMAP DecodePsdBytes(const uint8_t* data, size_t size, int maxWidth, int maxHeight, int* width, int* height) {
    PsdHeader header;
    if (maxWidth < 1 || maxHeight < 1 || !ParsePsdHeader(data, size, header)) return nullptr;
    try {
        if (header.depth == 16 && header.compression == 1) {
            int targetWidth = 0, targetHeight = 0;
            double scale = 1.0;
            if (!FitIntoBox(static_cast<int>(header.width), static_cast<int>(header.height), maxWidth, maxHeight,
                            &targetWidth, &targetHeight, &scale))
                return nullptr;
            uint8_t* bits = nullptr;
            ScopedBitmap bitmap(CreateEngineBitmap(targetWidth, targetHeight, &bits));
            // The ScopedBitmap keeps the handle until Release, so neither a false here nor a
            // bad_alloc from the sampler's vectors leaks it.
            if (!bitmap || !SamplePsd16Rle(data, size, header, scale, bits, targetWidth, targetHeight)) return nullptr;
            if (width) *width = targetWidth;
            if (height) *height = targetHeight;
            return bitmap.Release();
        }
        StbPixels pixels;
        if (!DecodeStbPixels(data, size, pixels)) return nullptr;
        int targetWidth = 0, targetHeight = 0;
        double scale = 1.0;
        if (!FitIntoBox(pixels.width, pixels.height, maxWidth, maxHeight, &targetWidth, &targetHeight, &scale))
            return nullptr;
        uint8_t* bits = nullptr;
        ScopedBitmap bitmap(CreateEngineBitmap(targetWidth, targetHeight, &bits));
        if (!bitmap) return nullptr;
        // Sampled straight from the decoder's buffer: no full-size bitmap.
        if (!NearestSampleRgba(pixels.rgba, pixels.width, pixels.height, scale, bits, targetWidth, targetHeight)) return nullptr;
        // These are the sampled sizes, not those of the Photoshop picture, and are set only once
        // the pixels are in place.
        if (width) *width = targetWidth;
        if (height) *height = targetHeight;
        return bitmap.Release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HBITMAP DecodePsdFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (maxWidth < 1 || maxHeight < 1) return nullptr;
    FileBytes file;
    if (!ReadWholeFile(path, file, kMaxPsdFileBytes)) return nullptr;
    return DecodePsdBytes(file.Bytes(), file.size, maxWidth, maxHeight, width, height);
}
