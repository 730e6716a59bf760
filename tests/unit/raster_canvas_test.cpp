// The anti-aliased canvas: coverage, fill rules, strokes, clips, layers and
// bounded work, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engines/raster/raster_canvas.h"
#include "tests/support/raster_surface.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Surface = RasterSurface;

RasterPaint Solid(uint32_t argb, double opacity = 1) {
    RasterPaint paint;
    paint.argb = argb;
    paint.opacity = opacity;
    return paint;
}

RasterPath Polygon(std::initializer_list<RasterPoint> points, bool close = true) {
    RasterPath path;
    bool first = true;
    for (const RasterPoint& p : points) {
        if (first) path.MoveTo(p.x, p.y);
        else path.LineTo(p.x, p.y);
        first = false;
    }
    if (close) path.Close();
    return path;
}

// Area of the pixel (x, y) inside the rectangle.
double Overlap(int x, int y, double left, double top, double right, double bottom) {
    const double w = std::max(0.0, std::min<double>(x + 1, right) - std::max<double>(x, left));
    const double h = std::max(0.0, std::min<double>(y + 1, bottom) - std::max<double>(y, top));
    return w * h;
}

// The coverage of every pixel of an 80 × 60 grid, summed over the spans.
struct Collect : RasterSpanSink {
    std::vector<int> alpha = std::vector<int>(80 * 60, 0);
    void Row(int y, const RasterSpan* spans, size_t count) override {
        for (size_t i = 0; i < count; ++i)
            for (int x = spans[i].x; x < spans[i].x + spans[i].length; ++x) alpha[y * 80 + x] += spans[i].coverage;
    }
};

}  // namespace

TEST(RasterCoverage, RectanglesAtFractionalOffsetsCoverTheirExactArea) {
    struct Case {
        double x, y, width, height;
    } cases[] = {{2, 3, 5, 4}, {2.25, 3.5, 5.5, 4.25}, {1.9, 0.1, 0.2, 0.8}, {-3.3, -2.6, 8.1, 6.7}, {10.5, 7.75, 20, 20}};
    for (const Case& c : cases) {
        Surface surface(16, 12);
        RasterPath path;
        path.AddRect(c.x, c.y, c.width, c.height);
        ASSERT_TRUE(surface.canvas.Fill(path, {}, RasterFillRule::NonZero, Solid(0xFF000000u)));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const double expected = 255 * Overlap(x, y, c.x, c.y, c.x + c.width, c.y + c.height);
                ASSERT_NEAR(surface.Alpha(x, y), expected, 1.0) << c.x << "," << c.y << " pixel " << x << "," << y;
            }
    }
}

TEST(RasterCoverage, CircleAreaWithinHalfAPercent) {
    for (double radius : {12.5, 40.0, 47.5}) {
        Surface surface(101, 101);
        RasterPath path;
        path.AddEllipse(50.3, 50.7, radius, radius);
        ASSERT_TRUE(surface.canvas.Fill(path, {}, RasterFillRule::NonZero, Solid(0xFF102030u)));
        EXPECT_NEAR(surface.AlphaSum(), kPi * radius * radius, kPi * radius * radius * 0.005) << radius;
    }
}

