/*
 * Turns a GDI bitmap into a flattened, trimmed or partly transparent replacement. The bitmap
 * functions copy the pixels into a PixelImage, run a pixel routine on that copy and build a new
 * bitmap from the result. The input handle is deleted only once its replacement exists, so an
 * early return can hand it back unchanged. Callers must carry on with the returned handle, since
 * the one they passed in may be gone. Both cutting functions, for scroll bars and for margins, go
 * through the same region copy, which clips and reports the final size.
 */
#include "engines/bitmap_cleanup.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kMinScrollbarSource = 48;
constexpr int kMinScrollBar = 12;
constexpr int kMaxScrollBar = 24;

constexpr uint8_t kNearWhite = 244;

constexpr int kMinCropSide = 64;
constexpr int kCropMargin = 6;
constexpr int kKeepPercent = 95;

// Alpha is not looked at: a fully transparent pixel stored as 0, 0, 0, 0 is not near white and so
// stops the fill from the border.
bool IsNearWhite(const uint8_t* pixel) {
    return pixel[0] >= kNearWhite && pixel[1] >= kNearWhite && pixel[2] >= kNearWhite;
}

// Swaps the input for `image` as a new engine bitmap; keeps the input when
// the bitmap cannot be created.
HBITMAP ReplaceWithPixels(HBITMAP bitmap, const PixelImage& image) {
    HBITMAP replacement = BitmapFromPixels(image);
    if (!replacement) return bitmap;
    // Deleted only after the new bitmap exists; the other order would leave the caller with a dead
    // handle when creation fails.
    DeleteObject(bitmap);
    return replacement;
}

HBITMAP ReplaceWithRegion(HBITMAP bitmap, const PixelImage& source, const RECT& region, int* outWidth,
                          int* outHeight) {
    PixelImage part;
    if (!CopyPixelRegion(source, region, part)) return bitmap;
    HBITMAP replaced = ReplaceWithPixels(bitmap, part);
    // A changed handle is the only sign of success here. The size comes from the copied part,
    // which clipping may have made smaller than the region.
    if (replaced != bitmap) {
        if (outWidth) *outWidth = part.width;
        if (outHeight) *outHeight = part.height;
    }
    return replaced;
}

}  // namespace

void FlattenPixelsOntoWhite(PixelImage& image) {
    const size_t bytes = PixelBufferBytes(image.width, image.height);
    if (!bytes || image.bgra.size() < bytes) return;
    for (size_t i = 0; i < bytes; i += 4) {
        uint8_t* pixel = &image.bgra[i];
        const int uncovered = 255 - pixel[3];
        // Premultiplied colour over white is colour plus 255 minus alpha: black at alpha 128
        // becomes 0 + 127 = 127. The cap keeps a colour larger than its alpha from wrapping round
        // to dark.
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(std::min(255, pixel[c] + uncovered));
        pixel[3] = 255;
    }
}

HBITMAP FlattenOntoWhite(HBITMAP bitmap) {
    if (!bitmap) return nullptr;
    PixelImage image;
    if (!ReadBitmapPixels(bitmap, image)) return bitmap;
    FlattenPixelsOntoWhite(image);
    return ReplaceWithPixels(bitmap, image);
}

bool ScrollbarStrippedSize(int width, int height, int scrollBarWidth, int scrollBarHeight, int* newWidth,
                           int* newHeight) {
    if (width < kMinScrollbarSource || height < kMinScrollbarSource) return false;
    // The clamp bounds odd system sizes: a reported 0 still cuts 12 pixels, 17 cuts 17 and 40 cuts
    // 24.
    const int strippedWidth = width - std::clamp(scrollBarWidth, kMinScrollBar, kMaxScrollBar);
    const int strippedHeight = height - std::clamp(scrollBarHeight, kMinScrollBar, kMaxScrollBar);
    if (strippedWidth <= 0 || strippedHeight <= 0) return false;
    *newWidth = strippedWidth;
    *newHeight = strippedHeight;
    return true;
}

HBITMAP StripScrollbarEdges(HBITMAP bitmap, int* outWidth, int* outHeight) {
    int width = 0, height = 0, keptWidth = 0, keptHeight = 0;
    if (!BitmapSize(bitmap, &width, &height) ||
        !ScrollbarStrippedSize(width, height, GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL),
                               &keptWidth, &keptHeight))
        return bitmap;
    // Reading the whole bitmap also turns a screen-compatible capture into
    // engine layout; the copy below then only has to pick rows.
    PixelImage image;
    if (!ReadBitmapPixels(bitmap, image)) return bitmap;
    return ReplaceWithRegion(bitmap, image, RECT{0, 0, keptWidth, keptHeight}, outWidth, outHeight);
}

