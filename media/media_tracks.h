// What a media file's own headers say about its first video and first audio
// track: the codec as the file names it, the picture size, sample rate and
// channels, and the file's own bit rate. Found by walking the container's
// structure (MP4 / QuickTime boxes, Matroska elements, AVI chunks) or the
// first headers of WAV, FLAC, MP3 and ADTS AAC; no sample is decoded. Every
// read is checked against the file's size and the walk is bounded, so a
// hostile file costs at most a few megabytes and a few thousand reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct FileTrack {
    std::wstring codec;  // display name ("H.264 / AVC"); empty when no such track was found
    uint32_t width = 0, height = 0;
    uint32_t sampleRate = 0, channels = 0;
    uint32_t bitsPerSecond = 0;  // 0: the file does not say
};

struct FileTracks {
    std::wstring container;  // "MP4", "Matroska", "AVI", "WAV", "FLAC", "MPEG audio", "ADTS"; empty when unknown
    FileTrack video, audio;
};

// A file read by ranges.
struct ByteRanges {
    uint64_t size = 0;
    // Copies `count` bytes at `offset` into `out`; false unless all of them are there.
    bool (*read)(const void* context, uint64_t offset, size_t count, uint8_t* out) = nullptr;
    const void* context = nullptr;
};

FileTracks ReadFileTracks(const ByteRanges& file);
// The same over bytes in memory, and over a file on disk (nothing when it cannot be opened).
FileTracks ReadFileTracksFromMemory(const uint8_t* data, size_t size);
FileTracks ReadFileTracksFromPath(const wchar_t* path);
