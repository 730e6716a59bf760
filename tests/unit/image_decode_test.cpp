/*
 * Checks how image files become engine bitmaps that fit a given box, and how existing bitmaps are
 * shrunk. The tests write real files with chosen pixels, decode them and read the result back as
 * premultiplied blue, green, red, alpha bytes. Bitmaps returned by the decoder belong to the
 * caller, while ShrinkBitmapToFit takes over its input and may return the same handle. The last
 * test covers the buffer size calculation, where 0 means refused.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/engine_bitmap.h"
#include "engines/image/image_decode.h"
#include "tests/support/image_files.h"
#include "tests/support/test_support.h"

namespace {

// The sizes start at 777, a value no decoded test image has, so a test can see whether the decoder
// wrote to them. The destructor frees the bitmap even when an ASSERT leaves the test early. Pass
// it by reference: a copy would delete the same bitmap a second time.
struct Decoded {
    HBITMAP bitmap = nullptr;
    uint32_t width = 777, height = 777, sourceWidth = 777, sourceHeight = 777;
    ~Decoded() {
        if (bitmap) DeleteObject(bitmap);
    }
};

void Decode(const std::wstring& path, int maxWidth, int maxHeight, Decoded& out) {
    out.bitmap = DecodeImageFile(path.c_str(), maxWidth, maxHeight, &out.width, &out.height, &out.sourceWidth,
                                 &out.sourceHeight);
}

}  // namespace

TEST(DecodeImageFile, FitsTheBoxWithoutEnlarging) {
    ScratchFolder folder;
    struct Case {
        int width, height, boxWidth, boxHeight;
        uint32_t expectedWidth, expectedHeight;
    };
    // The smaller of the two ratios sets the scale: 4000 x 3000 into 1000 x 1000 uses 0.25 and
    // gives 1000 x 750. For 10000 x 1 the scale is 0.01, which would leave no height, so a side is
    // kept at 1 pixel at least.
    const Case cases[] = {
        {4000, 3000, 1024, 768, 1024, 768},
        {4000, 3000, 1000, 1000, 1000, 750},
        {100, 50, 4096, 4096, 100, 50},
        {10000, 1, 100, 100, 100, 1},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder / (std::to_wstring(c.width) + L"x" + std::to_wstring(c.height) + L".png");
        ASSERT_TRUE(WriteImageFile(path, GUID_ContainerFormatPng, {SolidFrame(c.width, c.height, 0, 0, 200)}));
        Decoded decoded;
        Decode(path, c.boxWidth, c.boxHeight, decoded);
        ASSERT_NE(decoded.bitmap, nullptr) << c.width;
        EXPECT_EQ(decoded.width, c.expectedWidth) << c.width << " into " << c.boxWidth;
        EXPECT_EQ(decoded.height, c.expectedHeight) << c.width << " into " << c.boxWidth;
        EXPECT_EQ(decoded.sourceWidth, static_cast<uint32_t>(c.width));
        EXPECT_EQ(decoded.sourceHeight, static_cast<uint32_t>(c.height));
        PixelImage pixels;
        ASSERT_TRUE(ReadBitmapPixels(decoded.bitmap, pixels));
        EXPECT_EQ(pixels.width, static_cast<int>(c.expectedWidth));
        // SolidFrame takes its colour as blue, green, red, so the 200 written above comes back at
        // index 2; alpha defaults to opaque.
        const uint8_t* middle = pixels.At(pixels.width / 2, pixels.height / 2);
        EXPECT_EQ(middle[2], 200);
        EXPECT_EQ(middle[3], 255);
    }
}

TEST(DecodeImageFile, ShrinkingAveragesEveryPixelItCovers) {
    ScratchFolder folder;
    // One-pixel black and white stripes: picking pixels gives black or white,
    // averaging gives grey. Straight alpha in the file, premultiplied out.
    Frame stripes = SolidFrame(400, 300, 255, 255, 255);
    // Clears blue, green and red of the even columns and leaves alpha at 255. Black and white then
    // average to 127.5, which the cases below expect as 128 within their tolerance.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; x += 2) std::fill_n(stripes.bgra.begin() + (y * 400 + x) * 4, 3, 0);
    // Full red at alpha 128 is stored straight in the file. Premultiplied it becomes 255 * 128 /
    // 255 = 128, so red and alpha must come out equal.
    const Frame translucent = SolidFrame(400, 300, 0, 0, 255, 128);
    struct Case {
        const wchar_t* name;
        const GUID& container;
        const Frame& frame;
        int boxWidth, boxHeight;
        uint8_t blue, red, alpha;
        int tolerance;
    };
    // The JPEG comes back as 24-bit pixels, its stripes blurred but their mean kept.
    const Case cases[] = {{L"stripes.png", GUID_ContainerFormatPng, stripes, 100, 100, 128, 128, 255, 1},
                          {L"stripes.bmp", GUID_ContainerFormatBmp, stripes, 50, 50, 128, 128, 255, 1},
                          {L"stripes.jpg", GUID_ContainerFormatJpeg, stripes, 100, 100, 128, 128, 255, 4},
                          {L"translucent.png", GUID_ContainerFormatPng, translucent, 150, 150, 0, 128, 128, 1}};
    for (const Case& c : cases) {
        const std::wstring path = folder / c.name;
        const GUID& container = c.container;
        ASSERT_TRUE(WriteImageFile(path, container, {c.frame}));
        Decoded decoded;
        Decode(path, c.boxWidth, c.boxHeight, decoded);
        ASSERT_NE(decoded.bitmap, nullptr);
        PixelImage pixels;
        ASSERT_TRUE(ReadBitmapPixels(decoded.bitmap, pixels));
        // The images are wider than tall and the boxes are square, so the width is the side that
        // reaches the box.
        EXPECT_EQ(pixels.width, c.boxWidth);
        // Checks the whole picture, not a sample, so one stripe that was picked instead of
        // averaged fails. ASSERT stops at the first bad pixel rather than reporting thousands.
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x) {
                const uint8_t* pixel = pixels.At(x, y);
                ASSERT_NEAR(pixel[0], c.blue, c.tolerance) << Narrow(c.name) << " at " << x << "," << y;
                ASSERT_NEAR(pixel[2], c.red, c.tolerance) << Narrow(c.name) << " at " << x << "," << y;
                ASSERT_NEAR(pixel[3], c.alpha, c.tolerance) << Narrow(c.name) << " at " << x << "," << y;
            }
    }
}

TEST(DecodeImageFile, OnlyTheFirstFrame) {
    ScratchFolder folder;
    const std::wstring path = folder / L"pages.tif";
    // The second page is larger and blue, so taking the last or the largest page would show in
    // both the width and the colour.
    ASSERT_TRUE(WriteImageFile(path, GUID_ContainerFormatTiff,
                               {SolidFrame(40, 30, 0, 0, 255), SolidFrame(80, 60, 255, 0, 0)}));
    Decoded decoded;
    Decode(path, 500, 500, decoded);
    ASSERT_NE(decoded.bitmap, nullptr);
    EXPECT_EQ(decoded.width, 40u);
    PixelImage pixels;
    ASSERT_TRUE(ReadBitmapPixels(decoded.bitmap, pixels));
    EXPECT_EQ(pixels.At(5, 5)[2], 255);
    EXPECT_EQ(pixels.At(5, 5)[0], 0);
}

TEST(DecodeImageFile, UnreadableFilesLeaveTheOutputsAlone) {
    ScratchFolder folder;
    const std::wstring garbage = folder / L"garbage.jpg";
    WriteFileBytes(garbage, std::string(5000, 'x'));
    // One path exists with bytes that are no image, the other does not exist. Both must give null
    // and leave the outputs at 777.
    for (const std::wstring& path : {garbage, folder / L"missing.png"}) {
        Decoded decoded;
        Decode(path, 100, 100, decoded);
        EXPECT_EQ(decoded.bitmap, nullptr);
        EXPECT_EQ(decoded.width, 777u);
        EXPECT_EQ(decoded.sourceWidth, 777u);
    }
    Decoded invalid;
    Decode(garbage, 0, 100, invalid);
    EXPECT_EQ(invalid.bitmap, nullptr);
    // The size outputs may be left out, and a null path gives a null bitmap.
    EXPECT_EQ(DecodeImageFile(nullptr, 100, 100), nullptr);
}

TEST(DecodeImageFile, HostileHeaderSizesDoNotAllocateTheClaim) {
    ScratchFolder folder;
    for (uint32_t side : {100000u, 65535u, 0x7FFFFFFFu}) {
        const std::wstring path = folder / (L"huge" + std::to_wstring(side) + L".png");
        WriteFileBytes(path, PngClaimingSize(side, side));
        Decoded decoded;
        Decode(path, 1024, 768, decoded);
        // Refusing the file and returning a bitmap are both fine here; a returned bitmap must stay
        // within the box whatever the header claims.
        if (decoded.bitmap) {
            EXPECT_LE(decoded.width, 1024u);
            EXPECT_LE(decoded.height, 768u);
        }
    }
}

TEST(ShrinkBitmapToFit, SameHandleWhenItFits) {
    HBITMAP bitmap = CreateEngineBitmap(100, 50);
    ASSERT_NE(bitmap, nullptr);
    // A bitmap that exactly matches the box already fits. A box with a zero side is ignored and a
    // null bitmap is passed back, so callers can use the return value in place of their old
    // handle.
    EXPECT_EQ(ShrinkBitmapToFit(bitmap, 100, 50), bitmap);
    EXPECT_EQ(ShrinkBitmapToFit(bitmap, 4096, 4096), bitmap);
    EXPECT_EQ(ShrinkBitmapToFit(bitmap, 0, 10), bitmap);
    EXPECT_EQ(ShrinkBitmapToFit(nullptr, 10, 10), nullptr);
    // GetObjectType returns 0 for a deleted handle, so this shows the calls above left the bitmap
    // alive.
    EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
    DeleteObject(bitmap);
}

TEST(ShrinkBitmapToFit, KeepsPremultipliedColoursAndTransparency) {
    // Left half: red at half opacity, premultiplied (128, 0, 0, 128); right half transparent.
    PixelImage image;
    image.width = 200;
    image.height = 100;
    // Zero bytes are fully transparent pixels, so only the left half needs to be written.
    image.bgra.assign(PixelBufferBytes(200, 100), 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            image.At(x, y)[2] = 128;
            image.At(x, y)[3] = 128;
        }
    HBITMAP input = BitmapFromPixels(image);
    ASSERT_NE(input, nullptr);
    // From here on only the returned handle is valid; the input was deleted during the shrink and
    // must not be deleted again.
    HBITMAP shrunk = ShrinkBitmapToFit(input, 50, 50);
    ASSERT_NE(shrunk, input);
    EXPECT_NE(GetObjectType(input), static_cast<DWORD>(OBJ_BITMAP)) << "the input is deleted";
    PixelImage result;
    ASSERT_TRUE(ReadBitmapPixels(shrunk, result));
    EXPECT_EQ(result.width, 50);
    EXPECT_EQ(result.height, 25);
    // The shrink is by 4, so column 10 comes from source columns around 40 and column 40 from
    // around 160, both well away from the edge between the halves. Multiplying by alpha a second
    // time would turn red 128 into about 64.
    const uint8_t* inside = result.At(10, 12);
    EXPECT_NEAR(inside[3], 128, 1);
    EXPECT_NEAR(inside[2], 128, 2) << "colour multiplied by alpha twice";
    EXPECT_EQ(result.At(40, 12)[3], 0);
    EXPECT_EQ(result.At(40, 12)[2], 0);
    DeleteObject(shrunk);
}

TEST(EngineBitmap, BufferSizesAreComputedIn64Bits) {
    struct Case {
        int width, height;
        size_t bytes;
    };
    // 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits, and 46341 squared is just above
    // 2^31 - 1. 16384 x 16384 gives exactly 2^30 bytes and is accepted. 32769 x 1 needs few bytes
    // but is refused, so the side length is limited as well as the total.
    for (const Case& c : {Case{1, 1, 4}, Case{4000, 3000, 48000000}, Case{16384, 16384, size_t{1} << 30},
                          Case{32768, 32768, 0}, Case{46341, 46341, 0}, Case{0, 10, 0}, Case{10, -1, 0},
                          Case{32769, 1, 0}}) {
        EXPECT_EQ(PixelBufferBytes(c.width, c.height), c.bytes) << c.width << "x" << c.height;
    }
    EXPECT_EQ(CreateEngineBitmap(32768, 32768), nullptr);
    EXPECT_EQ(CreateEngineBitmap(0, 5), nullptr);
}
