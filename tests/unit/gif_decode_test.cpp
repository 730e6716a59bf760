#include "engines/image/gif_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/engine_bitmap.h"
#include "engines/image/gif_animation.h"
#include "engines/image/image_decode.h"
#include "engines/image/image_header.h"
#include "tests/support/gif_files.h"
#include "tests/support/test_support.h"

namespace {

const uint8_t* Data(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// The screen after frame `index`, as 0xAARRGGBB values.
std::vector<uint32_t> Screen(const std::string& bytes, uint32_t index) {
    GifDecoder decoder;
    if (!OpenGifDecoder(Data(bytes), bytes.size(), decoder) || !ComposeGifFrame(decoder, index)) return {};
    return decoder.canvas;
}

// An engine bitmap's pixels as 0xAARRGGBB values (premultiplied; opaque here).
std::vector<uint32_t> Pixels(HBITMAP bitmap) {
    PixelImage image;
    std::vector<uint32_t> out;
    if (!bitmap || !ReadBitmapPixels(bitmap, image)) return out;
    for (size_t i = 0; i + 3 < image.bgra.size(); i += 4)
        out.push_back(uint32_t{image.bgra[i + 3]} << 24 | uint32_t{image.bgra[i + 2]} << 16 |
                      uint32_t{image.bgra[i + 1]} << 8 | image.bgra[i]);
    DeleteObject(bitmap);
    return out;
}

// Solid frames whose graphic control blocks then say `disposal` and, when
// `transparentOwnColour`, that the frame's own colour is transparent.
std::string WithControl(std::string bytes, size_t frame, uint8_t disposal, bool transparentOwnColour = false) {
    size_t at = bytes.find("\x21\xF9\x04");
    for (size_t i = 0; i < frame; ++i) at = bytes.find("\x21\xF9\x04", at + 1);
    bytes[at + 3] = static_cast<char>(disposal << 2 | (transparentOwnColour ? 1 : 0));
    if (transparentOwnColour) {
        // The frame's colour index is the first code after its clear code.
        const size_t descriptor = bytes.find('\x2C', at);
        bytes[at + 6] = bytes[descriptor + 10 + 3];
    }
    return bytes;
}

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

}  // namespace

TEST(GifDecode, FramesEncodedByARealEncoderMatchThePlatformDecoder) {
    // ImageMagick's LZW grows the code size to 12 bits and fills the table;
    // the platform's decoder reads these whole files correctly.
    for (const wchar_t* name : {L"plasma.gif", L"plasma-interlaced.gif", L"plasma-frames.gif"}) {
        const std::string bytes = ReadFileBytes(Fixture(name));
        ASSERT_FALSE(bytes.empty()) << Narrow(name);
        const std::vector<uint32_t> platform = Pixels(DecodeImageFile(Fixture(name).c_str(), 4096, 4096));
        const std::vector<uint32_t> own = Screen(bytes, 0);
        ASSERT_EQ(own.size(), platform.size()) << Narrow(name);
        size_t different = 0;
        for (size_t i = 0; i < own.size(); ++i) different += own[i] != platform[i];
        EXPECT_EQ(different, 0u) << Narrow(name) << " of " << own.size();
    }
}

TEST(GifDecode, ACutFileKeepsTheFramesBeforeTheCut) {
    const std::string bytes = ReadFileBytes(Fixture(L"plasma-frames.gif"));
    GifDecoder whole;
    ASSERT_TRUE(OpenGifDecoder(Data(bytes), bytes.size(), whole));
    EXPECT_TRUE(whole.complete);
    ASSERT_EQ(whole.frames.size(), 3u);
    const size_t thirdData = whole.frames[2].data, firstData = whole.frames[0].data;
    const struct {
        const char* name;
        size_t length;
        size_t frames;
    } cases[] = {
        {"without the trailer", bytes.size() - 1, 3},
        {"inside the third frame's data", thirdData + 40, 2},
        {"right after the third frame's descriptor", thirdData - 1, 2},
        {"inside the first frame's data", firstData + 300, 1},
    };
    for (const auto& c : cases) {
        const std::string cut = bytes.substr(0, c.length);
        GifDecoder decoder;
        ASSERT_TRUE(OpenGifDecoder(Data(cut), cut.size(), decoder)) << c.name;
        EXPECT_FALSE(decoder.complete) << c.name;
        ASSERT_EQ(decoder.frames.size(), c.frames) << c.name;
        EXPECT_FALSE(ScanGifStructure(Data(cut), cut.size()).complete) << c.name;
        EXPECT_TRUE(GifCut(MemoryByteSource(Data(cut), cut.size()))) << c.name;
        if (c.frames > 1 || decoder.frames[0].whole) {
            for (uint32_t frame = 0; frame < c.frames; ++frame)
                EXPECT_EQ(Screen(cut, frame), Screen(bytes, frame)) << c.name << " frame " << frame;
            continue;
        }
        // The first frame alone, as far as its data goes: the rows above the
        // cut as in the whole file, the last row not reached.
        const std::vector<uint32_t> part = Screen(cut, 0), full = Screen(bytes, 0);
        ASSERT_EQ(part.size(), full.size());
        EXPECT_TRUE(std::equal(part.begin(), part.begin() + whole.screenWidth, full.begin())) << c.name;
        EXPECT_EQ(std::count(part.end() - whole.screenWidth, part.end(), 0u), whole.screenWidth) << c.name;
    }
    GifDecoder none;
    const std::string header = bytes.substr(0, firstData - 11);
    EXPECT_FALSE(OpenGifDecoder(Data(header), header.size(), none)) << "no image descriptor at all";
    EXPECT_FALSE(GifCut(MemoryByteSource(Data(bytes), bytes.size())));
}

TEST(GifDecode, DisposalAndTransparencyComposeAsAPlayerShowsThem) {
    // A red 4 × 4 screen, a green 2 × 2 frame at its top left, a blue one at its bottom right.
    const std::string frames = GifFile(4, 4, {{4, 4, RGB(255, 0, 0), 5}, {2, 2, RGB(0, 255, 0), 5}, {2, 2, RGB(0, 0, 255), 5, 2, 2}});
    const struct {
        const char* name;
        std::string bytes;
        uint32_t topLeft, bottomRight, topRight;
    } cases[] = {
        {"kept", frames, kGreen, kBlue, kRed},
        {"green cleared after it was shown", WithControl(frames, 1, 2), 0, kBlue, kRed},
        {"the screen before green restored", WithControl(frames, 1, 3), kRed, kBlue, kRed},
        {"blue transparent", WithControl(frames, 2, 1, true), kGreen, kRed, kRed},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> screen = Screen(c.bytes, 2);
        ASSERT_EQ(screen.size(), 16u) << c.name;
        EXPECT_EQ(screen[0], c.topLeft) << c.name;
        EXPECT_EQ(screen[15], c.bottomRight) << c.name;
        EXPECT_EQ(screen[3], c.topRight) << c.name;
        // Going back to the first frame starts again from an empty screen.
        EXPECT_EQ(Screen(c.bytes, 0), std::vector<uint32_t>(16, kRed)) << c.name;
    }
}

TEST(GifDecode, HostileDataStaysWithinTheFrameAndTheBytes) {
    std::mt19937 random(20261218);
    const std::string seed = ReadFileBytes(Fixture(L"plasma-frames.gif"));
    ASSERT_FALSE(seed.empty());
    // LZW data of random bytes: never more indexes than asked for.
    for (int round = 0; round < 200; ++round) {
        std::string data;
        for (int block = 0; block < 4; ++block) {
            data += static_cast<char>(255);
            for (int i = 0; i < 255; ++i) data += static_cast<char>(random());
        }
        data += '\0';
        std::vector<uint8_t> out;
        const uint8_t minCodeSize = static_cast<uint8_t>(1 + random() % 12);
        const size_t count = random() % 5000;
        const size_t decoded = DecodeGifLzw(Data(data), data.size(), 0, minCodeSize, count, out);
        EXPECT_LE(decoded, count);
        EXPECT_EQ(out.size(), decoded);
        if (minCodeSize > 11) EXPECT_EQ(decoded, 0u);
    }
    // Mutated files: every frame composes onto a screen of the claimed size.
    for (int round = 0; round < 400; ++round) {
        std::string bytes = seed;
        for (int flips = 1 + random() % 6; flips > 0; --flips) bytes[random() % bytes.size()] = static_cast<char>(random());
        if (random() % 3 == 0) bytes.resize(random() % bytes.size());
        GifDecoder decoder;
        if (!OpenGifDecoder(Data(bytes), bytes.size(), decoder)) continue;
        if (uint64_t{decoder.screenWidth} * decoder.screenHeight > kMaxGifScreenPixels) continue;
        for (uint32_t frame = 0; frame < decoder.frames.size(); ++frame) {
            ASSERT_TRUE(ComposeGifFrame(decoder, frame)) << round;
            ASSERT_EQ(decoder.canvas.size(), size_t{decoder.screenWidth} * decoder.screenHeight) << round;
        }
    }
}

// The platform's decoders keep what they had decoded when they fail on a cut
// GIF (about 30 MB for a 22 KB file, on every one of the four openings of a
// load): a cut file goes to our own decoder for the picture and the
// animation, and the platform's metadata readers are not given it.
TEST(GifDecode, ACutFileNeverReachesThePlatformDecoders) {
    ScratchFolder folder;
    const std::string bytes = ReadFileBytes(Fixture(L"plasma-frames.gif"));
    GifDecoder whole;
    ASSERT_TRUE(OpenGifDecoder(Data(bytes), bytes.size(), whole));
    const std::wstring cutPath = folder / L"cut.gif", wholePath = folder / L"whole.gif";
    WriteFileBytes(cutPath, bytes.substr(0, whole.frames[2].data + 40));
    WriteFileBytes(wholePath, bytes);

    bool cut = false;
    ASSERT_TRUE(ImageFileAcceptable(cutPath.c_str(), &cut));
    EXPECT_TRUE(cut);
    EXPECT_FALSE(ImageFileFitForPlatformMetadata(cutPath.c_str()));
    EXPECT_EQ(Pixels(DecodeImageFile(cutPath.c_str(), 4096, 4096)), Screen(bytes, 0));

    GifMovie* movie = OpenGifMovie(cutPath.c_str());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->image, nullptr) << "GDI+ was given the file";
    ASSERT_NE(movie->own, nullptr);
    ASSERT_EQ(movie->frameCount, 2u);
    EXPECT_EQ(movie->delays, (std::vector<int32_t>{70, 70}));
    for (uint32_t frame : {1u, 0u, 1u}) {
        int width = 0, height = 0, sourceWidth = 0, sourceHeight = 0;
        EXPECT_EQ(Pixels(RenderGifMovieFrame(movie, frame, 4096, 4096, &width, &height, &sourceWidth, &sourceHeight)),
                  Screen(bytes, frame))
            << frame;
        EXPECT_EQ(width, 40);
        EXPECT_EQ(sourceHeight, 30);
    }
    int width = 0, height = 0;
    DeleteObject(RenderGifMovieFrame(movie, 0, 20, 20, &width, &height, nullptr, nullptr));
    EXPECT_EQ(width, 20) << "fitted into the box";
    EXPECT_EQ(height, 15);
    CloseGifMovie(movie);

    ASSERT_TRUE(ImageFileAcceptable(wholePath.c_str(), &cut));
    EXPECT_FALSE(cut);
    EXPECT_TRUE(ImageFileFitForPlatformMetadata(wholePath.c_str()));
    movie = OpenGifMovie(wholePath.c_str());
    ASSERT_NE(movie, nullptr);
    EXPECT_NE(movie->image, nullptr);
    EXPECT_EQ(movie->own, nullptr);
    CloseGifMovie(movie);
}
