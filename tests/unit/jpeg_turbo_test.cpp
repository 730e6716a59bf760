/*
 * Checks a JPEG decoder that shrinks while it decodes, by holding its bitmaps against independent
 * results. Bytes or a fixture file go through the decoder with a box to fit, the returned HBITMAP
 * is held by Owned and read back by Pixels, and MeanError turns two pictures into one number to
 * compare with a limit. The references are the platform codec's full decode averaged down, a
 * baseline decode of the same picture, and the general image decoder. The JpegFacts filled in
 * along the way are checked beside the pixels, also for damaged and refused input.
 */
#include <gtest/gtest.h>

#include <wincodec.h>

#include <cmath>
#include <string>

#include "base/com_ptr.h"
#include "base/engine_bitmap.h"
#include "engines/image/area_shrink.h"
#include "engines/image/image_decode.h"
#include "engines/image/jpeg_turbo.h"
#include "engines/image/stb_decode.h"
#include "tests/support/test_support.h"

namespace {

// Deletes the bitmap when the scope ends, which also covers an ASSERT that returns from the test
// early. It has no copy guard, so a copy would delete the same handle twice; keep one Owned per
// decode result.
struct Owned {
    HBITMAP bitmap = nullptr;
    ~Owned() {
        if (bitmap) DeleteObject(bitmap);
    }
};

// A failed read is recorded without stopping the test, and the image is returned as it stands, so
// callers check its size before they index into it.
PixelImage Pixels(HBITMAP bitmap) {
    PixelImage image;
    EXPECT_TRUE(ReadBitmapPixels(bitmap, image));
    return image;
}

// The platform codec's full decode of a file, area-averaged to the given size:
// what the fitted decode is held against.
PixelImage PlatformFullDecodeShrunk(const std::wstring& path, int width, int height) {
    PixelImage out;
    // Declared before the COM pointers so that it is destroyed after them: the interfaces are
    // released while the apartment still exists.
    ComApartment apartment;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT frameWidth = 0, frameHeight = 0;
    // Each step needs the pointer the one before it produced, and || stops at the first failure,
    // so no null interface is called. A failure returns the image without pixels, which MeanError
    // then reports as a size mismatch.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.PutVoid())) ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(frame->GetSize(&frameWidth, &frameHeight)) ||
        FAILED(factory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return out;
    // Four bytes per pixel, widened to size_t before the multiplication: 1200 × 800 needs
    // 3,840,000 bytes.
    std::vector<uint8_t> full(static_cast<size_t>(frameWidth) * frameHeight * 4);
    if (FAILED(converter->CopyPixels(nullptr, frameWidth * 4, static_cast<UINT>(full.size()), full.data()))) return out;
    out.width = width;
    out.height = height;
    // The buffer must have its final size before BeginAreaShrink, which is handed its address;
    // resizing it later would leave the shrinker with a stale pointer.
    out.bgra.resize(static_cast<size_t>(width) * height * 4);
    AreaShrink shrink;
    if (!BeginAreaShrink(shrink, static_cast<int>(frameWidth), static_cast<int>(frameHeight), width, height,
                         out.bgra.data()))
        return PixelImage{};
    // The source rows go in from top to bottom, each exactly once. No closing call follows, so the
    // output is taken as complete after the last row.
    for (UINT y = 0; y < frameHeight; ++y) AddAreaShrinkRow(shrink, full.data() + static_cast<size_t>(y) * frameWidth * 4);
    return out;
}

// Mean absolute difference over the colour channels; 255 when the sizes differ.
double MeanError(const PixelImage& a, const PixelImage& b, bool lumaOfB = false) {
    // 255 is the largest difference a channel can have, so a mismatch fails every limit used here.
    // The empty check also keeps two empty images from reaching the division by zero below.
    if (a.width != b.width || a.height != b.height || a.bgra.empty()) return 255;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint8_t* p = a.At(x, y);
            const uint8_t* q = b.At(x, y);
            if (lumaOfB) {
                // The pixels are in B, G, R, A order, so the weights run blue, green, red. A pure
                // red pixel (0, 0, 255) gives 0.299 × 255 ≈ 76.2. One channel of the gray picture
                // is enough, since its three colour channels are equal.
                const double luma = 0.114 * q[0] + 0.587 * q[1] + 0.299 * q[2];
                sum += std::abs(p[1] - luma);
            } else {
                // Dividing by three keeps the result on the scale of one channel: differences of
                // 3, 0 and 6 count as 3. The bytes are promoted to int before subtracting, so a
                // negative difference does not wrap.
                sum += (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2])) / 3.0;
            }
        }
    return sum / (static_cast<double>(a.width) * a.height);
}

std::string PhotoBytes() { return ReadFileBytes(Fixture(L"photo.jpg")); }

HBITMAP DecodeBytes(const std::string& bytes, int boxWidth, int boxHeight, JpegFacts* facts) {
    return DecodeJpegMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), boxWidth, boxHeight, facts);
}