TEST(RasterCoverage, FillRulesOnAStarAndOnNestedSquares) {
    // A pentagram: its centre winds twice, its points once.
    std::vector<RasterPoint> star;
    for (int i = 0; i < 5; ++i) {
        const double angle = -kPi / 2 + i * 4 * kPi / 5;
        star.push_back({50 + 45 * std::cos(angle), 50 + 45 * std::sin(angle)});
    }
    struct Case {
        const char* name;
        RasterPath path;
        RasterPoint hole, solid;
        int holeNonZero, holeEvenOdd;
    };
    RasterPath pentagram = Polygon({star[0], star[1], star[2], star[3], star[4]});
    RasterPath sameWay = Polygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}});
    RasterPath inner = Polygon({{30, 30}, {70, 30}, {70, 70}, {30, 70}});
    sameWay.verbs.insert(sameWay.verbs.end(), inner.verbs.begin(), inner.verbs.end());
    sameWay.points.insert(sameWay.points.end(), inner.points.begin(), inner.points.end());
    RasterPath opposite = Polygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}});
    RasterPath reversed = Polygon({{30, 30}, {30, 70}, {70, 70}, {70, 30}});
    opposite.verbs.insert(opposite.verbs.end(), reversed.verbs.begin(), reversed.verbs.end());
    opposite.points.insert(opposite.points.end(), reversed.points.begin(), reversed.points.end());
    Case cases[] = {{"star", pentagram, {50, 52}, {50, 10}, 255, 0},
                    {"squares turning the same way", sameWay, {50, 50}, {15, 50}, 255, 0},
                    {"squares turning opposite ways", opposite, {50, 50}, {15, 50}, 0, 0}};
    for (const Case& c : cases) {
        for (RasterFillRule rule : {RasterFillRule::NonZero, RasterFillRule::EvenOdd}) {
            Surface surface(100, 100);
            ASSERT_TRUE(surface.canvas.Fill(c.path, {}, rule, Solid(0xFF000000u)));
            const int expected = rule == RasterFillRule::NonZero ? c.holeNonZero : c.holeEvenOdd;
            EXPECT_EQ(surface.Alpha(int(c.hole.x), int(c.hole.y)), expected) << c.name;
            EXPECT_EQ(surface.Alpha(int(c.solid.x), int(c.solid.y)), 255) << c.name;
        }
    }
}

TEST(RasterCoverage, BandsOfBoundedCellsGiveTheSameCoverage) {
    RasterPath path;
    path.AddEllipse(40, 30, 35, 25);
    RasterContours contours;
    ASSERT_TRUE(FlattenPath(path, {}, 0.2, 1 << 20, contours));
    Collect whole, banded;
    RasterWork work, bandedWork;
    ASSERT_TRUE(RasterizeContours(contours, 80, 60, RasterFillRule::NonZero, work, whole));
    ASSERT_TRUE(RasterizeContours(contours, 80, 60, RasterFillRule::NonZero, bandedWork, banded, 64));
    EXPECT_EQ(whole.alpha, banded.alpha);
}

// Canvases borrow the scan converter's scratch from a pool and give it back
// clear for the next one; a scratch an exception left half swept is dropped.
TEST(RasterCoverage, PooledScratchIsLentAgainOnlyWhenClear) {
    RasterPath path;
    path.AddEllipse(40, 30, 35, 25);
    RasterContours contours;
    ASSERT_TRUE(FlattenPath(path, {}, 0.2, 1 << 20, contours));
    struct Throw : RasterSpanSink {
        void Row(int, const RasterSpan*, size_t) override { throw std::runtime_error("sink failed"); }
    };
    Collect fresh;
    RasterWork work;
    ASSERT_TRUE(RasterizeContours(contours, 80, 60, RasterFillRule::NonZero, work, fresh));

    const RasterScratch* lent = nullptr;
    {
        RasterScratchLoan loan;
        lent = loan.get();
        Collect first;
        ASSERT_TRUE(RasterizeContours(contours, 80, 60, RasterFillRule::NonZero, work, first, kRasterMaxCells, loan.get()));
        EXPECT_EQ(first.alpha, fresh.alpha);
    }
    {
        RasterScratchLoan loan;
        EXPECT_EQ(loan.get(), lent) << "given back and lent again";
    }
    // More loans than the pool keeps, each cut short by its sink.
    for (int i = 0; i < 8; ++i) {
        try {
            RasterScratchLoan loan;
            Throw sink;
            RasterizeContours(contours, 80, 60, RasterFillRule::NonZero, work, sink, kRasterMaxCells, loan.get());
        } catch (const std::runtime_error&) {
        }
    }
    for (int i = 0; i < 8; ++i) {
        RasterScratchLoan loan;
        Collect again;
        ASSERT_TRUE(RasterizeContours(contours, 80, 60, RasterFillRule::NonZero, work, again, kRasterMaxCells, loan.get()));
        EXPECT_EQ(again.alpha, fresh.alpha) << "loan " << i;
    }
}

