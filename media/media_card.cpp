/*
 * Draws a fixed design into a four-byte-per-pixel bitmap with GDI: background, disc, symbol and
 * label, in that order, because later parts cover earlier ones. MediaCardLayoutFor does the
 * arithmetic alone, without a device context, and RenderMediaCard paints by its result. The alpha
 * bytes are filled in last, after the drawing has been flushed.
 */
#include "media/media_card.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "base/engine_bitmap.h"
#include "base/gdi.h"
#include "formats/extensions.h"

namespace {

constexpr COLORREF kCardBackground = RGB(28, 32, 42);
constexpr COLORREF kDisc = RGB(42, 116, 244);
constexpr COLORREF kInk = RGB(255, 255, 255);

// The negative height asks GDI for a character height rather than a cell height. DT_NOPREFIX keeps
// an ampersand in the text from turning into an underline.
void DrawLine(HDC dc, const std::wstring& text, RECT box, const wchar_t* face, int height, int weight, UINT format) {
    const ScopedFont font(CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face));
    const ScopedSelectObject select(dc, font);
    SetTextColor(dc, kInk);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

// Integer arithmetic throughout. A request of 256 by 256 gives a disc 122 across in the box 67,
// 49, 189, 171, a symbol 67 high and a label 25 high. At 64 by 64, 48 percent would be 30, so the
// minimum of 36 applies.
MediaCardLayout MediaCardLayoutFor(int requestedWidth, int requestedHeight) {
    MediaCardLayout layout;
    const int W = std::clamp(requestedWidth, 64, 1024);
    const int H = std::clamp(requestedHeight, 64, 1024);
    layout.width = W;
    layout.height = H;
    layout.discDiameter = std::max(36, std::min(W, H) * 48 / 100);
    const int radius = layout.discDiameter / 2;
    const int centreY = H * 43 / 100;
    layout.disc = RECT{W / 2 - radius, centreY - radius, W / 2 + radius, centreY + radius};
    layout.symbolHeight = layout.discDiameter * 55 / 100;
    layout.label = RECT{W / 12, H * 72 / 100, W - W / 12, H - H / 14};
    layout.labelHeight = std::max(13, H / 10);
    return layout;
}

HBITMAP RenderMediaCard(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    return RenderMediaCard(path, FindFormat(FileExtension(path ? path : L"")), maxWidth, maxHeight, width, height);
}

HBITMAP RenderMediaCard(const wchar_t* path, const FormatEntry* format, int maxWidth, int maxHeight, int* width,
                        int* height) {
    const MediaCardLayout layout = MediaCardLayoutFor(maxWidth, maxHeight);
    const std::wstring extension = FileExtension(path ? path : L"");
    // Drops the first character, the dot; an extension of one character or none leaves the label
    // empty.
    std::wstring label = extension.size() > 1 ? extension.substr(1) : std::wstring();
    for (wchar_t& c : label) c = static_cast<wchar_t>(towupper(c));

    uint8_t* bits = nullptr;
    ScopedBitmap bitmap(CreateEngineBitmap(layout.width, layout.height, &bits));
    if (!bitmap) return nullptr;
    {
        const AutoDeleteDC dc(CreateCompatibleDC(nullptr));
        if (!dc) return nullptr;
        const ScopedSelectObject selectBitmap(dc, bitmap);
        const RECT whole = {0, 0, layout.width, layout.height};
        FillRect(dc, &whole, ScopedBrush(CreateSolidBrush(kCardBackground)));
        {
            const ScopedBrush brush(CreateSolidBrush(kDisc));
            const ScopedSelectObject selectBrush(dc, brush);
            const ScopedSelectObject selectPen(dc, GetStockObject(NULL_PEN));
            // A null pen draws nothing: the box is widened by one so the fill covers it.
            Ellipse(dc, layout.disc.left, layout.disc.top, layout.disc.right + 1, layout.disc.bottom + 1);
        }
        SetBkMode(dc, TRANSPARENT);
        DrawLine(dc, IsAudioFormat(format) ? L"♫" : L"▶", layout.disc, L"Segoe UI Symbol", layout.symbolHeight,
                 FW_SEMIBOLD, DT_CENTER | DT_VCENTER);
        DrawLine(dc, label, layout.label, L"Segoe UI", layout.labelHeight, FW_BOLD, DT_CENTER | DT_TOP);
        // GDI may batch its calls; the drawing has to reach the memory before the loop writes
        // there directly.
        GdiFlush();
        // GDI leaves alpha at 0 where it drew.
        for (size_t pixel = 0; pixel < static_cast<size_t>(layout.width) * layout.height; ++pixel) bits[pixel * 4 + 3] = 255;
    }
    if (width) *width = layout.width;
    if (height) *height = layout.height;
    // Ownership passes to the caller; until here the scoped holder frees the bitmap on an early
    // return.
    return bitmap.Release();
}
