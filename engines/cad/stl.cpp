/*
 * Renders an STL file to a bitmap: ReadTriangles loads the model, LayoutStlModel fits its
 * projection to the box, and DrawTriangles fills each triangle with a shade taken from its normal.
 * Triangles are painted in file order, later ones over earlier ones, without sorting by depth. A
 * failure on the way, including a model without a drawable extent, gives a null bitmap.
 */
#include "engines/cad/stl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <vector>

#include "base/byte_reader.h"
#include "base/file_read.h"
#include "base/gdi.h"
#include "base/white_canvas.h"
#include "engines/cad/stl_parse.h"

namespace {

constexpr COLORREF kEdge = RGB(70, 86, 110);

// Only the records that will be drawn are read: a binary model past the
// triangle cap would otherwise cost a read of up to 256 MiB for nothing.
bool ReadTriangles(const wchar_t* path, std::vector<StlTriangle>& triangles) {
    ReadOnlyFile file(path);
    if (!file.IsOpen() || file.Size() < kStlMinFileBytes || file.Size() > kStlMaxFileBytes) return false;
    try {
        if (file.Size() >= kStlHeaderBytes) {
            char header[kStlHeaderBytes];
            if (!file.ReadAt(0, header, sizeof(header))) return false;
            const uint32_t count = ByteReader(header, sizeof(header)).U32LE(80).value_or(0);  // inside the header
            if (IsBinaryStl(file.Size(), count)) {
                const size_t wanted = std::min<size_t>(count, kStlMaxTriangles);
                std::vector<char> records(wanted * kStlRecordBytes);
                if (!file.ReadAt(kStlHeaderBytes, records.data(), records.size())) return false;
                triangles.reserve(wanted);
                ParseBinaryStlRecords({records.data(), records.size()}, wanted, triangles);
                return true;
            }
        }
        const size_t size = static_cast<size_t>(file.Size());
        auto text = std::make_unique_for_overwrite<char[]>(size);
        if (!file.ReadAt(0, text.get(), size)) return false;
        ParseAsciiStl({text.get(), size}, triangles);
        return true;
    } catch (const std::bad_alloc&) {
        triangles.clear();
        return false;
    }
}

// Shades come from a few hundred colours at most; one brush per colour
// instead of one per triangle.
class BrushCache {
public:
    ~BrushCache() {
        for (auto& entry : brushes_) DeleteObject(entry.second);
    }
    // The cache owns the brush; callers must not delete it. Null means that GDI or memory ran out,
    // and a brush that could not be stored is deleted at once so it does not leak.
    HBRUSH Get(COLORREF color) {
        auto found = brushes_.find(color);
        if (found != brushes_.end()) return found->second;
        HBRUSH brush = CreateSolidBrush(color);
        if (!brush) return nullptr;
        try {
            brushes_.emplace(color, brush);
        } catch (const std::bad_alloc&) {
            DeleteObject(brush);
            return nullptr;
        }
        return brush;
    }

private:
    std::map<COLORREF, HBRUSH> brushes_;
};

void DrawTriangles(HDC dc, const StlLayout& layout, const std::vector<StlTriangle>& triangles) {
    // Declared first so that it is destroyed last, after `selectBrush`: a GDI brush must not be
    // deleted while a device context still has it selected.
    BrushCache brushes;
    const ScopedPen pen(CreatePen(PS_SOLID, 1, kEdge));
    const ScopedSelectObject selectPen(dc, pen);
    const ScopedSelectObject selectBrush(dc, GetStockObject(WHITE_BRUSH));
    HBRUSH selected = nullptr;
    for (const StlTriangle& triangle : triangles) {
        HBRUSH brush = brushes.Get(StlFillColor(triangle.normal));
        if (!brush) continue;
        // Neighbouring triangles often share a shade, so the brush is selected only when it
        // changes.
        if (brush != selected) SelectObject(dc, brush);
        selected = brush;
        const POINT corners[3] = {StlPixel(layout, triangle.first), StlPixel(layout, triangle.second),
                                  StlPixel(layout, triangle.third)};
        Polygon(dc, corners, 3);
    }
}

}  // namespace

HBITMAP RenderStlFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    std::vector<StlTriangle> triangles;
    if (!ReadTriangles(path, triangles)) return nullptr;
    StlLayout layout;
    if (!LayoutStlModel(triangles, maxWidth, maxHeight, &layout)) return nullptr;
    WhiteCanvas canvas(layout.width, layout.height);
    if (!canvas) return nullptr;
    DrawTriangles(canvas.dc(), layout, triangles);
    // Either pointer may be null; both are left untouched when rendering fails before this point.
    if (width) *width = layout.width;
    if (height) *height = layout.height;
    return MakeOpaque(canvas.TakeBitmap());
}
