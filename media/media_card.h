// The drawn card for video thumbnails.
#pragma once
#include <windows.h>

HBITMAP RenderMediaCard(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
