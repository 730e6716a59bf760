// Drawing surfaces shared by the DXF, STL and metafile engines.
#pragma once
#include <windows.h>

// A white width × height engine bitmap selected into a new memory device
// context. The caller draws through `dc`, selects `replaced` back, deletes the
// device context and owns the bitmap. Null (and no device context) on failure.
HBITMAP CreateWhiteCanvas(int width, int height, HDC* dc, HGDIOBJ* replaced);

// Sets every alpha byte of a 32-bit bitmap to 255, in place: GDI drawing
// leaves alpha at 0. Returns the same handle; other bitmaps pass untouched.
HBITMAP MakeOpaque(HBITMAP bitmap);