TEST(RasterStroke, JoinsAtAKnownCorner) {
    // An L of width 10 turning at (30, 30): its outer corner is at (35, 35).
    struct Case {
        RasterJoin join;
        double miterLimit;
        int nearCorner, atCorner;  // alpha of pixels (33, 32) and (34, 34)
    } cases[] = {{RasterJoin::Miter, 4, 255, 255},
                 {RasterJoin::Miter, 1.2, 0, 0},  // a right angle needs a limit of √2
                 {RasterJoin::Round, 4, 254, 0},
                 {RasterJoin::Bevel, 4, 0, 0}};
    for (const Case& c : cases) {
        Surface surface(50, 50);
        RasterStroke stroke;
        stroke.width = 10;
        stroke.join = c.join;
        stroke.miterLimit = c.miterLimit;
        ASSERT_TRUE(surface.canvas.Stroke(Polygon({{10, 30}, {30, 30}, {30, 10}}, false), {}, stroke, Solid(0xFF000000u)));
        EXPECT_NEAR(surface.Alpha(33, 32), c.nearCorner, 2) << int(c.join) << " " << c.miterLimit;
        EXPECT_NEAR(surface.Alpha(34, 34), c.atCorner, 2) << int(c.join) << " " << c.miterLimit;
        EXPECT_EQ(surface.Alpha(25, 28), 255);  // inside both segments
        EXPECT_EQ(surface.Alpha(20, 20), 0);
    }
}

TEST(RasterStroke, CapsAtAKnownEnd) {
    // A line of width 6 from (10, 20) to (30, 20).
    struct Case {
        RasterCap cap;
        int past, corner;  // alpha of pixels (31, 20) and (32, 22)
    } cases[] = {{RasterCap::Butt, 0, 0}, {RasterCap::Square, 255, 255}, {RasterCap::Round, 255, -1}};
    for (const Case& c : cases) {
        Surface surface(40, 40);
        RasterStroke stroke;
        stroke.width = 6;
        stroke.cap = c.cap;
        ASSERT_TRUE(surface.canvas.Stroke(Polygon({{10, 20}, {30, 20}}, false), {}, stroke, Solid(0xFF000000u)));
        EXPECT_NEAR(surface.Alpha(31, 20), c.past, 2) << int(c.cap);
        if (c.corner >= 0) EXPECT_NEAR(surface.Alpha(32, 22), c.corner, 2) << int(c.cap);
        else EXPECT_LT(surface.Alpha(32, 22), 64);  // the circle only clips the pixel's corner
        EXPECT_EQ(surface.Alpha(20, 17), 255);
        EXPECT_EQ(surface.Alpha(20, 23), 0);
    }
}

TEST(RasterStroke, DashesWithOffsetAndTooFineDashesAsSolid) {
    struct Case {
        std::vector<double> dashes;
        double offset;
        int at2, at7, at12;  // alpha at x = 2, 7, 12 on the line
    } cases[] = {{{5, 5}, 0, 255, 0, 255},
                 {{5, 5}, 5, 0, 255, 0},
                 {{5, 5}, -5, 0, 255, 0},
                 {{5}, 0, 255, 0, 255},         // an odd list repeats
                 {{0.1, 0.1}, 0, 128, 128, 128},  // finer than a pixel: solid, half as strong
                 {{0.1, 0.3}, 0, 64, 64, 64},
                 {{5, -1}, 0, 255, 255, 255}};  // invalid: solid
    for (const Case& c : cases) {
        Surface surface(40, 20);
        RasterStroke stroke;
        stroke.width = 4;
        stroke.dashes = c.dashes;
        stroke.dashOffset = c.offset;
        ASSERT_TRUE(surface.canvas.Stroke(Polygon({{0, 10}, {40, 10}}, false), {}, stroke, Solid(0xFF000000u)));
        EXPECT_NEAR(surface.Alpha(2, 10), c.at2, 2) << c.dashes.size() << " " << c.offset;
        EXPECT_NEAR(surface.Alpha(7, 10), c.at7, 2) << c.dashes.size() << " " << c.offset;
        EXPECT_NEAR(surface.Alpha(12, 10), c.at12, 2) << c.dashes.size() << " " << c.offset;
    }
}

