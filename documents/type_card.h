// Drawn cards for text, code and audio files, and for Office documents whose
// conversion failed: a rounded card with a coloured band, a large symbol and
// the extension. Depends on the extension alone; the file is not read.
#pragma once
#include <windows.h>

#include "formats/format_table.h"

// A card of maxWidth × maxHeight, each clamped to 48..1024; `width` and
// `height` receive the size. Null only when the bitmap cannot be created.
HBITMAP RenderTypeCard(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
// The same with the extension's table entry already looked up (null: none).
HBITMAP RenderTypeCard(const wchar_t* path, const FormatEntry* format, int maxWidth, int maxHeight, int* width,
                       int* height);
