#include "documents/type_card.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "base/gdi.h"
#include "base/engine_bitmap.h"
#include "formats/extensions.h"

namespace {

struct CardKind {
    const wchar_t* symbol;
    COLORREF header;
};

bool IsOneOf(const std::wstring& extension, std::initializer_list<const wchar_t*> entries) {
    return std::any_of(entries.begin(), entries.end(), [&](const wchar_t* entry) { return extension == entry; });
}

// The Office test comes first and rests on the table entry alone; the other cases compare the
// extension. Whatever matches none of them gets the general CODE card.
CardKind KindFor(const std::wstring& extension, const FormatEntry* format) {
    if (IsOfficeFormat(format)) return {L"P", RGB(216, 67, 21)};
    if (IsOneOf(extension, {L".mp3", L".wav", L".m4a", L".aac", L".flac"})) return {L"♫", RGB(59, 130, 246)};
    if (IsOneOf(extension, {L".html", L".htm"})) return {L"</>", RGB(229, 83, 45)};
    if (extension == L".php") return {L"PHP", RGB(119, 123, 179)};
    if (extension == L".ini") return {L"INI", RGB(38, 166, 154)};
    if (extension == L".xml") return {L"XML", RGB(42, 116, 244)};
    if (extension == L".json") return {L"{ }", RGB(42, 116, 244)};
    return {L"CODE", RGB(42, 116, 244)};
}

std::wstring LabelFor(const std::wstring& extension) {
    // The extension carries its dot, so a length of 1 is a dot with nothing after it. ".json"
    // becomes "JSON".
    if (extension.size() <= 1) return L"FILE";
    std::wstring label = extension.substr(1);
    for (wchar_t& c : label) c = static_cast<wchar_t>(towupper(c));
    return label;
}

// The outline uses whatever pen the caller has selected. `select` is declared after `brush` and so
// is destroyed first, which matters because GDI must not delete a brush still selected in a DC.
void RoundedBox(HDC dc, const RECT& box, int corner, COLORREF fill) {
    const ScopedBrush brush(CreateSolidBrush(fill));
    const ScopedSelectObject select(dc, brush);
    RoundRect(dc, box.left, box.top, box.right, box.bottom, corner, corner);
}

void Label(HDC dc, const std::wstring& text, RECT box, int height, int weight, COLORREF color, UINT format) {
    const ScopedFont font(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
    const ScopedSelectObject select(dc, font);
    SetTextColor(dc, color);
    // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand from
    // turning into an underline.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

HBITMAP RenderTypeCard(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    return RenderTypeCard(path, FindFormat(FileExtension(path ? path : L"")), maxWidth, maxHeight, width, height);
}

HBITMAP RenderTypeCard(const wchar_t* path, const FormatEntry* format, int maxWidth, int maxHeight, int* width,
                       int* height) {
    const int W = std::clamp(maxWidth, 48, 1024);
    const int H = std::clamp(maxHeight, 48, 1024);
    const std::wstring extension = FileExtension(path ? path : L"");
    uint8_t* bits = nullptr;
    ScopedBitmap bitmap(CreateEngineBitmap(W, H, &bits));
    if (!bitmap) return nullptr;
    {
        // This inner scope ends the DC and its selection before the bitmap is released to the
        // caller.
        const AutoDeleteDC dc(CreateCompatibleDC(nullptr));
        if (!dc) return nullptr;
        const ScopedSelectObject selectBitmap(dc, bitmap);
        const CardKind kind = KindFor(extension, format);
        // Margins follow the shorter side: a 200 × 100 card has M 100, m 10 and corner 7. The
        // lower bounds take over on small cards, where 48 / 10 would leave a margin of only 4.
        const int M = std::min(W, H);
        const int m = std::max(5, M / 10);
        const int corner = std::max(7, M / 14);

        const RECT whole = {0, 0, W, H};
        FillRect(dc, &whole, ScopedBrush(CreateSolidBrush(RGB(24, 27, 34))));

        {
            const ScopedPen pen(CreatePen(PS_SOLID, std::max(1, W / 100), RGB(64, 72, 88)));
            const ScopedSelectObject selectPen(dc, pen);
            RoundedBox(dc, RECT{m, m, W - m, H - m}, corner, RGB(36, 41, 52));
            RoundedBox(dc, RECT{m, m, W - m, m + std::max(8, H / 9)}, corner, kind.header);
        }

        SetBkMode(dc, TRANSPARENT);
        Label(dc, kind.symbol, RECT{2 * m, H * 18 / 100, W - 2 * m, H * 68 / 100}, std::max(15, M * 28 / 100), FW_BOLD,
              RGB(244, 247, 255), DT_CENTER | DT_VCENTER);
        Label(dc, LabelFor(extension), RECT{2 * m, H * 72 / 100, W - 2 * m, H - m}, std::max(10, H / 11), FW_SEMIBOLD,
              RGB(174, 185, 207), DT_CENTER | DT_TOP | DT_END_ELLIPSIS);

        // GDI may batch its drawing, so it must finish before the pixels are touched directly;
        // otherwise a late call could reset alpha.
        GdiFlush();
        // GDI leaves alpha at 0 where it drew.
        for (size_t pixel = 0; pixel < static_cast<size_t>(W) * H; ++pixel) bits[pixel * 4 + 3] = 255;
    }
    // The size is reported only on success, and either pointer may be null.
    if (width) *width = W;
    if (height) *height = H;
    return bitmap.Release();
}
