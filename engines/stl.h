// STL models.
#pragma once
#include <windows.h>

// Declares one renderer, which returns null for every file and leaves the sizes unwritten.
HBITMAP RenderStlFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
