// Thumbnails the Windows Shell keeps for a file.
#pragma once
#include <windows.h>

// The Shell's thumbnail for a file (possibly larger than asked), or with
// `allowIcon` the file type's icon when there is none; null otherwise.
HBITMAP GetShellThumbnail(const wchar_t* path, int width, int height, int* outWidth, int* outHeight, bool allowIcon);
