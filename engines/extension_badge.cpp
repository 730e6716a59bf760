/*
 * Composes a new bitmap of the requested size from a thumbnail, with a coloured rectangle and a
 * short label in the corner. The pixels are read into a PixelImage, centred on an empty canvas and
 * given the rectangle by plain memory writes; only then are they copied into a GDI bitmap, where
 * GDI draws nothing but the text. Alpha is repaired twice, on the input before centring and inside
 * the rectangle after the text. Each early exit returns the bitmap held at that point, so the
 * caller has one handle to carry on with.
 */
#include "engines/extension_badge.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>

#include "base/gdi.h"
#include "engines/image/image_decode.h"
#include "formats/extensions.h"

namespace {

// Below this a badge would cover most of the thumbnail.
constexpr int kMinBadgedSide = 48;
constexpr size_t kMaxLabelLength = 5;

// Right and bottom are exclusive. A rectangle wholly outside the image gives right <= left or
// bottom <= top, which loops treat as empty but a width calculation must test for first.
struct ClippedRect {
    int left, top, right, bottom;
};

ClippedRect ClipToImage(const RECT& rect, int width, int height) {
    return {std::max<int>(0, rect.left), std::max<int>(0, rect.top), std::min<int>(width, rect.right),
            std::min<int>(height, rect.bottom)};
}

// GDI writes 0 into the alpha byte of everything it draws on a 32-bit DIB,
// so the label's pixels have to be made opaque again afterwards.
void MakeBitsOpaque(uint8_t* bits, int width, int height, const RECT& rect) {
    const ClippedRect clip = ClipToImage(rect, width, height);
    for (int y = clip.top; y < clip.bottom; ++y) {
        // Rows are packed at width × 4 bytes, and the cast keeps the offset from being computed in
        // int.
        uint8_t* row = bits + static_cast<size_t>(y) * width * 4;
        for (int x = clip.left; x < clip.right; ++x) row[static_cast<size_t>(x) * 4 + 3] = 255;
    }
}

// Declaration order matters here: destructors run in reverse, so the font selection ends before
// the font goes, and the bitmap selection ends before the DC goes. Without a DC the badge simply
// stays unlabelled.
void DrawBadgeLabel(HBITMAP canvas, const RECT& badge, const std::wstring& label) {
    const AutoDeleteDC dc(CreateCompatibleDC(nullptr));
    if (!dc) return;
    const ScopedSelectObject selectBitmap(dc, canvas);
    const int badgeHeight = badge.bottom - badge.top;
    // A negative height asks GDI for a character height instead of a cell height. A badge 18
    // pixels high gives 18 * 3 / 5 = 10; one 13 high gives 7, which is raised to 8.
    const ScopedFont font(CreateFontW(-std::max(8, badgeHeight * 3 / 5), 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             L"Segoe UI"));
    const ScopedSelectObject selectFont(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT textRect = badge;
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &textRect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // GDI may batch drawing calls. The caller writes the bitmap's memory directly next, so the
    // text has to be finished before the alpha bytes are set.
    GdiFlush();
}

}  // namespace

// The length is tested after the JPEG spellings are merged. ".jpeg" becomes "JPG", while
// ".torrent" has seven letters and yields an empty label, which means no badge.
std::wstring BadgeLabel(const std::wstring& extension) {
    std::wstring label = extension.starts_with(L'.') ? extension.substr(1) : extension;
    for (wchar_t& c : label) c = static_cast<wchar_t>(towupper(c));
    if (label == L"JPEG" || label == L"JPE" || label == L"JFIF") label = L"JPG";
    if (label.size() > kMaxLabelLength) return {};
    return label;
}

// The clamps keep the badge legible on small canvases and modest on large ones. For 256 × 256 the
// margin is 8 cut to 5, the height 28 cut to 18 and the width 64 cut to 42, giving {209, 5, 251,
// 23}. For 48 × 48 all three are raised, giving {18, 2, 46, 15}.
RECT BadgeRect(int width, int height) {
    const unsigned w = static_cast<unsigned>(std::max(0, width));
    const unsigned h = static_cast<unsigned>(std::max(0, height));
    const int margin = static_cast<int>(std::clamp(std::min(w, h) / 32u, 2u, 5u));
    const int badgeHeight = static_cast<int>(std::clamp(h / 9u, 13u, 18u));
    const int badgeWidth = static_cast<int>(std::clamp(w / 4u, 28u, 42u));
    return RECT{width - margin - badgeWidth, margin, width - margin, margin + badgeHeight};
}

COLORREF BadgeColor(const std::wstring& extension) { return BadgeColor(extension, FindFormat(extension)); }

// The first match wins, so the extensions compared by name at the top keep their colour whatever
// the table entry says. These comparisons are case-sensitive and include the dot.
COLORREF BadgeColor(const std::wstring& extension, const FormatEntry* format) {
    if (extension == L".dxf" || extension == L".dwg" || extension == L".stl") return RGB(105, 84, 70);
    if (IsRasterFormat(format) || IsMediaFormat(format)) return RGB(70, 84, 101);
    if (IsFontFormat(format) || IsVectorFormat(format)) return RGB(91, 76, 99);
    if (IsOfficeFormat(format) || IsTextFormat(format) || extension == L".pdf") return RGB(62, 91, 88);
    return RGB(72, 76, 84);
}

bool CentreOnCanvas(const PixelImage& image, int width, int height, PixelImage& canvas) {
    const size_t canvasBytes = PixelBufferBytes(width, height);
    const size_t imageBytes = PixelBufferBytes(image.width, image.height);
    // A zero byte count is treated as unusable dimensions, and a pixel buffer shorter than its
    // dimensions claim is refused because the row copies below would read past it.
    if (!canvasBytes || !imageBytes || image.bgra.size() < imageBytes) return false;
    try {
        canvas.bgra.assign(canvasBytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    canvas.width = width;
    canvas.height = height;
    // The offsets turn negative when the image is larger than the canvas. An image 140 wide on a
    // canvas of 100 gets offset -20, so canvas column 0 is copied from image column 20.
    const int offsetX = (width - image.width) / 2;
    const int offsetY = (height - image.height) / 2;
    const RECT placed{offsetX, offsetY, offsetX + image.width, offsetY + image.height};
    const ClippedRect clip = ClipToImage(placed, width, height);
    // Has to come before rowBytes, where a negative width would turn into a huge size_t. The empty
    // canvas still counts as success.
    if (clip.right <= clip.left || clip.bottom <= clip.top) return true;
    const size_t rowBytes = static_cast<size_t>(clip.right - clip.left) * 4;
    for (int y = clip.top; y < clip.bottom; ++y)
        std::memcpy(canvas.At(clip.left, y), image.At(clip.left - offsetX, y - offsetY), rowBytes);
    return true;
}

// One non-zero alpha byte is enough to show that the image carries alpha, and then nothing is
// changed. The loop is bounded by both the claimed size and the bytes actually present.
void MakeOpaqueWhenAlphaless(PixelImage& image) {
    const size_t bytes = std::min(PixelBufferBytes(image.width, image.height), image.bgra.size());
    for (size_t i = 3; i < bytes; i += 4) {
        if (image.bgra[i]) return;
    }
    for (size_t i = 3; i < bytes; i += 4) image.bgra[i] = 255;
}

void FillOpaqueRect(PixelImage& image, const RECT& rect, COLORREF color) {
    if (image.bgra.size() < PixelBufferBytes(image.width, image.height)) return;
    const ClippedRect clip = ClipToImage(rect, image.width, image.height);
    for (int y = clip.top; y < clip.bottom; ++y) {
        for (int x = clip.left; x < clip.right; ++x) {
            uint8_t* pixel = image.At(x, y);
            pixel[0] = GetBValue(color);
            pixel[1] = GetGValue(color);
            pixel[2] = GetRValue(color);
            pixel[3] = 255;
        }
    }
}

HBITMAP AddExtensionBadge(HBITMAP bitmap, const std::wstring& extension, int width, int height) {
    return AddExtensionBadge(bitmap, extension, FindFormat(extension), width, height);
}

HBITMAP AddExtensionBadge(HBITMAP bitmap, const std::wstring& extension, const FormatEntry* format, int width,
                          int height) {
    if (!bitmap || extension.empty() || width < kMinBadgedSide || height < kMinBadgedSide) return bitmap;
    int imageWidth = 0, imageHeight = 0;
    if (!BitmapSize(bitmap, &imageWidth, &imageHeight)) return bitmap;
    if (imageWidth > width || imageHeight > height) {
        // The handle is replaced here, so later exits return the result of the shrink and not the
        // original argument. Its size is read again because the canvas step expects an image that
        // fits.
        bitmap = ShrinkBitmapToFit(bitmap, width, height);
        if (!BitmapSize(bitmap, &imageWidth, &imageHeight) || imageWidth > width || imageHeight > height)
            return bitmap;
    }
    const std::wstring label = BadgeLabel(extension);
    if (label.empty()) return bitmap;

    PixelImage image;
    if (!ReadBitmapPixels(bitmap, image)) return bitmap;
    // Must precede centring: the canvas margins have alpha 0 as well, and afterwards they would be
    // made opaque together with the image.
    MakeOpaqueWhenAlphaless(image);
    PixelImage canvasPixels;
    if (!CentreOnCanvas(image, width, height, canvasPixels)) return bitmap;
    const RECT badge = BadgeRect(width, height);
    // The background is in place before GDI draws, so the antialiased edges of the text blend with
    // the badge colour.
    FillOpaqueRect(canvasPixels, badge, BadgeColor(extension, format));

    uint8_t* bits = nullptr;
    HBITMAP canvas = CreateEngineBitmap(width, height, &bits);
    if (!canvas) return bitmap;
    std::memcpy(bits, canvasPixels.bgra.data(), PixelBufferBytes(width, height));
    DrawBadgeLabel(canvas, badge, label);
    MakeBitsOpaque(bits, width, height, badge);
    // The input is deleted only once the canvas is complete. From here on the caller may use the
    // returned handle only.
    DeleteObject(bitmap);
    return canvas;
}
