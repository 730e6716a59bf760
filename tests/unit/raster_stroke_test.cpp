// Stroke outlines and small shapes on the anti-aliased canvas, against areas
// and pixel values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/raster/raster_canvas.h"
#include "tests/support/raster_surface.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Surface = RasterSurface;

RasterPaint Black() {
    RasterPaint paint;
    paint.argb = 0xFF000000u;
    return paint;
}

RasterPath Polyline(const std::vector<RasterPoint>& points, bool close) {
    RasterPath path;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0) path.MoveTo(points[i].x, points[i].y);
        else path.LineTo(points[i].x, points[i].y);
    }
    if (close) path.Close();
    return path;
}

std::vector<RasterPoint> RegularPolygon(double cx, double cy, double radius, int sides) {
    std::vector<RasterPoint> points;
    for (int i = 0; i < sides; ++i)
        points.push_back({cx + radius * std::cos(2 * kPi * i / sides), cy + radius * std::sin(2 * kPi * i / sides)});
    return points;
}

RasterStroke Pen(double width, RasterJoin join, RasterCap cap = RasterCap::Butt) {
    RasterStroke stroke;
    stroke.width = width;
    stroke.join = join;
    stroke.cap = cap;
    return stroke;
}

}  // namespace

// The ink of a stroke is the area of its shape: pieces that overlap (at
// joins, caps, closed corners) add nothing, not even at the edge pixels.
TEST(RasterStrokeOutline, InkEqualsTheAreaOfTheStrokedShape) {
    // An L turning at (30.5, 30.5): arms 25.5 × 10 and 15.5 × 10, plus the join
    // beyond the outer corner (a 5 × 5 square, a quarter circle or a half of it).
    const std::vector<RasterPoint> ell = {{10, 30.5}, {30.5, 30.5}, {30.5, 10}};
    const double arms = 25.5 * 10 + 15.5 * 10 - 25;
    // A 64-gon of radius 20 stroked 8 wide with round joins: the band between
    // the polygon grown by 4 (area + perimeter × 4 + a disc of 4) and shrunk by 4.
    const double apothem = 20 * std::cos(kPi / 64), side = std::tan(kPi / 64) * 64;
    const double ring = side * apothem * apothem + 2 * side * apothem * 4 + 16 * kPi - side * (apothem - 4) * (apothem - 4);
    struct Case {
        const char* name;
        std::vector<RasterPoint> points;
        bool closed;
        RasterStroke pen;
        double area, tolerance;
    } cases[] = {
        {"L, miter", ell, false, Pen(10, RasterJoin::Miter), arms + 25, 0.5},
        {"L, bevel", ell, false, Pen(10, RasterJoin::Bevel), arms + 12.5, 0.5},
        {"L, round", ell, false, Pen(10, RasterJoin::Round), arms + 25 * kPi / 4, 0.5},
        {"closed square", {{10, 10}, {40, 10}, {40, 40}, {10, 40}}, true, Pen(6, RasterJoin::Miter), 36 * 36 - 24 * 24, 0.5},
        {"line, round caps", {{10, 20}, {30, 20}}, false, Pen(6, RasterJoin::Miter, RasterCap::Round), 120 + 9 * kPi, 0.3},
        {"line, square caps", {{10, 20.25}, {30, 20.25}}, false, Pen(6, RasterJoin::Miter, RasterCap::Square), 26 * 6, 0.3},
        {"ring of short segments", RegularPolygon(30.3, 30.6, 20, 64), true, Pen(8, RasterJoin::Round), ring, ring * 0.003},
    };
    for (const Case& c : cases) {
        Surface surface(60, 60);
        ASSERT_TRUE(surface.canvas.Stroke(Polyline(c.points, c.closed), {}, c.pen, Black())) << c.name;
        EXPECT_NEAR(surface.AlphaSum(), c.area, c.tolerance) << c.name;
    }
}

TEST(RasterStrokeOutline, InnerCornerPixelGetsTheCoverageOfTheShape) {
    // The inner corner of the L lies at (25.5, 25.5), in the middle of pixel
    // (25, 25): three quarters of that pixel are inside the stroke.
    for (RasterJoin join : {RasterJoin::Miter, RasterJoin::Round, RasterJoin::Bevel}) {
        Surface surface(50, 50);
        ASSERT_TRUE(surface.canvas.Stroke(Polyline({{10, 30.5}, {30.5, 30.5}, {30.5, 10}}, false), {},
                                          Pen(10, join), Black()));
        EXPECT_NEAR(surface.Alpha(25, 25), 191, 1) << int(join);
        EXPECT_NEAR(surface.Alpha(20, 25), 128, 1) << int(join);  // the inner edge of the arm
        EXPECT_NEAR(surface.Alpha(25, 20), 128, 1) << int(join);
        EXPECT_EQ(surface.Alpha(27, 27), 255) << int(join);
    }
}

