/*
 * Opens an animated GIF, checks what it claims and draws single frames of it as bitmaps.
 * OpenGifMovie reads the file once, has ScanGifStructure walk its blocks and GifFitForPlayback
 * judge the totals, then picks a holder: GDI+ for a file that reaches its trailer, the built-in
 * decoder for one that does not. RenderGifMovieFrame follows whichever holder is set, and the
 * delays of both fall in the same clamped range. Drawing changes state kept in the movie (the
 * active GDI+ frame, or the decoder's canvas), so calls on one movie must not overlap.
 */
#include "engines/image/gif_animation.h"

#include <objbase.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "base/byte_reader.h"
#include "base/com_ptr.h"
#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "base/gdiplus_session.h"
#include "engines/image/gif_decode.h"
#include "engines/image/image_decode.h"

namespace Flat = Gdiplus::DllExports;

// Member order matters: the destructor body disposes the image first, and the session is destroyed
// after it, so GDI+ is still running when the image goes.
struct GifMovieImage {
    GdiplusSession session;
    Gdiplus::GpImage* image = nullptr;
    GUID dimension{};

    ~GifMovieImage() {
        if (image) Flat::GdipDisposeImage(image);
    }
};

// The decoder reads the file through a raw pointer into `bytes` each time it composes a frame, so
// the two must live together and `bytes` must not be replaced while the decoder is in use.
struct GifOwnFrames {
    FileBytes bytes;
    GifDecoder decoder;
};

namespace {

constexpr PROPID kFrameDelayTag = 0x5100;

// Skips a chain of data sub-blocks (each a length byte and that many bytes,
// ended by a zero length); false when the chain runs past the bytes.
bool SkipSubBlocks(const ByteReader& reader, uint64_t& offset) {
    // On success the offset is left just past the zero length. The bytes 03 a b c 00 starting at
    // offset 0 take it to 4, then to 5.
    for (;;) {
        const auto length = reader.U8(offset);
        if (!length) return false;
        offset += 1 + *length;
        if (*length == 0) return true;
        if (!reader.Has(offset, 0)) return false;
    }
}

// Takes over the bytes. They are moved into the holder before the decoder is opened, because the
// decoder remembers their address. If either allocation or the opening fails, both objects are
// deleted, which does nothing for a null one.
GifMovie* OpenOwnGifMovie(FileBytes bytes) {
    auto* own = new (std::nothrow) GifOwnFrames();
    if (!own) return nullptr;
    own->bytes = std::move(bytes);
    auto* movie = new (std::nothrow) GifMovie();
    if (!movie || !OpenGifDecoder(own->bytes.Bytes(), own->bytes.size, own->decoder)) {
        delete movie;
        delete own;
        return nullptr;
    }
    movie->own = own;
    movie->frameCount = static_cast<uint32_t>(std::min<size_t>(own->decoder.frames.size(), kMaxGifFrames));
    // The same rule as the platform's property: hundredths clamped, none stored gives the default.
    movie->delays = FrameDelaysFromProperty(nullptr, 0, movie->frameCount);
    // A negative delay means the frame stored none and keeps the default of 100 ms. A stored 0 is
    // a real value and is raised to the 20 ms floor.
    for (uint32_t index = 0; index < movie->frameCount; ++index)
        if (const int32_t delay = own->decoder.frames[index].delayMs; delay >= 0)
            movie->delays[index] = std::clamp(delay, kGifMinDelayMs, kGifMaxDelayMs);
    return movie;
}

// The canvas must be composed before it is read, and it always covers the whole screen, so the
// source size reported is the screen's and not the frame's own rectangle. The output sizes are
// written only on success.
HBITMAP RenderOwnFrame(GifOwnFrames& own, uint32_t frame, int boxWidth, int boxHeight, int* width, int* height,
                       int* sourceWidth, int* sourceHeight) {
    GifDecoder& decoder = own.decoder;
    if (!ComposeGifFrame(decoder, frame)) return nullptr;
    const SIZE target = FitGifFrame(decoder.screenWidth, decoder.screenHeight, boxWidth, boxHeight);
    int fittedWidth = 0, fittedHeight = 0;
    HBITMAP bitmap = FitPixelsIntoEngineBitmap(reinterpret_cast<const uint8_t*>(decoder.canvas.data()),
                                               static_cast<int>(decoder.screenWidth),
                                               static_cast<int>(decoder.screenHeight), target.cx, target.cy,
                                               &fittedWidth, &fittedHeight);
    if (!bitmap) return nullptr;
    if (width) *width = fittedWidth;
    if (height) *height = fittedHeight;
    if (sourceWidth) *sourceWidth = static_cast<int>(decoder.screenWidth);
    if (sourceHeight) *sourceHeight = static_cast<int>(decoder.screenHeight);
    return bitmap;
}

}  // namespace

