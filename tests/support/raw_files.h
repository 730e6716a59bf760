// Camera RAW containers written from their public layouts around JPEGs the
// tests supply: TIFF structures (either byte order, SubIFDs, IFD chains,
// Panasonic's JpgFromRaw entry), Minolta MRW, Fujifilm RAF and Canon CR3 box
// trees. Only the structure a preview reader walks is written; there is no
// sensor data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What an entry's value (or count) stands for once the file is laid out.
struct RawRef {
    enum Kind { Literal, Directory, Blob, BlobLength } kind = Literal;
    uint32_t value = 0;  // the literal, or the index of the directory or blob
};
inline RawRef Lit(uint32_t value) { return {RawRef::Literal, value}; }
inline RawRef DirAt(uint32_t index) { return {RawRef::Directory, index}; }
inline RawRef BlobAt(uint32_t index) { return {RawRef::Blob, index}; }
inline RawRef BlobLen(uint32_t index) { return {RawRef::BlobLength, index}; }

struct RawEntry {
    uint16_t tag = 0;
    uint16_t type = 4;  // 3 SHORT, 4 LONG, 7 UNDEFINED, 13 IFD
    RawRef count = Lit(1);
    RawRef value;
};

struct RawDirectory {
    std::vector<RawEntry> entries;
    RawRef next = Lit(0);  // the next directory of the chain
};

// A TIFF structure: header (magic 42 unless given), the directories in order
// (the first is IFD0), then the blobs. Offsets count from the structure's start.
std::string TiffStructure(const std::vector<RawDirectory>& directories, const std::vector<std::string>& blobs,
                          bool bigEndian = false, uint16_t magic = 42);

// Minolta MRW: its header, a PRD block and the TIFF structure as the TTW block.
std::string MrwFile(const std::string& tiff);
// Fujifilm RAF: the 16-byte magic, the JPEG's offset and length at 84 and 88, the JPEG.
std::string RafFile(const std::string& jpeg);
// Canon CR3: ftyp "crx ", moov with the metadata uuid box holding THMB, and
// the preview uuid box holding PRVW.
std::string Cr3File(const std::string& thumbnail, const std::string& preview);

// A JPEG's bytes with the frame header's size replaced.
std::string JpegClaimingSize(std::string jpeg, uint16_t width, uint16_t height);
