// Parsers behind the embedded-preview engines, over bytes only; for the
// engines and their tests.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/containers/zip_reader.h"

// Size limits, applied before a file is read.
constexpr uint64_t kMaxCorelFileBytes = 512ull << 20;
constexpr uint64_t kMaxEpsFileBytes = 1ull << 30;
constexpr uint64_t kMaxPsdFileBytes = 1ull << 30;
// ZIP entries outside [kMinCorelPreviewBytes, kMaxCorelPreviewBytes] are never previews.
constexpr uint64_t kMinCorelPreviewBytes = 128;
constexpr uint64_t kMaxCorelPreviewBytes = 128ull << 20;
// LIST chunks nested deeper than this are skipped, not entered.
constexpr int kMaxRiffDepth = 256;

// Index into `entries` of the picture most likely to be the drawing's preview
// (by name and size), or -1 when no entry qualifies.
int PickCorelPreviewEntry(const std::vector<ZipEntry>& entries);

// Data offset and size of the largest DISP chunk of a RIFF file, LIST and
// RIFF chunks entered; false when there is none.
struct DispChunk {
    uint64_t offset = 0;
    uint32_t size = 0;
};
bool FindLargestDispChunk(const uint8_t* data, size_t size, DispChunk& chunk);

// A BMP file rebuilt from DISP chunk data (the value 8, then a bitmap with a
// BITMAPINFOHEADER or larger); false when the header does not describe
// pixels inside the data.
bool BuildBmpFromDisp(const uint8_t* disp, size_t size, std::vector<uint8_t>& bmp);

// The 30-byte header of a DOS EPS file.
constexpr size_t kDosEpsHeaderBytes = 30;
struct DosEpsHeader {
    uint32_t postScriptOffset = 0, postScriptLength = 0;
    uint32_t metafileOffset = 0, metafileLength = 0;
    uint32_t tiffOffset = 0, tiffLength = 0;
};
bool ParseDosEpsHeader(const uint8_t* data, size_t size, DosEpsHeader& header);
// A section is usable when it is not empty and lies inside the file.
bool EpsSectionFits(uint32_t offset, uint32_t length, uint64_t fileSize);

// PackBits turns 2 packed bytes into at most 128: the fewest packed bytes
// that can unpack to a row of `rowBytes`.
uint64_t MinPackBitsBytes(uint64_t rowBytes);
// Whether a packed row of `packedBytes` (from a file's row-length table) could
// unpack to `rowBytes`.
bool PackedRowCanCover(uint32_t packedBytes, uint64_t rowBytes);

// What the file header of a Photoshop (version 1) file says, after checking
// that its sections and the composite image's data fit the file and, for
// PackBits data, that every row's packed length could fill its row.
struct PsdHeader {
    uint16_t channels = 0;
    uint32_t width = 0, height = 0;
    uint16_t depth = 0;
    uint16_t colorMode = 0;
    uint16_t compression = 0;
    uint64_t imageDataOffset = 0;
};
bool ParsePsdHeader(const uint8_t* data, size_t size, PsdHeader& header);

// The composite image of a Photoshop file held in memory, sampled into the
// box as DecodePsdFile does.
HBITMAP DecodePsdBytes(const uint8_t* data, size_t size, int maxWidth, int maxHeight, int* width, int* height);
