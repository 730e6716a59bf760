// The thin round pen against the canvas's exact stroke of the same shapes,
// and its behaviour on overlaps, hostile coordinates and a spent budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "engines/raster/raster_thin.h"
#include "tests/support/raster_surface.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSide = 96;

struct Shape {
    std::string name;
    std::vector<RasterPoint> points;  // a polyline, or one point and a radius for a circle
    double radius = -1;
    bool closed = false;
    double start = 0, sweep = 0;  // an arc of the circle when sweep > 0 (radians)
};

RasterContours Contours(const Shape& shape) {
    RasterContours lines;
    lines.points = shape.points;
    lines.EndFigure(shape.closed);
    return lines;
}

// Coverage 0…255 per pixel, from the thin pen in black on white.
std::vector<int> ThinCoverage(const Shape& shape, uint64_t limit = UINT64_MAX, uint64_t* spent = nullptr) {
    std::vector<uint8_t> bits(kSide * kSide * 4, 0xFF);
    RasterWork work;
    work.limit = limit;
    RasterThinPen pen(bits.data(), kSide, kSide, 2, 0xFF000000u, work);
    if (shape.sweep > 0) pen.Arc(shape.points[0].x, shape.points[0].y, shape.radius, shape.start, shape.sweep);
    else if (shape.radius != -1) pen.Circle(shape.points[0].x, shape.points[0].y, shape.radius);
    else pen.Lines(Contours(shape));
    if (spent) *spent = work.spent;
    std::vector<int> coverage(kSide * kSide);
    for (size_t i = 0; i < coverage.size(); ++i) {
        EXPECT_EQ(bits[i * 4 + 3], 255);
        EXPECT_TRUE(bits[i * 4] == bits[i * 4 + 1] && bits[i * 4] == bits[i * 4 + 2]) << "grey only, at " << i;
        coverage[i] = 255 - bits[i * 4];
    }
    return coverage;
}

// The same shape stroked 2 wide with round joins and caps by the canvas.
std::vector<int> ExactCoverage(const Shape& shape) {
    RasterSurface surface(kSide, kSide);
    RasterPath path;
    if (shape.sweep > 0) {
        // In halves, as the drawing engines build arcs.
        const RasterPoint c = shape.points[0];
        const double r = shape.radius, middle = shape.start + shape.sweep / 2, end = shape.start + shape.sweep;
        path.MoveTo(c.x + r * std::cos(shape.start), c.y - r * std::sin(shape.start));
        path.ArcTo(r, r, 0, false, false, c.x + r * std::cos(middle), c.y - r * std::sin(middle));
        path.ArcTo(r, r, 0, false, false, c.x + r * std::cos(end), c.y - r * std::sin(end));
    } else if (shape.radius != -1) {
        path.AddEllipse(shape.points[0].x, shape.points[0].y, shape.radius, shape.radius);
    } else {
        path.MoveTo(shape.points[0].x, shape.points[0].y);
        for (size_t i = 1; i < shape.points.size(); ++i) path.LineTo(shape.points[i].x, shape.points[i].y);
        if (shape.closed) path.Close();
    }
    RasterStroke pen;
    pen.width = 2;
    pen.cap = RasterCap::Round;
    pen.join = RasterJoin::Round;
    RasterPaint ink;
    ink.argb = 0xFF000000u;
    surface.canvas.Stroke(path, {}, pen, ink);
    std::vector<int> coverage(kSide * kSide);
    for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = surface.bits[i * 4 + 3];
    return coverage;
}

}  // namespace

