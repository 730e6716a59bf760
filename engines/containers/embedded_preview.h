// Previews embedded in CorelDRAW, EPS and Photoshop files.
#pragma once
#include <windows.h>

HBITMAP RenderEmbeddedCorelPreview(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
HBITMAP RenderEpsPreview(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
HBITMAP DecodePsdFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