// Only claims are gathered here and no image data is decoded. Leaving the loop anywhere but at the
// trailer keeps `complete` false, which later sends a file that is otherwise fit to the built-in
// decoder.
GifStructure ScanGifStructure(const uint8_t* data, size_t size) {
    GifStructure gif;
    const ByteReader reader(data, size);
    const uint8_t* signature = reader.At(0, 6);
    if (!signature || (memcmp(signature, "GIF87a", 6) != 0 && memcmp(signature, "GIF89a", 6) != 0)) return gif;
    const auto screenWidth = reader.U16LE(6), screenHeight = reader.U16LE(8);
    const auto flags = reader.U8(10);
    if (!screenWidth || !screenHeight || !flags || !reader.Has(0, 13)) return gif;
    gif.screenWidth = *screenWidth;
    gif.screenHeight = *screenHeight;
    uint64_t offset = 13;
    // The low three flag bits give the colour table's size: a value of 7 means 3 << 8 = 768 bytes,
    // which is 256 colours of three bytes each.
    if (*flags & 0x80) offset += 3ull << ((*flags & 7) + 1);
    for (;;) {
        const auto block = reader.U8(offset);
        if (!block) break;
        if (*block == 0x3B) {
            gif.complete = true;
            break;
        }
        if (*block == 0x21) {
            if (reader.U8(offset + 1) == uint8_t{0xF9}) gif.delayBlocks = true;
            // Steps over the introducer and the label; what follows in an extension is an ordinary
            // chain of sub-blocks, so unknown extensions are skipped the same way.
            offset += 2;
            if (!SkipSubBlocks(reader, offset)) break;
            continue;
        }
        if (*block != 0x2C) break;
        const auto left = reader.U16LE(offset + 1), top = reader.U16LE(offset + 3);
        const auto width = reader.U16LE(offset + 5), height = reader.U16LE(offset + 7);
        const auto frameFlags = reader.U8(offset + 9);
        if (!left || !top || !width || !height || !frameFlags) break;
        ++gif.frameCount;
        gif.readable = true;
        // A frame may stick out of the stated screen. On a screen 64 wide, a frame at left 10 that
        // is 100 wide makes it 110, so the pixel limit is tested against the area really needed.
        // The sums are done in 64 bits and cannot wrap.
        gif.screenWidth = std::max<uint64_t>(gif.screenWidth, uint64_t{*left} + *width);
        gif.screenHeight = std::max<uint64_t>(gif.screenHeight, uint64_t{*top} + *height);
        gif.framePixels += uint64_t{*width} * *height;
        if (*width == 0 || *height == 0) gif.emptyFrame = true;
        // Stopping one past the limit is enough for GifFitForPlayback to refuse the file, and it
        // bounds the walk for a file made of countless tiny frames.
        if (gif.frameCount > kMaxGifFrames) break;
        offset += 10;
        if (*frameFlags & 0x80) offset += 3ull << ((*frameFlags & 7) + 1);
        // The LZW code size, then the image data.
        offset += 1;
        if (!SkipSubBlocks(reader, offset)) break;
    }
    return gif;
}

// The product cannot overflow: each side is at most 65535 + 65535, and the multiplication is in 64
// bits. This gate stands before both decoders, so a cut file has to pass it too.
bool GifFitForPlayback(const GifStructure& gif) {
    return gif.readable && !gif.emptyFrame && gif.frameCount <= kMaxGifFrames &&
           gif.screenWidth * gif.screenHeight <= kMaxGifScreenPixels && gif.framePixels <= kMaxGifFramePixels;
}

