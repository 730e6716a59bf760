// Small raster files written byte by byte, valid or with one field that lies,
// for the header and metadata checks that run before the platform's decoders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A BMP with a BITMAPINFOHEADER, `bits` per pixel and `compression`; rows of
// pixel data are left out when `pixels` is false (a header-only claim).
std::string BmpFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression, bool pixels);

struct TiffField {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // inline value, or offset of the values
};
// A little-endian TIFF: one directory with these fields (sorted by the caller)
// and `tail` appended after it; `nextDirectory` is the next directory's offset.
std::string TiffFile(const std::vector<TiffField>& fields, const std::string& tail = {}, uint32_t nextDirectory = 0);
// A valid 8 × 8 grey TIFF whose directory starts at offset 8.
std::string SmallGreyTiff(const std::vector<TiffField>& extra = {});

// A JPEG skeleton: SOI, the given segments, a baseline frame header of
// width × height, and EOI (no scan: enough for header readers).
std::string JpegSkeleton(uint16_t width, uint16_t height, const std::string& segments = {});
// An APP1 EXIF segment holding `tiff`.
std::string ExifSegment(const std::string& tiff);
