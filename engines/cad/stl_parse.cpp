/*
 * Parses binary and ASCII STL into triangles and projects them onto pixels. Both parsers pass
 * their triangles through Store, which drops unusable geometry, and both stop at the triangle cap.
 * LayoutStlModel must succeed before StlPixel is used, and the two share one oblique projection
 * whose factors have to stay the same in both.
 */
#include "engines/cad/stl_parse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engines/cad/number_text.h"

namespace {

constexpr double kPixelLimit = 1 << 22;

bool IsUsable(const StlVertex& v) {
    return std::fabs(v.x) <= kStlMaxMagnitude && std::fabs(v.y) <= kStlMaxMagnitude &&
           std::fabs(v.z) <= kStlMaxMagnitude;
}

double Finite(double value) { return std::isfinite(value) ? value : 0; }

// A NaN or oversized corner drops the triangle, as the comparisons in IsUsable fail for NaN. A bad
// normal only affects the shade, so its components become 0 and the triangle stays.
void Store(StlTriangle triangle, std::vector<StlTriangle>& triangles) {
    if (!IsUsable(triangle.first) || !IsUsable(triangle.second) || !IsUsable(triangle.third)) return;
    triangle.normal = {Finite(triangle.normal.x), Finite(triangle.normal.y), Finite(triangle.normal.z)};
    triangles.push_back(triangle);
}

StlVertex ReadFloats(const char* at) {
    float values[3];
    // Copied rather than read through a float pointer, because a record can start at an address
    // that is not aligned for floats.
    std::memcpy(values, at, sizeof(values));
    return {values[0], values[1], values[2]};
}

// White-space separated words of a buffer that has no terminator.
struct WordReader {
    const char* next;
    const char* end;
    bool Read(std::string_view& word) {
        while (next < end && IsTextWhite(*next)) ++next;
        if (next >= end) return false;
        const char* start = next;
        while (next < end && !IsTextWhite(*next)) ++next;
        word = std::string_view(start, static_cast<size_t>(next - start));
        return true;
    }
    bool ReadNumber(double& value) {
        std::string_view word;
        return Read(word) && ParseLeadingNumber(word, &value);
    }
    bool ReadVertex(StlVertex& vertex) {
        return ReadNumber(vertex.x) && ReadNumber(vertex.y) && ReadNumber(vertex.z);
    }
};

double PixelCoordinate(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, -kPixelLimit, kPixelLimit);
}

}  // namespace

// Trailing bytes after the records are accepted, while a count of 0 means text. In an ASCII file
// these four bytes are characters: four spaces read as 538976288 triangles, far more than a file
// of ordinary size could hold.
bool IsBinaryStl(uint64_t fileSize, uint32_t count) {
    return fileSize >= kStlHeaderBytes && count != 0 && fileSize >= kStlHeaderBytes + kStlRecordBytes * count;
}

void ParseBinaryStlRecords(std::string_view records, size_t count, std::vector<StlTriangle>& triangles) {
    // Counts whole records only, so a cut-off last one is never read.
    count = std::min(count, records.size() / kStlRecordBytes);
    for (size_t i = 0; i < count && triangles.size() < kStlMaxTriangles; ++i) {
        const char* record = records.data() + i * kStlRecordBytes;
        StlTriangle triangle;
        triangle.normal = ReadFloats(record);
        triangle.first = ReadFloats(record + 12);
        triangle.second = ReadFloats(record + 24);
        triangle.third = ReadFloats(record + 36);
        Store(triangle, triangles);
    }
}

