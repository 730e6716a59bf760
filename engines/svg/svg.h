// SVG drawings.
#pragma once
#include <windows.h>

#include <string>

// An SVG drawing rendered to fit the box; `software` tells whether the
// software path drew it. Null when it cannot be drawn.
HBITMAP RenderSvgFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, bool* software);

// The file's text with its root tag laid out at width × height, as handed to
// Direct2D; empty when the file cannot be read or is empty or over 32 MiB.
std::string FitSvgRootElement(const wchar_t* path, int width, int height);

// The software path on its own: the whole drawing scaled into the box
// (sides clamped to 1…4096), drawn anti-aliased on our own canvas.
HBITMAP RasterizeSvgSoftware(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
