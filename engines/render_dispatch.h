// Any accepted file to one bitmap of at most the box, by extension, with the
// fallbacks tried in a fixed order.
#pragma once
#include <windows.h>

HBITMAP RenderFileToBitmap(const wchar_t* path, int maxWidth, int maxHeight, int* width = nullptr, int* height = nullptr,
                           int* sourceWidth = nullptr, int* sourceHeight = nullptr);

// The thumbnail handed to the file manager: rendered (oversampled for vector
// and document formats), shrunk and badged; null when the file is refused.
HBITMAP RenderThumbnail(const wchar_t* path, int width, int height);