TEST(RasterStroke, HairlineKeepsThePixelAndTheLinesWeight) {
    // A quarter-pixel line along a row's middle shows one pixel row at a quarter strength.
    Surface surface(20, 10);
    RasterStroke stroke;
    stroke.width = 0.25;
    ASSERT_TRUE(surface.canvas.Stroke(Polygon({{2, 5.5}, {18, 5.5}}, false), {}, stroke, Solid(0xFF000000u)));
    EXPECT_NEAR(surface.Alpha(10, 5), 64, 2);
    EXPECT_EQ(surface.Alpha(10, 4), 0);
    EXPECT_EQ(surface.Alpha(10, 6), 0);
    // Scaled up four times, a quarter unit is one pixel: one full row at y = 21.5.
    Surface scaled(80, 40);
    ASSERT_TRUE(scaled.canvas.Stroke(Polygon({{2, 5.375}, {18, 5.375}}, false), {4, 0, 0, 4, 0, 0}, stroke,
                                     Solid(0xFF000000u)));
    EXPECT_EQ(scaled.Alpha(40, 21), 255);
    EXPECT_EQ(scaled.Alpha(40, 20), 0);
    EXPECT_EQ(scaled.Alpha(40, 22), 0);
}

TEST(RasterCanvasClip, ClipPathsAndNestedClipsMaskLaterDrawing) {
    Surface surface(60, 60);
    RasterPath circle;
    circle.AddEllipse(30, 30, 20, 20);
    RasterPath everything;
    everything.AddRect(0, 0, 60, 60);
    ASSERT_TRUE(surface.canvas.PushClip(circle, {}, RasterFillRule::NonZero));
    RasterPath rightHalf;
    rightHalf.AddRect(30, 0, 30, 60);
    ASSERT_TRUE(surface.canvas.PushClip(rightHalf, {}, RasterFillRule::NonZero));
    ASSERT_TRUE(surface.canvas.Fill(everything, {}, RasterFillRule::NonZero, Solid(0xFFFF0000u)));
    surface.canvas.PopClip();
    surface.canvas.PopClip();
    EXPECT_EQ(surface.Alpha(40, 30), 255);  // inside both
    EXPECT_EQ(surface.Alpha(20, 30), 0);    // inside the circle, left of the half
    EXPECT_EQ(surface.Alpha(55, 5), 0);     // in the half, outside the circle
    // After the pops the whole canvas takes paint again.
    ASSERT_TRUE(surface.canvas.Fill(everything, {}, RasterFillRule::NonZero, Solid(0xFF0000FFu)));
    EXPECT_EQ(surface.Alpha(1, 1), 255);
}

TEST(RasterCanvasLayer, GroupOpacityDiffersFromPerShapeOpacityWhereShapesOverlap) {
    RasterPath left, right;
    left.AddRect(0, 0, 20, 10);
    right.AddRect(10, 0, 20, 10);
    Surface group(30, 10), each(30, 10);
    group.canvas.PushLayer();
    ASSERT_TRUE(group.canvas.Fill(left, {}, RasterFillRule::NonZero, Solid(0xFFFF0000u)));
    ASSERT_TRUE(group.canvas.Fill(right, {}, RasterFillRule::NonZero, Solid(0xFF0000FFu)));
    group.canvas.PopLayer(0.5);
    ASSERT_TRUE(each.canvas.Fill(left, {}, RasterFillRule::NonZero, Solid(0xFFFF0000u, 0.5)));
    ASSERT_TRUE(each.canvas.Fill(right, {}, RasterFillRule::NonZero, Solid(0xFF0000FFu, 0.5)));
    // The group shows only the blue on top, at half strength.
    EXPECT_EQ(group.Alpha(15, 5), 128);
    EXPECT_EQ(group.Channel(15, 5, 0), 128);
    EXPECT_EQ(group.Channel(15, 5, 2), 0);
    // Shape by shape, the red shows through the blue.
    EXPECT_EQ(each.Alpha(15, 5), 192);
    EXPECT_EQ(each.Channel(15, 5, 0), 128);
    EXPECT_EQ(each.Channel(15, 5, 2), 64);
    // Where only one shape lies both agree.
    EXPECT_EQ(group.Alpha(5, 5), each.Alpha(5, 5));
    EXPECT_EQ(group.Channel(5, 5, 2), each.Channel(5, 5, 2));
}