// Beside the segments the coverage is the exact area; at caps, joins and on
// rings it is an estimate close to it.
TEST(RasterThinPen, DrawsWhatTheExactStrokeDraws) {
    std::vector<Shape> shapes = {
        {"level line on pixel corners", {{10, 20}, {80, 20}}},
        {"upright line on pixel corners", {{30, 5}, {30, 90}}},
        {"rectangle on whole pixels", {{10, 10}, {70, 10}, {70, 60}, {10, 60}}, -1, true},
        {"diagonal", {{5, 5}, {90, 90}}},
        {"shallow slope", {{3, 40.3}, {93, 52.8}}},
        {"steep slope", {{40.7, 2}, {47.1, 93}}},
        {"zigzag with sharp turns", {{5, 80}, {20, 10}, {35, 80}, {50, 10}, {65, 80}, {90, 75}}},
        {"circle of radius 1", {{48, 48}}, 1},
        {"circle of radius 2.5 off the grid", {{47.5, 48.5}}, 2.5},
        {"circle of radius 8", {{48, 48}}, 8},
        {"circle of radius 40", {{48, 48}}, 40},
        {"quarter arc", {{48, 48}}, 30, false, 0.3, kPi / 2},
        {"half arc across the axes", {{48.5, 47.5}}, 20, false, -kPi / 4, kPi},
        {"arc of 350 degrees", {{48, 48}}, 25, false, 1, kPi * 350 / 180},
        {"small arc", {{30.25, 60.75}}, 3, false, 2, 1.5},
        {"arc starting past a turn", {{48, 48}}, 12, false, 7 * kPi + 0.2, 2.5},
    };
    for (double angle = 0; angle < 180; angle += 22.5)
        shapes.push_back({"line at " + std::to_string(angle) + " degrees",
                          {{48.3 - 40 * std::cos(angle * kPi / 180), 47.6 - 40 * std::sin(angle * kPi / 180)},
                           {48.3 + 40 * std::cos(angle * kPi / 180), 47.6 + 40 * std::sin(angle * kPi / 180)}}});
    for (const Shape& shape : shapes) {
        const std::vector<int> thin = ThinCoverage(shape), exact = ExactCoverage(shape);
        int worst = 0;
        double thinInk = 0, exactInk = 0;
        for (size_t i = 0; i < thin.size(); ++i) {
            worst = std::max(worst, std::abs(thin[i] - exact[i]));
            thinInk += thin[i];
            exactInk += exact[i];
        }
        ASSERT_GT(exactInk, 255 * 3) << shape.name;
        EXPECT_LE(worst, 28) << shape.name;  // at the round ends; beside the segments a few levels
        if (shape.name.find("pixel corners") != std::string::npos) {
            // Away from the caps a line along an axis is crisp: two full rows or columns, nothing beside.
            const bool level = shape.points[0].y == shape.points[1].y;
            const int across = static_cast<int>(level ? shape.points[0].y : shape.points[0].x);
            const int along = static_cast<int>(level ? shape.points[0].x : shape.points[0].y) + 5;
            auto at = [&](int offset) { return level ? thin[(across + offset) * kSide + along] : thin[along * kSide + across + offset]; };
            EXPECT_EQ(at(-2), 0) << shape.name;
            EXPECT_EQ(at(-1), 255) << shape.name;
            EXPECT_EQ(at(0), 255) << shape.name;
            EXPECT_EQ(at(1), 0) << shape.name;
        }
        EXPECT_NEAR(thinInk / exactInk, 1.0, 0.03) << shape.name;  // the round ends weigh most on short strokes
    }
}

// One ink: overlaps keep the larger coverage, in whatever order they come,
// and drawing a shape twice changes nothing.
TEST(RasterThinPen, OverlapsShowTheUnionInAnyOrder) {
    auto draw = [](const std::vector<std::vector<RasterPoint>>& lines) {
        std::vector<uint8_t> bits(kSide * kSide * 4, 0xFF);
        RasterWork work;
        RasterThinPen pen(bits.data(), kSide, kSide, 2, 0xFF2050B0u, work);
        for (const auto& line : lines) {
            RasterContours contours;
            contours.points = line;
            contours.EndFigure(false);
            pen.Lines(contours);
        }
        return bits;
    };
    const std::vector<RasterPoint> a = {{5, 7.3}, {90, 60.1}}, b = {{10, 88}, {85, 3.6}};
    const auto ab = draw({a, b}), ba = draw({b, a}), twice = draw({a, b, a, b});
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab, twice);
    EXPECT_NE(ab, draw({a}));
    // Where the lines cross the ink is full: the pen's colour, opaque.
    const double slopeA = (a[1].y - a[0].y) / (a[1].x - a[0].x), slopeB = (b[1].y - b[0].y) / (b[1].x - b[0].x);
    const double crossX = (b[0].y - a[0].y + slopeA * a[0].x - slopeB * b[0].x) / (slopeA - slopeB);
    const double crossY = a[0].y + slopeA * (crossX - a[0].x);
    bool found = false;
    for (int y = static_cast<int>(crossY) - 1; y <= static_cast<int>(crossY) + 1; ++y)
        for (int x = static_cast<int>(crossX) - 1; x <= static_cast<int>(crossX) + 1; ++x) {
            const size_t i = (static_cast<size_t>(y) * kSide + x) * 4;
            found = found || (ab[i] == 0xB0 && ab[i + 1] == 0x50 && ab[i + 2] == 0x20 && ab[i + 3] == 0xFF);
        }
    EXPECT_TRUE(found);
}