// The offset of the first SOFn marker's frame header (precision byte), or 0.
size_t FrameHeaderOffset(const std::string& bytes) {
    // The scan starts behind the two-byte start marker. C4, C8 and CC lie in the SOF range but are
    // not frame headers. A hit skips the marker and the two length bytes, so the smallest offset
    // it can return is 6 and 0 is free to mean "not found". The bound keeps the precision, height
    // and width bytes inside the string.
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = static_cast<uint8_t>(bytes[i + 1]);
        if (static_cast<uint8_t>(bytes[i]) == 0xFF && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
            marker != 0xC8 && marker != 0xCC)
            return i + 4;
    }
    return 0;
}

}  // namespace

TEST(JpegScale, PicksTheSmallestScaleThatStillCoversTheFittedBox) {
    struct Case {
        uint32_t width, height;
        int boxWidth, boxHeight;
        int eighths;
    };
    const Case cases[] = {
        {6000, 4000, 1000, 700, 2},    // the 24 MP photo in a window: 1/4
        {6000, 4000, 256, 256, 1},     // its thumbnail: 1/8
        {6000, 4000, 3000, 3000, 4},   // exactly half
        {6000, 4000, 3001, 3001, 5},   // a pixel more than half
        {6000, 4000, 8000, 8000, 8},   // never enlarged: full size
        {1200, 800, 1000, 700, 7},     // 1050 × 700 covers 1000 × 667
        {800, 600, 300, 300, 3},       // 300 × 225
        {4000, 6000, 700, 1000, 2},    // portrait
        {9, 9, 1, 1, 1},               // ⌈9 ÷ 8⌉ = 2 covers 1
        {10000, 1, 100, 100, 1},       // one row stays one row
    };
    for (const Case& c : cases) {
        int fittedWidth = 0, fittedHeight = 0;
        double scale = 0;
        ASSERT_TRUE(FitIntoBox(static_cast<int>(c.width), static_cast<int>(c.height), c.boxWidth, c.boxHeight,
                               &fittedWidth, &fittedHeight, &scale));
        // For 6000 × 4000 in 1000 × 700 the fitted size is 1000 × 667: 1/8 gives only 750 columns,
        // 2/8 gives 1500, so the answer is 2. At 3001 columns 4/8 falls one short and 5/8 is
        // needed.
        const int eighths = JpegScaleEighths(c.width, c.height, fittedWidth, fittedHeight);
        EXPECT_EQ(eighths, c.eighths) << c.width << "x" << c.height << " into " << c.boxWidth << "x" << c.boxHeight;
        // Both sides must cover the fitted size, because the step after the scaled decode only
        // shrinks.
        EXPECT_GE(JpegScaledSide(c.width, eighths), static_cast<uint32_t>(fittedWidth));
        EXPECT_GE(JpegScaledSide(c.height, eighths), static_cast<uint32_t>(fittedHeight));
    }
    // A side of zero falls back to the full scale.
    EXPECT_EQ(JpegScaleEighths(0, 10, 5, 5), 8);
}

TEST(JpegTurbo, FittedDecodeMatchesThePlatformsFullDecodeAveraged) {
    struct Case {
        int boxWidth, boxHeight;
        int width, height, eighths;
    };
    // The photo is 1200 × 800. In 1000 × 700 it fits as 1000 × 667; 6/8 would give 900 columns, so
    // 7/8 is used and shrunk further. 300 × 200 and 150 × 100 are exactly 2/8 and 1/8, and the
    // last box is larger than the photo, which stays at its own size.
    const Case cases[] = {{1000, 700, 1000, 667, 7}, {300, 300, 300, 200, 2}, {150, 150, 150, 100, 1},
                          {4000, 4000, 1200, 800, 8}};
    const std::wstring path = Fixture(L"photo.jpg");
    for (const Case& c : cases) {
        JpegFacts facts;
        Owned decoded{DecodeJpegFile(path.c_str(), c.boxWidth, c.boxHeight, &facts)};
        ASSERT_NE(decoded.bitmap, nullptr) << c.boxWidth;
        EXPECT_EQ(facts.width, 1200u);
        EXPECT_EQ(facts.height, 800u);
        EXPECT_EQ(facts.scaleEighths, c.eighths) << c.boxWidth;
        const PixelImage ours = Pixels(decoded.bitmap);
        ASSERT_EQ(ours.width, c.width);
        ASSERT_EQ(ours.height, c.height);
        const PixelImage platform = PlatformFullDecodeShrunk(path, c.width, c.height);
        // A scaled decode and an averaged full decode round differently, so the two are compared
        // with a tolerance.
        EXPECT_LT(MeanError(ours, platform), 2.0) << c.boxWidth;
        // MeanError ignores alpha, so opacity is checked separately.
        EXPECT_EQ(ours.At(c.width / 2, c.height / 2)[3], 255);
    }
}

