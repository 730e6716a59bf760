// DXF drawings: lines, circles, arcs, points, polylines and splines of an
// ASCII DXF file, drawn in one colour on white.
#pragma once
#include <windows.h>

#include <cstdint>

HBITMAP RenderDxfFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);

struct DxfDrawing;
struct DxfLayout;
struct RasterWork;

// The drawing's entities in ink on the layout's white, premultiplied BGRA
// pixels (already white). Stops where `work` runs out.
void DrawDxfOnCanvas(const DxfDrawing& drawing, const DxfLayout& layout, uint8_t* bits, RasterWork& work);
