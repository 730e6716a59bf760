// Coordinate limits and the work budget of metafile playback, and real
// writers' Windows metafiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/engine_bitmap.h"
#include "engines/metafile/metafile.h"
#include "engines/metafile/metafile_limits.h"
#include "engines/metafile/metafile_parse.h"
#include "tests/support/metafile_fixtures.h"
#include "tests/support/test_support.h"

namespace {

// The expected colour of the left half that the red-half fixtures draw; the pixel checks compare
// it exactly.
constexpr COLORREF kRed = RGB(220, 30, 20);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A polygon of `points` random vertices inside 0…size, crossing itself everywhere.
std::string WmfRandomPolygon(std::mt19937& random, int points, int size) {
    // The point count comes first, then the coordinate pairs. Everything is a signed 16-bit value,
    // so neither `points` nor `size` may exceed 32767.
    std::vector<int16_t> parameters{static_cast<int16_t>(points)};
    for (int i = 0; i < 2 * points; ++i) parameters.push_back(static_cast<int16_t>(random() % size));
    return WmfRecord(0x0324, parameters);
}

// Owns the bitmap and deletes it at the end of the scope, so an object must not be copied. A null
// result is accepted, but the image then stays empty: callers assert the bitmap before they call
// At.
struct Pixels {
    HBITMAP bitmap = nullptr;
    PixelImage image;
    int width = 0, height = 0;
    explicit Pixels(HBITMAP result) : bitmap(result) {
        if (bitmap) ReadBitmapPixels(bitmap, image);
    }
    ~Pixels() {
        if (bitmap) DeleteObject(bitmap);
    }
    COLORREF At(int x, int y) const {
        const uint8_t* p = image.At(x, y);
        // The bytes of a pixel lie in the order blue, green, red.
        return RGB(p[2], p[1], p[0]);
    }
};

}  // namespace

TEST(MetafileLimits, PointsInsideTheMarginAroundThePicture) {
    // Eight times 100 and 50 gives a range of −800 to 900 across and −400 to 450 down, edges
    // included. NaN and infinity are in the table because a comparison written the wrong way round
    // would let NaN through.
    const DrawingBox box{0, 0, 100, 50};
    const struct {
        double x, y;
        bool inside;
    } cases[] = {
        {50, 25, true},      {0, 0, true},         {100, 50, true},
        {-800, -400, true},  {900, 450, true},     // eight picture sizes beyond each edge
        {-801, 0, false},    {901, 0, false},      {0, -401, false}, {0, 451, false},
        {1e8, 0, false},     {0, -5e8, false},     {NAN, 0, false},  {0, INFINITY, false},
    };
    for (const auto& c : cases) EXPECT_EQ(InsideDrawingLimits(box, c.x, c.y), c.inside) << c.x << ", " << c.y;
    // Whatever the box, nothing beyond the absolute limit.
    const DrawingBox huge{-1e9, -1e9, 1e9, 1e9};
    // The absolute limit itself is still inside; one unit more is not, even though the margin of
    // this box reaches much further.
    EXPECT_TRUE(InsideDrawingLimits(huge, kDrawingAbsoluteLimit, 0));
    EXPECT_FALSE(InsideDrawingLimits(huge, kDrawingAbsoluteLimit + 1, 0));
    // An empty box counts as one unit.
    EXPECT_TRUE(InsideDrawingLimits(DrawingBox{10, 10, 10, 10}, 19, 2));
    // With a width of one unit the range is 10 − 8 = 2 to 11 + 8 = 19, so 20 is just outside.
    EXPECT_FALSE(InsideDrawingLimits(DrawingBox{10, 10, 10, 10}, 20, 10));
}

