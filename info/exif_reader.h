// A bounded reader for the camera facts of EXIF data (TIFF structure), used
// where the platform's metadata reader reports nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct ExifFacts {
    std::wstring make, model, captured, software, lens, isoSpeed, exposureTime, colorSpace;
};

// Reads a TIFF structure ("II*\0" or "MM\0*" at offset 0). Every offset and
// count is checked against the buffer; a damaged structure gives what could be read.
ExifFacts ReadExifTiff(const uint8_t* data, size_t size);
// Finds the EXIF APP1 segment of a JPEG and reads it; empty facts when there is none.
ExifFacts ReadJpegExif(const uint8_t* data, size_t size);
// The EXIF facts of a file's first bytes, whether JPEG or TIFF based.
ExifFacts ReadFileExif(const uint8_t* data, size_t size);
