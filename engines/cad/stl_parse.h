// The pure half of the STL engine: file bytes in, triangles and their
// projection out. Only the engine and its tests include this.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct StlVertex {
    double x = 0;
    double y = 0;
    double z = 0;
};

struct StlTriangle {
    StlVertex first, second, third;
    StlVertex normal;
};

constexpr uint64_t kStlMinFileBytes = 15;
constexpr uint64_t kStlMaxFileBytes = 256ull << 20;
constexpr size_t kStlMaxTriangles = 300000;
constexpr uint64_t kStlHeaderBytes = 84;
constexpr uint64_t kStlRecordBytes = 50;
// A triangle with a vertex coordinate beyond this (or not finite) is left out.
constexpr double kStlMaxMagnitude = 1e12;

// Binary when the file holds the header and `count` (not 0) whole records;
// computed in 64 bits, so a huge count never wraps round to a small size.
bool IsBinaryStl(uint64_t fileSize, uint32_t count);

// Appends the triangles of `count` consecutive binary records.
void ParseBinaryStlRecords(std::string_view records, size_t count, std::vector<StlTriangle>& triangles);
// Appends the triangles of an ASCII file, at most kStlMaxTriangles in all.
void ParseAsciiStl(std::string_view text, std::vector<StlTriangle>& triangles);
// Either form, decided from the whole file; false only when memory runs out.
bool ParseStl(std::string_view file, std::vector<StlTriangle>& triangles);

// Where the oblique projection of a model lands in a bitmap fitted to a box.
struct StlLayout {
    int width = 0;
    int height = 0;
    double scale = 0;
    double centreU = 0;
    double centreV = 0;
};
// False when there is no triangle or the projection is flat.
bool LayoutStlModel(const std::vector<StlTriangle>& triangles, int boxWidth, int boxHeight, StlLayout* layout);
POINT StlPixel(const StlLayout& layout, const StlVertex& vertex);
COLORREF StlFillColor(const StlVertex& normal);