// Layers are composed and cleared over the box drawn on, and their buffers
// serve the next layer: nothing of one group shows again with the next, a
// nested group widens its parent's box, and a mask hides the group's
// pixels outside it wherever they lie.
TEST(RasterCanvasLayer, LayersOneAfterAnotherNestedAndMasked) {
    Surface surface(64, 48);
    RasterPath first, second, nested, masked, maskHalf;
    first.AddRect(4, 4, 16, 16);
    second.AddRect(30, 30, 10, 10);
    nested.AddRect(44, 4, 16, 16);
    masked.AddRect(4, 30, 20, 14);
    maskHalf.AddRect(4, 30, 10, 14);
    surface.canvas.PushLayer();
    ASSERT_TRUE(surface.canvas.Fill(first, {}, RasterFillRule::NonZero, Solid(0xFFFF0000u)));
    surface.canvas.PopLayer(0.5);
    surface.canvas.PushLayer();
    ASSERT_TRUE(surface.canvas.Fill(second, {}, RasterFillRule::NonZero, Solid(0xFF0000FFu)));
    surface.canvas.PopLayer(0.5);
    surface.canvas.PushLayer();
    surface.canvas.PushLayer();
    ASSERT_TRUE(surface.canvas.Fill(nested, {}, RasterFillRule::NonZero, Solid(0xFF00FF00u)));
    surface.canvas.PopLayer(1);
    surface.canvas.PopLayer(0.5);
    surface.canvas.PushLayer();
    ASSERT_TRUE(surface.canvas.Fill(masked, {}, RasterFillRule::NonZero, Solid(0xFFFF0000u)));
    surface.canvas.PushMaskLayer();
    ASSERT_TRUE(surface.canvas.Fill(maskHalf, {}, RasterFillRule::NonZero, Solid(0xFFFFFFFFu)));
    surface.canvas.PopMask(1);
    const struct {
        int x, y;
        int alpha, red, green, blue;
    } expected[] = {
        {10, 10, 128, 128, 0, 0},  // the first group, once
        {35, 35, 128, 0, 0, 128},  // the second
        {50, 10, 128, 0, 128, 0},  // the nested group through its parent
        {8, 36, 255, 255, 0, 0},   // inside the mask
        {18, 36, 0, 0, 0, 0},      // outside it
        {25, 25, 0, 0, 0, 0},      // where no group drew
    };
    for (const auto& e : expected) {
        EXPECT_EQ(surface.Alpha(e.x, e.y), e.alpha) << e.x << "," << e.y;
        EXPECT_EQ(surface.Channel(e.x, e.y, 2), e.red) << e.x << "," << e.y;
        EXPECT_EQ(surface.Channel(e.x, e.y, 1), e.green) << e.x << "," << e.y;
        EXPECT_EQ(surface.Channel(e.x, e.y, 0), e.blue) << e.x << "," << e.y;
    }
}

