/*
 * Assembles an animated or still GIF from solid rectangles. GifFile first collects the frame
 * colours into one table, then writes the header, the table and each frame in turn, with
 * SolidImageData producing the pixel data. The colour indexes found in the first pass are kept by
 * frame position and used in the second.
 */
#include "tests/support/gif_files.h"

#include <algorithm>

namespace {

void PutU16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// LZW with a minimum code size of 7 writes 8-bit codes as long as the table
// never grows to 256 entries: a clear code every 120 pixels keeps it there.
std::string SolidImageData(uint32_t pixels, uint8_t color) {
    std::string codes;
    constexpr char kClear = static_cast<char>(128), kEnd = static_cast<char>(129);
    for (uint32_t pixel = 0; pixel < pixels; ++pixel) {
        // After a clear the next free entry is 130; 120 pixels add 119 entries, 130 to 248, so
        // codes stay 8 bits wide.
        if (pixel % 120 == 0) codes += kClear;
        codes += static_cast<char>(color);
    }
    codes += kEnd;
    std::string out(1, '\x07');
    // A sub-block holds at most 255 bytes. A 20 × 20 frame gives 400 pixels, 4 clear codes and an
    // end code: 405 bytes, split into 255 and 150.
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t length = std::min<size_t>(255, codes.size() - at);
        out += static_cast<char>(length);
        out.append(codes, at, length);
    }
    out += '\0';
    return out;
}

}  // namespace

std::string GifFile(uint16_t screenWidth, uint16_t screenHeight, const std::vector<GifFrameSpec>& frames) {
    // One global table of up to 127 colours; index 0 stays black.
    std::vector<COLORREF> colors{RGB(0, 0, 0)};
    std::vector<uint8_t> frameIndex;
    for (const GifFrameSpec& frame : frames) {
        size_t index = 0;
        while (index < colors.size() && colors[index] != frame.color) ++index;
        if (index == colors.size() && colors.size() < 128) colors.push_back(frame.color);
        // Once the table is full, a new colour falls back to index 127, which keeps pixel values
        // below the clear code, 128.
        frameIndex.push_back(static_cast<uint8_t>(std::min<size_t>(index, 127)));
    }
    std::string out = "GIF89a";
    PutU16(out, screenWidth);
    PutU16(out, screenHeight);
    out += std::string("\x86\x00\x00", 3);  // a global table of 128 colours
    std::string table(128 * 3, '\0');
    for (size_t index = 0; index < colors.size(); ++index) {
        table[index * 3] = static_cast<char>(GetRValue(colors[index]));
        table[index * 3 + 1] = static_cast<char>(GetGValue(colors[index]));
        table[index * 3 + 2] = static_cast<char>(GetBValue(colors[index]));
    }
    out += table;
    for (size_t at = 0; at < frames.size(); ++at) {
        const GifFrameSpec& frame = frames[at];
        // A delay of 0 still writes the block; a negative one leaves it out.
        if (frame.delay >= 0) {
            out += std::string("\x21\xF9\x04\x00", 4);
            PutU16(out, static_cast<uint16_t>(frame.delay));
            out += std::string("\x00\x00", 2);
        }
        out += '\x2C';
        PutU16(out, frame.left);
        PutU16(out, frame.top);
        PutU16(out, frame.width);
        PutU16(out, frame.height);
        out += '\0';
        out += SolidImageData(uint32_t{frame.width} * frame.height, frameIndex[at]);
    }
    out += '\x3B';
    return out;
}
