// STL models (binary and ASCII), drawn as a shaded oblique projection.
#pragma once
#include <windows.h>

HBITMAP RenderStlFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
