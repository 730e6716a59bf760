// Font samples.
#pragma once
#include <windows.h>

// Declares the font sample call, where null means no sample.
HBITMAP RenderFontSample(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
