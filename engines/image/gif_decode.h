// Our own GIF decoder: frames composed on the logical screen as a player
// shows them. It serves the files the platform's decoders must not see: cut
// or damaged ones, on which those fail after keeping what they had decoded.
// Pure logic over bytes; the bytes are the caller's and must outlive it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct GifFrameRecord {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    uint8_t disposal = 0;     // 2: cleared after it is shown, 3: the screen before it comes back
    int32_t transparent = -1;  // palette index, or none
    int32_t delayMs = -1;     // from its graphic control block; -1 without one
    uint64_t palette = 0;     // offset of its colour table (local, else global); 0 when it has none
    uint32_t colors = 0;
    uint8_t minCodeSize = 0;
    uint64_t data = 0;        // offset of the first image data sub-block
    bool whole = false;       // the image data ends with its terminator inside the bytes
};

struct GifDecoder {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    // The logical screen widened to every frame's rectangle.
    uint32_t screenWidth = 0, screenHeight = 0;
    bool complete = false;     // the walk reached the trailer with every block whole
    bool delayBlocks = false;  // some frame has a graphic control block
    // The frames that are whole, in order; the first frame alone (decoded as
    // far as its data goes) when none is.
    std::vector<GifFrameRecord> frames;
    // The screen showing `shown` (-1: none yet), premultiplied BGRA rows.
    std::vector<uint32_t> canvas;
    std::vector<uint32_t> saved;  // the screen before a frame that restores it
    int64_t shown = -1;
};

// Frames past this many are not read.
constexpr uint32_t kMaxOwnGifFrames = 10000;
// Larger files and screens (widened to the frames) are decoded by no one.
constexpr uint64_t kMaxGifFileBytes = 256ull << 20;
constexpr uint64_t kMaxGifScreenPixels = 1ull << 25;

// Reads the block structure of `bytes` (never past `size`). False when they
// are no GIF, hold no image descriptor at all, or their screen (widened to
// the frames) is empty.
bool OpenGifDecoder(const uint8_t* bytes, size_t size, GifDecoder& decoder);

// The canvas shows frame `index` (below the frame count): the frames after
// the one shown are composed onto it, or all from the first when `index`
// lies behind it. Pixels the data does not reach keep what lay beneath.
// False when memory runs out.
bool ComposeGifFrame(GifDecoder& decoder, uint32_t index);

// The palette indexes of one frame's LZW data (sub-blocks from `offset`),
// at most `count`, appended to `out`; the number decoded. Stops at the end
// code, a code that cannot occur, or the end of the data.
size_t DecodeGifLzw(const uint8_t* bytes, size_t size, uint64_t offset, uint8_t minCodeSize, size_t count,
                    std::vector<uint8_t>& out);
