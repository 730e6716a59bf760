// Drawing surfaces shared by the DXF, STL and metafile engines.
#pragma once
#include <windows.h>

// A white width × height engine bitmap selected into a new memory device
// context. The caller draws through `dc`, selects `replaced` back, deletes the
// device context and owns the bitmap. Null (and no device context) on failure.
HBITMAP CreateWhiteCanvas(int width, int height, HDC* dc, HGDIOBJ* replaced);

// The same canvas owned by a scope: the device context dies with it, and the
// bitmap too unless TakeBitmap() hands it on.
class WhiteCanvas {
public:
    WhiteCanvas(int width, int height) : bitmap_(CreateWhiteCanvas(width, height, &dc_, &replaced_)) {}
    ~WhiteCanvas() {
        CloseDC();
        if (bitmap_) DeleteObject(bitmap_);
    }
    WhiteCanvas(const WhiteCanvas&) = delete;
    WhiteCanvas& operator=(const WhiteCanvas&) = delete;
    explicit operator bool() const { return bitmap_ != nullptr; }
    HDC dc() const { return dc_; }
    // Ends drawing and gives the bitmap to the caller.
    HBITMAP TakeBitmap() {
        CloseDC();
        HBITMAP bitmap = bitmap_;
        bitmap_ = nullptr;
        return bitmap;
    }

private:
    void CloseDC() {
        if (!dc_) return;
        SelectObject(dc_, replaced_);
        DeleteDC(dc_);
        dc_ = nullptr;
    }
    HDC dc_ = nullptr;
    HGDIOBJ replaced_ = nullptr;
    HBITMAP bitmap_;
};

// Sets every alpha byte of a 32-bit bitmap to 255, in place: GDI drawing
// leaves alpha at 0. Returns the same handle; other bitmaps pass untouched.
HBITMAP MakeOpaque(HBITMAP bitmap);
// The same, only for a 32-bit bitmap whose alpha bytes are all 0: a picture
// drawn without alpha, which blending would make invisible. A bitmap with any
// alpha keeps it.
HBITMAP MakeOpaqueWhenAlphaless(HBITMAP bitmap);
