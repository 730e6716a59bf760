/*
 * Decodes GIF frames straight from the file's bytes, including a file that is cut short.
 * OpenGifDecoder walks the blocks once and records where each frame's palette and image data lie,
 * decoding nothing. ComposeGifFrame then replays the frames in order: it disposes of the previous
 * one, unpacks the next with DecodeGifLzw and paints it through ComposeOnto. The canvas, the saved
 * copy and the number of the frame shown stay in the decoder between calls, so playing forward
 * costs one decode per frame. The bytes are borrowed and must outlive the decoder.
 */
#include "engines/image/gif_decode.h"

#include <algorithm>
#include <new>

#include "base/byte_reader.h"

namespace {

// GIF codes grow to 12 bits at most, so the table never needs more than 4096 entries and an entry
// number fits in 16 bits.
constexpr int kMaxCodeBits = 12;
constexpr uint32_t kTableSize = 1u << kMaxCodeBits;

// Offset past a chain of sub-blocks; false when it runs past the bytes.
bool SkipSubBlocks(const ByteReader& reader, uint64_t& offset) {
    // Reaching the zero length is the only success; the caller takes false to mean that the frame
    // or extension is cut.
    for (;;) {
        const auto length = reader.U8(offset);
        if (!length) return false;
        offset += 1 + *length;
        if (*length == 0) return true;
        if (!reader.Has(offset, 0)) return false;
    }
}

// Bits of the image data read across its sub-blocks, least significant first.
class CodeReader {
public:
    CodeReader(const ByteReader& reader, uint64_t offset) : reader_(reader), offset_(offset) {}

    // Bytes are added above the bits still held. With 9 bits wanted, the bytes 34 03 (hex) give
    // 0x334: the code is 0x134, and the 7 bits left over hold 1. At most 11 bits are held before a
    // byte is added, so the 32-bit buffer cannot overflow.
    bool Read(int bits, uint32_t& code) {
        while (held_ < bits) {
            if (remaining_ == 0) {
                const auto length = reader_.U8(offset_);
                // A zero length ends the data. The offset is not advanced past it, so further
                // reads that need another byte fail as well.
                if (!length || *length == 0) return false;
                remaining_ = *length;
                ++offset_;
            }
            const auto byte = reader_.U8(offset_);
            if (!byte) return false;
            ++offset_;
            --remaining_;
            buffer_ |= static_cast<uint32_t>(*byte) << held_;
            held_ += 8;
        }
        code = buffer_ & ((1u << bits) - 1);
        buffer_ >>= bits;
        held_ -= bits;
        return true;
    }

private:
    const ByteReader& reader_;
    uint64_t offset_;
    uint32_t remaining_ = 0;
    uint32_t buffer_ = 0;
    int held_ = 0;
};

// The row of the frame that the `row`th decoded row lands on.
uint32_t InterlacedRow(uint32_t row, uint32_t height) {
    // Rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th from 2, then the
    // odd ones. For a height of 10 the first three hold 2, 1 and 2 rows, so decoded row 3 is the
    // first of the third pass and lands on row 2.
    const uint32_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
    if (row < pass1) return row * 8;
    row -= pass1;
    if (row < pass2) return 4 + row * 8;
    row -= pass2;
    if (row < pass3) return 2 + row * 4;
    return 1 + (row - pass3) * 2;
}

// Paints as many indexes as were decoded, which may be fewer than the frame needs. A palette
// offset of 0 means there is none, as the signature sits there, and then nothing is painted.
void ComposeOnto(GifDecoder& decoder, const GifFrameRecord& frame, const std::vector<uint8_t>& indexes) {
    const ByteReader reader(decoder.bytes, decoder.size);
    const uint8_t* palette = frame.palette ? reader.At(frame.palette, uint64_t{frame.colors} * 3) : nullptr;
    uint32_t colours[256];
    for (uint32_t i = 0; i < 256; ++i) {
        // Indexes beyond the table, and the transparent one, leave the screen as it is.
        colours[i] = 0;
        // Painted colours have alpha 255 and so are never 0, which leaves 0 free to mean "do not
        // touch". It also makes the canvas valid as premultiplied pixels, because a pixel is
        // either opaque or wholly clear.
        if (palette && i < frame.colors && static_cast<int32_t>(i) != frame.transparent)
            colours[i] = 0xFF000000u | uint32_t{palette[i * 3]} << 16 | uint32_t{palette[i * 3 + 1]} << 8 |
                         palette[i * 3 + 2];
    }
    // A cut frame can end within a row: 10 indexes at width 4 are 2 full rows and 2 pixels of a
    // third. The loop therefore runs one row past the full ones, and for a complete frame the
    // height stops it.
    const size_t rows = indexes.size() / std::max<uint32_t>(1, frame.width);
    const size_t partial = indexes.size() % std::max<uint32_t>(1, frame.width);
    for (size_t decodedRow = 0; decodedRow <= rows && decodedRow < frame.height; ++decodedRow) {
        const size_t columns = decodedRow < rows ? frame.width : partial;
        const uint32_t y = frame.top + (frame.interlaced ? InterlacedRow(static_cast<uint32_t>(decodedRow), frame.height)
                                                         : static_cast<uint32_t>(decodedRow));
        if (y >= decoder.screenHeight) continue;
        uint32_t* line = decoder.canvas.data() + static_cast<size_t>(y) * decoder.screenWidth;
        const uint8_t* source = indexes.data() + decodedRow * frame.width;
        for (size_t x = 0; x < columns && frame.left + x < decoder.screenWidth; ++x)
            if (const uint32_t colour = colours[source[x]]) line[frame.left + x] = colour;
    }
}

// Clears to transparent; the background colour named in the file's header is not used.
void ClearRectangle(GifDecoder& decoder, const GifFrameRecord& frame) {
    for (uint32_t y = frame.top; y < frame.top + frame.height && y < decoder.screenHeight; ++y) {
        uint32_t* line = decoder.canvas.data() + static_cast<size_t>(y) * decoder.screenWidth;
        std::fill(line + frame.left, line + std::min(decoder.screenWidth, frame.left + frame.width), 0u);
    }
}

}  // namespace

