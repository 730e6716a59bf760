// DXF drawings: lines, circles, arcs, points, polylines and splines of an
// ASCII DXF file, drawn in one colour on white.
#pragma once
#include <windows.h>

HBITMAP RenderDxfFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
