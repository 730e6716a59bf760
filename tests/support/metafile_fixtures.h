// Small metafiles written byte by byte, for the metafile engine's tests: a
// red rectangle over the left half of the picture, then whatever records a
// test adds (hostile ones among them).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// One enhanced-metafile record: type, then its fields after the size.
std::string EmfRecord(uint32_t type, const std::vector<int32_t>& fields);
// Header for a picture of `width` × `height` reference pixels (96 per inch),
// the records given, and an end record.
std::string EnhancedMetafile(int width, int height, const std::string& records);
// A red brush selected and the left half filled with it.
std::string EmfRedLeftHalf(int width, int height);

// One Windows-metafile record: function, then 16-bit parameters.
std::string WmfRecord(uint16_t function, const std::vector<int16_t>& parameters);
// Placeable header (box 0, 0, width, height), the 18-byte header whose size
// field holds `headerWords`, the records and an end record.
std::string PlaceableWindowsMetafile(int width, int height, const std::string& records, uint16_t headerWords = 9);
// A red brush selected, the left half filled with it and a dot in the
// bottom-right corner (one object).
std::string WmfRedLeftHalf(int width, int height);
// The left half red, written by the system's own GDI to a file, with a
// placeable header for a box of 0, 0, width, height in front.
bool WriteGdiWindowsMetafile(const std::wstring& path, int width, int height);
