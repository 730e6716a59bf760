// Windows metafiles (WMF, EMF).
#pragma once
#include <windows.h>

HBITMAP RenderMetafile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
