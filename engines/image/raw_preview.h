// Camera RAW files carry a JPEG the camera made of the same shot, often at
// full size: showing it takes a fraction of the time of developing the raw
// sensor data. These functions find the largest such JPEG by walking the
// container's own structure (bounded: every offset checked against the
// file, a limited number of directories, entries and boxes, no directory
// visited twice) and decode it through the JPEG decoder.
#pragma once
#include <windows.h>

#include <cstdint>

#include "engines/image/image_header.h"

enum class RawContainer { Unknown, Tiff, Mrw, Raf, Cr3 };

struct RawPreview {
    RawContainer container = RawContainer::Unknown;
    uint64_t offset = 0;  // the JPEG's bytes in the file
    uint64_t length = 0;
    uint32_t width = 0;   // from the JPEG's own frame header
    uint32_t height = 0;
    int orientation = 1;  // the RAW's TIFF orientation (1–8), 1 when it states none
};

// Whether the path names a camera RAW file by its extension (a plain TIFF
// has thumbnails too, but its own pixels are the picture).
bool IsCameraRawPath(const wchar_t* path);

// The largest embedded JPEG whose frame header is readable and within the
// bitmap limits; false when there is none. TIFF-based files (CR2, NEF, NRW,
// ARW, SR2, DNG, ORF, RW2, PEF, SRW, 3FR, ERF, KDC and MRW's TIFF block):
// JPEG strips, JPEGInterchangeFormat and JpgFromRaw in IFD0, its chain,
// SubIFDs and the EXIF IFD. RAF: the header's JPEG offset. CR3: the PRVW
// and THMB boxes of Canon's uuid boxes.
bool FindRawPreview(const ByteSource& source, RawPreview* preview);

// The preview of a RAW file fitted into the box, turned and flipped as the
// RAW's orientation says; null when there is none or it does not decode, so
// that the caller may fall back to the platform codec.
HBITMAP DecodeRawPreviewFile(const wchar_t* path, int maxWidth, int maxHeight, RawPreview* preview = nullptr);

// Turns and flips premultiplied BGRA pixels as TIFF orientation `orientation`
// asks (2–8; anything else leaves them): writes into `out`, whose size is
// width × height for 1–4 and height × width for 5–8.
void OrientPixels(const uint8_t* bgra, int width, int height, int orientation, uint8_t* out);
