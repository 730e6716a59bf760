/*
 * Checks two pure rules behind loading: how large a target box a client area and format give, and
 * when sampled BGRA pixels count as dark. Both tests pass literal or generated data straight to
 * the functions, so no window or file is needed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "formats/format_table.h"
#include "viewer/layout.h"
#include "viewer/load.h"

TEST(TargetBox, ClientSizeWithinLimits) {
    struct Case {
        RECT client;
        const wchar_t* extension;
        LONG width, height;
    };
    // Small clients are raised to 1024 × 768 and large ones capped at 4096 each way. Between those
    // limits the width is kept and the height loses 72, so 1200 gives 1128. The two SVG formats
    // get 4096 × 4096 even for a 300 × 200 client.
    for (const Case& c : {Case{{0, 0, 800, 600}, L".png", 1024, 768}, Case{{0, 0, 5000, 5000}, L".png", 4096, 4096},
                          Case{{0, 0, 2000, 1200}, L".jpg", 2000, 1128}, Case{{0, 0, 300, 200}, L".svg", 4096, 4096},
                          Case{{0, 0, 300, 200}, L".svgz", 4096, 4096}}) {
        const SIZE box = TargetBoxFor(c.client, FindFormat(c.extension));
        EXPECT_EQ(box.cx, c.width) << c.client.right;
        EXPECT_EQ(box.cy, c.height) << c.client.bottom;
    }
}

TEST(ContentIsDark, AveragesSampledOpaquePixels) {
    // Fills all four bytes of each pixel with the value, then overwrites every fourth byte, the
    // alpha, so the colour is always a grey.
    auto pixels = [](size_t count, uint8_t value, uint8_t alpha) {
        std::vector<uint8_t> bgra(count * 4, value);
        for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = alpha;
        return bgra;
    };
    EXPECT_TRUE(SampledPixelsAreDark(pixels(100, 0, 255).data(), 100));
    EXPECT_FALSE(SampledPixelsAreDark(pixels(100, 0, 0).data(), 100)) << "all transparent";
    // Grey 105 is the first value no longer dark; 104 on the next line still is.
    EXPECT_FALSE(SampledPixelsAreDark(pixels(100, 105, 255).data(), 100));
    EXPECT_TRUE(SampledPixelsAreDark(pixels(100, 104, 255).data(), 100));
    EXPECT_FALSE(SampledPixelsAreDark(nullptr, 0));

    // 2000 × 1000 pixels are sampled at every 20th: make exactly those black.
    std::vector<uint8_t> sampled = pixels(2000 * 1000, 255, 255);
    for (size_t i = 0; i < 2000 * 1000; i += 20) sampled[i * 4] = sampled[i * 4 + 1] = sampled[i * 4 + 2] = 0;
    EXPECT_TRUE(SampledPixelsAreDark(sampled.data(), 2000 * 1000));
    std::vector<uint8_t> between = pixels(2000 * 1000, 0, 255);
    for (size_t i = 0; i < 2000 * 1000; i += 20) between[i * 4] = between[i * 4 + 1] = between[i * 4 + 2] = 255;
    EXPECT_FALSE(SampledPixelsAreDark(between.data(), 2000 * 1000)) << "pixels between the samples do not count";
}