// The result has one entry per frame whatever the property holds: surplus values are ignored and
// missing ones stay at the default. A value of 5 gives 50 ms, and 0 gives 20 ms.
std::vector<int32_t> FrameDelaysFromProperty(const uint8_t* value, size_t length, uint32_t frameCount) {
    std::vector<int32_t> delays(std::min(frameCount, kMaxGifFrames), kGifDefaultDelayMs);
    if (!value) return delays;
    const ByteReader reader(value, length);
    const size_t count = std::min<size_t>(length / 4, delays.size());
    for (size_t index = 0; index < count; ++index) {
        // The read cannot fail, since `count` covers only whole four-byte values within `length`.
        // In 32 bits, 429496730 times ten would wrap to 4 and end up at the floor instead of the
        // ceiling.
        const uint64_t hundredths = *reader.U32LE(index * 4);
        // In 64 bits: ten times a 32-bit value must not wrap below the ceiling.
        delays[index] = static_cast<int32_t>(std::clamp<uint64_t>(hundredths * 10, kGifMinDelayMs, kGifMaxDelayMs));
    }
    return delays;
}

SIZE FitGifFrame(uint32_t width, uint32_t height, int boxWidth, int boxHeight) {
    if (width == 0 || height == 0) return {1, 1};
    // The 1.0 in the list prevents enlarging, and a box side of zero or less counts as 1. A 4000 ×
    // 1 frame in a 100 × 100 box scales by 0.025 to 100 × 0, and the height is then raised to 1.
    const double scale = std::min({1.0, std::max(1, boxWidth) / static_cast<double>(width),
                                   std::max(1, boxHeight) / static_cast<double>(height)});
    return {std::max<LONG>(1, std::lround(width * scale)), std::max<LONG>(1, std::lround(height * scale))};
}

GifMovie* OpenGifMovie(const wchar_t* path) {
    if (!path) return nullptr;
    FileBytes bytes;
    if (!ReadWholeFile(path, bytes, kMaxGifFileBytes)) return nullptr;
    const GifStructure structure = ScanGifStructure(bytes.Bytes(), bytes.size);
    if (!GifFitForPlayback(structure)) return nullptr;
    // This has to come before anything touches GDI+, and it hands the bytes on, so they are not
    // used here afterwards.
    if (!structure.complete) return OpenOwnGifMovie(std::move(bytes));

    auto* held = new (std::nothrow) GifMovieImage();
    if (!held) return nullptr;
    // GDI+ decodes the bytes that were checked, not the file again (which may have changed since).
    ComPtr<IStream> stream;
    *stream.Put() = SHCreateMemStream(bytes.Bytes(), static_cast<UINT>(bytes.size));
    // The memory stream has its own copy, so the file's buffer can be freed before GDI+ starts
    // decoding.
    bytes = FileBytes{};
    UINT dimensions = 0, frames = 0;
    // Each step runs only if the one before it succeeded. From here on `held` owns the image, so
    // deleting it is the whole clean-up on failure.
    bool ok = held->session.Started() && stream &&
              Flat::GdipLoadImageFromStream(stream.get(), &held->image) == Gdiplus::Ok && held->image &&
              Flat::GdipImageGetFrameDimensionsCount(held->image, &dimensions) == Gdiplus::Ok && dimensions > 0;
    if (ok) {
        std::vector<GUID> list(std::min(dimensions, 16u));
        ok = Flat::GdipImageGetFrameDimensionsList(held->image, list.data(), static_cast<UINT>(list.size())) ==
                 Gdiplus::Ok &&
             Flat::GdipImageGetFrameCount(held->image, &list[0], &frames) == Gdiplus::Ok && frames > 0;
        // The same dimension that was counted is kept, because selecting a frame later has to name
        // it again.
        held->dimension = list[0];
    }
    if (!ok) {
        delete held;
        return nullptr;
    }
    auto* movie = new (std::nothrow) GifMovie();
    if (!movie) {
        delete held;
        return nullptr;
    }
    movie->image = held;
    // GDI+ may count frames its own way; never beyond what the walk allowed.
    movie->frameCount = std::min(frames, kMaxGifFrames);
    UINT itemSize = 0;
    std::vector<uint64_t> item;
    // Without any graphic control block the file stores no delays: some GDI+
    // builds (Wine's) still report a delay property, of zeros.
    if (structure.delayBlocks && Flat::GdipGetPropertyItemSize(held->image, kFrameDelayTag, &itemSize) == Gdiplus::Ok &&
        itemSize >= sizeof(Gdiplus::PropertyItem) && itemSize <= (64u << 20)) {
        // Rounded up to whole 64-bit words so that the item, which begins with a structure
        // containing a pointer, is suitably aligned: 21 bytes become 3 words.
        item.resize((itemSize + 7) / 8);
        auto* property = reinterpret_cast<Gdiplus::PropertyItem*>(item.data());
        if (Flat::GdipGetPropertyItem(held->image, kFrameDelayTag, itemSize, property) == Gdiplus::Ok &&
            property->value) {
            // The value lies inside the item GDI+ filled; its claimed length may not.
            const auto* begin = reinterpret_cast<const uint8_t*>(item.data());
            const auto* value = static_cast<const uint8_t*>(property->value);
            // A value pointer outside the item gives a room of 0, so nothing is read through it
            // and each frame gets the default delay.
            const size_t room = value >= begin + sizeof(Gdiplus::PropertyItem) && value <= begin + itemSize
                                    ? static_cast<size_t>(begin + itemSize - value)
                                    : 0;
            movie->delays = FrameDelaysFromProperty(value, std::min<size_t>(property->length, room), movie->frameCount);
        }
    }
    if (movie->delays.empty()) movie->delays = FrameDelaysFromProperty(nullptr, 0, movie->frameCount);
    return movie;
}

