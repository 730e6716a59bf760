/*
 * Checks GIF playback from raw bytes up to rendered frames. Files are built in memory, and some
 * have their size fields overwritten so that they claim far more than they hold. The structure
 * scan and its fitness verdict, the conversion of delays and the fitting into a box are first
 * tested alone. The last test writes real files and uses all of it through a movie, which is
 * opened, rendered frame by frame and then closed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engines/image/gif_animation.h"
#include "tests/support/gif_files.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

// Passes the size explicitly because GIF data contains zero bytes, at which a C string would end.
GifStructure Scan(const std::string& bytes) {
    return ScanGifStructure(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The delay of 5 matters: it puts a control block before each frame, which FramesClaiming searches
// for.
std::vector<GifFrameSpec> Frames(size_t count, uint16_t side = 1) {
    return std::vector<GifFrameSpec>(count, GifFrameSpec{side, side, kRed, 5});
}

// A frame descriptor claiming a size, followed by one empty data chain.
std::string ClaimingFrame(uint16_t screen, uint16_t frameWidth, uint16_t frameHeight) {
    std::string bytes = GifFile(screen, screen, {{1, 1, kRed}});
    // Starts after the 13 header bytes and the table of 128 three-byte colours, so a colour byte
    // of 0x2C is not mistaken for the descriptor.
    const size_t descriptor = bytes.find('\x2C', 13 + 128 * 3);
    // Width sits at offset 5 and height at 7, low byte first: 60000 is 0xEA60, stored as 60 EA.
    bytes[descriptor + 5] = static_cast<char>(frameWidth & 0xFF);
    bytes[descriptor + 6] = static_cast<char>(frameWidth >> 8);
    bytes[descriptor + 7] = static_cast<char>(frameHeight & 0xFF);
    bytes[descriptor + 8] = static_cast<char>(frameHeight >> 8);
    return bytes;
}

// Frames of 1 x 1 pixels whose descriptors all claim width x height.
std::string FramesClaiming(size_t count, uint16_t width, uint16_t height) {
    std::string bytes = GifFile(width, height, Frames(count));
    for (size_t at = bytes.find("\x21\xF9\x04"); at != std::string::npos; at = bytes.find("\x21\xF9\x04", at + 1)) {
        // The control block is 8 bytes long: three matched here, four of content and a terminator.
        // The frame descriptor follows directly.
        const size_t descriptor = at + 8;
        bytes[descriptor + 5] = static_cast<char>(width & 0xFF);
        bytes[descriptor + 6] = static_cast<char>(width >> 8);
        bytes[descriptor + 7] = static_cast<char>(height & 0xFF);
        bytes[descriptor + 8] = static_cast<char>(height >> 8);
    }
    return bytes;
}

}  // namespace

TEST(GifStructure, WalksBlocksAndBoundsWhatReachesTheDecoder) {
    const std::string three = GifFile(30, 20, {{30, 20, kRed, 0}, {30, 20, kGreen, 5}, {30, 20, kBlue, 2000}});
    // A file can be readable and still unfit. Damage after a complete descriptor keeps the frames
    // counted so far, while a cut before it, here at byte 410, leaves nothing usable. The frame
    // total is limited as well as the pixels: seven frames of 4096 x 4096 are about 117 million
    // pixels and pass, nine are about 151 million and do not.
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
        uint32_t frames;
        bool fit;
    } cases[] = {
        {"three frames", three, true, 3, true},
        {"cut inside the last frame's data", three.substr(0, three.size() - 40), true, 3, true},
        {"cut inside the first descriptor", three.substr(0, 13 + 128 * 3 + 8 + 5), false, 0, false},
        {"cut inside the global table", three.substr(0, 100), false, 0, false},
        {"junk after the frames ends the walk", three.substr(0, three.size() - 1) + "junk", true, 3, true},
        {"not a GIF", "GIF88a" + three.substr(6), false, 0, false},
        {"a logical screen of 65535 x 65535", GifFile(65535, 65535, {{1, 1, kRed, 5}}), true, 1, false},
        {"a frame far past a small screen", ClaimingFrame(10, 60000, 60000), true, 1, false},
        {"a frame of width 0", ClaimingFrame(10, 0, 5), true, 1, false},
        {"as many frames as allowed", GifFile(1, 1, Frames(kMaxGifFrames)), true, kMaxGifFrames, true},
        {"100,000 frames: counting stops past the limit", GifFile(1, 1, Frames(100000)), true, kMaxGifFrames + 1,
         false},
        // Each frame fits the screen, nine of them together do not.
        {"frames within the limit together", FramesClaiming(7, 4096, 4096), true, 7, true},
        {"frames too large together", FramesClaiming(9, 4096, 4096), true, 9, false},
    };
    for (const Case& c : cases) {
        const GifStructure gif = Scan(c.bytes);
        EXPECT_EQ(gif.readable, c.readable) << c.name;
        EXPECT_EQ(gif.frameCount, c.frames) << c.name;
        EXPECT_EQ(GifFitForPlayback(gif), c.fit) << c.name;
    }
    // The header says 10; the reported screen grows to cover the largest frame, so an oversized
    // frame cannot hide behind a small screen.
    EXPECT_EQ(Scan(ClaimingFrame(10, 60000, 60000)).screenWidth, 60000u);
    EXPECT_TRUE(Scan(three).delayBlocks);
    EXPECT_FALSE(Scan(GifFile(4, 4, {{4, 4, kRed}, {4, 4, kGreen}})).delayBlocks);
}

TEST(GifStructure, EveryPrefixOfAFileIsWalkedWithinIt) {
    const std::string bytes = GifFile(7, 5, {{7, 5, kRed, 3}, {3, 2, kGreen, -1, 2, 2}});
    // Includes length 0 and the complete file.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        // A copy of exactly that length, so a read past it is a read past the heap block.
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
        const GifStructure gif = ScanGifStructure(prefix.data(), prefix.size());
        // Only an upper bound, since the count depends on where the cut falls.
        EXPECT_LE(gif.frameCount, 2u) << length;
    }
}

TEST(GifDelays, PropertyValuesBecomeClampedMilliseconds) {
    // Packs each number as four bytes, lowest first: 2000 becomes D0 07 00 00.
    auto values = [](std::initializer_list<uint32_t> list) {
        std::string bytes;
        for (uint32_t value : list)
            for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string value;
        // Separate from the string so that a value can be cut in the middle: 10 of 12 bytes give
        // two whole delays, and the third frame gets the default of 100.
        size_t length;  // of the value handed over
        uint32_t frames;
        std::vector<int32_t> delays;
    } cases[] = {
        {"0, 5 and 2000 hundredths", values({0, 5, 2000}), 12, 3, {20, 50, 10000}},
        {"fewer values than frames", values({7}), 4, 3, {70, 100, 100}},
        {"more values than frames", values({1, 2, 3}), 12, 2, {20, 20}},
        {"a length not a multiple of 4", values({30, 40, 50}), 10, 3, {300, 400, 100}},
        {"a length below 4", values({30}), 3, 2, {100, 100}},
        {"huge values do not wrap", values({0xFFFFFFFFu, 429496730u}), 8, 2, {10000, 10000}},
        {"no frames", values({5}), 4, 0, {}},
    };
    // Hundredths are multiplied by 10 and held between 20 and 10000. In 32 bits 429496730 times 10
    // would wrap to 4 and end up as 20, so 10000 proves a wider calculation.
    for (const Case& c : cases) {
        EXPECT_EQ(FrameDelaysFromProperty(reinterpret_cast<const uint8_t*>(c.value.data()), c.length, c.frames),
                  c.delays)
            << c.name;
    }
    EXPECT_EQ(FrameDelaysFromProperty(nullptr, 0, 2), (std::vector<int32_t>{100, 100})) << "no property";
    EXPECT_EQ(FrameDelaysFromProperty(nullptr, 0, 100000).size(), kMaxGifFrames) << "bounded by the frame limit";
}

// The smaller of the two ratios wins: 2000 x 1000 in 1000 x 800 scales by 0.5 to 1000 x 500.
// Neither side drops below 1, even for an empty or negative box.
TEST(GifFit, FramesShrinkIntoTheBoxButNeverGrow) {
    struct Case {
        uint32_t width, height;
        int boxWidth, boxHeight;
        LONG fitWidth, fitHeight;
    } cases[] = {
        {300, 200, 1000, 800, 300, 200}, {2000, 1000, 1000, 800, 1000, 500}, {1000, 2000, 1000, 800, 400, 800},
        {10000, 1, 100, 100, 100, 1},    {65535, 65535, 4096, 4096, 4096, 4096}, {5, 5, 0, -3, 1, 1},
    };
    for (const Case& c : cases) {
        const SIZE fit = FitGifFrame(c.width, c.height, c.boxWidth, c.boxHeight);
        EXPECT_EQ(fit.cx, c.fitWidth) << c.width << "x" << c.height;
        EXPECT_EQ(fit.cy, c.fitHeight) << c.width << "x" << c.height;
    }
}

TEST(GifMovie, GdiplusGivesFramesAndDelays) {
    ScratchFolder folder;
    const std::wstring path = folder / L"three.gif";
    WriteFileBytes(path, GifFile(300, 200, {{300, 200, kRed, 0}, {300, 200, kGreen, 5}, {300, 200, kBlue, 2000}}));
    GifMovie* movie = OpenGifMovie(path.c_str());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->frameCount, 3u);
    EXPECT_EQ(movie->delays, (std::vector<int32_t>{20, 50, 10000}));
    const COLORREF colors[] = {kRed, kGreen, kBlue};
    // Returns to frame 0 after the last, as a looping playback does.
    for (uint32_t frame : {0u, 1u, 2u, 0u}) {
        Rendered rendered;
        int sourceWidth = 0, sourceHeight = 0;
        rendered.Take(RenderGifMovieFrame(movie, frame, 1000, 800, &rendered.width, &rendered.height, &sourceWidth,
                                          &sourceHeight));
        ASSERT_NE(rendered.bitmap, nullptr) << frame;
        EXPECT_EQ(rendered.width, 300) << "never enlarged";
        EXPECT_EQ(rendered.height, 200);
        EXPECT_EQ(sourceWidth, 300);
        EXPECT_EQ(rendered.At(150, 100), colors[frame]) << frame;
        EXPECT_EQ(rendered.pixels.At(0, 0)[3], 255);
    }
    Rendered fitted;
    // The ratio is 150 / 300, giving 150 x 100. The source size is optional and may be null.
    fitted.Take(RenderGifMovieFrame(movie, 1, 150, 150, &fitted.width, &fitted.height, nullptr, nullptr));
    EXPECT_EQ(fitted.width, 150);
    EXPECT_EQ(fitted.height, 100);
    EXPECT_EQ(fitted.At(75, 50), kGreen);
    EXPECT_EQ(RenderGifMovieFrame(movie, 3, 100, 100, nullptr, nullptr, nullptr, nullptr), nullptr) << "past the end";
    CloseGifMovie(movie);

    const std::wstring plain = folder / L"plain.gif";
    WriteFileBytes(plain, GifFile(4, 4, {{4, 4, kRed}, {4, 4, kGreen}}));
    movie = OpenGifMovie(plain.c_str());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->delays, (std::vector<int32_t>{100, 100})) << "no delay blocks";
    CloseGifMovie(movie);

    // Both files are readable but fail the fitness check, one by its screen and one by its frame
    // count, so opening must return null.
    for (const std::string& hostile : {GifFile(65535, 65535, {{1, 1, kRed, 5}}), GifFile(1, 1, Frames(100000))}) {
        WriteFileBytes(path, hostile);
        EXPECT_EQ(OpenGifMovie(path.c_str()), nullptr) << "left to the still-picture decoder";
    }
}