TEST(MetafileLimits, EnhancedRecordsOutsideTheLimitsAreCut) {
    const std::string picture = EmfRedLeftHalf(100, 100);
    // Limits apply to coordinates after the world transform and the mapping, so the cases come in
    // pairs where similar numbers end inside or outside. For example, 0x40000000 is the float 2.0,
    // which takes an ellipse of 50 units to 100 pixels and stays, while the far larger scale
    // before it pushes 10 units out.
    const struct {
        const char* why;
        std::string records;
        bool cut;
    } cases[] = {
        {"arc box 100 million wide", EmfRecord(45, {0, 0, 100000000, 100, 0, 0, 0, 0}), true},
        {"arc box 10 million wide", EmfRecord(45, {-5000000, 0, 5000000, 100, 0, 0, 0, 0}), true},
        {"pie box 5e8", EmfRecord(47, {-500000000, -500000000, 500000000, 500000000, 0, 0, 0, 0}), true},
        {"ellipse far below", EmfRecord(42, {0, 2000, 10, 2010}), true},
        {"arc inside the margin", EmfRecord(45, {-300, -300, 400, 400, 0, 0, 10, 10}), false},
        {"line to a huge point", EmfRecord(54, {0, 1 << 30}), true},
        {"polygon with one far point", EmfRecord(3, {0, 0, 0, 0, 3, 0, 0, 50, 50, 99999, 0}), true},
        {"16-bit polyline inside", EmfRecord(87, {0, 0, 0, 0, 2, 0 | (0 << 16), 99 | (99 << 16)}), false},
        // A world transform that blows small coordinates up.
        {"scaled world", EmfRecord(35, {0x4E6E6B28, 0, 0, 0x4E6E6B28, 0, 0}) + EmfRecord(42, {0, 0, 10, 10}), true},
        {"world scaled within the margin", EmfRecord(35, {0x40000000, 0, 0, 0x40000000, 0, 0}) + EmfRecord(42, {0, 0, 50, 50}), false},
        {"NaN world", EmfRecord(35, {0x7FC00000, 0, 0, 0x3F800000, 0, 0}), true},
        // Window 10 units onto a 100-pixel viewport: 10 units are the picture.
        {"anisotropic mapping", EmfRecord(17, {8}) + EmfRecord(9, {10, 10}) + EmfRecord(11, {100, 100}) + EmfRecord(42, {0, 0, 10, 10}), false},
        {"anisotropic mapping, far", EmfRecord(17, {8}) + EmfRecord(9, {1, 1}) + EmfRecord(11, {100000, 100000}) + EmfRecord(42, {0, 0, 10, 10}), true},
        // Hundredths of a millimetre: a 100-pixel picture is 2646 units across, y upwards.
        {"himetric mapping", EmfRecord(17, {3}) + EmfRecord(42, {0, 0, 2646, -2646}), false},
        {"pen 10 million wide", EmfRecord(38, {2, PS_SOLID, 10000000, 0, 0}), true},
        {"font 10 million high", [] { std::vector<int32_t> font(24); font[0] = 3; font[1] = -10000000; return EmfRecord(82, font); }(), true},
    };
    for (const auto& c : cases) {
        // The tested record follows a complete picture, so a cut at it must leave that picture's
        // records in place.
        const std::string file = EnhancedMetafile(100, 100, picture + c.records);
        // Makes sure that the file is well formed, so that a cut can only come from the limits.
        ASSERT_TRUE(IsPlayableMetafileFile(file)) << c.why;
        MetafileLimitReport report;
        const std::string played = LimitMetafileForPlaying(file, &report);
        EXPECT_EQ(report.cut, c.cut) << c.why << " (" << report.why << ")";
        if (c.cut) {
            EXPECT_LT(played.size(), file.size()) << c.why;
            // At least these records come before the offending one; fewer would mean that the cut
            // fell inside the picture.
            EXPECT_GE(report.recordsKept, 4u) << c.why << ": the picture before it stays";
            EXPECT_TRUE(IsPlayableMetafileFile(played)) << c.why << ": the cut file is whole";
        } else {
            // A file within the limits must come back byte for byte, not rewritten.
            EXPECT_TRUE(played == file) << c.why;
        }
    }
}

TEST(MetafileLimits, WindowsRecordsOutsideTheWindowAreCut) {
    const std::string picture = WmfRedLeftHalf(100, 100);
    // Record parameters are 16-bit and stored last argument first: the line {30000, 5} goes to x
    // 5, y 30000. What counts as far depends on the window set before: 30000 is outside a window
    // of 100 units but inside one of 30000, and 90 is outside a window of one unit.
    const struct {
        const char* why;
        std::string records;
        bool cut;
    } cases[] = {
        {"ellipse inside", WmfRecord(0x0418, {90, 90, 10, 10}), false},
        {"pie over the whole 16-bit range", WmfRecord(0x081A, {0, 0, 0, 0, 32767, 32767, -32768, -32768}), true},
        {"line far out", WmfRecord(0x0213, {30000, 5}), true},
        // The file's own window makes the same coordinates small.
        {"line inside a wider window", WmfRecord(0x020C, {30000, 30000}) + WmfRecord(0x0213, {30000, 5}), false},
        {"window of one unit", WmfRecord(0x020C, {1, 1}) + WmfRecord(0x0418, {90, 90, 10, 10}), true},
        {"pen 30000 wide", WmfRecord(0x02FA, {PS_SOLID, 30000, 0, 0, 0}), true},
    };
    for (const auto& c : cases) {
        const std::string file = PlaceableWindowsMetafile(100, 100, picture + c.records);
        ASSERT_TRUE(IsPlayableMetafileFile(file)) << c.why;
        MetafileLimitReport report;
        const std::string played = LimitMetafileForPlaying(file, &report);
        EXPECT_EQ(report.cut, c.cut) << c.why << " (" << report.why << ")";
        // Holds for both outcomes: a cut file has to be playable as well.
        EXPECT_TRUE(IsPlayableMetafileFile(played)) << c.why;
        if (c.cut) {
            EXPECT_LT(played.size(), file.size()) << c.why;
        }
    }
}

