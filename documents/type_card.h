// Drawn cards for text, code and audio files.
#pragma once
#include <windows.h>

HBITMAP RenderTypeCard(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
