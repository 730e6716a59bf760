/*
 * Creates, measures and copies 32-bit top-down bitmaps. PixelBufferBytes is the gate: creating,
 * reading and copying back all ask it first, so a size it answers with 0 never leads to an
 * allocation. EngineBitmapInfo gives creation and reading the same row layout, which is what lets
 * BitmapFromPixels copy an image as one block.
 */
#include "base/engine_bitmap.h"

#include <cstring>
#include <new>

#include "base/gdi.h"

size_t PixelBufferBytes(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return 0;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // The side limit alone is not enough: 32768 × 32768 is 2^30 pixels, four times the pixel
    // limit. 16384 × 16384 is exactly 2^28 and passes, giving 2^30 bytes.
    if (pixels > kMaxBitmapPixels) return 0;
    return static_cast<size_t>(pixels * 4);
}

namespace {

BITMAPINFO EngineBitmapInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

}  // namespace

HBITMAP CreateEngineBitmap(int width, int height, uint8_t** bits) {
    if (bits) *bits = nullptr;
    if (!PixelBufferBytes(width, height)) return nullptr;
    BITMAPINFO info = EngineBitmapInfo(width, height);
    void* pixels = nullptr;
    ScopedBitmap bitmap(CreateDIBSection(ScopedGetDC(nullptr), &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!bitmap || !pixels) return nullptr;
    if (bits) *bits = static_cast<uint8_t*>(pixels);
    return bitmap.Release();
}

bool BitmapSize(HBITMAP bitmap, int* width, int* height) {
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight == 0) return false;
    if (width) *width = info.bmWidth;
    if (height) *height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    return true;
}

bool ReadBitmapPixels(HBITMAP bitmap, PixelImage& image) {
    int width = 0, height = 0;
    if (!BitmapSize(bitmap, &width, &height)) return false;
    const size_t bytes = PixelBufferBytes(width, height);
    if (!bytes) return false;
    try {
        image.bgra.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    BITMAPINFO info = EngineBitmapInfo(width, height);
    const int rows = GetDIBits(ScopedGetDC(nullptr), bitmap, 0, static_cast<UINT>(height), image.bgra.data(), &info,
                               DIB_RGB_COLORS);
    // GetDIBits returns the number of rows it copied, so a partial copy fails too. Width and
    // height are set only after this check; the image is meaningful only when the result is true.
    if (rows != height) return false;
    image.width = width;
    image.height = height;
    return true;
}

HBITMAP BitmapFromPixels(const PixelImage& image) {
    const size_t bytes = PixelBufferBytes(image.width, image.height);
    // A longer buffer is accepted; only its first width × height × 4 bytes are copied.
    if (!bytes || image.bgra.size() < bytes) return nullptr;
    uint8_t* bits = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(image.width, image.height, &bits);
    if (bitmap) std::memcpy(bits, image.bgra.data(), bytes);
    return bitmap;
}
