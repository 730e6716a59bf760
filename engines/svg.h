// SVG drawings.
#pragma once
#include <windows.h>

// An SVG drawing rendered to fit the box; `software` tells whether the
// software path drew it. Null when it cannot be drawn.
HBITMAP RenderSvgFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, bool* software);