// Appends at most `count` indexes to `out` and returns how many. Data that ends early or holds an
// impossible code stops the loop without undoing anything, so the part already decoded can still
// be shown.
size_t DecodeGifLzw(const uint8_t* bytes, size_t size, uint64_t offset, uint8_t minCodeSize, size_t count,
                    std::vector<uint8_t>& out) {
    // Codes start one bit wider than this size, so 11 is the largest that stays within 12 bits.
    if (minCodeSize < 1 || minCodeSize > 11) return 0;
    const ByteReader reader(bytes, size);
    CodeReader codes(reader, offset);
    // With a size of 2, codes 0 to 3 are plain indexes, 4 clears the table, 5 ends the data, 6 is
    // the first free entry and codes start 3 bits wide.
    const uint32_t clear = 1u << minCodeSize, end = clear + 1;
    // Each entry is a prefix entry plus one index; `first` and `length` spare walking the chain twice.
    std::vector<uint16_t> prefix(kTableSize), length(kTableSize);
    std::vector<uint8_t> suffix(kTableSize), first(kTableSize);
    for (uint32_t code = 0; code < clear; ++code) {
        suffix[code] = first[code] = static_cast<uint8_t>(code);
        length[code] = 1;
    }
    const size_t start = out.size();
    int bits = minCodeSize + 1;
    uint32_t next = clear + 2;
    int32_t previous = -1;
    uint8_t string[kTableSize];
    while (out.size() - start < count) {
        uint32_t code = 0;
        if (!codes.Read(bits, code) || code == end) break;
        // Old entries need no wiping: lowering `next` is enough, since a code above it is refused
        // and each entry is rewritten before it can be used again.
        if (code == clear) {
            bits = minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        // The first code after a clear has no string before it, so it must be a plain index and
        // adds no entry.
        if (previous < 0) {
            if (code >= clear) break;
            out.push_back(static_cast<uint8_t>(code));
            previous = static_cast<int32_t>(code);
            continue;
        }
        // A code one past the table is the previous string and its own first index.
        if (code > next || (next >= kTableSize && code == next)) break;
        // The entry is made before the code is written out, so a code naming that very entry
        // works. With size 2, the codes 4, 1, 6 make entry 6 from string 1 plus its own first
        // index, and the output is 1, then 1 1. A full table gets no more entries until a clear.
        if (next < kTableSize) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = code < next ? first[code] : first[previous];
            first[next] = first[previous];
            length[next] = static_cast<uint16_t>(length[previous] + 1);
            ++next;
        }
        const uint32_t emitted = code;
        // The string of `emitted`, written back to front.
        uint32_t at = length[emitted];
        for (uint32_t walk = emitted; at > 0; walk = prefix[walk]) {
            string[--at] = suffix[walk];
            if (walk < clear) break;
        }
        // The last string may reach past the frame; only what still fits is appended.
        const size_t room = count - (out.size() - start);
        out.insert(out.end(), string + at, string + at + std::min<size_t>(room, length[emitted] - at));
        // The width grows as soon as the next free entry no longer fits: at 3 bits, filling entry
        // 7 makes `next` 8 and codes become 4 bits wide. At 12 bits it stays put.
        if (next == (1u << bits) && bits < kMaxCodeBits) ++bits;
        previous = static_cast<int32_t>(code);
    }
    return out.size() - start;
}