TEST(JpegTurbo, EveryCodingDecodesToThePicture) {
    JpegFacts baselineFacts;
    Owned baseline{DecodeJpegFile(Fixture(L"photo.jpg").c_str(), 300, 300, &baselineFacts)};
    ASSERT_NE(baseline.bitmap, nullptr);
    EXPECT_FALSE(baselineFacts.progressive);
    const PixelImage reference = Pixels(baseline.bitmap);
    struct Case {
        const wchar_t* name;
        int components;
        bool progressive, arithmetic, adobe;
        double maxError;
    };
    // The limit is widest where the colours take another route: the gray file is compared by luma,
    // and the CMYK file is converted from four components.
    const Case cases[] = {
        {L"progressive.jpg", 3, true, false, false, 1.0},
        {L"arithmetic.jpg", 3, false, true, false, 1.0},
        {L"restart.jpg", 3, false, false, false, 1.0},
        {L"gray.jpg", 1, false, false, false, 3.0},
        {L"cmyk.jpg", 4, false, false, true, 6.0},
    };
    for (const Case& c : cases) {
        JpegFacts facts;
        Owned decoded{DecodeJpegFile(Fixture(c.name).c_str(), 300, 300, &facts)};
        ASSERT_NE(decoded.bitmap, nullptr) << c.name;
        EXPECT_EQ(facts.components, c.components) << c.name;
        EXPECT_EQ(facts.progressive, c.progressive) << c.name;
        EXPECT_EQ(facts.arithmetic, c.arithmetic) << c.name;
        EXPECT_EQ(facts.adobeInverted, c.adobe) << c.name;
        EXPECT_EQ(facts.warnings, 0) << c.name;
        const bool gray = c.components == 1;
        EXPECT_LT(MeanError(Pixels(decoded.bitmap), reference, gray), c.maxError) << c.name;
    }
}

TEST(JpegTurbo, DamageIsDecodedPastAndCounted) {
    const std::string restart = ReadFileBytes(Fixture(L"restart.jpg"));
    ASSERT_GT(restart.size(), 20000u);
    // Scribble over entropy-coded data in the middle of the scan, restart
    // markers included: decoding resumes at the next intact one.
    std::string damaged = restart;
    // The 600 bytes are the same on every run. Since 37 is odd, 256 steps run through all byte
    // values, so the damage also contains 0xFF, the byte that introduces markers.
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 600; ++i) damaged[i] = static_cast<char>(i * 37);
    // The first half of the file only.
    const std::string truncated = restart.substr(0, restart.size() / 2);
    // The cast gives both pointers the same type; without it the list's element type could not be
    // deduced.
    for (const std::string* bytes : {static_cast<const std::string*>(&damaged), &truncated}) {
        JpegFacts facts;
        Owned decoded{DecodeBytes(*bytes, 300, 300, &facts)};
        ASSERT_NE(decoded.bitmap, nullptr);
        EXPECT_GT(facts.warnings, 0);
        const PixelImage pixels = Pixels(decoded.bitmap);
        EXPECT_EQ(pixels.width, 300);
        EXPECT_EQ(pixels.height, 200);
    }
}

TEST(JpegTurbo, RefusesWhatItCannotDecodeSoThePlatformMayTry) {
    const std::string photo = PhotoBytes();
    const size_t frame = FrameHeaderOffset(photo);
    ASSERT_GT(frame, 0u);
    std::string huge = photo;  // 65000 × 65000 claimed: refused before any pixel
    // Height and width follow the precision byte as big-endian pairs: 0xFD × 256 + 0xE8 = 64768 +
    // 232 = 65000.
    huge[frame + 1] = static_cast<char>(0xFD), huge[frame + 2] = static_cast<char>(0xE8);
    huge[frame + 3] = static_cast<char>(0xFD), huge[frame + 4] = static_cast<char>(0xE8);
    std::string twelveBit = photo;
    twelveBit[frame] = 12;
    const std::string cases[] = {huge, twelveBit, photo.substr(0, 300), std::string("\xFF\xD8\xFF", 3), "not a jpeg"};
    for (const std::string& bytes : cases) {
        JpegFacts facts;
        Owned decoded{DecodeBytes(bytes, 300, 300, &facts)};
        EXPECT_EQ(decoded.bitmap, nullptr) << bytes.size();
    }
    JpegFacts facts;
    Owned none{DecodeBytes(huge, 300, 300, &facts)};
    // The facts are filled in from the header even though the decode is refused.
    EXPECT_EQ(facts.width, 65000u);
}

TEST(JpegTurbo, TheImageDecoderTakesJpegThroughIt) {
    uint32_t width = 0, height = 0, sourceWidth = 0, sourceHeight = 0;
    Owned decoded{DecodeImageFile(Fixture(L"photo.jpg").c_str(), 150, 150, &width, &height, &sourceWidth, &sourceHeight)};
    ASSERT_NE(decoded.bitmap, nullptr);
    EXPECT_EQ(width, 150u);
    EXPECT_EQ(height, 100u);
    EXPECT_EQ(sourceWidth, 1200u);
    EXPECT_EQ(sourceHeight, 800u);
    Owned direct{DecodeJpegFile(Fixture(L"photo.jpg").c_str(), 150, 150)};
    // The error must be exactly zero here: both calls have to reach the same decoder with the same
    // box, so a tolerance would hide a different route.
    EXPECT_EQ(MeanError(Pixels(decoded.bitmap), Pixels(direct.bitmap)), 0.0);
}
