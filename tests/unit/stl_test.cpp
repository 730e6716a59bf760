/*
 * Builds STL models in memory, as binary records or as text, and checks what parsing, shading,
 * layout and drawing make of them. Most tests start from one unit cube. Parser tests pass its
 * bytes straight in, while drawing tests go through a file in a scratch folder because the
 * renderer takes a path. Expected colours and pixel positions are worked out by hand from the
 * shading factors and the projection, so a change to either has to be carried into the constants
 * and the cube check. The last test covers the white GDI canvas by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/white_canvas.h"
#include "base/engine_bitmap.h"
#include "engines/cad/stl.h"
#include "engines/cad/stl_parse.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"
#include "tests/support/text_mutation.h"

namespace {

// Each face colour is the full colour 70, 145, 220 times k with the fraction dropped: 0.45 × 70 =
// 31.5 gives 31, and 0.65 × 145 = 94.25 gives 94.
constexpr COLORREF kTopFace = RGB(56, 116, 176);   // |normal z| = 1: k = 0.8
constexpr COLORREF kSideFace = RGB(31, 65, 99);    // normal along x: k = 0.45
constexpr COLORREF kUpperFace = RGB(45, 94, 143);  // |normal y| = 1: k = 0.65
constexpr COLORREF kEdge = RGB(70, 86, 110);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The normal goes last here, in the order of the struct's fields, although both file formats store
// it ahead of the vertices.
StlTriangle Triangle(StlVertex a, StlVertex b, StlVertex c, StlVertex normal) { return {a, b, c, normal}; }

// The unit cube, hidden faces first so that the three visible ones are drawn
// last: z = 0, x = 0, y = 0, then x = 1, y = 1, z = 1.
std::vector<StlTriangle> Cube() {
    // Spans a square from corner o along the edges du and dv and splits it along the diagonal from
    // at(0, 0) to at(1, 1). The normal is passed in, not derived: for z = 0 the vertex order turns
    // towards +z while the stored normal is -z, so only code that uses the stored one sees the
    // intended value.
    auto face = [](StlVertex o, StlVertex du, StlVertex dv, StlVertex n, std::vector<StlTriangle>& out) {
        auto at = [&](double s, double t) {
            return StlVertex{o.x + s * du.x + t * dv.x, o.y + s * du.y + t * dv.y, o.z + s * du.z + t * dv.z};
        };
        out.push_back(Triangle(at(0, 0), at(1, 0), at(1, 1), n));
        out.push_back(Triangle(at(0, 0), at(1, 1), at(0, 1), n));
    };
    // Two triangles per face, so face n fills entries 2n and 2n + 1. Tests that spoil single
    // entries count on this order.
    std::vector<StlTriangle> cube;
    face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, cube);
    face({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, cube);
    face({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, cube);
    face({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, cube);
    face({0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, cube);
    face({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, cube);
    return cube;
}

// Appends 12 bytes in the machine's own byte order, which on Windows is the little-endian order
// binary STL uses.
void PutFloats(std::string& out, const StlVertex& v) {
    const float values[3] = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    out.append(reinterpret_cast<const char*>(values), sizeof(values));
}

// Writes an 80-byte header, a 4-byte count and 50 bytes per triangle, so the cube takes 84 + 12 ×
// 50 = 684 bytes. A claimedCount of 0 or more replaces the real count in the header without
// changing the records, which is how tests make a file that lies about its length.
std::string BinaryStl(const std::vector<StlTriangle>& triangles, int64_t claimedCount = -1) {
    std::string out(80, ' ');
    // The header starts with the word that opens a text file, so telling the formats apart by that
    // word would fail here. The replacement is exactly 11 characters long, which keeps the header
    // at 80 bytes.
    out.replace(0, 11, "solid-ish  ");
    const uint32_t count = claimedCount < 0 ? static_cast<uint32_t>(triangles.size()) : static_cast<uint32_t>(claimedCount);
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const StlTriangle& t : triangles) {
        PutFloats(out, t.normal);
        PutFloats(out, t.first);
        PutFloats(out, t.second);
        PutFloats(out, t.third);
        // Twelve floats make 48 bytes; these two attribute bytes bring the record to 50.
        out.append(2, '\0');
    }
    return out;
}

// The cube's coordinates are all 0 or 1, which survive both the float records and this decimal
// text exactly. That is why the two forms can be compared without a tolerance.
std::string AsciiStl(const std::vector<StlTriangle>& triangles) {
    std::string out = "solid cube\n";
    char line[160];
    for (const StlTriangle& t : triangles) {
        std::snprintf(line, sizeof(line), "  facet normal %g %g %g\n    outer loop\n", t.normal.x, t.normal.y, t.normal.z);
        out += line;
        for (const StlVertex* v : {&t.first, &t.second, &t.third}) {
            std::snprintf(line, sizeof(line), "      vertex %.6e %.6e %.6e\n", v->x, v->y, v->z);
            out += line;
        }
        out += "    endloop\n  endfacet\n";
    }
    return out + "endsolid cube\n";
}

// Parsing is expected to succeed even when nothing usable is found, so callers judge bad input by
// an empty list and not by the return value. EXPECT is used because ASSERT cannot return from a
// function with a result.
std::vector<StlTriangle> Parse(const std::string& file) {
    std::vector<StlTriangle> triangles;
    EXPECT_TRUE(ParseStl(file, triangles));
    return triangles;
}

void RenderPath(const std::wstring& path, int boxWidth, int boxHeight, Rendered& out) {
    // Arguments are evaluated before Take is entered, so sizes stored by the renderer are already
    // in out by then.
    out.Take(RenderStlFile(path.c_str(), boxWidth, boxHeight, &out.width, &out.height));
}

void Render(const std::string& content, int boxWidth, int boxHeight, Rendered& out) {
    // The folder object lives until the function returns, so the file exists for the whole of the
    // drawing.
    ScratchFolder folder;
    const std::wstring path = folder / L"model.stl";
    WriteFileBytes(path, content);
    RenderPath(path, boxWidth, boxHeight, out);
}

// Extends a file with zeros without writing them.
void ExtendFile(const std::wstring& path, uint64_t size) {
    // OPEN_EXISTING keeps the model already in the file; the file must have been written first.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(size);
    // The position counts from the start of the file, so size is the total length and not an
    // amount to add.
    EXPECT_TRUE(SetFilePointerEx(file, position, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

void ExpectCubePicture(const Rendered& r) {
    // A failed ASSERT leaves only this helper. The calling test carries on and must check the
    // bitmap again before it uses the pixels.
    ASSERT_NE(r.bitmap, nullptr);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 600);
    // u = x − 0.55 z spans −0.55…1, v = y + 0.32 z spans 0…1.32: scale
    // 0.9 × min(600 / 1.32, 800 / 1.55) ≈ 409.1 around (0.225, 0.66).
    EXPECT_EQ(r.At(185, 193), kTopFace) << "(0.25, 0.6, 1) on the face z = 1";
    // Here u = 1 - 0.275 = 0.725 and v = 0.3 + 0.16 = 0.46, so x = 400 + 0.5 × 409.1 = 604.5 and y
    // = 300 + 0.2 × 409.1 = 381.8; fractions are dropped.
    EXPECT_EQ(r.At(604, 381), kSideFace) << "(1, 0.3, 0.5) on the face x = 1";
    EXPECT_EQ(r.At(608, 121), kUpperFace) << "(0.9, 1, 0.3) on the face y = 1";
    EXPECT_EQ(r.At(5, 5), kWhite);
    EXPECT_EQ(r.At(795, 595), kWhite);
    // The cube ends at u = 1, which is x = 400 + 0.775 × 409.1 ≈ 717.
    EXPECT_EQ(r.At(790, 300), kWhite) << "right of the cube";
    EXPECT_EQ(r.At(660, 300), kSideFace) << "x = 1, just inside its right edge";
    // A single upright edge is already about 409 pixels long.
    EXPECT_GT(r.Count(kEdge), 400) << "outlined edges";
    // GDI drawing commonly leaves the alpha byte at zero, so both the background and a painted
    // face are checked for full opacity.
    EXPECT_EQ(r.pixels.At(5, 5)[3], 255);
    EXPECT_EQ(r.pixels.At(185, 193)[3], 255);
}

}  // namespace

// A file counts as binary when the count is above zero and 84 + 50 × count fits in its size; extra
// bytes at the end are allowed. In 32 bits, 0x80000000 records would come to 84 bytes and
// 0xFFFFFFFF records to 34, both within the 100 given, so only 64-bit arithmetic rejects them.
TEST(StlParse, BinaryTestIsComputedIn64Bits) {
    const struct {
        uint64_t size;
        uint32_t count;
        bool binary;
    } cases[] = {
        {84 + 50 * 12, 12, true},
        {84 + 50 * 12, 13, false},
        {84 + 50 * 12 + 7, 12, true},
        {84 + 50 * 12, 0, false},
        {83, 1, false},
        // 84 + 50 × 85,899,346 wraps round to 88 in 32 bits.
        {100, 85899346, false},
        {100, 0x80000000u, false},
        {100, 0xFFFFFFFFu, false},
        {84 + 50ull * 0xFFFFFFFFu, 0xFFFFFFFFu, true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsBinaryStl(c.size, c.count), c.binary) << c.size << " " << c.count;
}

TEST(StlParse, BinaryAndAsciiCubesGiveTheSameTriangles) {
    const std::vector<StlTriangle> cube = Cube();
    const std::vector<StlTriangle> binary = Parse(BinaryStl(cube));
    const std::vector<StlTriangle> ascii = Parse(AsciiStl(cube));
    ASSERT_EQ(binary.size(), 12u);
    ASSERT_EQ(ascii.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        for (const auto* got : {&binary[i], &ascii[i]}) {
            EXPECT_EQ(got->first.x, cube[i].first.x) << i;
            EXPECT_EQ(got->second.y, cube[i].second.y) << i;
            EXPECT_EQ(got->third.z, cube[i].third.z) << i;
            EXPECT_EQ(got->normal.z, cube[i].normal.z) << i;
            EXPECT_EQ(got->normal.x, cube[i].normal.x) << i;
        }
    }
    // With one record too few for the count, the same bytes are scanned as text.
    EXPECT_TRUE(Parse(BinaryStl(cube, 13)).empty());
}

TEST(StlParse, AsciiScanFollowsItsWords) {
    // The normal of the last facet line holds; vertices run on across facets.
    const std::string text =
        "solid s facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet\n"
        "facet normal 1 0 0 vertex 5 5 5 facet normal 0 1 0 vertex 6 6 6 vertex 7 7 7 vertex 8 8 8";
    // Vertices 5, 6 and 7 form the second triangle although a new facet line falls between 5 and
    // 6, and it takes the normal 0 1 0 in force when 7 completes it. Vertex 8 is left without
    // partners and is dropped.
    std::vector<StlTriangle> triangles = Parse(text);
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(triangles[0].normal.z, 1);
    EXPECT_EQ(triangles[1].first.x, 5);
    EXPECT_EQ(triangles[1].third.x, 7);
    EXPECT_EQ(triangles[1].normal.y, 1);

    EXPECT_TRUE(Parse("SOLID S FACET NORMAL 0 0 1 OUTER LOOP VERTEX 0 0 0 VERTEX 1 0 0 VERTEX 0 1 0").empty())
        << "keywords are lower case";
    // A word that is no number ends the scan with what was stored.
    triangles = Parse("facet normal 0 0 1 vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 vertex 1 x 1 vertex 1 1 1 vertex 2 2 2 vertex 3 3 3");
    // The three whole vertices after the bad word would have made a second triangle had the scan
    // gone on.
    EXPECT_EQ(triangles.size(), 1u);
    for (const char* cut : {"facet", "facet normal 0 0", "facet normal 0 0 1 vertex 1 2", "vertex 1 2 3 vertex"})
        EXPECT_TRUE(Parse(cut).empty()) << cut;
}

TEST(StlParse, AsciiScanNeverReadsPastItsBuffer) {
    // The digits after the view must not join its last number.
    const std::string storage = "facet normal 0 0 1 vertex 0 0 0 vertex 1 0 0 vertex 0 1 25";
    std::vector<StlTriangle> triangles;
    // The view stops after the 2 of "25" while the 5 still follows in memory. A number reader that
    // looks for a terminator instead of the view's end would return 25.
    ParseAsciiStl(std::string_view(storage).substr(0, storage.size() - 1), triangles);
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_EQ(triangles[0].third.z, 2);
    // A view that ends inside "facet" or right after a keyword.
    triangles.clear();
    ParseAsciiStl(std::string_view(storage).substr(0, 3), triangles);
    ParseAsciiStl(std::string_view(storage).substr(0, 24), triangles);
    EXPECT_TRUE(triangles.empty());
}

TEST(StlParse, UnusableNumbersSkipTheirTriangle) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<StlTriangle> triangles = Cube();
    triangles[0].first.x = nan;
    triangles[1].second.y = inf;
    triangles[2].third.z = -3e38;  // finite as a float, far beyond any model
    triangles[3].normal = {nan, inf, nan};
    std::vector<StlTriangle> binary = Parse(BinaryStl(triangles));
    // Entries 0, 1 and 2 are dropped for their coordinates, leaving 12 - 3 = 9. Entry 3 has only a
    // bad normal, so it stays and becomes the first.
    ASSERT_EQ(binary.size(), 9u);
    EXPECT_EQ(binary[0].normal.x, 0) << "a NaN normal counts as 0";
    EXPECT_EQ(binary[0].normal.y, 0);
    EXPECT_EQ(StlFillColor(binary[0].normal), kSideFace);

    const std::string text = "facet normal nan 0 0 vertex 0 0 0 vertex 1 0 0 vertex 0 1 0\n"
                             "facet normal 0 0 1 vertex 1e999 0 0 vertex 1 0 0 vertex 0 1 0\n"
                             "facet normal 0 0 1 vertex inf 0 0 vertex 1 0 0 vertex 0 1 0\n"
                             "facet normal 0 0 1 vertex 0 -nan 0 vertex 1 0 0 vertex 0 1 0\n"
                             "facet normal 0 0 1 vertex 0 0 1e13 vertex 1 0 0 vertex 0 1 0\n"
                             "facet normal 0 0 1 vertex 0 0 0 vertex 2 0 0 vertex 0 2 0\n";
    std::vector<StlTriangle> ascii = Parse(text);
    // Only the first and last facets remain. Unlike a word that is no number, nan, inf and 1e999
    // cost just their own triangle, and the scan goes on to the facets behind them.
    ASSERT_EQ(ascii.size(), 2u);
    EXPECT_EQ(ascii[0].normal.x, 0);
    EXPECT_EQ(ascii[1].second.x, 2);
}

TEST(StlParse, AtMost300000TrianglesAreRead) {
    // The header count is true and the records are all there, so only the limit can cut the list
    // short.
    std::vector<StlTriangle> many(500000, Cube()[0]);
    std::vector<StlTriangle> triangles = Parse(BinaryStl(many));
    EXPECT_EQ(triangles.size(), kStlMaxTriangles);
}

TEST(StlShade, FillFollowsTheStoredNormal) {
    // The colours fit k = 0.45 + 0.35 |z| + 0.2 |y|, held to at most 1 and applied to the normal
    // as stored. Thus 0, -1, 1 gives the full colour, where scaling it to unit length first would
    // give about 0.84. A NaN component counts as 0.
    const struct {
        StlVertex normal;
        COLORREF color;
    } cases[] = {
        {{0, 0, 1}, RGB(56, 116, 176)},  {{0, 0, -1}, RGB(56, 116, 176)}, {{1, 0, 0}, RGB(31, 65, 99)},
        {{0, 0, 0}, RGB(31, 65, 99)},    {{0, 1, 0}, RGB(45, 94, 143)},   {{0, 1e30, 1e30}, RGB(70, 145, 220)},
        {{0, -1, 1}, RGB(70, 145, 220)}, {{0, std::nan(""), 0}, RGB(31, 65, 99)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StlFillColor(c.normal), c.color) << c.normal.x << " " << c.normal.y << " " << c.normal.z;
}

TEST(StlLayout, FlatProjectionsAndTinyBoxes) {
    // All three points have v = 0, so there is no height to divide the box by.
    std::vector<StlTriangle> onAxis = {Triangle({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1})};
    StlLayout layout;
    EXPECT_FALSE(LayoutStlModel(onAxis, 800, 600, &layout)) << "no height in the projection";
    EXPECT_FALSE(LayoutStlModel({}, 800, 600, &layout));
    // Picture sizes are held between 320 × 240 and 1600 × 1200, whatever box is asked for.
    ASSERT_TRUE(LayoutStlModel(Cube(), 200, 200, &layout));
    EXPECT_EQ(layout.width, 320);
    EXPECT_EQ(layout.height, 240);
    ASSERT_TRUE(LayoutStlModel(Cube(), 5000, 5000, &layout));
    EXPECT_EQ(layout.width, 1600);
    EXPECT_EQ(layout.height, 1200);
    ASSERT_TRUE(LayoutStlModel(Cube(), 800, 600, &layout));
    // Height decides: 600 / 1.32 ≈ 455 is less than 800 / 1.55 ≈ 516.
    EXPECT_NEAR(layout.scale, 0.9 * 600 / 1.32, 1e-9);
    const POINT corner = StlPixel(layout, {1, 0, 0});  // u = 1, v = 0
    EXPECT_EQ(corner.x, static_cast<LONG>((1 - 0.225) * layout.scale + 400));
    EXPECT_EQ(corner.y, static_cast<LONG>(300 + 0.66 * layout.scale));
}

TEST(StlRender, BinaryAndAsciiCubesDrawTheSamePicture) {
    Rendered binary, ascii;
    Render(BinaryStl(Cube()), 800, 600, binary);
    Render(AsciiStl(Cube()), 800, 600, ascii);
    ExpectCubePicture(binary);
    ExpectCubePicture(ascii);
    // The picture check may have returned early on a null bitmap, so the pixels are compared only
    // when both exist.
    if (binary.bitmap && ascii.bitmap) {
        EXPECT_EQ(binary.pixels.bgra, ascii.pixels.bgra);
    }

    Rendered small;
    Render(BinaryStl(Cube()), 200, 200, small);
    ASSERT_NE(small.bitmap, nullptr);
    EXPECT_EQ(small.width, 320);
    EXPECT_EQ(small.height, 240);
}

TEST(StlRender, HostileFilesGiveNullOrASanePicture) {
    std::string junk(100, 'x');
    const uint32_t wraps = 85899346, huge = 0x80000000u;
    std::string wrapping = junk, hugeCount = junk;
    // Bytes 80 to 83 hold the triangle count of a binary file. The 100 bytes of junk reach past
    // the header, so the count really is looked at.
    std::memcpy(&wrapping[80], &wraps, 4);
    std::memcpy(&hugeCount[80], &huge, 4);
    std::string truncated = BinaryStl(Cube());
    // At 683 bytes the file no longer holds its 12 records, so it is scanned as text, where no
    // keyword is found.
    truncated.resize(truncated.size() - 1);
    std::vector<StlTriangle> flat(3, Triangle({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}));
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"14 bytes", "solid x vertex"},
        {"count wrapping round in 32 bits", wrapping},
        {"2^31 triangles claimed", hugeCount},
        {"count larger than the file", BinaryStl(Cube(), 13)},
        {"one byte short", truncated},
        {"zero count", BinaryStl({}, 0) + std::string(600, '\0')},
        {"flat model", BinaryStl(flat)},
        {"upper-case text", "SOLID S\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 0\n"},
        {"only NaN", "facet normal 0 0 1 vertex nan 0 0 vertex 1 nan 0 vertex 0 1 nan\n"},
    };
    for (const auto& c : cases) {
        Rendered r;
        Render(c.content, 800, 600, r);
        EXPECT_EQ(r.bitmap, nullptr) << c.what;
        EXPECT_EQ(r.width, -1) << c.what;
    }
    // The size pointers are null as well, so these failures must not write through them.
    EXPECT_EQ(RenderStlFile(L"Z:\\no\\such\\model.stl", 800, 600, nullptr, nullptr), nullptr);
    EXPECT_EQ(RenderStlFile(nullptr, 800, 600, nullptr, nullptr), nullptr);
}

TEST(StlRender, SizeLimitIsCheckedBeforeReading) {
    ScratchFolder folder;
    const std::wstring path = folder / L"padded.stl";
    WriteFileBytes(path, BinaryStl(Cube()));
    // The limit itself is still accepted. The zeros behind the records do no harm because a binary
    // file may be longer than its count needs.
    ExtendFile(path, kStlMaxFileBytes);
    Rendered atLimit;
    RenderPath(path, 800, 600, atLimit);
    ExpectCubePicture(atLimit);

    ExtendFile(path, kStlMaxFileBytes + 1);
    Rendered over;
    RenderPath(path, 800, 600, over);
    EXPECT_EQ(over.bitmap, nullptr);
}

// Fixed, so every run checks the same mutants; a few seconds' work here.
constexpr int kStlFuzzRuns = 3000;

TEST(StlFuzz, MutatedModelsNeverCrash) {
    const std::string seeds[] = {BinaryStl(Cube()), AsciiStl(Cube())};
    const TextMutation mutation{{"nan", "1e999", "-inf", "vertex", "facet", "3e38", " ", "\n", "0x1p1000"}, 6, 16,
                                [](std::string& file, size_t, std::mt19937& random) {
                                    // Bytes 80 to 83 must exist before they are overwritten, and
                                    // other mutations can leave the file shorter.
                                    if (file.size() < 84) return;  // a wild triangle count
                                    const uint32_t count = static_cast<uint32_t>(random());
                                    std::memcpy(&file[80], &count, 4);
                                }};
    std::mt19937 random(7160);
    ScratchFolder folder;
    const std::wstring path = folder / L"fuzz.stl";
    int drawn = 0;
    for (int runs = 0; runs < kStlFuzzRuns; ++runs) {
        // Even runs mutate the binary cube, odd runs the text one.
        const std::string file = MutateText(seeds[runs % 2], mutation, random);
        std::vector<StlTriangle> triangles;
        ASSERT_TRUE(ParseStl(file, triangles));
        ASSERT_LE(triangles.size(), kStlMaxTriangles);
        StlLayout layout;
        // A mutant may leave nothing that can be laid out, which is a valid outcome. When there is
        // a layout, points must land in the 400 × 300 box give or take a pixel, which would catch
        // overflowing coordinates.
        if (LayoutStlModel(triangles, 400, 300, &layout)) {
            for (const StlTriangle& t : triangles) {
                const POINT p = StlPixel(layout, t.first);
                ASSERT_GE(p.x, -1);
                ASSERT_LE(p.x, 401);
                ASSERT_GE(p.y, -1);
                ASSERT_LE(p.y, 301);
            }
        }
        // Drawing through a file is slow, so only one run in twenty does it. Those run numbers are
        // even, so they all start from the binary cube.
        if (runs % 20 == 0 && file.size() >= kStlMinFileBytes) {
            WriteFileBytes(path, file);
            drawn += DrawsFillingTheBox(RenderStlFile, path, 400, 300);
        }
    }
    // Without this the loop could pass with each drawn mutant rejected.
    EXPECT_GT(drawn, 0);
}

TEST(StlCanvas, WhiteCanvasIsSelectedAndSized) {
    HDC dc = nullptr;
    HGDIOBJ replaced = nullptr;
    HBITMAP bitmap = CreateWhiteCanvas(30, 20, &dc, &replaced);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
    SetPixel(dc, 3, 4, RGB(1, 2, 3));
    // The bitmap has to leave the device context before its pixels are read and before it can be
    // deleted.
    SelectObject(dc, replaced);
    DeleteDC(dc);
    PixelImage image;
    ASSERT_TRUE(ReadBitmapPixels(bitmap, image));
    EXPECT_EQ(image.width, 30);
    EXPECT_EQ(image.height, 20);
    EXPECT_EQ(image.At(0, 0)[0], 255);
    EXPECT_EQ(image.At(29, 19)[2], 255);
    // Bytes run blue, green, red, so index 2 holds the red value 1. Were the rows bottom-up, the
    // pixel would turn up in row 15.
    EXPECT_EQ(image.At(3, 4)[2], 1) << "top-down rows";
    DeleteObject(bitmap);

    // A non-null value is planted first, so the check shows that a failing call clears the
    // pointer.
    dc = reinterpret_cast<HDC>(1);
    EXPECT_EQ(CreateWhiteCanvas(0, 20, &dc, &replaced), nullptr);
    EXPECT_EQ(dc, nullptr);
    // At four bytes a pixel this would be 6.4 billion bytes, more than 32 bits can count.
    EXPECT_EQ(CreateWhiteCanvas(40000, 40000, &dc, &replaced), nullptr);
    EXPECT_EQ(dc, nullptr);
}
