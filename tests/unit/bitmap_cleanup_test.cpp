/*
 * Checks the bitmap clean-up steps and the extension badge on small images built in memory, with
 * expected pixels worked out by hand. A typical test fills a PixelImage, paints rectangles into
 * it, turns it into an HBITMAP, runs one function and reads the result back for comparison. The
 * bitmap functions take over their input: they either return a new bitmap and delete the old one,
 * or return the same handle. ExpectReplaced and ExpectKept check which of the two happened, and
 * the test then deletes only the bitmap that is still live.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engines/bitmap_cleanup.h"
#include "engines/extension_badge.h"

namespace {

using Pixel = std::array<int, 4>;  // blue, green, red, alpha

// Gives every pixel the same colour. The index modulo 4 selects the channel, which works because
// the buffer is treated as tightly packed four-byte pixels with no padding between rows.
PixelImage Filled(int width, int height, Pixel color) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.bgra.resize(PixelBufferBytes(width, height));
    for (size_t i = 0; i < image.bgra.size(); ++i) image.bgra[i] = static_cast<uint8_t>(color[i % 4]);
    return image;
}

// Right and bottom exclusive.
void Paint(PixelImage& image, RECT rect, Pixel color) {
    // An empty rectangle paints nothing, which the crop cases without content rely on. There is no
    // clipping, so the rectangle must lie inside the image.
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < 4; ++c) image.At(x, y)[c] = static_cast<uint8_t>(color[c]);
}

Pixel At(const PixelImage& image, int x, int y) {
    const uint8_t* p = image.At(x, y);
    return {p[0], p[1], p[2], p[3]};
}

PixelImage ReadBack(HBITMAP bitmap) {
    PixelImage image;
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot appear in
    // a function that returns an image.
    EXPECT_TRUE(ReadBitmapPixels(bitmap, image));
    return image;
}

// GetObjectType returns 0 for a handle that no longer names a GDI object, so a deleted bitmap
// gives false.
bool IsLive(HBITMAP bitmap) { return GetObjectType(bitmap) == OBJ_BITMAP; }

// For calls that must produce a new bitmap. The input has to be gone afterwards, so the caller
// deletes only the result; an input that is still alive here would be a leaked GDI handle.
void ExpectReplaced(HBITMAP input, HBITMAP result) {
    EXPECT_NE(result, input);
    EXPECT_TRUE(IsLive(result));
    EXPECT_FALSE(IsLive(input));
}

// For calls that must decline to act. Input and result are one handle here, so the caller must
// delete it exactly once.
void ExpectKept(HBITMAP input, HBITMAP result) {
    EXPECT_EQ(result, input);
    EXPECT_TRUE(IsLive(input));
}

// A COLORREF keeps red in its lowest byte while the pixel buffer starts with blue, so the channels
// are reordered here rather than copied.
Pixel Opaque(COLORREF color) { return {GetBValue(color), GetGValue(color), GetRValue(color), 255}; }

constexpr Pixel kTransparent{0, 0, 0, 0};

}  // namespace

TEST(CleanupFlatten, CompositesPremultipliedPixelsOntoWhite) {
    PixelImage image = Filled(4, 1, kTransparent);
    // Premultiplied colour over white is channel + (255 - alpha). With alpha 128 that adds 127, so
    // 10, 64, 128 become 137, 191, 255.
    Paint(image, {1, 0, 2, 1}, {10, 64, 128, 128});
    Paint(image, {2, 0, 3, 1}, {1, 2, 3, 255});
    // Not validly premultiplied: the sum must saturate, not wrap.
    Paint(image, {3, 0, 4, 1}, {250, 0, 9, 10});
    // The last pixel adds 245 to each channel: 250 + 245 = 495 must stop at 255, while 0 and 9
    // become 245 and 254.
    HBITMAP input = BitmapFromPixels(image);
    HBITMAP result = FlattenOntoWhite(input);
    ExpectReplaced(input, result);
    const PixelImage flat = ReadBack(result);
    EXPECT_EQ(At(flat, 0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(At(flat, 1, 0), (Pixel{137, 191, 255, 255}));
    EXPECT_EQ(At(flat, 2, 0), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(At(flat, 3, 0), (Pixel{255, 245, 254, 255}));
    DeleteObject(result);
    EXPECT_EQ(FlattenOntoWhite(nullptr), nullptr);
}

TEST(CleanupStrip, StrippedSizeClampsTheScrollBars) {
    struct Case {
        int width, height, barWidth, barHeight;
        bool strips;
        int newWidth, newHeight;
    };
    // Each bar counts as at least 12 and at most 24 pixels: bars of 5 and 40 turn 100x80 into
    // 88x56. Both sides must be at least 48, so 47 on either side refuses the strip.
    const Case cases[] = {
        {100, 80, 17, 17, true, 83, 63},  {100, 80, 5, 40, true, 88, 56}, {48, 48, 16, 16, true, 32, 32},
        {47, 100, 16, 16, false, 0, 0},   {100, 47, 16, 16, false, 0, 0},
    };
    for (const Case& c : cases) {
        int newWidth = 0, newHeight = 0;
        EXPECT_EQ(ScrollbarStrippedSize(c.width, c.height, c.barWidth, c.barHeight, &newWidth, &newHeight), c.strips)
            << c.width << "x" << c.height;
        // The output sizes carry no expectation when the strip is refused.
        if (!c.strips) continue;
        EXPECT_EQ(newWidth, c.newWidth) << c.width << "x" << c.height << " bar " << c.barWidth;
        EXPECT_EQ(newHeight, c.newHeight) << c.width << "x" << c.height << " bar " << c.barHeight;
    }
}

TEST(CleanupStrip, KeepsTheTopLeftRegion) {
    PixelImage image = Filled(60, 50, kTransparent);
    // Blue holds x and green holds y, so each pixel is unique and a copy shifted by even one pixel
    // is noticed. Red peaks at 100 + 63 = 163, which still fits in a byte.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) Paint(image, {x, y, x + 1, y + 1}, {x, y, 100 + (x ^ y), 255});
    int expectedWidth = 0, expectedHeight = 0;
    // The bar sizes come from the system and differ between machines and display settings, so the
    // expected size is computed from the same metrics instead of being written as constants.
    ASSERT_TRUE(ScrollbarStrippedSize(60, 50, GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL),
                                      &expectedWidth, &expectedHeight));
    HBITMAP input = BitmapFromPixels(image);
    int width = -1, height = -1;
    HBITMAP result = StripScrollbarEdges(input, &width, &height);
    ExpectReplaced(input, result);
    EXPECT_EQ(width, expectedWidth);
    EXPECT_EQ(height, expectedHeight);
    const PixelImage stripped = ReadBack(result);
    // ASSERT stops the test on a wrong size, because the loops below use the result's dimensions
    // to index the source image as well.
    ASSERT_EQ(stripped.width, expectedWidth);
    ASSERT_EQ(stripped.height, expectedHeight);
    for (int y = 0; y < stripped.height; ++y)
        for (int x = 0; x < stripped.width; ++x) ASSERT_EQ(At(stripped, x, y), At(image, x, y)) << x << "," << y;
    DeleteObject(result);

    // One pixel under the 48 minimum in width. The call must return the input and leave both
    // outputs at -1, so a caller's own values survive a refusal.
    HBITMAP narrow = BitmapFromPixels(Filled(47, 60, {1, 2, 3, 255}));
    width = height = -1;
    ExpectKept(narrow, StripScrollbarEdges(narrow, &width, &height));
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    DeleteObject(narrow);
}

TEST(CleanupEdgeWhite, ClearsTheOutsideButNotTheEnclosedWhite) {
    const Pixel white{250, 250, 250, 255};
    const Pixel black{0, 0, 0, 255};
    const Pixel almostWhite{243, 255, 255, 255};
    // The black square covers 3 to 8 and its white interior 4 to 7, leaving an outline one pixel
    // thick. The fill must therefore spread through sides only: a diagonal step from (3, 3) to (4,
    // 4) would leak into the interior.
    PixelImage image = Filled(12, 12, white);
    Paint(image, {3, 3, 9, 9}, black);
    Paint(image, {4, 4, 8, 8}, white);
    // The outline's corner is white: the outside reaches it, but the inside
    // touches it only diagonally and must stay.
    Paint(image, {3, 3, 4, 4}, white);
    // These two pixels pin the threshold. Blue 243 is enough to keep a pixel on the border
    // although its other channels are 255, while 244 in all three channels still counts as white
    // and is cleared.
    Paint(image, {0, 5, 1, 6}, almostWhite);
    Paint(image, {11, 0, 12, 1}, {244, 244, 244, 255});
    HBITMAP input = BitmapFromPixels(image);
    HBITMAP result = ClearEdgeWhite(input);
    ExpectReplaced(input, result);
    const PixelImage cleared = ReadBack(result);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool outside = x < 3 || x > 8 || y < 3 || y > 8 || (x == 3 && y == 3);
            Pixel expected = At(image, x, y);
            // The 243 pixel at (0, 5) lies outside the outline but must keep its colour.
            if (outside && !(x == 0 && y == 5)) expected = kTransparent;
            EXPECT_EQ(At(cleared, x, y), expected) << x << "," << y;
        }
    }
    DeleteObject(result);
}

TEST(CleanupCrop, ContentPixelThresholds) {
    struct Case {
        Pixel pixel;
        bool content;
    };
    // The cases sit on both sides of each limit. Alpha 24 is too faint and 25 is enough. Grey
    // counts from 106 but not at 105. A darker pixel counts when its channels differ by 46, as in
    // 60 - 14, but not by 45.
    const Case cases[] = {
        {{255, 255, 255, 24}, false}, {{106, 106, 106, 25}, true}, {{105, 105, 105, 255}, false},
        {{0, 0, 46, 255}, true},      {{0, 45, 0, 255}, false},    {{60, 14, 60, 255}, true},
    };
    for (const Case& c : cases) {
        const uint8_t bgra[4] = {static_cast<uint8_t>(c.pixel[0]), static_cast<uint8_t>(c.pixel[1]),
                                 static_cast<uint8_t>(c.pixel[2]), static_cast<uint8_t>(c.pixel[3])};
        EXPECT_EQ(IsContentPixel(bgra), c.content)
            << c.pixel[0] << " " << c.pixel[1] << " " << c.pixel[2] << " " << c.pixel[3];
    }
}

TEST(CleanupCrop, TrimsToContentPlusMargin) {
    const Pixel background{20, 20, 20, 255};
    const Pixel content{0, 0, 200, 255};
    struct Case {
        const char* name;
        int width, height;
        RECT content;  // exclusive; empty for none
        bool crops;
        RECT kept;  // exclusive
    };
    // The kept area is the content grown by 6 pixels on each side and clipped to the image.
    // Content 8 to 92 by 31 to 69 gives 2 to 98 by 25 to 75. In the first case, 5 to 95 grows to
    // -1 to 101, which clips to the whole image and leaves nothing to trim.
    const Case cases[] = {
        {"spans both", 100, 100, {5, 5, 95, 95}, false, {}},
        {"96 % wide, 50 % tall", 100, 100, {8, 31, 92, 69}, true, {2, 25, 98, 75}},
        {"95 % wide up to the right edge, full height", 100, 100, {11, 0, 99, 100}, true, {5, 0, 100, 100}},
        {"margins clipped left and bottom", 100, 100, {2, 90, 41, 98}, true, {0, 84, 47, 100}},
        {"margins clipped right and top", 80, 70, {60, 1, 79, 20}, true, {54, 0, 80, 26}},
        {"single column", 100, 100, {50, 10, 51, 80}, false, {}},
        {"no content", 100, 100, {}, false, {}},
        {"narrower than 64", 63, 100, {20, 40, 30, 50}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelImage image = Filled(c.width, c.height, background);
        // Both the red used here and the green marker below have a channel spread far above 46, so
        // the marker does not alter the detected bounds.
        Paint(image, c.content, content);
        // A marker on the content's first pixel shows where the copy came from.
        if (c.crops)
            Paint(image, {c.content.left, c.content.top, c.content.left + 1, c.content.top + 1}, {0, 255, 0, 255});
        HBITMAP input = BitmapFromPixels(image);
        int width = -1, height = -1;
        HBITMAP result = CropToContent(input, &width, &height);
        if (!c.crops) {
            ExpectKept(input, result);
            EXPECT_EQ(width, -1);
            DeleteObject(result);
            continue;
        }
        ExpectReplaced(input, result);
        EXPECT_EQ(width, c.kept.right - c.kept.left);
        EXPECT_EQ(height, c.kept.bottom - c.kept.top);
        const PixelImage cropped = ReadBack(result);
        EXPECT_EQ(cropped.width, c.kept.right - c.kept.left);
        EXPECT_EQ(cropped.height, c.kept.bottom - c.kept.top);
        // The marker must have moved by exactly the kept area's origin. In the second case it goes
        // from (8, 31) to (6, 6).
        EXPECT_EQ(At(cropped, c.content.left - c.kept.left, c.content.top - c.kept.top), (Pixel{0, 255, 0, 255}));
        DeleteObject(result);
    }
}

TEST(ExtensionBadge, Labels) {
    struct Case {
        const wchar_t* extension;
        const wchar_t* label;
    };
    // The JPEG variants share one label. Five letters still fit, as MHTML shows, but six give an
    // empty label, as do a lone dot and an empty extension.
    for (const Case& c : {Case{L".jpeg", L"JPG"}, Case{L".jfif", L"JPG"}, Case{L".jpe", L"JPG"}, Case{L".png", L"PNG"},
                          Case{L".mhtml", L"MHTML"}, Case{L".abcdef", L""}, Case{L".", L""}, Case{L"", L""}}) {
        EXPECT_EQ(BadgeLabel(c.extension), c.label) << c.extension;
    }
}

TEST(ExtensionBadge, RectangleGeometry) {
    struct Case {
        int width, height;
        RECT rect;
    };
    // The badge stays in the top right corner with equal gaps above and to the right. At 48x48 it
    // is 28x13 with a gap of 2; at 256x256 it is 42x18 with a gap of 5.
    for (const Case& c : {Case{48, 48, {18, 2, 46, 15}}, Case{256, 256, {209, 5, 251, 23}},
                          Case{160, 120, {117, 3, 157, 16}}, Case{100, 300, {69, 3, 97, 21}}}) {
        const RECT rect = BadgeRect(c.width, c.height);
        EXPECT_EQ(rect.left, c.rect.left) << c.width << "x" << c.height;
        EXPECT_EQ(rect.top, c.rect.top) << c.width << "x" << c.height;
        EXPECT_EQ(rect.right, c.rect.right) << c.width << "x" << c.height;
        EXPECT_EQ(rect.bottom, c.rect.bottom) << c.width << "x" << c.height;
    }
}

TEST(ExtensionBadge, ReturnsTheInputWhenNoBadgeApplies) {
    struct Case {
        const wchar_t* extension;
        int width, height;
    };
    // Either the label is empty or the canvas is under 48 on a side. The canvas size decides, not
    // the 16x16 bitmap, which is the same in every case.
    for (const Case& c : {Case{L".abcdef", 96, 96}, Case{L"", 96, 96}, Case{L".png", 20, 20}, Case{L".png", 47, 96},
                          Case{L".png", 96, 47}}) {
        HBITMAP input = BitmapFromPixels(Filled(16, 16, {1, 2, 3, 255}));
        ExpectKept(input, AddExtensionBadge(input, c.extension, c.width, c.height));
        DeleteObject(input);
    }
    EXPECT_EQ(AddExtensionBadge(nullptr, L".png", 96, 96), nullptr);
}

TEST(ExtensionBadge, FillColourFollowsTheGroup) {
    struct Case {
        const wchar_t* extension;
        COLORREF color;
    };
    const Case cases[] = {
        {L".dxf", RGB(105, 84, 70)}, {L".stl", RGB(105, 84, 70)}, {L".png", RGB(70, 84, 101)},
        {L".mkv", RGB(70, 84, 101)}, {L".ttf", RGB(91, 76, 99)},  {L".svg", RGB(91, 76, 99)},
        {L".docx", RGB(62, 91, 88)}, {L".py", RGB(62, 91, 88)},   {L".pdf", RGB(62, 91, 88)},
        {L".xyz", RGB(72, 76, 84)},
    };
    const RECT badge = BadgeRect(64, 64);
    for (const Case& c : cases) {
        HBITMAP input = BitmapFromPixels(Filled(64, 64, kTransparent));
        HBITMAP result = AddExtensionBadge(input, c.extension, 64, 64);
        ExpectReplaced(input, result);
        const PixelImage canvas = ReadBack(result);
        // The corner is clear of the centred label.
        EXPECT_EQ(At(canvas, badge.left, badge.top), Opaque(c.color)) << c.extension;
        DeleteObject(result);
    }
}

TEST(ExtensionBadge, BadgeIsOpaqueAndCarriesTheLabel) {
    const int width = 160, height = 120;
    HBITMAP input = BitmapFromPixels(Filled(10, 10, kTransparent));
    HBITMAP result = AddExtensionBadge(input, L".png", width, height);
    ExpectReplaced(input, result);
    const PixelImage canvas = ReadBack(result);
    ASSERT_EQ(canvas.width, width);
    ASSERT_EQ(canvas.height, height);
    const RECT badge = BadgeRect(width, height);
    int lightPixels = 0;
    // The scan runs one pixel past the badge on each side to catch a fill that spills over. The
    // 10x10 image is centred at 75 to 84 by 55 to 64, well away from the badge, so alpha outside
    // must be 0.
    for (int y = badge.top - 1; y <= badge.bottom; ++y) {
        for (int x = badge.left - 1; x <= badge.right; ++x) {
            const bool inside = x >= badge.left && x < badge.right && y >= badge.top && y < badge.bottom;
            EXPECT_EQ(At(canvas, x, y)[3], inside ? 255 : 0) << x << "," << y;
            // The PNG fill has a green value of 84, so a green above 160 can only come from the
            // lighter label text.
            if (inside && At(canvas, x, y)[1] > 160) ++lightPixels;
        }
    }
    EXPECT_GT(lightPixels, 0) << "no label drawn";
    DeleteObject(result);
}

TEST(ExtensionBadge, LargerImageIsShrunkAndCentred) {
    const Pixel red{0, 0, 255, 255};
    HBITMAP input = BitmapFromPixels(Filled(200, 100, red));
    HBITMAP result = AddExtensionBadge(input, L".png", 100, 100);
    ExpectReplaced(input, result);
    const PixelImage canvas = ReadBack(result);
    ASSERT_EQ(canvas.width, 100);
    ASSERT_EQ(canvas.height, 100);
    // Shrunk to 100 × 50, so rows 25 to 74 hold the image.
    for (int x : {0, 50, 99}) {
        EXPECT_EQ(At(canvas, x, 24)[3], 0) << x;
        EXPECT_EQ(At(canvas, x, 25), red) << x;
        EXPECT_EQ(At(canvas, x, 74), red) << x;
        EXPECT_EQ(At(canvas, x, 75)[3], 0) << x;
    }
    DeleteObject(result);
}

TEST(ExtensionBadge, AlphalessImageBecomesOpaqueOnATransparentCanvas) {
    // All alpha bytes are 0 although there is colour, as GDI drawing often leaves them. Such an
    // image must be shown as opaque instead of vanishing.
    HBITMAP input = BitmapFromPixels(Filled(20, 10, {30, 60, 90, 0}));
    // The image is smaller than the canvas and is not enlarged: (64 - 20) / 2 = 22 and (64 - 10) /
    // 2 = 27 give its top left corner.
    HBITMAP result = AddExtensionBadge(input, L".emf", 64, 64);
    ExpectReplaced(input, result);
    const PixelImage canvas = ReadBack(result);
    // Placed at (22, 27) to (41, 36).
    for (const POINT p : {POINT{22, 27}, POINT{41, 36}, POINT{30, 30}})
        EXPECT_EQ(At(canvas, p.x, p.y), (Pixel{30, 60, 90, 255})) << p.x << "," << p.y;
    // Four points just outside the image's edges and one canvas corner. They show that only the
    // image became opaque, not the canvas around it.
    for (const POINT p : {POINT{21, 27}, POINT{22, 26}, POINT{42, 36}, POINT{41, 37}, POINT{0, 63}})
        EXPECT_EQ(At(canvas, p.x, p.y), kTransparent) << p.x << "," << p.y;
    DeleteObject(result);

    // One pixel with alpha means the image has real transparency: keep it.
    PixelImage partly = Filled(3, 1, kTransparent);
    Paint(partly, {1, 0, 2, 1}, {40, 40, 40, 128});
    MakeOpaqueWhenAlphaless(partly);
    EXPECT_EQ(At(partly, 0, 0), kTransparent);
    EXPECT_EQ(At(partly, 1, 0), (Pixel{40, 40, 40, 128}));
}
