// DXF drawings: lines, circles, arcs, points, polylines and splines of an
// ASCII DXF file, drawn in one colour on white.
#pragma once
#include <windows.h>

#include <cstdint>

HBITMAP RenderDxfFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);

struct DxfDrawing;
struct DxfLayout;
struct RasterWork;

// Paints the layout's premultiplied BGRA pixels white and draws the
// drawing's entities on them in ink, on several threads when there is much
// to draw (`work.stop` may then be called on any of them). Stops where
// `work` runs out; throws std::bad_alloc when memory does.
void DrawDxfOnCanvas(const DxfDrawing& drawing, const DxfLayout& layout, uint8_t* bits, RasterWork& work);
