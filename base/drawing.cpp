/*
 * Fills rounded rectangles through a short-lived region and brush, and turns byte counts into
 * short text with a unit.
 */
#include "base/drawing.h"

#include <cwchar>

#include "base/gdi.h"

void FillRoundRegion(HDC dc, int left, int top, int right, int bottom, int corner, COLORREF color) {
    ScopedRegion region(CreateRoundRectRgn(left, top, right, bottom, corner, corner));
    ScopedBrush brush(CreateSolidBrush(color));
    if (region && brush) FillRgn(dc, region, brush);
}

std::wstring FormatByteSize(uint64_t bytes) {
    const wchar_t* unit = L"B";
    double value = static_cast<double>(bytes);
    // The unit is chosen before rounding: 1536 gives "1.50 KB", but 1048575, one byte short of a
    // megabyte, gives "1024.00 KB".
    if (bytes >= 1073741824ull) {
        unit = L"GB";
        value /= 1073741824.0;
    } else if (bytes >= 1048576ull) {
        unit = L"MB";
        value /= 1048576.0;
    } else if (bytes >= 1024ull) {
        unit = L"KB";
        value /= 1024.0;
    }
    wchar_t text[64];
    swprintf(text, 64, L"%.2f %ls", value, unit);
    return text;
}
