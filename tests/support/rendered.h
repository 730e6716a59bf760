// A bitmap an engine returned, owned by the test, with its pixels read back.
#pragma once
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "base/engine_bitmap.h"

// An engine that draws a file into a box: path, box, sizes out, bitmap or null.
using EngineRender = HBITMAP (*)(const wchar_t* path, int boxWidth, int boxHeight, int* width, int* height);

// Whether the engine drew the file; a picture it drew fills the box exactly.
inline bool DrawsFillingTheBox(EngineRender render, const std::wstring& path, int boxWidth, int boxHeight) {
    int width = 0, height = 0;
    HBITMAP bitmap = render(path.c_str(), boxWidth, boxHeight, &width, &height);
    if (!bitmap) return false;
    EXPECT_EQ(width, boxWidth);
    EXPECT_EQ(height, boxHeight);
    DeleteObject(bitmap);
    return true;
}

struct Rendered {
    HBITMAP bitmap = nullptr;
    int width = -1, height = -1;  // as the engine reported them
    PixelImage pixels;

    Rendered() = default;
    Rendered(const Rendered&) = delete;
    Rendered& operator=(const Rendered&) = delete;
    ~Rendered() {
        if (bitmap) DeleteObject(bitmap);
    }
    // Owns `result` (which may be null) and reads its pixels.
    void Take(HBITMAP result) {
        if (bitmap) DeleteObject(bitmap);
        bitmap = result;
        pixels = {};
        if (bitmap) {
            ASSERT_TRUE(ReadBitmapPixels(bitmap, pixels));
        }
    }
    COLORREF At(int x, int y) const {
        const uint8_t* p = pixels.At(x, y);
        return RGB(p[2], p[1], p[0]);
    }
    // Whether any pixel within `radius` of (x, y) has the colour.
    bool Near(int x, int y, COLORREF color, int radius = 2) const {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && py >= 0 && px < pixels.width && py < pixels.height && At(px, py) == color) return true;
            }
        return false;
    }
    int Count(COLORREF color) const {
        int count = 0;
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x) count += At(x, y) == color;
        return count;
    }
};
