// What a raster file claims before any platform decoder sees it: the first
// frame's size from the header, and whether its TIFF/EXIF structure is sound.
// The platform's decoders and metadata readers crash or allocate gigabytes on
// headers that lie, so files that fail here never reach them.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "formats/file_record.h"

// Random access to a file's bytes: `readAt` fills `out` with `count` bytes at
// `offset` and answers false when they are not all there.
struct ByteSource {
    uint64_t size = 0;
    std::function<bool(uint64_t offset, void* out, size_t count)> readAt;
};

// A source over memory that must outlive it.
ByteSource MemoryByteSource(const uint8_t* data, size_t size);

enum class ImageContainer { Unknown, Png, Jpeg, Gif, Bmp, Tiff, Ico };

struct FrameHeader {
    ImageContainer container = ImageContainer::Unknown;
    // The largest frame the header describes (for an icon, its largest image).
    uint64_t width = 0;
    uint64_t height = 0;
    // False when the container is known but its header is damaged or truncated.
    bool readable = false;
};

// Recognises the container by its signature and reads the claimed frame size;
// a container it does not know gives Unknown.
FrameHeader ReadFrameHeader(const ByteSource& source);

// True when a frame of this size stays inside the engine bitmap limits.
bool FrameSizeWithinLimits(uint64_t width, uint64_t height);

// True unless the bytes are a known container that is damaged or claims a
// frame beyond the limits, or a TIFF whose structure is not sound (below):
// such a file is kept from the platform's decoders.
bool FrameHeaderAcceptable(const ByteSource& source);

// True unless the bytes hold a TIFF structure (a TIFF file, or the EXIF block
// of a JPEG) with an entry, count or offset outside the data, a value of more
// than 256 MB (Photoshop's layer data aside), too many entries or
// directories, or a loop of directories.
bool MetadataStructureSound(const ByteSource& source);

// True when the bytes are a GIF whose blocks stop before the trailer (a cut
// or damaged file): the platform's decoders fail on it after keeping what
// they had decoded (about 30 MB for a 22 KB file, each time), so such a file
// is decoded by our own decoder and never reaches theirs.
bool GifCut(const ByteSource& source);

// A source over a request's file: its first bytes from the record's shared
// head, anything further from the file, opened only when a read needs it.
// Empty when the file cannot be read.
ByteSource RecordByteSource(const FileRecord& record);

// The header check on a file; false also when it cannot be opened. On one
// opening it also says whether the file is a cut GIF (`cutGif` may be null).
bool ImageFileAcceptable(const wchar_t* path, bool* cutGif = nullptr);
bool ImageFileAcceptable(const FileRecord& record, bool* cutGif = nullptr);
// Both checks on one opening of the file: whether the platform's metadata
// readers may see it (never a cut GIF).
bool ImageFileFitForPlatformMetadata(const wchar_t* path);
bool ImageFileFitForPlatformMetadata(const FileRecord& record);
