/*
 * Prepares a white bitmap for GDI drawing and sets the alpha bytes that blending needs afterwards.
 * CreateWhiteCanvas hands out the bitmap still selected, with the object it displaced, because the
 * caller must undo that selection before deleting the device context. The two opaque functions
 * change a bitmap in place and return the handle they were given.
 */
#include "base/white_canvas.h"

#include "base/gdi.h"

#include "base/engine_bitmap.h"

HBITMAP CreateWhiteCanvas(int width, int height, HDC* dc, HGDIOBJ* replaced) {
    *dc = nullptr;
    *replaced = nullptr;
    // The scoped owner deletes the bitmap if no device context can be made.
    ScopedBitmap bitmap(CreateEngineBitmap(width, height));
    if (!bitmap) return nullptr;
    HDC memory = CreateCompatibleDC(ScopedGetDC(nullptr));
    if (!memory) return nullptr;
    *replaced = SelectObject(memory, bitmap);
    const RECT all{0, 0, width, height};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    *dc = memory;
    return bitmap.Release();
}

HBITMAP MakeOpaque(HBITMAP bitmap) {
    if (!bitmap) return nullptr;
    DIBSECTION section{};
    const int filled = GetObjectW(bitmap, sizeof(section), &section);
    if (!filled || section.dsBm.bmBitsPixel != 32) return bitmap;
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for other bitmaps it fills just
    // the BITMAP part, and they take the slower copy below.
    if (filled == sizeof(DIBSECTION) && section.dsBm.bmBits && section.dsBm.bmWidth > 0 &&
        section.dsBmih.biCompression == BI_RGB) {
        // A DIB section's pixels are ours to touch once GDI has finished with them.
        GdiFlush();
        const int rows = section.dsBm.bmHeight < 0 ? -section.dsBm.bmHeight : section.dsBm.bmHeight;
        auto* row = static_cast<uint8_t*>(section.dsBm.bmBits);
        for (int y = 0; y < rows; ++y, row += section.dsBm.bmWidthBytes)
            for (int x = 0; x < section.dsBm.bmWidth; ++x) row[x * 4 + 3] = 255;
        return bitmap;
    }
    // GetDIBits and SetDIBits require that the bitmap is not selected into a device context at
    // this point.
    PixelImage image;
    if (!ReadBitmapPixels(bitmap, image)) return bitmap;
    for (size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 255;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    // Negative to match the top-down rows that ReadBitmapPixels delivered; a positive height would
    // write the picture back upside down.
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBits(ScopedGetDC(nullptr), bitmap, 0, static_cast<UINT>(image.height), image.bgra.data(), &info,
              DIB_RGB_COLORS);
    return bitmap;
}

HBITMAP MakeOpaqueWhenAlphaless(HBITMAP bitmap) {
    PixelImage image;
    if (!bitmap || !ReadBitmapPixels(bitmap, image)) return bitmap;
    for (size_t i = 3; i < image.bgra.size(); i += 4)
        if (image.bgra[i]) return bitmap;
    return MakeOpaque(bitmap);
}