// A breadth-first fill seeded from all four borders. It steps to the four direct neighbours only,
// so white behind a diagonal line of dark pixels is not reached.
bool ClearEdgeWhitePixels(PixelImage& image) {
    const size_t bytes = PixelBufferBytes(image.width, image.height);
    if (!bytes || image.bgra.size() < bytes) return true;
    const int width = image.width;
    const int height = image.height;
    const size_t count = bytes / 4;
    // Indices fit 32 bits: PixelBufferBytes caps an image at 2^28 pixels.
    std::vector<uint8_t> visited;
    std::vector<uint32_t> queue;
    try {
        visited.assign(count, 0);
        // Room for the border seeds only; the queue may still grow during the fill, which is why
        // the fill has its own catch.
        queue.reserve(static_cast<size_t>(width) * 2 + static_cast<size_t>(height) * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto enqueue = [&](int x, int y) {
        const size_t index = static_cast<size_t>(y) * width + x;
        if (visited[index] || !IsNearWhite(&image.bgra[index * 4])) return;
        // Marked when queued, not when cleared, so a pixel with several white neighbours enters
        // the queue once and the queue never exceeds the pixel count.
        visited[index] = 1;
        queue.push_back(static_cast<uint32_t>(index));
    };
    try {
        for (int x = 0; x < width; ++x) {
            enqueue(x, 0);
            enqueue(x, height - 1);
        }
        for (int y = 0; y < height; ++y) {
            enqueue(0, y);
            enqueue(width - 1, y);
        }
        for (size_t head = 0; head < queue.size(); ++head) {
            // Copied out by value, because enqueue may reallocate the queue.
            const size_t index = queue[head];
            std::memset(&image.bgra[index * 4], 0, 4);
            const int x = static_cast<int>(index % width);
            const int y = static_cast<int>(index / width);
            if (x > 0) enqueue(x - 1, y);
            if (x + 1 < width) enqueue(x + 1, y);
            if (y > 0) enqueue(x, y - 1);
            if (y + 1 < height) enqueue(x, y + 1);
        }
    } catch (const std::bad_alloc&) {
        // Part of the background may already be cleared; the caller drops the image.
        return false;
    }
    return true;
}

HBITMAP ClearEdgeWhite(HBITMAP bitmap) {
    PixelImage image;
    // A fill that gives up halfway has changed only the local copy, so the input is still intact.
    if (!ReadBitmapPixels(bitmap, image) || !ClearEdgeWhitePixels(image)) return bitmap;
    return ReplaceWithPixels(bitmap, image);
}

bool IsContentPixel(const uint8_t* bgra) {
    if (bgra[3] < 25) return false;
    const int largest = std::max({bgra[0], bgra[1], bgra[2]});
    const int smallest = std::min({bgra[0], bgra[1], bgra[2]});
    // Bright or clearly coloured pixels count, opaque white included; dark neutral ones do not.
    // 60, 60, 60 is margin, while 100, 40, 30 has a spread of 70 and is content.
    return largest > 105 || largest - smallest > 45;
}

bool ContentCropBox(const PixelImage& image, RECT* box) {
    const int width = image.width;
    const int height = image.height;
    if (width < kMinCropSide || height < kMinCropSide) return false;
    const size_t bytes = PixelBufferBytes(width, height);
    if (!bytes || image.bgra.size() < bytes) return false;
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!IsContentPixel(image.At(x, y))) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // Without any content the maxima stay -1 and the test holds; content only one pixel wide or
    // high is rejected too.
    if (maxX <= minX || maxY <= minY) return false;
    const int left = std::max(0, minX - kCropMargin);
    const int top = std::max(0, minY - kCropMargin);
    const int right = std::min(maxX + kCropMargin, width - 1);
    const int bottom = std::min(maxY + kCropMargin, height - 1);
    // The box counts the pixels it keeps: right and bottom above are the last
    // kept column and row, hence the + 1.
    const int boxWidth = right - left + 1;
    const int boxHeight = bottom - top + 1;
    // Both sides must exceed 95 percent to skip the crop. In a 100 × 100 image with content in
    // columns 10 to 89 and all rows, columns 4 to 95 are kept: 92 wide, so it is cropped although
    // the height stays 100.
    if (boxWidth > width * kKeepPercent / 100 && boxHeight > height * kKeepPercent / 100) return false;
    *box = RECT{left, top, right + 1, bottom + 1};
    return true;
}

bool CopyPixelRegion(const PixelImage& source, const RECT& region, PixelImage& out) {
    if (!PixelBufferBytes(source.width, source.height) ||
        source.bgra.size() < PixelBufferBytes(source.width, source.height))
        return false;
    const int left = std::max<int>(0, region.left);
    const int top = std::max<int>(0, region.top);
    const int right = std::min<int>(source.width, region.right);
    const int bottom = std::min<int>(source.height, region.bottom);
    if (right <= left || bottom <= top) return false;
    const int width = right - left;
    const int height = bottom - top;
    try {
        // The buffer of `out` is overwritten before any row is read, so `out` must not be the
        // source image.
        out.bgra.assign(PixelBufferBytes(width, height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    out.width = width;
    out.height = height;
    for (int y = 0; y < height; ++y)
        std::memcpy(out.At(0, y), source.At(left, top + y), static_cast<size_t>(width) * 4);
    return true;
}

HBITMAP CropToContent(HBITMAP bitmap, int* outWidth, int* outHeight) {
    int width = 0, height = 0;
    // Checked before the pixel read, so small bitmaps cost no copy.
    if (!BitmapSize(bitmap, &width, &height) || width < kMinCropSide || height < kMinCropSide) return bitmap;
    PixelImage image;
    RECT box{};
    if (!ReadBitmapPixels(bitmap, image) || !ContentCropBox(image, &box)) return bitmap;
    return ReplaceWithRegion(bitmap, image, box, outWidth, outHeight);
}
