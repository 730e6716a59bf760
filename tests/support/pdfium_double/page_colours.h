// The colour the test pdfium.dll paints each page with, shared with the tests
// that look for it.
#pragma once
#include <windows.h>

#include <cstdint>

// 0xAARRGGBB, always opaque; pages differ from their neighbours and from white.
inline uint32_t DoublePageColour(int page) {
    static const uint32_t kColours[] = {0xFFC83232, 0xFF32A046, 0xFF3250C8, 0xFFD2A01E, 0xFF8C3CB4, 0xFF1EAAAA};
    return kColours[static_cast<unsigned>(page) % 6];
}

inline COLORREF DoublePageColorRef(int page) {
    const uint32_t argb = DoublePageColour(page);
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// The double leaves this share of each side white around the page's colour.
constexpr int kDoubleMarginDivisor = 10;