TEST(RasterStrokeOutline, RoundJoinOfChainedSegmentsIsRound) {
    // Two segments meeting at (30, 30) at a right angle: the round join's edge
    // runs at distance 5 from the vertex, so a pixel centre 4.6 away is inside
    // and one beyond outside (a bevel cuts the first, a miter covers the second).
    Surface surface(50, 50);
    ASSERT_TRUE(surface.canvas.Stroke(Polyline({{10, 30}, {30, 30}, {30, 10}}, false), {}, Pen(10, RasterJoin::Round),
                                      Black()));
    // Pixel (32, 32) lies between 2.8 and 4.3 from the vertex, (34, 34) beyond 5.6.
    EXPECT_GE(surface.Alpha(32, 32), 250);
    EXPECT_LE(surface.Alpha(34, 34), 2);
    // Along the bisector the ink ends at 5 within the pixel that holds it.
    double ink = 0;
    for (int i = 30; i < 40; ++i) ink += surface.Alpha(i, i) / 255.0;
    EXPECT_GT(ink, 3.3);
    EXPECT_LT(ink, 3.8);
}

TEST(RasterStrokeOutline, SkewedAndStretchedTransformsStrokeInUserSpace) {
    // A vertical line of width 2 from (20, 5) to (20, 35): each row of the
    // middle holds the pen's width as the transform carries it along the row.
    struct Case {
        const char* name;
        RasterMatrix matrix;
        double rowInk;
    } cases[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, 2},
        {"stretched three times across", {3, 0, 0, 1, -30, 0}, 6},
        {"stretched along only", {1, 0, 0, 2, 0, -5}, 2},
        {"skewed along x", {1, 0, 0.5, 1, 0, 0}, 2},  // a shear keeps horizontal widths
        {"skewed and stretched", {2, 0, 1, 1, -20, 0}, 4},
    };
    for (const Case& c : cases) {
        Surface surface(80, 80);
        ASSERT_TRUE(surface.canvas.Stroke(Polyline({{20, 5}, {20, 35}}, false), c.matrix, Pen(2, RasterJoin::Miter),
                                          Black()))
            << c.name;
        for (int row : {15, 20, 25}) EXPECT_NEAR(surface.AlphaSum(row, row + 1), c.rowInk, 0.02) << c.name << " " << row;
    }
}

TEST(RasterCoverageSmall, CircleAreaWithinHalfAPercentAtSmallRadii) {
    for (double radius : {2.0, 2.5, 3.0, 4.0, 5.5, 7.0, 10.0}) {
        for (double offset : {0.0, 0.3, 0.5}) {
            Surface surface(30, 30);
            RasterPath path;
            path.AddEllipse(15 + offset, 15 + offset * 0.7, radius, radius);
            ASSERT_TRUE(surface.canvas.Fill(path, {}, RasterFillRule::NonZero, Black()));
            const double area = kPi * radius * radius;
            EXPECT_NEAR(surface.AlphaSum(), area, area * 0.005) << radius << " at +" << offset;
        }
    }
    // The same through a transform: a circle of radius 1 drawn at scale 3.
    Surface surface(30, 30);
    RasterPath path;
    path.AddEllipse(5, 5, 1, 1);
    ASSERT_TRUE(surface.canvas.Fill(path, {3, 0, 0, 3, 0, 0}, RasterFillRule::NonZero, Black()));
    EXPECT_NEAR(surface.AlphaSum(), 9 * kPi, 9 * kPi * 0.005);
}

TEST(RasterCoverageSmall, StrokedSmallCircleHasTheRingsArea) {
    for (double radius : {2.0, 3.0, 5.0, 9.0}) {
        Surface surface(30, 30);
        RasterPath path;
        path.AddEllipse(15.2, 14.7, radius, radius);
        ASSERT_TRUE(surface.canvas.Stroke(path, {}, Pen(1, RasterJoin::Round), Black()));
        const double area = kPi * ((radius + 0.5) * (radius + 0.5) - (radius - 0.5) * (radius - 0.5));
        EXPECT_NEAR(surface.AlphaSum(), area, area * 0.01) << radius;
    }
}

TEST(RasterCanvasLayerReuse, ALaterLayerStartsClearWhereAnEarlierOneDrew) {
    // Two groups at half opacity one after the other, over different places,
    // then a third over both: each shows only its own shapes.
    Surface surface(40, 10);
    RasterPath left, right, middle;
    left.AddRect(0, 0, 10, 10);
    right.AddRect(30, 0, 10, 10);
    middle.AddRect(15, 0, 10, 10);
    for (const RasterPath* path : {&left, &right, &middle}) {
        surface.canvas.PushLayer();
        ASSERT_TRUE(surface.canvas.Fill(*path, {}, RasterFillRule::NonZero, Black()));
        surface.canvas.PopLayer(0.5);
    }
    for (int x : {5, 20, 35}) EXPECT_NEAR(surface.Alpha(x, 5), 128, 1) << x;
    for (int x : {12, 27}) EXPECT_EQ(surface.Alpha(x, 5), 0) << x;
}