TEST(MetafileLimits, FillsAreBudgetedByTheScanLinesTheyCross) {
    std::mt19937 random(7);
    std::string zigzags = WmfRedLeftHalf(1000, 1000);
    // Twenty polygons are far more than needed, as the first already exceeds the budget.
    for (int i = 0; i < 20; ++i) zigzags += WmfRandomPolygon(random, 30000, 1000);
    const std::string file = PlaceableWindowsMetafile(1000, 1000, zigzags);
    ASSERT_TRUE(IsPlayableMetafileFile(file));
    MetafileLimitReport report;
    const std::string played = LimitMetafileForPlaying(file, &report);
    EXPECT_TRUE(report.cut);
    EXPECT_STREQ(report.why, "fill span");
    // The picture's 6 records stay; the first random polygon alone crosses
    // the picture thousands of times.
    EXPECT_EQ(report.recordsKept, 6u);
    // An edge between two random heights covers a third of the picture on average, so 30000 edges
    // add up to about 10000 picture heights. The check asks for half of that.
    EXPECT_GT(report.fillSpan, 5000);
    EXPECT_TRUE(IsPlayableMetafileFile(played));

    // Outlines of as many points cross each scan line twice: they all stay.
    std::string outlines = WmfRedLeftHalf(1000, 1000);
    for (int i = 0; i < 15; ++i) {
        // Braces make a vector with the single element 30000, the point count; parentheses would
        // make 30000 zeros.
        std::vector<int16_t> parameters{30000};
        for (int k = 0; k < 30000; ++k) {
            const double angle = 2 * 3.14159265358979 * k / 30000;
            // Circles around (500, 500) with radii of 100 to 240 units, so they stay well inside
            // the picture of 1000.
            parameters.push_back(static_cast<int16_t>(500 + (100 + 10 * i) * std::cos(angle)));
            parameters.push_back(static_cast<int16_t>(500 + (100 + 10 * i) * std::sin(angle)));
        }
        outlines += WmfRecord(0x0324, parameters);
    }
    const std::string outlineFile = PlaceableWindowsMetafile(1000, 1000, outlines);
    // The report is reused from the cut file above, so this call must replace its earlier values.
    EXPECT_TRUE(LimitMetafileForPlaying(outlineFile, &report) == outlineFile);
    EXPECT_FALSE(report.cut) << report.why;
    // Fifteen circles of 30000 points, and 8 points from the red-half picture in front.
    EXPECT_EQ(report.fillPoints, 15u * 30000 + 8);
    // Each circle goes down and up once, twice its diameter: 0.4 picture heights for the smallest
    // and 0.96 for the largest, about 10 for all fifteen. The number of points hardly matters for
    // this budget.
    EXPECT_LT(report.fillSpan, 20);

    // Lines cost points only, and far more of them fit.
    std::string lines = WmfRedLeftHalf(1000, 1000);
    for (int i = 0; i < 20; ++i) {
        std::string polyline = WmfRandomPolygon(random, 30000, 1000);
        // Byte 4 is the low byte of the function number, behind the 4-byte record size. Changing
        // 0x0324 to 0x0325 is enough because both records have the same parameters.
        polyline[4] = 0x25;  // POLYLINE
        lines += polyline;
    }
    const std::string lineFile = PlaceableWindowsMetafile(1000, 1000, lines);
    EXPECT_TRUE(LimitMetafileForPlaying(lineFile, &report) == lineFile);
    EXPECT_FALSE(report.cut) << report.why;
    // The same kind of random points that was cut as a fill passes as lines: all 600000 and the
    // picture's 8 are counted and kept.
    EXPECT_EQ(report.points, 20u * 30000 + 8);
}