// Fails only when the header is bad or no frame with an area is found. The decoder is reset first,
// so a failed call leaves no frames from an earlier file.
bool OpenGifDecoder(const uint8_t* bytes, size_t size, GifDecoder& decoder) {
    decoder = GifDecoder{};
    decoder.bytes = bytes;
    decoder.size = size;
    const ByteReader reader(bytes, size);
    const uint8_t* signature = reader.At(0, 6);
    if (!signature || (std::equal(signature, signature + 6, "GIF87a") == false &&
                       std::equal(signature, signature + 6, "GIF89a") == false))
        return false;
    const auto screenWidth = reader.U16LE(6), screenHeight = reader.U16LE(8);
    const auto flags = reader.U8(10);
    if (!screenWidth || !screenHeight || !flags || !reader.Has(0, 13)) return false;
    uint32_t width = *screenWidth, height = *screenHeight;
    uint64_t globalPalette = 0;
    uint32_t globalColors = 0;
    uint64_t offset = 13;
    if (*flags & 0x80) {
        globalColors = 2u << (*flags & 7);
        // A table that runs past the bytes is recorded as missing, but the offset still moves by
        // its full size.
        if (reader.Has(offset, uint64_t{globalColors} * 3)) globalPalette = offset;
        offset += uint64_t{globalColors} * 3;
    }
    GifFrameRecord pending;  // what the last graphic control block said
    std::vector<GifFrameRecord> whole;
    // Kept apart in case the very first image is cut: with no whole frame to play, this one is
    // shown as far as it goes.
    GifFrameRecord firstFrame;
    bool anyFrame = false;
    for (;;) {
        const auto block = reader.U8(offset);
        if (!block) break;
        if (*block == 0x3B) {
            decoder.complete = true;
            break;
        }
        if (*block == 0x21) {
            const auto label = reader.U8(offset + 1);
            if (label == uint8_t{0xF9}) {
                const auto blockSize = reader.U8(offset + 2), packed = reader.U8(offset + 3);
                const auto delay = reader.U16LE(offset + 4);
                const auto transparent = reader.U8(offset + 6);
                // Four bytes are needed for the fields read here. A packed byte of 0x09 means
                // disposal 2 with a transparent index, and a delay of 7 becomes 70 ms.
                if (blockSize && *blockSize >= 4 && packed && delay && transparent) {
                    decoder.delayBlocks = true;
                    pending.disposal = static_cast<uint8_t>((*packed >> 2) & 7);
                    pending.transparent = (*packed & 1) ? *transparent : -1;
                    pending.delayMs = static_cast<int32_t>(*delay) * 10;
                }
            }
            offset += 2;
            if (!SkipSubBlocks(reader, offset)) break;
            continue;
        }
        if (*block != 0x2C) break;
        const auto left = reader.U16LE(offset + 1), top = reader.U16LE(offset + 3);
        const auto frameWidth = reader.U16LE(offset + 5), frameHeight = reader.U16LE(offset + 7);
        const auto frameFlags = reader.U8(offset + 9);
        if (!left || !top || !frameWidth || !frameHeight || !frameFlags) break;
        // A graphic control block applies to the next image only, so its values are taken and then
        // reset.
        GifFrameRecord frame = pending;
        pending = GifFrameRecord{};
        frame.left = *left;
        frame.top = *top;
        frame.width = *frameWidth;
        frame.height = *frameHeight;
        frame.interlaced = (*frameFlags & 0x40) != 0;
        frame.palette = globalPalette;
        frame.colors = globalPalette ? globalColors : 0;
        offset += 10;
        if (*frameFlags & 0x80) {
            const uint32_t colors = 2u << (*frameFlags & 7);
            // A local table replaces the global one even when it is cut; there is no falling back
            // to the global colours.
            frame.palette = reader.Has(offset, uint64_t{colors} * 3) ? offset : 0;
            frame.colors = frame.palette ? colors : 0;
            offset += uint64_t{colors} * 3;
        }
        const auto codeSize = reader.U8(offset);
        if (!codeSize) break;
        frame.minCodeSize = *codeSize;
        frame.data = offset + 1;
        offset += 1;
        frame.whole = SkipSubBlocks(reader, offset);
        if (frame.width == 0 || frame.height == 0) {
            if (!frame.whole) break;
            continue;  // nothing to show
        }
        width = std::max(width, frame.left + frame.width);
        height = std::max(height, frame.top + frame.height);
        if (!anyFrame) firstFrame = frame;
        anyFrame = true;
        // Without the end of its data there is no telling where a next block would start, so the
        // walk stops here.
        if (!frame.whole) break;
        whole.push_back(frame);
        if (whole.size() >= kMaxOwnGifFrames) break;
    }
    if (!anyFrame || width == 0 || height == 0) return false;
    decoder.screenWidth = width;
    decoder.screenHeight = height;
    decoder.frames = whole.empty() ? std::vector<GifFrameRecord>{firstFrame} : std::move(whole);
    return true;
}