// A group's pixels reach what lies below as premultiplied "over" with the
// group's opacity: checked pixel by pixel in floating point on translucent
// shapes at fractional offsets over a varied background, at every opacity
// step a group takes and for boxes of every width modulo four (two
// roundings, of the group and of what shows through, within 1.6 of 255).
TEST(RasterCanvasLayer, GroupOpacityIsOverWithTheGroupsOpacityEverywhere) {
    constexpr int kWidth = 37, kHeight = 9;
    auto background = [](Surface& surface) {
        for (int i = 0; i < 6; ++i) {
            RasterPath band;
            band.AddRect(i * 6.3, 0, 5.1, kHeight);
            ASSERT_TRUE(surface.canvas.Fill(band, {}, RasterFillRule::NonZero, Solid(0x80C04010u + 0x00102030u * i, 0.4 + i * 0.1)));
        }
    };
    auto content = [](Surface& surface, int right) {
        RasterPath left, across;
        left.AddRect(1.3, 0.5, right - 1.3, 4.2);
        across.AddEllipse(right / 2.0, 5, right / 2.2, 3.7);
        ASSERT_TRUE(surface.canvas.Fill(left, {}, RasterFillRule::NonZero, Solid(0xFF2080F0u, 0.7)));
        ASSERT_TRUE(surface.canvas.Fill(across, {}, RasterFillRule::NonZero, Solid(0xC0F02040u)));
    };
    for (double opacity : {0.2, 0.5, 0.85, 1.0}) {
        for (int right : {8, 13, 22, 35}) {
            Surface grouped(kWidth, kHeight), below(kWidth, kHeight), alone(kWidth, kHeight);
            background(grouped);
            background(below);
            content(alone, right);
            grouped.canvas.PushLayer();
            content(grouped, right);
            grouped.canvas.PopLayer(opacity);
            const double a = std::round(opacity * 255) / 255;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const double sourceAlpha = alone.Alpha(x, y) * a / 255;
                    for (int channel = 0; channel < 4; ++channel) {
                        const double expected = alone.Channel(x, y, channel) * a + below.Channel(x, y, channel) * (1 - sourceAlpha);
                        ASSERT_NEAR(grouped.Channel(x, y, channel), expected, 1.6)
                            << "opacity " << opacity << ", box to " << right << ", at " << x << "," << y << " channel " << channel;
                    }
                }
        }
    }
}

TEST(RasterCanvasHostile, CoordinatesThatAreNotFiniteOrHugeNeitherLoopNorExplode) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    {
        Surface surface(20, 20);
        EXPECT_FALSE(surface.canvas.Fill(Polygon({{0, 0}, {nan, 10}, {10, 10}}), {}, RasterFillRule::NonZero,
                                         Solid(0xFF000000u)));
        EXPECT_FALSE(surface.canvas.Fill(Polygon({{0, 0}, {inf, 10}, {10, 10}}), {}, RasterFillRule::NonZero,
                                         Solid(0xFF000000u)));
        EXPECT_EQ(surface.AlphaSum(), 0);
    }
    {
        // Far beyond the canvas on every side, the fill still covers all of it, in few cells.
        Surface surface(20, 20);
        ASSERT_TRUE(surface.canvas.Fill(Polygon({{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}}),
                                        {}, RasterFillRule::NonZero, Solid(0xFF000000u)));
        EXPECT_EQ(surface.AlphaSum(), 400);
        EXPECT_LT(surface.work.spent, 2000u);
    }
    {
        // A curve with control points a trillion pixels away is cut into a bounded number of chords.
        RasterPath path;
        path.MoveTo(0, 0);
        path.CubicTo(1e12, -1e12, -1e12, 1e12, 10, 10);
        RasterContours contours;
        ASSERT_TRUE(FlattenPath(path, {}, 0.2, 1 << 20, contours));
        EXPECT_LE(contours.points.size(), size_t(kRasterMaxCurveSteps) + 1);
        Surface surface(20, 20);
        RasterStroke stroke;
        surface.canvas.Stroke(path, {}, stroke, Solid(0xFF000000u));
        EXPECT_LT(surface.work.spent, 200000u);
    }
}

TEST(RasterCanvasHostile, WorkBudgetStopsInsideOnePrimitive) {
    // 400,000 points of a zigzag stroked as one primitive: across the canvas
    // it runs out of budget inside the stroke; a narrow one is drawn whole.
    struct Case {
        double amplitude;
        uint64_t limit;
        bool finishes;
    } cases[] = {{500, 100000, false}, {500, 5000000, false}, {5, UINT64_MAX, true}};
    for (const Case& c : cases) {
        RasterPath path;
        path.MoveTo(0, 0);
        for (int i = 1; i < 400000; ++i) path.LineTo((i % 2) * c.amplitude, i * 0.001);
        Surface surface(500, 500, c.limit);
        RasterStroke stroke;
        stroke.width = 2;
        stroke.join = RasterJoin::Round;
        EXPECT_EQ(surface.canvas.Stroke(path, {}, stroke, Solid(0xFF000000u)), c.finishes);
        EXPECT_EQ(surface.canvas.Expired(), !c.finishes);
        if (c.finishes) {
            EXPECT_EQ(surface.Alpha(2, 200), 255);  // the zigzag's body
            EXPECT_EQ(surface.Alpha(8, 200), 0);
            continue;
        }
        // Spending stops at the first check past the limit.
        EXPECT_LE(surface.work.spent, c.limit + 600);
        // Nothing more is drawn once the budget is spent.
        RasterPath square;
        square.AddRect(0, 400, 10, 10);
        EXPECT_FALSE(surface.canvas.Fill(square, {}, RasterFillRule::NonZero, Solid(0xFF0000FFu)));
        EXPECT_EQ(surface.Alpha(5, 405), 0);
    }
}