class MetafileWriters : public ::testing::Test {
protected:
    // Holds the files that a test writes.
    ScratchFolder folder;
    // The engine's picture of the file: the left half red.
    void ExpectRedLeftHalf(const std::wstring& path, const char* what) {
        int width = 0, height = 0;
        // The 200 × 100 picture is fitted into 400 × 400 with its proportions kept, hence 400 ×
        // 200. The sampled points lie well away from the middle, where red meets white.
        Pixels rendered(RenderMetafile(path.c_str(), 400, 400, &width, &height));
        ASSERT_NE(rendered.bitmap, nullptr) << what;
        EXPECT_EQ(width, 400) << what;
        EXPECT_EQ(height, 200) << what;
        EXPECT_EQ(rendered.At(50, 100), kRed) << what;
        EXPECT_EQ(rendered.At(300, 20), kWhite) << what;
        // Calls the GDI path directly as well, since a good result from RenderMetafile alone
        // doesn't show which path drew it.
        Pixels played(PlayMetafileGdi(path.c_str(), L".wmf", 400, 400, nullptr, nullptr));
        ASSERT_NE(played.bitmap, nullptr) << what << " through GDI";
        EXPECT_EQ(played.At(50, 100), kRed) << what << " through GDI";
    }
};

TEST_F(MetafileWriters, PlaceableFilesOfRealWritersArePlayed) {
    const std::wstring gdi = folder / L"gdi.wmf";
    ASSERT_TRUE(WriteGdiWindowsMetafile(gdi, 200, 100));
    ExpectRedLeftHalf(gdi, "written by GDI to a file");
    // Header size 20 words: the 18-byte header and the 22-byte placeable one.
    const std::wstring counted = folder / L"counted.wmf";
    // The last argument is the header size in 16-bit words: 20 words are 40 bytes, 18 + 22. A
    // plain header is 9 words, so a reader that insists on 9 would refuse this file.
    WriteFileBytes(counted, PlaceableWindowsMetafile(200, 100, WmfRedLeftHalf(200, 100), 20));
    ExpectRedLeftHalf(counted, "header size counting the placeable header");
}

TEST_F(MetafileWriters, WithoutThePlaceableHeaderGdiStillRefuses) {
    const std::string placeable = PlaceableWindowsMetafile(200, 100, WmfRedLeftHalf(200, 100), 20);
    const std::wstring bare = folder / L"bare.wmf";
    // Drops the 22 bytes of the placeable header, while the header that remains still claims 20
    // words.
    WriteFileBytes(bare, placeable.substr(22));
    HBITMAP bitmap = PlayMetafileGdi(bare.c_str(), L".wmf", 400, 400, nullptr, nullptr);
    EXPECT_EQ(bitmap, nullptr);
    // Runs only if the check above has failed, so that an unexpected bitmap doesn't leak.
    if (bitmap) DeleteObject(bitmap);
}

TEST_F(MetafileWriters, HostileRecordsStopTheDrawingAndKeepWhatCameBefore) {
    const struct {
        const char* name;
        std::string bytes;
        const wchar_t* extension;
    } cases[] = {
        {"arc.emf", EnhancedMetafile(200, 100, EmfRedLeftHalf(200, 100) + EmfRecord(45, {0, 0, 100000000, 100, 0, 0, 0, 0})), L".emf"},
        {"pie.emf", EnhancedMetafile(200, 100, EmfRedLeftHalf(200, 100) + EmfRecord(47, {-500000000, -500000000, 500000000, 500000000, 0, 0, 0, 0})), L".emf"},
        {"pie.wmf", PlaceableWindowsMetafile(200, 100, WmfRedLeftHalf(200, 100) + WmfRecord(0x081A, {0, 0, 0, 0, 32767, 32767, -32768, -32768})), L".wmf"},
    };
    for (const auto& c : cases) {
        // Widens the name character by character, which is right only for ASCII names.
        const std::wstring path = folder / std::wstring(c.name, c.name + std::strlen(c.name));
        WriteFileBytes(path, c.bytes);
        int width = 0, height = 0;
        Pixels rendered(RenderMetafile(path.c_str(), 400, 400, &width, &height));
        ASSERT_NE(rendered.bitmap, nullptr) << c.name;
        // Positions are fractions of the size that the renderer reports: in a width of 400, an
        // eighth is 50, inside the red half.
        EXPECT_EQ(rendered.At(width / 8, height / 2), kRed) << c.name;
        // Seven eighths is 350, in the half that the picture leaves white; a hostile shape that
        // was drawn after all would show here.
        EXPECT_EQ(rendered.At(width * 7 / 8, height / 2), kWhite) << c.name << ": the pie is not drawn";
        // GDI playback takes the extension separately, so each case passes the one that matches
        // its format.
        Pixels played(PlayMetafileGdi(path.c_str(), c.extension, 400, 400, nullptr, nullptr));
        ASSERT_NE(played.bitmap, nullptr) << c.name;
        EXPECT_EQ(played.At(width / 8, height / 2), kRed) << c.name;
    }
}