// Looks only for "facet" and "vertex" and steps over other words, so line breaks and keywords such
// as "outer loop" have no influence. A missing or unreadable number ends parsing but keeps the
// triangles stored so far.
void ParseAsciiStl(std::string_view text, std::vector<StlTriangle>& triangles) {
    // The shortest triangle, "vertex 0 0 0" three times, takes 39 bytes:
    // reserving for that many never regrows, and the cap bounds it.
    triangles.reserve(triangles.size() + std::min(kStlMaxTriangles, text.size() / 39 + 1));
    WordReader words{text.data(), text.data() + text.size()};
    StlVertex normal;
    StlVertex corners[3];
    int corner = 0;
    std::string_view word;
    while (triangles.size() < kStlMaxTriangles && words.Read(word)) {
        if (word == "facet") {
            // The first Read skips the word between "facet" and the numbers, whatever it says. The
            // normal then applies to the triangles completed until the next "facet".
            if (!words.Read(word) || !words.ReadVertex(normal)) return;
        } else if (word == "vertex") {
            if (!words.ReadVertex(corners[corner])) return;
            if (++corner == 3) {
                Store({corners[0], corners[1], corners[2], normal}, triangles);
                corner = 0;
            }
        }
    }
}

bool ParseStl(std::string_view file, std::vector<StlTriangle>& triangles) {
    triangles.clear();
    try {
        uint32_t count = 0;
        // Copied in the machine's byte order, which matches the file's little-endian count on
        // Windows. With a shorter file the count stays 0 and the text parser takes over.
        if (file.size() >= kStlHeaderBytes) std::memcpy(&count, file.data() + 80, sizeof(count));
        if (IsBinaryStl(file.size(), count)) {
            const size_t wanted = std::min<size_t>(count, kStlMaxTriangles);
            triangles.reserve(wanted);
            ParseBinaryStlRecords(file.substr(kStlHeaderBytes), wanted, triangles);
        } else {
            ParseAsciiStl(file, triangles);
        }
    } catch (const std::bad_alloc&) {
        triangles.clear();
        return false;
    }
    return true;
}

bool LayoutStlModel(const std::vector<StlTriangle>& triangles, int boxWidth, int boxHeight, StlLayout* layout) {
    if (triangles.empty()) return false;
    double minU = 1e300, maxU = -1e300, minV = 1e300, maxV = -1e300;
    for (const StlTriangle& triangle : triangles) {
        for (const StlVertex* v : {&triangle.first, &triangle.second, &triangle.third}) {
            // Depth is folded into the plane: a point at (0, 0, 10) lands at u = -5.5, v = 3.2, so
            // larger Z moves left and up.
            const double u = v->x - 0.55 * v->z;
            const double w = v->y + 0.32 * v->z;
            minU = std::min(minU, u);
            maxU = std::max(maxU, u);
            minV = std::min(minV, w);
            maxV = std::max(maxV, w);
        }
    }
    // A projection without width or height would divide by zero below.
    if (!(maxU > minU) || !(maxV > minV)) return false;
    layout->width = std::clamp(boxWidth, 320, 1600);
    layout->height = std::clamp(boxHeight, 240, 1200);
    layout->scale = 0.9 * std::min(layout->height / (maxV - minV), layout->width / (maxU - minU));
    // An extent close to zero can still overflow the division; `layout` is then already partly
    // written, so callers must go by the result.
    if (!std::isfinite(layout->scale)) return false;
    layout->centreU = (minU + maxU) / 2;
    layout->centreV = (minV + maxV) / 2;
    return true;
}

POINT StlPixel(const StlLayout& layout, const StlVertex& vertex) {
    const double u = vertex.x - 0.55 * vertex.z;
    const double v = vertex.y + 0.32 * vertex.z;
    return {static_cast<LONG>(PixelCoordinate((u - layout.centreU) * layout.scale + layout.width / 2)),
            static_cast<LONG>(PixelCoordinate(layout.height / 2 - (v - layout.centreV) * layout.scale))};
}

// Absolute values shade both sides of a face alike, whichever way its normal points. A normal
// along X gives k = 0.45 and the colour (31, 65, 99); one that is not of unit length can push k
// past 1, and the clamp keeps the channels within (70, 145, 220).
COLORREF StlFillColor(const StlVertex& normal) {
    double k = 0.45 + 0.35 * std::fabs(Finite(normal.z)) + 0.2 * std::fabs(Finite(normal.y));
    k = std::clamp(k, 0.25, 1.0);
    return RGB(static_cast<int>(70 * k), static_cast<int>(145 * k), static_cast<int>(220 * k));
}
