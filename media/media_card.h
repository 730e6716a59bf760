// The drawn card for video thumbnails: a dark square, a blue disc holding a
// play symbol (a music note for audio) and the extension below it. It depends
// on the extension alone; the file is not read.
#pragma once
#include <windows.h>

#include "formats/format_table.h"

// Where the card's parts go for a requested size (each side clamped to 64..1024).
struct MediaCardLayout {
    int width = 0;
    int height = 0;
    int discDiameter = 0;
    RECT disc{};
    int symbolHeight = 0;
    RECT label{};
    int labelHeight = 0;
};
MediaCardLayout MediaCardLayoutFor(int requestedWidth, int requestedHeight);

// An engine bitmap of the card, or null when the bitmap cannot be made.
HBITMAP RenderMediaCard(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);
// The same with the extension's table entry already looked up (null: none).
HBITMAP RenderMediaCard(const wchar_t* path, const FormatEntry* format, int maxWidth, int maxHeight, int* width,
                        int* height);
