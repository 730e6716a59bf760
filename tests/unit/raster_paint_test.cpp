// Gradient paints of the canvas: colours at known points for each spread
// method, a focal radial gradient and a gradient transform.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engines/raster/raster_canvas.h"

namespace {

struct Painted {
    int width, height;
    std::vector<uint8_t> bits;

    // Fills the whole width × height canvas with the paint.
    Painted(int w, int h, const RasterPaint& paint) : width(w), height(h), bits(static_cast<size_t>(w) * h * 4, 0) {
        RasterWork work;
        RasterCanvas canvas(bits.data(), w, h, work);
        RasterPath path;
        path.AddRect(0, 0, w, h);
        EXPECT_TRUE(canvas.Fill(path, {}, RasterFillRule::NonZero, paint));
    }
    int Channel(int x, int y, int channel) const { return bits[(static_cast<size_t>(y) * width + x) * 4 + channel]; }
};

RasterPaint RedToBlue(RasterPaintKind kind) {
    RasterPaint paint;
    paint.kind = kind;
    paint.stops = {{0, 0xFFFF0000u}, {1, 0xFF0000FFu}};
    return paint;
}

}  // namespace

TEST(RasterGradient, LinearColoursForEachSpreadMethod) {
    // Runs from x = 25 to x = 75; pixel x is sampled at its centre, t = (x + 0.5 - 25) / 50.
    const int columns[] = {10, 40, 90, 140};  // t = -0.29, 0.31, 1.31, 2.31
    struct Case {
        RasterSpread spread;
        double s[4];  // where each column lands in the stops
    } cases[] = {{RasterSpread::Pad, {0, 0.31, 1, 1}},
                 {RasterSpread::Repeat, {0.71, 0.31, 0.31, 0.31}},
                 {RasterSpread::Reflect, {0.29, 0.31, 0.69, 0.31}}};
    for (const Case& c : cases) {
        RasterPaint paint = RedToBlue(RasterPaintKind::Linear);
        paint.x1 = 25, paint.x2 = 75;
        paint.spread = c.spread;
        Painted painted(150, 1, paint);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(painted.Channel(columns[i], 0, 2), 255 * (1 - c.s[i]), 2) << int(c.spread) << " x " << columns[i];
            EXPECT_NEAR(painted.Channel(columns[i], 0, 0), 255 * c.s[i], 2) << int(c.spread) << " x " << columns[i];
            EXPECT_EQ(painted.Channel(columns[i], 0, 3), 255);
        }
    }
}

TEST(RasterGradient, FocalRadialIsZeroAtTheFocusAndOneOnTheCircle) {
    RasterPaint paint;
    paint.kind = RasterPaintKind::Radial;
    paint.stops = {{0, 0xFF000000u}, {1, 0xFFFFFFFFu}};
    paint.cx = 50.5, paint.cy = 50.5, paint.r = 40, paint.fx = 30.5, paint.fy = 50.5;
    Painted painted(100, 100, paint);
    struct Case {
        int x, y;
        double t;
    } cases[] = {{30, 50, 0},         // the focus
                 {60, 50, 0.5},       // halfway from the focus to (90.5, 50.5) on the circle
                 {20, 50, 0.5},       // halfway from the focus to (10.5, 50.5)
                 {50, 50, 1.0 / 3},   // the centre: 20 of the 60 from the focus to the circle
                 {95, 50, 1},         // outside: padded
                 {50, 10, 1}};        // on the circle, above the centre
    for (const Case& c : cases) EXPECT_NEAR(painted.Channel(c.x, c.y, 1), 255 * c.t, 2) << c.x << "," << c.y;
}

TEST(RasterGradient, TransformTurnsAndScalesTheGradient) {
    // A gradient from 0 to 1 along x, turned to run down the canvas and stretched to 100 pixels.
    RasterPaint paint = RedToBlue(RasterPaintKind::Linear);
    paint.x1 = 0, paint.x2 = 1;
    paint.toCanvas = {0, 100, -100, 0, 0, 0};
    Painted painted(4, 100, paint);
    for (int y : {0, 25, 75, 99}) {
        EXPECT_NEAR(painted.Channel(2, y, 0), 255 * (y + 0.5) / 100, 2) << y;
        EXPECT_EQ(painted.Channel(0, y, 0), painted.Channel(3, y, 0)) << y;
    }
}

TEST(RasterGradient, OpacityAndTranslucentStopsArePremultiplied) {
    RasterPaint paint;
    paint.kind = RasterPaintKind::Linear;
    paint.x1 = 0, paint.x2 = 100;
    paint.stops = {{0, 0x80FF0000u}, {1, 0x80FF0000u}};
    paint.opacity = 0.5;
    Painted painted(100, 1, paint);
    EXPECT_EQ(painted.Channel(50, 0, 3), 64);
    EXPECT_EQ(painted.Channel(50, 0, 2), 64);
    EXPECT_EQ(painted.Channel(50, 0, 0), 0);
}
