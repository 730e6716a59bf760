// Raster images: JPEG, WebP and camera RAW previews through our own
// decoders, cut GIFs through our own GIF decoder (the platform's never see
// them), everything else (and whatever they refuse) through the Windows
// Imaging Component.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "formats/file_record.h"

// The first frame of an image file, shrunk to fit the box (never enlarged)
// while it is decoded, as an engine bitmap; null when no codec reads it. The
// source size is written as soon as it is known, the result size only on success.
HBITMAP DecodeImageFile(const wchar_t* path, int maxWidth, int maxHeight, uint32_t* width = nullptr,
                        uint32_t* height = nullptr, uint32_t* sourceWidth = nullptr, uint32_t* sourceHeight = nullptr);
// The same for a request's file: the header check reads the record's head.
HBITMAP DecodeImageFile(const FileRecord& file, int maxWidth, int maxHeight, uint32_t* width = nullptr,
                        uint32_t* height = nullptr, uint32_t* sourceWidth = nullptr, uint32_t* sourceHeight = nullptr);

// The platform codec's route alone (header check, WIC, the embedded profile):
// what DecodeImageFile falls back to, and what the benchmark compares with.
HBITMAP DecodeImageFileWithPlatformCodec(const wchar_t* path, int maxWidth, int maxHeight, uint32_t* width = nullptr,
                                         uint32_t* height = nullptr, uint32_t* sourceWidth = nullptr,
                                         uint32_t* sourceHeight = nullptr);

// The ICC profile a picture file embeds: a JPEG's APP2 chunks, a PNG's iCCP,
// or what the platform codec reports through its colour contexts (TIFF tag
// 34675 and others). Empty when there is none or it is larger than 4 MB.
std::vector<uint8_t> ReadFileColourProfile(const wchar_t* path);

// A premultiplied BGRA picture (rows of 4 × width bytes) shrunk to fit the
// box (never enlarged) as a new engine bitmap, or null; its size goes to the
// fitted sizes.
HBITMAP FitPixelsIntoEngineBitmap(const uint8_t* pixels, int width, int height, int maxWidth, int maxHeight,
                                  int* fittedWidth, int* fittedHeight);

// Shrinks a premultiplied bitmap to fit the box. Returns the same handle when it
// already fits or anything fails; otherwise a new bitmap, the input deleted.
HBITMAP ShrinkBitmapToFit(HBITMAP bitmap, int maxWidth, int maxHeight);
