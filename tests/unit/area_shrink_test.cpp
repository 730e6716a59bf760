/*
 * Checks an area-averaging shrink that takes its source row by row against hand-worked weights, a
 * slow reference and simple pictures. Shrink runs it from start to end: begin with the sizes and
 * the target buffer, add the source rows from the top, expect it to be done after the last.
 * ReferenceShrink works out the same picture directly from overlapping areas, and a test on random
 * images compares the two. Other tests look at the fractions at pixel borders, the row layouts,
 * the moment target rows appear and the sizes that are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engines/image/area_shrink.h"

namespace {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    // Counts 4 bytes per pixel, so it does not fit rows in the Bgr or Gray layout; Shrink works
    // out its own stride for those.
    const uint8_t* Row(int y) const { return bgra.data() + static_cast<size_t>(y) * width * 4; }
};

// `source.bgra` holds rows in `layout`.
Pixels Shrink(const Pixels& source, int width, int height, RowLayout layout = RowLayout::Pbgra) {
    // The target starts as 0xAB and not as zeros, so that pixels the shrink leaves unwritten do
    // not pass for black or transparent ones.
    Pixels out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0xAB)};
    AreaShrink shrink;
    EXPECT_TRUE(BeginAreaShrink(shrink, source.width, source.height, width, height, out.bgra.data(), layout));
    const size_t stride = static_cast<size_t>(source.width) * RowLayoutBytes(layout);
    for (int y = 0; y < source.height; ++y) AddAreaShrinkRow(shrink, source.bgra.data() + stride * y);
    EXPECT_TRUE(AreaShrinkDone(shrink));
    return out;
}

// Length of [a0, a1) ∩ [b0, b1).
double Overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// Every target pixel straight from the definition: the source area under it,
// weighted by how much of each source pixel it covers.
std::vector<double> ReferenceShrink(const Pixels& source, int width, int height) {
    // Source pixels per target pixel, kept as a fraction. From 3 to 2 the step is 1.5, so target
    // pixel 1 covers [1.5, 3): half of source pixel 1 and all of source pixel 2.
    const double stepX = static_cast<double>(source.width) / width;
    const double stepY = static_cast<double>(source.height) / height;
    std::vector<double> out(static_cast<size_t>(width) * height * 4, 0.0);
    for (int ty = 0; ty < height; ++ty)
        for (int tx = 0; tx < width; ++tx)
            for (int sy = static_cast<int>(ty * stepY); sy < std::min<double>(source.height, (ty + 1) * stepY + 1); ++sy)
                for (int sx = static_cast<int>(tx * stepX); sx < std::min<double>(source.width, (tx + 1) * stepX + 1); ++sx) {
                    // The loops may reach one source pixel past the target pixel's edge; its
                    // overlap is 0 there, so it adds nothing.
                    const double area = Overlap(sx, sx + 1, tx * stepX, (tx + 1) * stepX) *
                                        Overlap(sy, sy + 1, ty * stepY, (ty + 1) * stepY);
                    // Dividing by the whole covered area makes the weights of one target pixel add
                    // up to 1, so an even area keeps its value.
                    for (int c = 0; c < 4; ++c)
                        out[(static_cast<size_t>(ty) * width + tx) * 4 + c] +=
                            area * source.Row(sy)[sx * 4 + c] / (stepX * stepY);
                }
    return out;
}

}  // namespace

// The expected weight is the share of a source pixel that falls into the first target pixel it
// touches. From 7 to 3 the first border lies at 7/3 = 2.33, so source pixel 2, which covers [2,
// 3), gives a third of itself to target pixel 0.
TEST(AreaShrink, StepsSplitStraddlingPixelsExactly) {
    struct Case {
        uint32_t position, source, target, expectedTarget;
        float expectedWeight;
    };
    // In the last case position times target is far beyond 32 bits, so a step worked out in 32-bit
    // numbers would go wrong there.
    const Case cases[] = {
        {0, 3, 2, 0, 1.0f},  {1, 3, 2, 0, 0.5f},  {2, 3, 2, 1, 1.0f},         {3, 4, 2, 1, 1.0f},
        {4, 5, 5, 4, 1.0f},  {2, 7, 3, 0, 1.0f / 3}, {6, 7, 3, 2, 1.0f},      {4294967294u, 4294967295u, 1, 0, 1.0f},
        {4294967294u, 4294967295u, 4294967295u, 4294967294u, 1.0f},
    };
    for (const Case& c : cases) {
        const AreaStep step = AreaStepAt(c.position, c.source, c.target);
        EXPECT_EQ(step.target, c.expectedTarget) << c.position << " of " << c.source << " into " << c.target;
        EXPECT_FLOAT_EQ(step.weight, c.expectedWeight) << c.position << " of " << c.source << " into " << c.target;
    }
}

// The opposite view: which source pixels one target pixel needs. From 7 to 3, target pixel 1
// covers [2.33, 4.67), which is two thirds of source pixel 2, all of 3 and two thirds of 4. Where
// first and last are the same pixel, as from 5 to 5, both weights are 1.
TEST(AreaShrink, SpansCoverEachTargetPixelExactly) {
    struct Case {
        uint32_t position, source, target, first, last;
        float firstWeight, lastWeight;
    };
    const Case cases[] = {
        {0, 3, 2, 0, 1, 1.0f, 0.5f},    {1, 3, 2, 1, 2, 0.5f, 1.0f},       {1, 4, 2, 2, 3, 1.0f, 1.0f},
        {0, 5, 5, 0, 0, 1.0f, 1.0f},    {1, 7, 3, 2, 4, 2.0f / 3, 2.0f / 3}, {0, 4294967295u, 1, 0, 4294967294u, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const AreaSpan span = AreaSpanAt(c.position, c.source, c.target);
        const std::string name = std::to_string(c.position) + " of " + std::to_string(c.target) + " from " +
                                 std::to_string(c.source);
        EXPECT_EQ(span.first, c.first) << name;
        EXPECT_EQ(span.last, c.last) << name;
        EXPECT_FLOAT_EQ(span.firstWeight, c.firstWeight) << name;
        EXPECT_FLOAT_EQ(span.lastWeight, c.lastWeight) << name;
        // The covered length is the same for every position: in the 7 to 3 case 2/3 + 1 + 2/3 =
        // 7/3.
        EXPECT_FLOAT_EQ(span.coverage, static_cast<float>(static_cast<double>(c.source) / c.target)) << name;
    }
}

TEST(AreaShrink, MatchesTheAreaAverageOnRandomImages) {
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 random(20240611);
    for (int round = 0; round < 60; ++round) {
        Pixels source;
        source.width = std::uniform_int_distribution<int>(1, 40)(random);
        source.height = std::uniform_int_distribution<int>(1, 40)(random);
        source.bgra.resize(static_cast<size_t>(source.width) * source.height * 4);
        for (size_t i = 0; i < source.bgra.size(); i += 4) {
            // Alpha is drawn first and each colour is kept at or below it, as premultiplied pixels
            // require; alpha 0 forces the colours to 0.
            const uint8_t alpha = static_cast<uint8_t>(random() % 256);
            source.bgra[i + 3] = alpha;
            for (int c = 0; c < 3; ++c) source.bgra[i + c] = static_cast<uint8_t>(random() % (alpha + 1));
        }
        // Drawn from 1 up to the source size, because the shrink refuses to enlarge.
        const int width = std::uniform_int_distribution<int>(1, source.width)(random);
        const int height = std::uniform_int_distribution<int>(1, source.height)(random);
        const Pixels shrunk = Shrink(source, width, height);
        const std::vector<double> expected = ReferenceShrink(source, width, height);
        // Rounding to whole bytes may be off by 0.5; the remaining 0.01 leaves room for
        // floating-point error.
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(shrunk.bgra[i], expected[i], 0.51)
                << source.width << "x" << source.height << " into " << width << "x" << height << " at value " << i;
        // Each channel is rounded by itself, so this checks that no colour ends up above its
        // alpha.
        for (size_t i = 0; i < shrunk.bgra.size(); i += 4)
            for (int c = 0; c < 3; ++c) ASSERT_LE(shrunk.bgra[i + c], shrunk.bgra[i + 3]) << "not premultiplied any more";
    }
}

TEST(AreaShrink, OpaqueLayoutsGiveWhatTheirBgraRowsGive) {
    std::mt19937 random(77);
    for (int round = 0; round < 20; ++round) {
        Pixels bgra;
        bgra.width = std::uniform_int_distribution<int>(1, 50)(random);
        bgra.height = std::uniform_int_distribution<int>(1, 30)(random);
        const size_t pixels = static_cast<size_t>(bgra.width) * bgra.height;
        // Every other round is grey, because the Gray layout has one byte per pixel and can only
        // match a picture whose three colours are equal.
        const bool grey = round % 2 == 0;
        Pixels bgr{bgra.width, bgra.height, {}}, bgrx{bgra.width, bgra.height, {}}, gray{bgra.width, bgra.height, {}};
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t b = static_cast<uint8_t>(random()), g = grey ? b : static_cast<uint8_t>(random()),
                          r = grey ? b : static_cast<uint8_t>(random());
            bgra.bgra.insert(bgra.bgra.end(), {b, g, r, 255});
            bgr.bgra.insert(bgr.bgra.end(), {b, g, r});
            // Random values here show that the fourth byte of a Bgrx pixel does not reach the
            // result.
            bgrx.bgra.insert(bgrx.bgra.end(), {b, g, r, static_cast<uint8_t>(random())});  // unused byte
            gray.bgra.push_back(b);
        }
        const int width = std::uniform_int_distribution<int>(1, bgra.width)(random);
        const int height = std::uniform_int_distribution<int>(1, bgra.height)(random);
        // The comparisons below are exact, not within a tolerance: a layout may change how a row
        // is read but not a single byte of the result.
        const Pixels expected = Shrink(bgra, width, height);
        EXPECT_EQ(Shrink(bgr, width, height, RowLayout::Bgr).bgra, expected.bgra) << round;
        EXPECT_EQ(Shrink(bgrx, width, height, RowLayout::Bgrx).bgra, expected.bgra) << round;
        if (grey) {
            EXPECT_EQ(Shrink(gray, width, height, RowLayout::Gray).bgra, expected.bgra) << round;
        }
    }
}

TEST(AreaShrink, OnePixelStripesBecomeTheirMean) {
    // Picking pixels instead of averaging them would give black or white here.
    Pixels stripes{400, 30, std::vector<uint8_t>(400 * 30 * 4, 255)};
    // Blackens the even columns but writes only 3 bytes of each pixel, so alpha stays 255.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 400; x += 2) std::fill_n(stripes.bgra.begin() + (y * 400 + x) * 4, 3, 0);
    // The widths take 4, 50 and 400 source columns into each target pixel. Those are even numbers
    // of columns, so exactly half are black and the mean is 127.5.
    for (const auto& [width, height] : {std::pair{100, 30}, std::pair{8, 3}, std::pair{1, 1}}) {
        const Pixels shrunk = Shrink(stripes, width, height);
        for (size_t i = 0; i < shrunk.bgra.size(); i += 4) {
            // 127 and 128 both pass, so the test does not depend on which way the half is rounded.
            ASSERT_NEAR(shrunk.bgra[i], 127.5, 0.6) << width;
            ASSERT_EQ(shrunk.bgra[i + 3], 255) << width;
        }
    }
}

// From 3 rows to 2 the step is 1.5: target row 0 is complete once source row 1 is in, and target
// row 1 needs the rest of source row 1 and all of row 2.
TEST(AreaShrink, TargetRowsAreWrittenAsSoonAsTheirSourceRowsAreIn) {
    const Pixels source{3, 3, std::vector<uint8_t>(3 * 3 * 4, 200)};
    std::vector<uint8_t> target(2 * 2 * 4, 0xAB);
    AreaShrink shrink;
    ASSERT_TRUE(BeginAreaShrink(shrink, 3, 3, 2, 2, target.data()));
    AddAreaShrinkRow(shrink, source.Row(0));
    EXPECT_EQ(target[0], 0xAB) << "row 0 still needs half of source row 1";
    AddAreaShrinkRow(shrink, source.Row(1));
    EXPECT_EQ(target[0], 200);
    // Byte 8 is the first of target row 1, as a row holds 2 pixels of 4 bytes. It still has the
    // filling value, so the row is not written half finished.
    EXPECT_EQ(target[8], 0xAB);
    EXPECT_FALSE(AreaShrinkDone(shrink));
    AddAreaShrinkRow(shrink, source.Row(2));
    EXPECT_EQ(target[8], 200);
    EXPECT_TRUE(AreaShrinkDone(shrink));
    AddAreaShrinkRow(shrink, source.Row(2));  // one row too many changes nothing
    EXPECT_EQ(target[8], 200);
}

TEST(AreaShrink, RefusesWhatIsNotAShrink) {
    // Room for 4 × 4 pixels of 4 bytes, the largest shrink accepted below.
    uint8_t target[64] = {};
    AreaShrink shrink;
    EXPECT_FALSE(BeginAreaShrink(shrink, 4, 4, 5, 4, target));
    EXPECT_FALSE(BeginAreaShrink(shrink, 4, 4, 4, 5, target));
    EXPECT_FALSE(BeginAreaShrink(shrink, 4, 4, 0, 2, target));
    EXPECT_FALSE(BeginAreaShrink(shrink, 4, 4, 2, 2, nullptr));
    // The target is a single pixel, so the source width is the one thing left to refuse.
    EXPECT_FALSE(BeginAreaShrink(shrink, kMaxAreaShrinkWidth + 1, 1, 1, 1, target));
    // Equal sizes count as a shrink; only growing is refused.
    EXPECT_TRUE(BeginAreaShrink(shrink, 4, 4, 4, 4, target));
}
