// Container files with embedded previews, made by the tests themselves:
// ZIP archives (zlib), RIFF files with DISP bitmaps, Photoshop files, DOS EPS
// files, and pictures encoded through WIC.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/image_files.h"

void PutU16(std::string& bytes, size_t at, uint16_t value);
void PutU32(std::string& bytes, size_t at, uint32_t value);
uint32_t GetU32(const std::string& bytes, size_t at);
void AppendU16(std::string& bytes, uint16_t value);
void AppendU32(std::string& bytes, uint32_t value);

// The encoded bytes of one frame (PNG, BMP, JPEG, TIFF), or empty.
std::string EncodeImage(const GUID& container, const Frame& frame);

struct ZipFixtureEntry {
    std::string name;
    std::string data;
    bool deflate = true;
    // Sizes and offset kept in the 64-bit extra field, the record's fields saturated.
    bool zip64 = false;
};
// A single-disk archive; its end record is the last 22 bytes.
std::string MakeZip(const std::vector<ZipFixtureEntry>& entries);
// Raw deflate of `data`.
std::string Deflate(const std::string& data);

std::string RiffChunk(const std::string& id, const std::string& data);
// A LIST or RIFF chunk: its type, then the children as given.
std::string RiffList(const std::string& id, const std::string& type, const std::string& children);
// DISP chunk data: the value 8 and a bitmap with a BITMAPINFOHEADER holding
// the frame (alpha dropped). bitCount 24; 8 (palette of the frame's colours,
// biClrUsed 0 so the full 256-entry table follows); or 32 (BI_BITFIELDS, masks
// after the header).
std::string DispData(const Frame& frame, int bitCount);

// A Photoshop file (version 1, 8-bit RGB) holding the frame as its composite,
// with or without an alpha channel (colours then stored over white, as
// Photoshop does), raw or PackBits-compressed.
std::string MakePsd(const Frame& frame, bool withAlpha, bool packBits);

// A PackBits-compressed Photoshop file (version 1, RGB) of one colour: every
// byte of channel c is channelBytes[c] (16-bit samples repeat the byte), each
// row packed as runs of 128. With `emptyRows` the row-length table is all
// zeros and no row data follows. Large pictures stay small files.
std::string MakeSolidPackBitsPsd(uint32_t width, uint32_t height, int channels, int depth,
                                 const uint8_t (&channelBytes)[4], bool emptyRows);

// A DOS EPS file: the 30-byte header, then the sections present in order.
std::string MakeDosEps(const std::string& postScript, const std::string& metafile, const std::string& tiff);

// A valid grey PNG (1, 8 or 16 bits), all black, of the given size (deflated rows of zeros).
// With `inflatedBytes` its compressed data inflates to that many zeros instead,
// whatever the size says.
std::string BlackPng(uint32_t width, uint32_t height, int bitDepth, uint64_t inflatedBytes = 0);

// Points TMP and TEMP (so GetTempPathW) at a folder for the scope.
class TempFolderOverride {
public:
    explicit TempFolderOverride(const std::wstring& folder);
    ~TempFolderOverride();
    TempFolderOverride(const TempFolderOverride&) = delete;
    TempFolderOverride& operator=(const TempFolderOverride&) = delete;

private:
    std::wstring tmp_, temp_;
};
