/*
 * Turns pictures stored inside Corel documents (ZIP or RIFF), DOS EPS files and PSD files into
 * bitmaps that fit a given box. The Corel and PSD routes load the whole file into memory, find and
 * check the picture there, and hand its bytes to a decoder. The EPS route reads just the header
 * and copies one section to a temporary file, because its decoders take a path. The parsers work
 * on plain buffers and come first on each route: later steps index and allocate from the offsets
 * and sizes they accepted. A failure gives a null bitmap.
 */
#include "engines/embedded_preview.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engines/embedded_preview_parse.h"
#include "engines/engine_bitmap.h"
#include "engines/image_decode.h"
#include "engines/metafile.h"
#include "engines/stb_decode.h"
#include "engines/zip_reader.h"
#include "settings/settings_store.h"

namespace {

// Bytes are joined by hand, so the result depends neither on the machine's byte order nor on the
// pointer's alignment. This pair reads little-endian (RIFF, BMP, DOS EPS), the Big pair reads
// big-endian (PSD). None of them checks bounds; the caller must have done so.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    // Each byte is widened before its shift: a byte of 0x80 or more shifted left by 24 as a plain
    // int would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t BigU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t BigU32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
void PutU16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
void PutU32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// True when [offset, offset + length) lies within limit. It subtracts instead of adding, so a huge
// offset or length cannot wrap round: Fits(10, 8, 16) compares 8 with 16 - 10 = 6 and is false.
// Testing the offset first keeps the subtraction from going below zero.
bool Fits(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

// Compares exact bytes, so a caller that wants to ignore case must lower the text first.
bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Owns one Win32 file handle and closes it once. Copying is deleted because two owners would close
// the same handle twice.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Marks the handle invalid after closing, so an early Close followed by the destructor does
    // nothing the second time.
    void Close() {
        if (valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// Can return an invalid handle; callers find out through FileSizeWithin, which checks valid()
// first. Sharing for writing lets a file be opened that another program still holds open for
// writing.
FileHandle OpenForReading(const wchar_t* path) {
    return FileHandle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// Stores the size even when it is outside the range, but leaves it untouched when the handle is
// invalid or the query fails. Both bounds are inclusive.
bool FileSizeWithin(const FileHandle& file, uint64_t minBytes, uint64_t maxBytes, uint64_t* size) {
    LARGE_INTEGER length{};
    if (!file.valid() || !GetFileSizeEx(file.get(), &length) || length.QuadPart < 0) return false;
    *size = static_cast<uint64_t>(length.QuadPart);
    return *size >= minBytes && *size <= maxBytes;
}

// Reads exactly `length` bytes in pieces ReadFile can count.
bool ReadExactly(HANDLE file, uint8_t* buffer, uint64_t length) {
    while (length) {
        // A DWORD cannot count a 64-bit length, so one call asks for at most 16 MiB. A 40 MiB read
        // takes at least three calls: 16, 16 and 8.
        const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(length, 16u << 20));
        DWORD got = 0;
        // A read of zero bytes means the end of the file came early, perhaps because the file
        // shrank after its size was taken; without this test the loop would never end. A read that
        // is merely short is carried on with by the next pass.
        if (!ReadFile(file, buffer, piece, &got, nullptr) || got == 0) return false;
        buffer += got;
        length -= got;
    }
    return true;
}

// A file's bytes and their count. ReadWholeFile sets size last, so it stays 0 if the read fails
// partway.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// The whole file, when its size is within the limits; the limits are checked
// before anything is allocated.
bool ReadWholeFile(const wchar_t* path, uint64_t minBytes, uint64_t maxBytes, FileBytes& bytes) {
    if (!path) return false;
    FileHandle file = OpenForReading(path);
    uint64_t size = 0;
    if (!FileSizeWithin(file, minBytes, maxBytes, &size)) return false;
    // The nothrow form turns a failed allocation into a null pointer, so callers can call this
    // outside a try block. An empty file still gets one byte, which keeps null meaning failure
    // alone.
    bytes.data.reset(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!bytes.data || !ReadExactly(file.get(), bytes.data.get(), size)) return false;
    bytes.size = static_cast<size_t>(size);
    return true;
}

// A file made by GetTempFileNameW, deleted whatever happens after.
class TempFile {
public:
    TempFile() = default;
    ~TempFile() {
        // An empty path means Create never succeeded and there is nothing to delete. Whoever uses
        // the file must have closed it by the time this object goes out of scope.
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    bool Create() {
        const std::wstring folder = TempFolder();
        if (folder.empty()) return false;
        wchar_t name[MAX_PATH] = {};
        // With 0 as the unique number, Windows picks a free name and creates the empty file
        // itself, which reserves the name until it is written.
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
bool CopySection(HANDLE source, uint64_t offset, uint64_t length, const wchar_t* targetPath) {
    // CREATE_ALWAYS is needed because the temporary file already exists, empty. The share mode of
    // 0 keeps others from opening it during the copy; the handle closes on return, before a
    // decoder opens the path.
    FileHandle target(CreateFileW(targetPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY,
                                  nullptr));
    if (!target.valid()) return false;
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    // The header has already been read through this handle, so its position must be moved to the
    // section explicitly.
    if (!SetFilePointerEx(source, position, nullptr, FILE_BEGIN)) return false;
    constexpr DWORD kPiece = 1u << 20;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
    if (!buffer) return false;
    while (length) {
        const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(length, kPiece));
        DWORD written = 0;
        // The last piece may be smaller than the buffer. A short write, such as on a full disk,
        // counts as failure, so a cut-off section is never decoded.
        if (!ReadExactly(source, buffer.get(), piece) ||
            !WriteFile(target.get(), buffer.get(), piece, &written, nullptr) || written != piece)
            return false;
        length -= piece;
    }
    return true;
}

// Tries a single entry: if the chosen one cannot be extracted or decoded, no other is attempted.
// The entry names are views into the file's buffer, so the buffer must outlive the entry list.
HBITMAP CorelPreviewFromZip(const FileBytes& file, int maxWidth, int maxHeight, int* width, int* height) {
    std::vector<ZipEntry> entries;
    if (!ReadZipDirectory(file.data.get(), file.size, entries)) return nullptr;
    const int chosen = PickCorelPreviewEntry(entries);
    if (chosen < 0) return nullptr;
    std::vector<uint8_t> picture;
    // The same size limit was applied when the entry was picked; passing it again bounds the
    // extraction itself.
    if (!ExtractZipEntry(file.data.get(), file.size, entries[chosen], kMaxCorelPreviewBytes, picture)) return nullptr;
    return DecodeImageMemory(picture.data(), picture.size(), maxWidth, maxHeight, width, height);
}

// The chunk holds a bitmap without a file header, so one is put in front of it in a second buffer
// before the general image decoder sees it.
HBITMAP CorelPreviewFromRiff(const FileBytes& file, int maxWidth, int maxHeight, int* width, int* height) {
    DispChunk chunk;
    if (!FindLargestDispChunk(file.data.get(), file.size, chunk)) return nullptr;
    std::vector<uint8_t> bmp;
    if (!BuildBmpFromDisp(file.data.get() + chunk.offset, chunk.size, bmp)) return nullptr;
    return DecodeImageMemory(bmp.data(), bmp.size(), maxWidth, maxHeight, width, height);
}

}  // namespace

// Returns the index of the best-scoring picture, or -1 when none qualifies. Names are matched in
// lower case by extension, and the score adds the size to bonuses for words found in the path.
int PickCorelPreviewEntry(const std::vector<ZipEntry>& entries) {
    int best = -1;
    uint64_t bestScore = 0;
    // The index is returned as an int, so the loop stops before one that an int could not hold.
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(INT32_MAX); ++i) {
        const ZipEntry& entry = entries[i];
        if (entry.directory || entry.name.size() <= 4) continue;
        if (entry.uncompressedSize < kMinCorelPreviewBytes || entry.uncompressedSize > kMaxCorelPreviewBytes) continue;
        std::string name(entry.name);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!EndsWith(name, ".png") && !EndsWith(name, ".bmp") && !EndsWith(name, ".jpg") && !EndsWith(name, ".jpeg"))
            continue;
        // Capping the size keeps it from drowning the name bonuses. They add up:
        // metadata/thumbnails/page1.png of 20,000 bytes, if within the size limits, scores 20,000
        // + 90,000,000 + 50,000,000 + 10,000,000 = 150,020,000. A file with no matching word gets
        // 50,000,000 at most.
        uint64_t score = std::min<uint64_t>(entry.uncompressedSize, 50000000);
        if (name.find("page") != std::string::npos) score += 90000000;
        if (name.find("preview") != std::string::npos) score += 70000000;
        if (name.find("thumb") != std::string::npos) score += 50000000;
        if (name.find("metadata/") != std::string::npos) score += 10000000;
        // The strict comparison lets the earlier entry win a tie.
        if (best < 0 || score > bestScore) {
            best = static_cast<int>(i);
            bestScore = score;
        }
    }
    return best;
}

// Walks the chunk tree depth first and reports the offset of the largest DISP payload from the
// start of the buffer. Among equal sizes the first found wins. False leaves the chunk at its
// defaults.
bool FindLargestDispChunk(const uint8_t* data, size_t size, DispChunk& chunk) {
    chunk = DispChunk{};
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0) return false;
    // An explicit stack: nesting comes from the file and must not reach the
    // thread's stack.
    struct Level {
        uint64_t position, end;
    };
    Level levels[kMaxRiffDepth];
    int depth = 0;
    // The declared size leaves out the first 8 bytes, hence the + 8, and it is cut to the buffer
    // so a truncated file can still be searched. Chunks start at 12, after the tag, the size and
    // the form type.
    levels[0] = {12, std::min<uint64_t>(static_cast<uint64_t>(U32(data + 4)) + 8, size)};
    bool found = false;
    while (depth >= 0) {
        Level& level = levels[depth];
        // No room for another chunk header means this level is done, and the walk resumes in its
        // parent. Leaving level 0 makes the depth -1 and ends the loop.
        if (!Fits(level.position, 8, level.end)) {
            --depth;
            continue;
        }
        const uint8_t* header = data + level.position;
        const uint32_t chunkSize = U32(header + 4);
        const uint64_t start = level.position;
        const uint64_t dataEnd = start + 8 + chunkSize;
        // A chunk that runs past its parent ends that level, since where the next one starts can
        // no longer be known. Anything found earlier is kept.
        if (dataEnd > level.end) {
            --depth;
            continue;
        }
        // Chunks are padded to even length: one at 12 with 5 data bytes ends at 25 and the next
        // starts at 26. The position moves on before any descent, so returning to this level
        // continues with the next sibling and skips lists that are nested too deep.
        level.position = dataEnd + (chunkSize & 1);
        if (std::memcmp(header, "DISP", 4) == 0) {
            if (chunkSize > 8 && chunkSize > chunk.size) {
                chunk.offset = start + 8;
                chunk.size = chunkSize;
                found = true;
            }
        } else if ((std::memcmp(header, "LIST", 4) == 0 || std::memcmp(header, "RIFF", 4) == 0) && chunkSize > 4 &&
                   depth + 1 < kMaxRiffDepth) {
            // The children start 12 bytes in, after the tag, the size and the 4-byte list type.
            // They are bounded by the list's own end, not the parent's.
            levels[++depth] = {start + 12, dataEnd};
        }
    }
    return found;
}

// Puts a 14-byte BMP file header before the bitmap that follows the payload's leading 32-bit
// value, which must be 8. The work lies in computing where the pixels start, because the bitmap
// itself does not store that. On failure the output is empty.
bool BuildBmpFromDisp(const uint8_t* disp, size_t size, std::vector<uint8_t>& bmp) {
    bmp.clear();
    if (!disp || size < 4 + sizeof(BITMAPINFOHEADER) || U32(disp) != 8) return false;
    const uint8_t* bitmap = disp + 4;
    const uint64_t length = size - 4;
    const uint32_t headerSize = U32(bitmap);
    if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > length) return false;
    const uint16_t bitCount = U16(bitmap + 14);
    const uint32_t compression = U32(bitmap + 16);
    const uint32_t colorsUsed = U32(bitmap + 32);
    // A bare BITMAPINFOHEADER is followed by its channel masks; later headers hold them.
    uint64_t maskBytes = 0;
    if (headerSize == sizeof(BITMAPINFOHEADER)) {
        if (compression == BI_BITFIELDS) maskBytes = 12;
        if (compression == 6 /* BI_ALPHABITFIELDS */) maskBytes = 16;
    }
    uint64_t tableBytes = 0;
    // Entries take 4 bytes each. A zero count means a full palette at 8 bits or less: 4 << 8 =
    // 1024 bytes at 8 bits, which with a 40-byte header puts the pixels at 14 + 40 + 1024 = 1078.
    // Deeper images with a zero count have no table.
    if (colorsUsed)
        tableBytes = 4ull * colorsUsed;
    else if (bitCount <= 8)
        tableBytes = 4ull << bitCount;
    const uint64_t pixelOffset = 14 + static_cast<uint64_t>(headerSize) + maskBytes + tableBytes;
    // Some pixel bits must follow the tables, and the file size must fit its field.
    if (pixelOffset >= 14 + length || 14 + length > 0xFFFFFFFFu) return false;
    // Width and height are signed in the header, and a negative height means rows stored from the
    // top down. Holding them in 64 bits lets even the lowest 32-bit value be negated below.
    const int64_t bitmapWidth = static_cast<int32_t>(U32(bitmap + 4));
    const int64_t bitmapHeight = static_cast<int32_t>(U32(bitmap + 8));
    if (bitmapWidth <= 0 || bitmapHeight == 0) return false;
    if (compression == BI_RGB || compression == BI_BITFIELDS || compression == 6) {
        // Uncompressed rows: all of them must be there, or the decoder makes up the rest.
        const uint64_t rowBytes = (static_cast<uint64_t>(bitmapWidth) * bitCount + 31) / 32 * 4;
        const uint64_t rows = static_cast<uint64_t>(bitmapHeight < 0 ? -bitmapHeight : bitmapHeight);
        // Keeping a row within 32 bits means the product with at most 2^31 rows cannot overflow 64
        // bits.
        if (bitCount == 0 || rowBytes > 0xFFFFFFFFu || rows * rowBytes > 14 + length - pixelOffset) return false;
    }
    try {
        bmp.resize(static_cast<size_t>(14 + length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutU32(&bmp[2], static_cast<uint32_t>(14 + length));
    PutU16(&bmp[6], 0);
    PutU16(&bmp[8], 0);
    PutU32(&bmp[10], static_cast<uint32_t>(pixelOffset));
    std::memcpy(&bmp[14], bitmap, static_cast<size_t>(length));
    return true;
}

// Only copies out the little-endian fields once the magic matches. The offsets and lengths are
// still unchecked claims; EpsSectionFits must pass before one is used.
bool ParseDosEpsHeader(const uint8_t* data, size_t size, DosEpsHeader& header) {
    static constexpr uint8_t kMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    if (!data || size < kDosEpsHeaderBytes || std::memcmp(data, kMagic, 4) != 0) return false;
    header.postScriptOffset = U32(data + 4);
    header.postScriptLength = U32(data + 8);
    header.metafileOffset = U32(data + 12);
    header.metafileLength = U32(data + 16);
    header.tiffOffset = U32(data + 20);
    header.tiffLength = U32(data + 24);
    return true;
}

// A zero offset or length marks a section as absent, so it counts as not fitting.
bool EpsSectionFits(uint32_t offset, uint32_t length, uint64_t fileSize) {
    return offset != 0 && length != 0 && Fits(offset, length, fileSize);
}

// Accepts version 1 files of 8 or 16 bits whose merged image is raw (0) or PackBits (1) and
// present in full. The fields are filled in as they are read, so after a false result the header
// may be partly set and must not be used.
bool ParsePsdHeader(const uint8_t* data, size_t size, PsdHeader& header) {
    header = PsdHeader{};
    constexpr size_t kFileHeaderBytes = 26;
    if (!data || size < kFileHeaderBytes + 4 || std::memcmp(data, "8BPS", 4) != 0) return false;
    // Version 2 is the large-document format, whose lengths are 64-bit.
    if (BigU16(data + 4) != 1) return false;
    header.channels = BigU16(data + 12);
    header.height = BigU32(data + 14);
    header.width = BigU32(data + 18);
    header.depth = BigU16(data + 22);
    header.colorMode = BigU16(data + 24);
    if (header.channels < 1 || header.channels > 56) return false;
    if (header.width < 1 || header.width > 30000 || header.height < 1 || header.height > 30000) return false;
    if (header.depth != 8 && header.depth != 16) return false;
    // Refused from the header: the decoder would allocate the whole picture.
    if (static_cast<uint64_t>(header.width) * header.height > kMaxDecodedPixels) return false;
    // Colour mode data, image resources, layer and mask information: each a
    // 32-bit length and its bytes.
    uint64_t position = kFileHeaderBytes;
    for (int section = 0; section < 3; ++section) {
        // The length field must fit before it is read, and its bytes must fit before they are
        // skipped, so the position never passes the end of the buffer.
        if (!Fits(position, 4, size)) return false;
        const uint64_t length = BigU32(data + position);
        if (!Fits(position + 4, length, size)) return false;
        position += 4 + length;
    }
    if (!Fits(position, 2, size)) return false;
    header.compression = BigU16(data + position);
    // This is the offset of the 2-byte compression field; the image data itself starts 2 bytes
    // later.
    header.imageDataOffset = position;
    const uint64_t available = size - (position + 2);
    // Channels are stored one after another, each with its own rows: 3 channels of 100 rows make
    // 300. At 10 pixels and 16 bits a raw row is 20 bytes, so 6000 must be available.
    const uint64_t rows = static_cast<uint64_t>(header.channels) * header.height;
    if (header.compression == 0) {
        const uint64_t rowBytes = (static_cast<uint64_t>(header.width) * header.depth + 7) / 8;
        return rows * rowBytes <= available;
    }
    if (header.compression == 1) {
        // A table of packed row lengths, then the rows.
        if (rows * 2 > available) return false;
        const uint8_t* counts = data + position + 2;
        uint64_t packed = 0;
        // Checks the total of the packed lengths only. Whether each row unpacks to its full width
        // shows up during decoding.
        for (uint64_t row = 0; row < rows; ++row) packed += BigU16(counts + row * 2);
        return packed <= available - rows * 2;
    }
    return false;
}

// Chooses the container by its leading bytes, not by the file's extension. The 12-byte minimum is
// what makes it valid to look at the first four.
HBITMAP RenderEmbeddedCorelPreview(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (maxWidth < 1 || maxHeight < 1) return nullptr;
    FileBytes file;
    if (!ReadWholeFile(path, 12, kMaxCorelFileBytes, file)) return nullptr;
    try {
        if (file.data[0] == 'P' && file.data[1] == 'K') return CorelPreviewFromZip(file, maxWidth, maxHeight, width, height);
        if (std::memcmp(file.data.get(), "RIFF", 4) == 0)
            return CorelPreviewFromRiff(file, maxWidth, maxHeight, width, height);
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

// Picks the section from the header, copies it out and decodes the copy. When the TIFF section
// fits the file but fails to decode, the metafile is not tried.
HBITMAP RenderEpsPreview(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (!path || maxWidth < 1 || maxHeight < 1) return nullptr;
    FileHandle file = OpenForReading(path);
    uint64_t fileSize = 0;
    if (!FileSizeWithin(file, kDosEpsHeaderBytes, kMaxEpsFileBytes, &fileSize)) return nullptr;
    uint8_t headerBytes[kDosEpsHeaderBytes];
    DosEpsHeader header;
    if (!ReadExactly(file.get(), headerBytes, sizeof(headerBytes)) ||
        !ParseDosEpsHeader(headerBytes, sizeof(headerBytes), header))
        return nullptr;
    // The TIFF preview is the picture; a metafile preview stands in when there is none.
    const bool tiff = EpsSectionFits(header.tiffOffset, header.tiffLength, fileSize);
    const bool metafile = !tiff && EpsSectionFits(header.metafileOffset, header.metafileLength, fileSize);
    if (!tiff && !metafile) return nullptr;
    const uint32_t offset = tiff ? header.tiffOffset : header.metafileOffset;
    const uint32_t length = tiff ? header.tiffLength : header.metafileLength;

    // The Windows decoders read files: the section goes through a temporary one.
    TempFile temp;
    if (!temp.Create() || !CopySection(file.get(), offset, length, temp.path())) return nullptr;
    file.Close();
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
    size_t in = 0, out = 0;
    while (out < length) {
        if (in >= packedLength) return false;
        // The control byte is signed. 2 copies the next 3 bytes as they are, -3 repeats the next
        // byte 4 times, and -128 does nothing.
        const int8_t control = static_cast<int8_t>(packed[in++]);
        if (control >= 0) {
            const size_t count = static_cast<size_t>(control) + 1;
            if (count > packedLength - in || count > length - out) return false;
            std::memcpy(row + out, packed + in, count);
            in += count;
            out += count;
        } else if (control != -128) {
            const size_t count = 1 - static_cast<int>(control);
            if (in >= packedLength || count > length - out) return false;
            std::memset(row + out, packed[in++], count);
            out += count;
        }
    }
    // Packed bytes left over once the row is full are ignored; the caller steps by the length from
    // the table, so the next row still starts in the right place.
    return true;
}

// stb_image unpacks PackBits rows as 8-bit samples whatever the depth, which
// garbles 16-bit files (Photoshop's usual composite for 16-bit documents).
// Such a composite is rebuilt here as a raw 8-bit one, each sample's high
// byte, the way stb_image narrows 16-bit samples itself.
bool RepackPsd16(const uint8_t* data, size_t size, const PsdHeader& header, std::vector<uint8_t>& out) {
    // At most four channels are kept. The planes lie in channel order, so the loop can stop there
    // without reading the rest.
    const uint32_t channels = std::min<uint32_t>(header.channels, 4);
    const size_t width = header.width, height = header.height;
    const size_t plane = width * height;
    const size_t rows = static_cast<size_t>(header.channels) * height;
    // The layout is the 26-byte file header, three zero section lengths (12 bytes), a zero
    // compression field meaning raw, and the planes. Filling with zeros writes the lengths and the
    // compression already.
    out.assign(26 + 12 + 2 + channels * plane, 0);
    std::memcpy(out.data(), data, 26);
    out[12] = 0;
    // The copied header still holds the old channel count and depth, both big-endian 16-bit
    // fields, so they are patched to match the new planes.
    out[13] = static_cast<uint8_t>(channels);
    out[22] = 0;
    out[23] = 8;
    std::vector<uint8_t> row(width * 2);
    const uint8_t* counts = data + header.imageDataOffset + 2;
    // ParsePsdHeader checked that the table and the rows it counts fit the file.
    size_t position = header.imageDataOffset + 2 + rows * 2;
    for (uint32_t channel = 0; channel < channels; ++channel) {
        for (size_t y = 0; y < height; ++y) {
            const size_t index = channel * height + y;
            const size_t packed = BigU16(counts + index * 2);
            if (packed > size - position || !UnpackBitsRow(data + position, packed, row.data(), row.size()))
                return false;
            position += packed;
            // The planes start at 26 + 12 + 2 = 40. With 10 by 4 pixels, row 2 of channel 1 begins
            // at 40 + 40 + 20 = 100.
            uint8_t* target = out.data() + 40 + channel * plane + y * width;
            // Samples are big-endian, so the high byte is the first of each pair.
            for (size_t x = 0; x < width; ++x) target[x] = row[x * 2];
        }
    }
    return true;
}

}  // namespace

// ParsePsdHeader must run first: it bounds the picture before the decoder allocates for it, and
// RepackPsd16 relies on its offsets. Once a bitmap is returned, the caller owns it.
HBITMAP DecodePsdBytes(const uint8_t* data, size_t size, int maxWidth, int maxHeight, int* width, int* height) {
    PsdHeader header;
    if (maxWidth < 1 || maxHeight < 1 || !ParsePsdHeader(data, size, header)) return nullptr;
    try {
        std::vector<uint8_t> repacked;
        if (header.depth == 16 && header.compression == 1) {
            if (!RepackPsd16(data, size, header, repacked)) return nullptr;
            // From here the data points into the rebuilt copy, which must stay alive until the
            // decoder is finished.
            data = repacked.data();
            size = repacked.size();
        }
        StbPixels pixels;
        if (!DecodeStbPixels(data, size, pixels)) return nullptr;
        // Assigning an empty vector gives the memory back before the bitmap is allocated, which
        // clear() would not do. The data pointer must not be used after this.
        repacked = std::vector<uint8_t>();
        int targetWidth = 0, targetHeight = 0;
        double scale = 1.0;
        if (!FitIntoBox(pixels.width, pixels.height, maxWidth, maxHeight, &targetWidth, &targetHeight, &scale))
            return nullptr;
        uint8_t* bits = nullptr;
        HBITMAP bitmap = CreateEngineBitmap(targetWidth, targetHeight, &bits);
        if (!bitmap) return nullptr;
        // Sampled straight from the decoder's buffer: no full-size bitmap.
        if (!NearestSampleRgba(pixels.rgba, pixels.width, pixels.height, scale, bits, targetWidth, targetHeight)) {
            // The bitmap is a bare handle with no owner object, so this path has to delete it by
            // hand.
            DeleteObject(bitmap);
            return nullptr;
        }
        // The sizes are those of the scaled bitmap, written only on success; either pointer may be
        // null.
        if (width) *width = targetWidth;
        if (height) *height = targetHeight;
        return bitmap;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HBITMAP DecodePsdFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (maxWidth < 1 || maxHeight < 1) return nullptr;
    FileBytes file;
    if (!ReadWholeFile(path, 1, kMaxPsdFileBytes, file)) return nullptr;
    return DecodePsdBytes(file.data.get(), file.size, maxWidth, maxHeight, width, height);
}