// Leaves the canvas showing frame `index`. Going from frame 4 to 5 draws one frame; going from 4
// back to 2 starts on an empty canvas and draws 0, 1 and 2, since each frame builds on those
// before it.
bool ComposeGifFrame(GifDecoder& decoder, uint32_t index) {
    if (index >= decoder.frames.size()) return false;
    try {
        const size_t pixels = size_t{decoder.screenWidth} * decoder.screenHeight;
        if (decoder.shown < 0 || index < decoder.shown || decoder.canvas.size() != pixels) {
            decoder.canvas.assign(pixels, 0u);
            decoder.shown = -1;
        }
        std::vector<uint8_t> indexes;
        while (decoder.shown < static_cast<int64_t>(index)) {
            // Disposal is put off until the next frame is drawn, because until then the canvas
            // must show the frame itself. Method 2 clears its rectangle, and method 3 brings back
            // the canvas from before it.
            if (decoder.shown >= 0) {
                const GifFrameRecord& before = decoder.frames[static_cast<size_t>(decoder.shown)];
                if (before.disposal == 2) ClearRectangle(decoder, before);
                else if (before.disposal == 3 && decoder.saved.size() == pixels) decoder.canvas = decoder.saved;
            }
            const GifFrameRecord& frame = decoder.frames[static_cast<size_t>(decoder.shown + 1)];
            // Must be taken after the previous frame's disposal and before this frame is painted,
            // as this is the picture to return to.
            if (frame.disposal == 3) decoder.saved = decoder.canvas;
            indexes.clear();
            DecodeGifLzw(decoder.bytes, decoder.size, frame.data, frame.minCodeSize,
                         size_t{frame.width} * frame.height, indexes);
            ComposeOnto(decoder, frame, indexes);
            ++decoder.shown;
        }
    } catch (const std::bad_alloc&) {
        // The canvas may be half changed when memory runs out, so all progress is dropped and the
        // next call replays from the first frame.
        decoder.canvas.clear();
        decoder.saved.clear();
        decoder.shown = -1;
        return false;
    }
    return true;
}
