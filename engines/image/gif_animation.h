// Animated GIF frames through the GDI+ flat API. The file's block structure
// is walked first, so a GIF whose logical screen, frame count or total frame
// area is beyond our limits never reaches GDI+, nor does a cut one (our own
// decoder plays it); a playable one stays decoded inside GDI+ and one frame
// at a time is drawn fitted into a box.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/image/gif_decode.h"

constexpr int32_t kGifDefaultDelayMs = 100;
// The floor keeps redrawing at no more than 50 frames a second.
constexpr int32_t kGifMinDelayMs = 20;
constexpr int32_t kGifMaxDelayMs = 10000;
// Beyond these the file is left to the still-picture decoder (the file and
// screen limits are in gif_decode.h).
constexpr uint32_t kMaxGifFrames = 10000;
// All frames' rectangles together: what a decoder that keeps every frame holds.
constexpr uint64_t kMaxGifFramePixels = 1ull << 27;

// What a GIF's block structure claims.
struct GifStructure {
    bool readable = false;  // a GIF signature and at least one whole image descriptor
    uint64_t screenWidth = 0;  // the logical screen, widened to every frame's rectangle
    uint64_t screenHeight = 0;
    uint32_t frameCount = 0;  // counting stops at kMaxGifFrames + 1
    uint64_t framePixels = 0;  // the frames' areas summed
    bool emptyFrame = false;   // a frame of width or height 0
    bool delayBlocks = false;  // some frame has a graphic control block (where delays live)
    bool complete = false;     // the walk reached the trailer: nothing is cut
};

// Walks the blocks up to the trailer or the end of the bytes; never reads past them.
GifStructure ScanGifStructure(const uint8_t* data, size_t size);
// Whether GDI+ may be given the file for playback.
bool GifFitForPlayback(const GifStructure& gif);

// One delay in milliseconds per frame from the frame-delay property (tag
// 0x5100: 32-bit values in hundredths of a second), clamped to 20 ms … 10 s;
// frames without a value, or all frames without the property, get 100 ms.
std::vector<int32_t> FrameDelaysFromProperty(const uint8_t* value, size_t length, uint32_t frameCount);

// A frame of width × height fitted into the box, never enlarged, each side at least 1.
SIZE FitGifFrame(uint32_t width, uint32_t height, int boxWidth, int boxHeight);

struct GifMovieImage;
struct GifOwnFrames;

// A GIF held decoded by GDI+ with its own GDI+ session, or (a cut file) by
// our own decoder; owned by whoever opened it.
struct GifMovie {
    GifMovieImage* image = nullptr;
    GifOwnFrames* own = nullptr;
    uint32_t frameCount = 0;
    std::vector<int32_t> delays;  // one per frame, milliseconds
};

// The movie, or null when the file is unreadable, beyond the limits or refused
// by GDI+. A cut GIF never reaches GDI+ (which fails on it after keeping what
// it had decoded): our own decoder plays the frames that are whole, or shows
// the first one as far as it goes.
GifMovie* OpenGifMovie(const wchar_t* path);
void CloseGifMovie(GifMovie* movie);

// Frame `frame` (below the frame count) as an engine bitmap fitted into the
// box, or null; the frame's own size goes to the source sizes.
HBITMAP RenderGifMovieFrame(GifMovie* movie, uint32_t frame, int boxWidth, int boxHeight, int* width, int* height,
                            int* sourceWidth, int* sourceHeight);