// The header only declares the two holder types, so they have to be deleted here, where their
// destructors are known. One of the two is normally null, and deleting null does nothing.
void CloseGifMovie(GifMovie* movie) {
    if (!movie) return;
    delete movie->image;
    delete movie->own;
    delete movie;
}

HBITMAP RenderGifMovieFrame(GifMovie* movie, uint32_t frame, int boxWidth, int boxHeight, int* width, int* height,
                            int* sourceWidth, int* sourceHeight) {
    if (!movie || frame >= movie->frameCount) return nullptr;
    if (movie->own) return RenderOwnFrame(*movie->own, frame, boxWidth, boxHeight, width, height, sourceWidth, sourceHeight);
    if (!movie->image) return nullptr;
    Gdiplus::GpImage* image = movie->image->image;
    UINT frameWidth = 0, frameHeight = 0;
    if (Flat::GdipImageSelectActiveFrame(image, &movie->image->dimension, frame) != Gdiplus::Ok ||
        Flat::GdipGetImageWidth(image, &frameWidth) != Gdiplus::Ok ||
        Flat::GdipGetImageHeight(image, &frameHeight) != Gdiplus::Ok || frameWidth == 0 || frameHeight == 0)
        return nullptr;
    const SIZE target = FitGifFrame(frameWidth, frameHeight, boxWidth, boxHeight);
    uint8_t* bits = nullptr;
    // The GDI+ canvas below borrows these rows rather than copying them, so the bitmap must
    // outlive both the canvas and its graphics object.
    HBITMAP bitmap = CreateEngineBitmap(target.cx, target.cy, &bits);
    if (!bitmap) return nullptr;
    // GDI+ draws straight into the engine bitmap's premultiplied rows.
    Gdiplus::GpBitmap* canvas = nullptr;
    Gdiplus::GpGraphics* graphics = nullptr;
    bool drawn = Flat::GdipCreateBitmapFromScan0(target.cx, target.cy, target.cx * 4, PixelFormat32bppPARGB, bits,
                                                 &canvas) == Gdiplus::Ok &&
                 Flat::GdipGetImageGraphicsContext(canvas, &graphics) == Gdiplus::Ok;
    if (drawn) {
        const bool scaled = static_cast<UINT>(target.cx) != frameWidth || static_cast<UINT>(target.cy) != frameHeight;
        Flat::GdipSetInterpolationMode(graphics, scaled ? Gdiplus::InterpolationModeHighQualityBicubic
                                                        : Gdiplus::InterpolationModeNearestNeighbor);
        Flat::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
        // Cleared to transparent first, so that parts the frame does not cover show no leftovers.
        // The explicit target size keeps a resolution stored in the image from changing the scale.
        drawn = Flat::GdipGraphicsClear(graphics, 0) == Gdiplus::Ok &&
                Flat::GdipDrawImageRectI(graphics, image, 0, 0, target.cx, target.cy) == Gdiplus::Ok;
    }
    // Released before the bitmap is deleted or returned, since both objects refer to its memory.
    // Each may be null if an earlier step failed.
    if (graphics) Flat::GdipDeleteGraphics(graphics);
    if (canvas) Flat::GdipDisposeImage(canvas);
    if (!drawn) {
        DeleteObject(bitmap);
        return nullptr;
    }
    GdiFlush();
    if (width) *width = target.cx;
    if (height) *height = target.cy;
    if (sourceWidth) *sourceWidth = static_cast<int>(frameWidth);
    if (sourceHeight) *sourceHeight = static_cast<int>(frameHeight);
    return bitmap;
}
