// DXF drawings.
#pragma once
#include <windows.h>

HBITMAP RenderDxfFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