// Drawing the bitmap band by band, each band with its rows clipped, gives the
// whole bitmap's pixels: nothing is lost or doubled at the bands' seams.
TEST(RasterThinPen, BandsSideBySideMakeTheWhole) {
    const std::vector<RasterPoint> zigzag = {{3, 4.2}, {90, 17.5}, {8, 40.3}, {70, 41.1}, {50.5, 92}};
    auto draw = [&zigzag](int bandRows) {
        std::vector<uint8_t> bits(kSide * kSide * 4, 0xFF);
        RasterWork work;
        RasterThinPen pen(bits.data(), kSide, kSide, 3, 0xFF2050B0u, work);
        for (int first = 0; first < kSide; first += bandRows) {
            pen.ClipRows(first, first + bandRows - 1);
            pen.Polyline(zigzag.data(), zigzag.size());
            pen.Circle(48.3, 47.6, 30.2);
            pen.Arc(20.5, 70.5, 15, 0.3, 4);
        }
        return bits;
    };
    const auto whole = draw(kSide);
    EXPECT_GT(std::count(whole.begin(), whole.end(), 0x20), 100);
    for (int rows : {1, 7, 32}) EXPECT_EQ(draw(rows), whole) << rows << " rows a band";
    // Rows outside the clip stay untouched.
    std::vector<uint8_t> bits(kSide * kSide * 4, 0xFF);
    RasterWork work;
    RasterThinPen pen(bits.data(), kSide, kSide, 3, 0xFF2050B0u, work);
    pen.ClipRows(40, 49);
    pen.Circle(48.3, 47.6, 30.2);
    for (int y = 0; y < kSide; ++y) {
        const bool inked = std::any_of(bits.begin() + y * kSide * 4, bits.begin() + (y + 1) * kSide * 4, [](uint8_t v) { return v != 0xFF; });
        EXPECT_EQ(inked, y >= 40 && y <= 49) << "row " << y;
    }
}

// Coordinates from hostile files: nothing is written outside the bitmap,
// nothing loops, the cost follows the pixels reached.
TEST(RasterThinPen, HostileCoordinatesStayInsideAndCheap) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Shape shape;
        bool inks;
        uint64_t maximumWork;
    } cases[] = {
        {"NaN point", {"", {{nan, 5}, {50, 50}}}, false, 10},
        {"infinite point", {"", {{-inf, 5}, {50, 50}}}, false, 10},
        {"across from far away", {"", {{-1e7, -1e7}, {1e7, 1e7}}}, true, 2000},
        {"level line far below", {"", {{-1e9, 1e9}, {1e9, 1e9}}}, false, 10},
        {"huge circle through the bitmap", {"", {{48, 1e6 + 48}}, 1e6}, true, 4000},
        {"huge circle around the bitmap", {"", {{48, 48}}, 1e6}, false, 4000},
        {"NaN radius", {"", {{48, 48}}, nan}, false, 10},
        {"infinite radius", {"", {{48, 48}}, inf}, false, 10},
    };
    for (const Case& c : cases) {
        uint64_t spent = 0;
        const std::vector<int> coverage = ThinCoverage(c.shape, UINT64_MAX, &spent);
        const int ink = static_cast<int>(std::count_if(coverage.begin(), coverage.end(), [](int v) { return v > 0; }));
        EXPECT_EQ(ink > 0, c.inks) << c.name;
        EXPECT_LE(spent, c.maximumWork) << c.name;
    }
}

TEST(RasterThinPen, StopsWhenTheBudgetIsSpent) {
    Shape zigzag{"", {}};
    for (int i = 0; i < 200; ++i) zigzag.points.push_back({i % 2 ? 90.0 : 5.0, i * 0.45});
    uint64_t whole = 0, partial = 0;
    const std::vector<int> all = ThinCoverage(zigzag, UINT64_MAX, &whole);
    const std::vector<int> some = ThinCoverage(zigzag, whole / 4, &partial);
    EXPECT_LE(partial, whole / 4 + 1);
    const auto inked = [](const std::vector<int>& v) { return std::count_if(v.begin(), v.end(), [](int c) { return c > 0; }); };
    EXPECT_GT(inked(some), 0);
    EXPECT_LT(inked(some), inked(all));
}