TEST(RasterCanvasHostile, TinyDashesOnALongLineCostNoMoreThanTheLine) {
    RasterPath line = Polygon({{0, 10}, {1e7, 10}}, false);
    RasterStroke solid, dashed;
    solid.width = dashed.width = 2;
    dashed.dashes = {1, 1};  // a dash every two pixels: ten million dashes
    Surface a(200, 20), b(200, 20);
    ASSERT_TRUE(a.canvas.Stroke(line, {}, solid, Solid(0xFF000000u)));
    ASSERT_TRUE(b.canvas.Stroke(line, {}, dashed, Solid(0xFF000000u)));
    EXPECT_LT(b.work.spent, 2 * a.work.spent + 100);
    EXPECT_NEAR(b.Alpha(100, 10), 128, 2);
}

TEST(RasterCanvasSolid, SolidRunsGiveThePixelsOfTheShadedPath) {
    // A gradient whose stops are one colour paints through the per-pixel
    // shading path; a solid paint of that colour through the runs written
    // whole. Both over the same background, clipped or not, give the same pixels.
    struct Case {
        const char* name;
        uint32_t argb;
        bool clipped;
    } cases[] = {{"opaque", 0xFF3060A0u, false},
                 {"translucent", 0x80C04020u, false},
                 {"opaque through a clip", 0xFF3060A0u, true},
                 {"translucent through a clip", 0x59208040u, true}};
    RasterPath shapes;
    shapes.AddEllipse(30.3, 25.6, 21.2, 14.7);
    shapes.AddRect(4.25, 30.5, 52.5, 9.75);
    const RasterPath star = Polygon({{40, 2}, {52, 44}, {18, 16}, {62, 16}, {28, 44}});
    shapes.verbs.insert(shapes.verbs.end(), star.verbs.begin(), star.verbs.end());
    shapes.points.insert(shapes.points.end(), star.points.begin(), star.points.end());
    RasterPath clip;
    clip.AddEllipse(32, 24, 20.5, 18.5);
    for (const Case& c : cases) {
        RasterPaint flat;
        flat.kind = RasterPaintKind::Linear;
        flat.stops = {{0, c.argb}, {1, c.argb}};
        flat.x1 = 0, flat.x2 = 64;
        Surface solid(64, 48), shaded(64, 48);
        for (Surface* surface : {&solid, &shaded}) {
            RasterPath background;
            background.AddRect(0, 0, 40.5, 48);
            ASSERT_TRUE(surface->canvas.Fill(background, {}, RasterFillRule::NonZero, Solid(0xC0102030u)));
            if (c.clipped) {
                ASSERT_TRUE(surface->canvas.PushClip(clip, {}, RasterFillRule::NonZero));
            }
            const RasterPaint& paint = surface == &solid ? Solid(c.argb) : flat;
            ASSERT_TRUE(surface->canvas.Fill(shapes, {}, RasterFillRule::EvenOdd, paint));
            RasterStroke pen;
            pen.width = 2;
            pen.cap = RasterCap::Round;
            ASSERT_TRUE(surface->canvas.Stroke(Polygon({{3, 45}, {60, 3.5}}, false), {}, pen, paint));
            if (c.clipped) surface->canvas.PopClip();
        }
        EXPECT_GT(solid.AlphaSum(), 1000) << c.name;
        EXPECT_EQ(solid.bits, shaded.bits) << c.name;
    }
}
