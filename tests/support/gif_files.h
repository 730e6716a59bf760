// GIF files written byte by byte, so a test chooses every block: frame
// rectangles, delays (or none), and logical screens no encoder would write.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct GifFrameSpec {
    uint16_t width = 0;
    uint16_t height = 0;
    COLORREF color = 0;    // the whole frame is this colour
    int delay = -1;        // hundredths of a second; -1 writes no graphic control block
    uint16_t left = 0;
    uint16_t top = 0;
};

// A GIF89a with the given logical screen and solid frames (one global table
// of 128 colours, pixels stored with 8-bit codes). Looping is not written.
std::string GifFile(uint16_t screenWidth, uint16_t screenHeight, const std::vector<GifFrameSpec>& frames);
