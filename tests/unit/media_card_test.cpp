// The drawn media card: clamped sizes, disc geometry, colours, symbol and label.
#include <gtest/gtest.h>

#include <string>

#include "media/media_card.h"
#include "tests/support/rendered.h"

namespace {

constexpr COLORREF kBackground = RGB(28, 32, 42);
constexpr COLORREF kDisc = RGB(42, 116, 244);
constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST(MediaCard, GeometryFollowsTheRequestedSize) {
    const struct {
        int width, height;
        int cardWidth, cardHeight, disc, centreX, centreY;
    } cases[] = {
        {32, 32, 64, 64, 36, 32, 27},         // clamped up; the disc never below 36
        {1024, 256, 1024, 256, 122, 512, 110},
        {256, 256, 256, 256, 122, 128, 110},
        {5000, 5000, 1024, 1024, 491, 512, 440},  // clamped down
        {-7, 0, 64, 64, 36, 32, 27},
        {96, 200, 96, 200, 46, 48, 86},
    };
    for (const auto& item : cases) {
        const MediaCardLayout layout = MediaCardLayoutFor(item.width, item.height);
        SCOPED_TRACE(testing::Message() << item.width << " x " << item.height);
        EXPECT_EQ(layout.width, item.cardWidth);
        EXPECT_EQ(layout.height, item.cardHeight);
        EXPECT_EQ(layout.discDiameter, item.disc);
        EXPECT_EQ((layout.disc.left + layout.disc.right) / 2, item.centreX);
        EXPECT_EQ((layout.disc.top + layout.disc.bottom) / 2, item.centreY);
        EXPECT_EQ(layout.disc.right - layout.disc.left, item.disc / 2 * 2);
        EXPECT_EQ(layout.labelHeight, std::max(13, item.cardHeight / 10));
        EXPECT_EQ(layout.label.top, item.cardHeight * 72 / 100);
    }
}

TEST(MediaCard, DrawsBackgroundDiscSymbolAndLabel) {
    Rendered card;
    card.Take(RenderMediaCard(L"C:\\films\\holiday.mkv", 1024, 256, &card.width, &card.height));
    ASSERT_NE(card.bitmap, nullptr);
    EXPECT_EQ(card.width, 1024);
    EXPECT_EQ(card.height, 256);
    EXPECT_EQ(card.pixels.width, 1024);
    EXPECT_EQ(card.pixels.height, 256);
    EXPECT_EQ(card.At(0, 0), kBackground);
    EXPECT_EQ(card.At(1023, 255), kBackground);
    // Inside the disc (centre 512, 110, radius 61) but left of the symbol; just outside it.
    EXPECT_EQ(card.At(512 - 55, 110), kDisc);
    EXPECT_EQ(card.At(512, 110 - 58), kDisc);
    EXPECT_EQ(card.At(512 - 64, 110), kBackground);
    EXPECT_EQ(card.At(512, 110 + 64), kBackground);
    // White ink: the play symbol in the disc and the label below it.
    int symbolInk = 0, labelInk = 0;
    for (int y = 49; y < 171; ++y)
        for (int x = 451; x < 573; ++x) symbolInk += card.At(x, y) == kWhite;
    for (int y = 256 * 72 / 100; y < 256 - 256 / 14; ++y)
        for (int x = 1024 / 12; x < 1024 - 1024 / 12; ++x) labelInk += card.At(x, y) != kBackground;
    EXPECT_GT(symbolInk, 100);
    EXPECT_GT(labelInk, 50);
    for (size_t k = 3; k < card.pixels.bgra.size(); k += 4) ASSERT_EQ(card.pixels.bgra[k], 255) << "pixel " << k / 4;
}

TEST(MediaCard, SmallestCardAndKinds) {
    Rendered small;
    small.Take(RenderMediaCard(L"x.mp4", 32, 32, &small.width, &small.height));
    ASSERT_NE(small.bitmap, nullptr);
    EXPECT_EQ(small.width, 64);
    EXPECT_EQ(small.pixels.width, 64);
    EXPECT_EQ(small.pixels.height, 64);
    // Disc of 36 centred at (32, 27).
    EXPECT_EQ(small.At(32 - 16, 27), kDisc);
    EXPECT_EQ(small.At(32 - 20, 27), kBackground);

    // The symbol differs between audio and video; the label between extensions;
    // nothing but the extension decides.
    Rendered video, audio, other, noExtension;
    video.Take(RenderMediaCard(L"a.mkv", 256, 256, nullptr, nullptr));
    audio.Take(RenderMediaCard(L"a.mp3", 256, 256, nullptr, nullptr));
    other.Take(RenderMediaCard(L"Z:\\does\\not\\exist.MKV", 256, 256, nullptr, nullptr));
    noExtension.Take(RenderMediaCard(L"README", 256, 256, nullptr, nullptr));
    ASSERT_TRUE(video.bitmap && audio.bitmap && other.bitmap && noExtension.bitmap);
    EXPECT_EQ(video.pixels.bgra, other.pixels.bgra);
    auto rows = [](const Rendered& card, int top, int bottom) {
        return std::vector<uint8_t>(card.pixels.bgra.begin() + top * 256 * 4, card.pixels.bgra.begin() + bottom * 256 * 4);
    };
    EXPECT_NE(rows(video, 49, 171), rows(audio, 49, 171));  // ▶ and ♫
    EXPECT_NE(rows(video, 184, 238), rows(audio, 184, 238));  // MKV and MP3
    // Without an extension the label is empty: nothing but background below the disc.
    int labelInk = 0;
    for (int y = 184; y < 238; ++y)
        for (int x = 0; x < 256; ++x) labelInk += noExtension.At(x, y) != kBackground;
    EXPECT_EQ(labelInk, 0);
}

}  // namespace
