// Referenced content of SVG drawings: luminance masks, pattern tiles,
// markers, embedded pictures and clip paths clipped in turn, on the canvas
// and through the parser; and hostile drawings that must end within a
// bounded count of work.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/raster/raster_canvas.h"
#include "engines/svg/svg_draw.h"
#include "engines/svg/svg_image.h"
#include "engines/svg/svg_parse.h"
#include "engines/svg/svg_parse_internal.h"
#include "tests/support/image_files.h"
#include "tests/support/test_support.h"

namespace {

// A raster canvas over its own transparent pixel buffer. Members are built in the order they are
// declared, so bits and work must stay ahead of canvas, whose constructor takes both.
struct Surface {
    int width, height;
    std::vector<uint8_t> bits;
    RasterWork work;
    RasterCanvas canvas;

    Surface(int w, int h) : width(w), height(h), bits(static_cast<size_t>(w) * h * 4, 0), canvas(bits.data(), w, h, work) {}
    // 0xAARRGGBB, premultiplied as stored.
    uint32_t At(int x, int y) const {
        // Pixels are stored as blue, green, red, alpha, with rows following each other without
        // padding. The coordinates are not checked, so they must lie inside the surface.
        const uint8_t* p = &bits[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
};

RasterPaint Solid(uint32_t argb) {
    RasterPaint paint;
    paint.argb = argb;
    return paint;
}

RasterPath Rect(double x, double y, double w, double h) {
    RasterPath path;
    path.AddRect(x, y, w, h);
    return path;
}

// A drawing parsed from text and drawn at its own size (scale 1 for a
// 100 × 100 drawing in a 100 × 100 box), with its pictures decoded.
struct Drawn {
    // Stays false when the text was refused. In that case bits is empty and At must not be called.
    bool parsed = false;
    SvgDrawing drawing;
    int width = 0, height = 0;
    std::vector<uint8_t> bits;
    RasterWork work;

    // Same byte order as the surface above, but the size comes from fitting the drawing into its
    // box.
    uint32_t At(int x, int y) const {
        const uint8_t* p = &bits[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
};

// Wraps content in a 100 × 100 root and takes it through parsing, picture decoding, fitting and
// drawing. A box of 1000 therefore draws at scale 10. The result goes into out because ASSERT
// needs a function without a return value. A refused text returns quietly, so callers check parsed
// before anything else.
void Draw(const std::string& content, Drawn& out, int box = 100, uint64_t limit = kSvgDrawWorkLimit) {
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">" + content + "</svg>";
    out.parsed = ParseSvgDrawing(text, out.drawing);
    if (!out.parsed) return;
    // Parsing leaves embedded pictures encoded; without this step they would have no pixels to
    // draw.
    DecodeSvgImages(out.drawing);
    SvgMatrix toPixels;
    ASSERT_TRUE(FitSvgDrawing(out.drawing, box, box, &out.width, &out.height, &toPixels));
    out.bits.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    // The limit has to be in place before drawing starts, since the work is counted as it is
    // spent.
    out.work.limit = limit;
    DrawSvgOnCanvas(out.drawing, toPixels, out.bits.data(), out.width, out.height, out.work);
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits, highest first: "Hel"
// becomes "SGVs". A rest of two bytes gives three digits and one equals sign, so "lo" becomes
// "bG8=", and a rest of one byte gives two digits and two signs. Empty input gives an empty
// string.
std::string Base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Each char goes through uint8_t first, because a signed char above 127 would otherwise
        // spread one bits over its neighbours.
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int k = 3; k >= 0; --k) out += digits[(v >> (6 * k)) & 63];
    }
    if (bytes.size() - i == 1) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        // The value has only 24 bits, so the top digit needs no mask after the shift by 18.
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += "==";
    } else if (bytes.size() - i == 2) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += digits[v >> 18], out += digits[(v >> 12) & 63], out += digits[(v >> 6) & 63], out += '=';
    }
    return out;
}

// A PNG written through WIC: red / green over blue / white quadrants.
std::string QuadrantPng(int side) {
    ScratchFolder folder;
    const std::wstring path = folder / L"quadrants.png";
    // EXPECT lets the function go on to its return value; callers notice a failed write by the
    // empty or unusable bytes.
    EXPECT_TRUE(WriteImageFile(path, GUID_ContainerFormatPng, {QuadrantFrame(side, side, RGB(255, 255, 255))}));
    return ReadFileBytes(path);
}

}  // namespace

// ------------------------------------------------------------------ canvas

TEST(RasterCanvasMask, LuminanceOfTheMaskScalesTheMaskedLayer) {
    Surface surface(40, 10);
    // The order matters: first the layer to be masked, then the mask layer above it. PopMask joins
    // the two, and the result can be read from the surface straight away.
    surface.canvas.PushLayer();
    ASSERT_TRUE(surface.canvas.Fill(Rect(0, 0, 40, 10), {}, RasterFillRule::NonZero, Solid(0xFFFF0000u)));
    surface.canvas.PushMaskLayer();
    // White, mid grey, black, and nothing at all.
    ASSERT_TRUE(surface.canvas.Fill(Rect(0, 0, 10, 10), {}, RasterFillRule::NonZero, Solid(0xFFFFFFFFu)));
    ASSERT_TRUE(surface.canvas.Fill(Rect(10, 0, 10, 10), {}, RasterFillRule::NonZero, Solid(0xFF808080u)));
    ASSERT_TRUE(surface.canvas.Fill(Rect(20, 0, 10, 10), {}, RasterFillRule::NonZero, Solid(0xFF000000u)));
    surface.canvas.PopMask(1);
    EXPECT_EQ(surface.At(5, 5), 0xFFFF0000u);
    // Grey 0x80 has a luminance of about one half, which scales the alpha and the premultiplied
    // red alike.
    EXPECT_EQ(surface.At(15, 5), 0x80800000u);
    EXPECT_EQ(surface.At(25, 5), 0u);
    // Where the mask was never painted it counts as black, so the layer is hidden there.
    EXPECT_EQ(surface.At(35, 5), 0u);
    // Green alone is lighter than red alone: luminance weighs the channels.
    Surface colours(20, 1);
    // The masked layer is opaque, so the alpha left after PopMask is the mask's value times the
    // opacity of 0.5 passed to it.
    colours.canvas.PushLayer();
    ASSERT_TRUE(colours.canvas.Fill(Rect(0, 0, 20, 1), {}, RasterFillRule::NonZero, Solid(0xFF0000FFu)));
    colours.canvas.PushMaskLayer();
    ASSERT_TRUE(colours.canvas.Fill(Rect(0, 0, 10, 1), {}, RasterFillRule::NonZero, Solid(0xFFFF0000u)));
    ASSERT_TRUE(colours.canvas.Fill(Rect(10, 0, 10, 1), {}, RasterFillRule::NonZero, Solid(0xFF00FF00u)));
    colours.canvas.PopMask(0.5);
    EXPECT_EQ(colours.At(5, 0) >> 24, 27u);    // 0.2125 × 255 × 0.5
    EXPECT_EQ(colours.At(15, 0) >> 24, 91u);   // 0.7154 × 255 × 0.5
    // An alpha mask takes the coverage alone: black at half opacity lets half through.
    Surface alpha(10, 1);
    alpha.canvas.PushLayer();
    ASSERT_TRUE(alpha.canvas.Fill(Rect(0, 0, 10, 1), {}, RasterFillRule::NonZero, Solid(0xFF0000FFu)));
    alpha.canvas.PushMaskLayer();
    ASSERT_TRUE(alpha.canvas.Fill(Rect(0, 0, 10, 1), {}, RasterFillRule::NonZero, Solid(0x80000000u)));
    // With the second argument true the colour of the mask is ignored. By luminance this black
    // mask would hide everything.
    alpha.canvas.PopMask(1, true);
    EXPECT_EQ(alpha.At(5, 0), 0x80000080u);
}

TEST(RasterCanvasMask, WithoutRoomForTheMaskItsDrawingIsHidden) {
    Surface surface(10, 10);
    // Uses up the allowed layers, so the mask pushed next cannot get one.
    for (int i = 0; i < kRasterMaxLayers; ++i) surface.canvas.PushLayer();
    surface.canvas.PushMaskLayer();
    // This would land on the masked layer if the mask had no layer of its own.
    ASSERT_TRUE(surface.canvas.Fill(Rect(0, 0, 10, 10), {}, RasterFillRule::NonZero, Solid(0xFF00FF00u)));
    surface.canvas.PopMask(1);
    for (int i = 0; i < kRasterMaxLayers; ++i) surface.canvas.PopLayer(1);
    EXPECT_EQ(surface.At(5, 5), 0u);
    // Pushes and pops have to stay paired even when a push found no room; an ordinary fill
    // reaching the surface again shows that they did.
    ASSERT_TRUE(surface.canvas.Fill(Rect(0, 0, 10, 10), {}, RasterFillRule::NonZero, Solid(0xFF0000FFu)));
    EXPECT_EQ(surface.At(5, 5), 0xFF0000FFu);
}

TEST(RasterPaintPattern, TileRepeatsOrContinuesAtItsEdges) {
    // A 2 × 2 tile: red, green / blue, white; each tile pixel 4 canvas pixels
    // wide, placed so that tile pixel i's centre is canvas pixel 4i's.
    const uint32_t tile[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    RasterPaint paint;
    paint.kind = RasterPaintKind::Pattern;
    paint.tile = tile;
    paint.tileWidth = paint.tileHeight = 2;
    // The centre of tile pixel i lies at i + 0.5 and maps to 4 × (i + 0.5) - 1.5 = 4i + 0.5, the
    // centre of canvas pixel 4i. Those pixels show pure tile colours, and the ones between them
    // are blends.
    paint.toCanvas = {4, 0, 0, 4, -1.5, -1.5};
    RasterShader shader;
    ASSERT_TRUE(shader.Prepare(paint));
    uint32_t row[32];
    shader.Shade(0, 0, 32, row);
    EXPECT_EQ(row[0], 0xFFFF0000u);
    EXPECT_EQ(row[4], 0xFF00FF00u);
    EXPECT_EQ(row[8], 0xFFFF0000u);   // the next repeat
    EXPECT_EQ(row[28], 0xFF00FF00u);
    EXPECT_EQ(row[2], 0xFF808000u);   // halfway between red and green
    EXPECT_EQ(row[6], 0xFF808000u);   // halfway between green and the next repeat's red
    // Canvas row 4 has its centre at 4.5, which is (4.5 + 1.5) / 4 = 1.5 in the tile: the middle
    // of the second row, where blue comes first.
    shader.Shade(0, 4, 1, row);
    EXPECT_EQ(row[0], 0xFF0000FFu);
    paint.tileRepeat = false;
    // The shader is prepared again after each change to the paint, since it works from what
    // Prepare took in.
    ASSERT_TRUE(shader.Prepare(paint));
    // Starting at -8 puts canvas pixel x at index x + 8. Index 14 is therefore canvas pixel 6,
    // which was half red while the tile repeated and is now plain green.
    shader.Shade(-8, 0, 32, row);
    EXPECT_EQ(row[0], 0xFFFF0000u);   // the edges continue outward
    EXPECT_EQ(row[14], 0xFF00FF00u);
    EXPECT_EQ(row[31], 0xFF00FF00u);
    paint.opacity = 0.5;
    ASSERT_TRUE(shader.Prepare(paint));
    shader.Shade(0, 0, 1, row);
    // Half opacity scales the colour together with the alpha, as premultiplied pixels require.
    EXPECT_EQ(row[0], 0x80800000u);
}

// ------------------------------------------------------------------ parser

TEST(SvgContent, DataUrisAsATable) {
    struct Case {
        const char* name;
        std::string uri;
        size_t limit;
        bool ok;
        std::string bytes;
    };
    // The digits "-_8=" stand for 62, 63 and 60, or the bits 111110 111111 1111 and two spare
    // zeros, which are the bytes FB FF. In the row about the limit, 16 digits decode to 12 bytes,
    // over the 8 allowed.
    const Case cases[] = {
        {"base64 with a type", "data:image/png;base64,SGVsbG8=", 100, true, "Hello"},
        {"spaces and line breaks are skipped", "data:;base64,SGVs\n bG8h", 100, true, "Hello!"},
        {"URL-safe digits", "data:image/png;base64,-_8=", 100, true, "\xfb\xff"},
        {"not base64", "data:image/png,Hello", 100, false, ""},
        {"a file name is not followed", "picture.png", 100, false, ""},
        {"a network address is not followed", "http://example.invalid/a.png", 100, false, ""},
        {"a character outside the alphabet", "data:;base64,SGV*bG8=", 100, false, ""},
        {"more than the limit", "data:;base64,SGVsbG8gd29ybGQh", 8, false, ""},
        {"no comma", "data:;base64", 100, false, ""},
    };
    for (const Case& c : cases) {
        // The string starts with old content, so a refused address must empty it and a good one
        // must replace it.
        std::string bytes = "left over";
        EXPECT_EQ(svgparse::DecodeDataUri(c.uri, c.limit, bytes), c.ok) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

TEST(SvgContent, MarkerVerticesAndTheirDirections) {
    using svgparse::MarkerPosition;
    struct Expected {
        double x, y, angle;
        MarkerPosition position;
    };
    struct Case {
        const char* name;
        std::vector<SvgVerb> verbs;
        std::vector<SvgPoint> points;
        std::vector<Expected> vertices;
    };
    const auto M = SvgVerb::Move, L = SvgVerb::Line, C = SvgVerb::Cubic, Z = SvgVerb::Close;
    // Angles are in degrees with y pointing down, so 90 means downwards. The first vertex takes
    // the direction of the outgoing segment, the last that of the incoming one, and a vertex
    // between them the bisector. In the turn from 180 to 270, averaging 180 and -90 would give 45,
    // the opposite of the 225 expected. The triangle closes along -135 and sets off again along 0,
    // so its start and its end both get -67.5.
    const Case cases[] = {
        {"a line points along itself at both ends", {M, L}, {{0, 0}, {10, 10}},
         {{0, 0, 45, MarkerPosition::Start}, {10, 10, 45, MarkerPosition::End}}},
        {"a corner takes the bisector", {M, L, L}, {{0, 0}, {10, 0}, {10, 10}},
         {{0, 0, 0, MarkerPosition::Start}, {10, 0, 45, MarkerPosition::Mid}, {10, 10, 90, MarkerPosition::End}}},
        {"the bisector of a turn through 180 degrees wraps",
         {M, L, L}, {{0, 0}, {-10, 0}, {-10, -10}},
         {{0, 0, 180, MarkerPosition::Start}, {-10, 0, 225, MarkerPosition::Mid}, {-10, -10, 270, MarkerPosition::End}}},
        {"a closed triangle turns at its start and ends there",
         {M, L, L, Z}, {{0, 0}, {10, 0}, {10, 10}},
         {{0, 0, -67.5, MarkerPosition::Start},
          {10, 0, 45, MarkerPosition::Mid},
          {10, 10, 157.5, MarkerPosition::Mid},
          {0, 0, -67.5, MarkerPosition::End}}},
        {"a curve leaves and arrives along its handles", {M, C}, {{0, 0}, {0, 10}, {10, 20}, {20, 20}},
         {{0, 0, 90, MarkerPosition::Start}, {20, 20, 0, MarkerPosition::End}}},
        {"a curve with handles on its ends uses the other handle", {M, C}, {{0, 0}, {0, 0}, {10, 0}, {10, 0}},
         {{0, 0, 0, MarkerPosition::Start}, {10, 0, 0, MarkerPosition::End}}},
    };
    for (const Case& c : cases) {
        std::vector<svgparse::MarkerVertex> found;
        svgparse::FindMarkerVertices(c.verbs.data(), c.verbs.size(), c.points.data(), c.points.size(), 1000, found);
        // The loop below indexes both lists by the same i, so the counts must agree first.
        ASSERT_EQ(found.size(), c.vertices.size()) << c.name;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].x, c.vertices[i].x, 1e-6) << c.name << " vertex " << i;
            EXPECT_NEAR(found[i].y, c.vertices[i].y, 1e-6) << c.name << " vertex " << i;
            // The difference is taken modulo 360, so -67.5 and 292.5 count as the same direction.
            EXPECT_NEAR(std::remainder(found[i].angle - c.vertices[i].angle, 360.0), 0, 1e-4) << c.name << " vertex " << i;
            EXPECT_EQ(found[i].position, c.vertices[i].position) << c.name << " vertex " << i;
        }
    }
    // Past the limit the path's last vertex still ends it.
    std::vector<SvgVerb> verbs(1, M);
    std::vector<SvgPoint> points(1, SvgPoint{0, 0});
    for (int i = 1; i <= 100; ++i) verbs.push_back(L), points.push_back({float(i), 0});
    std::vector<svgparse::MarkerVertex> found;
    // The path has 101 vertices and room for 10. The last place goes to the true end at x = 100,
    // so an end marker would not land in the middle of the path.
    svgparse::FindMarkerVertices(verbs.data(), verbs.size(), points.data(), points.size(), 10, found);
    ASSERT_EQ(found.size(), 10u);
    EXPECT_EQ(found.back().x, 100);
    EXPECT_EQ(found.back().position, MarkerPosition::End);
}

TEST(SvgContent, OutlinesAreTheCanvasPathsOwn) {
    // Circles, ellipses and arcs come out exactly as the canvas's path builds them.
    struct Case {
        const char* name;
        std::string element;
        RasterPath expected;
    };
    std::vector<Case> cases;
    cases.push_back({"circle", "<circle cx='10' cy='20' r='5'/>", {}});
    // The expected path is filled in after the case is stored, through back(), so each of these
    // lines must directly follow its own push_back.
    cases.back().expected.AddEllipse(10, 20, 5, 5);
    cases.push_back({"ellipse", "<ellipse cx='50' cy='40' rx='30' ry='7'/>", {}});
    cases.back().expected.AddEllipse(50, 40, 30, 7);
    cases.push_back({"arc", "<path d='M10 50 A 20 10 30 1 1 60 50 Z'/>", {}});
    cases.back().expected.MoveTo(10, 50);
    // The two true values are the large-arc and sweep flags, the "1 1" in the path text.
    cases.back().expected.ArcTo(20, 10, 30, true, true, 60, 50);
    cases.back().expected.Close();
    for (const Case& c : cases) {
        SvgDrawing drawing;
        ASSERT_TRUE(ParseSvgDrawing("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>" + c.element + "</svg>",
                                    drawing))
            << c.name;
        ASSERT_EQ(drawing.shapes.size(), 1u) << c.name;
        const SvgShape& shape = drawing.shapes[0];
        // A shape owns no outline of its own: it names a first index and a count in the drawing's
        // shared verb and point lists. The counts are compared before either list is indexed.
        ASSERT_EQ(shape.verbCount, c.expected.verbs.size()) << c.name;
        ASSERT_EQ(shape.pointCount, c.expected.points.size()) << c.name;
        for (size_t i = 0; i < c.expected.verbs.size(); ++i)
            EXPECT_EQ(drawing.verbs[shape.firstVerb + i], c.expected.verbs[i]) << c.name << " verb " << i;
        for (size_t i = 0; i < c.expected.points.size(); ++i) {
            // The drawing keeps its points as floats, so the expected value is narrowed to float
            // before the comparison.
            EXPECT_FLOAT_EQ(drawing.points[shape.firstPoint + i].x, static_cast<float>(c.expected.points[i].x)) << c.name;
            EXPECT_FLOAT_EQ(drawing.points[shape.firstPoint + i].y, static_cast<float>(c.expected.points[i].y)) << c.name;
        }
    }
}

// The grey rectangle runs from 40 to 100 but the mask's region stops at 80. The strip from 80 to
// 100 is thus hidden by the region alone, although the mask has paint there.
TEST(SvgContent, MaskHidesWhereItsContentIsDarkAndOutsideItsRegion) {
    Drawn d;
    Draw("<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='80' height='100'>"
         "<rect width='40' height='100' fill='white'/><rect x='40' width='60' height='100' fill='#808080'/></mask>"
         "<rect width='100' height='100' fill='#0000ff' mask='url(#m)'/>",
         d);
    ASSERT_TRUE(d.parsed);
    ASSERT_EQ(d.drawing.masks.size(), 1u);
    EXPECT_EQ(d.At(20, 50), 0xFF0000FFu);
    // Half luminance halves the opaque blue in alpha and in colour.
    EXPECT_EQ(d.At(60, 50), 0x80000080u);
    EXPECT_EQ(d.At(90, 50), 0u);  // beyond the mask's region
}

TEST(SvgContent, PatternTilesRepeatFromTheirOrigin) {
    Drawn d;
    // Tiles start at 5 and repeat every 20, and the red square fills the first 10 of each. A
    // position p is painted when (p - 5) modulo 20 is below 10: 30 gives 5 and is red, 20 gives 15
    // and is empty, 2 gives 17 and is empty.
    Draw("<pattern id='p' x='5' y='5' width='20' height='20' patternUnits='userSpaceOnUse'>"
         "<rect width='10' height='10' fill='#ff0000'/></pattern>"
         "<rect width='100' height='100' fill='url(#p)'/>",
         d);
    ASSERT_TRUE(d.parsed);
    ASSERT_EQ(d.drawing.patterns.size(), 1u);
    EXPECT_EQ(d.At(10, 10), 0xFFFF0000u);  // first tile's square: 5…15
    EXPECT_EQ(d.At(30, 50), 0xFFFF0000u);  // 25…35, 45…55
    EXPECT_EQ(d.At(20, 10), 0u);           // the tile's empty part
    EXPECT_EQ(d.At(2, 2), 0u);             // the tile before the first: 15…25 of -15…5
}

TEST(SvgContent, ShapesSharingAPatternShareOneDrawingOfItsTile) {
    // A tile as large as the drawing, and one or a hundred small shapes painted with it.
    auto cost = [](int shapes) {
        // The disc sits in the tile's corner and the tile is as large as the drawing, so only the
        // shape at the origin shows it. The others are painted from the same tile's empty part.
        std::string content = "<pattern id='p' width='100' height='100' patternUnits='userSpaceOnUse'>"
                              "<circle cx='1' cy='1' r='0.9' fill='#ff0000'/></pattern>";
        // Places the shapes on a grid, ten to a row and 10 units apart: number 37 goes to x = 70,
        // y = 30.
        for (int i = 0; i < shapes; ++i)
            content += "<rect x='" + std::to_string(i % 10 * 10) + "' y='" + std::to_string(i / 10 * 10) +
                       "' width='2' height='2' fill='url(#p)'/>";
        // At box 1000 the scale is 10, which makes each shape 20 × 20 pixels. The 99 further
        // shapes cover about 40,000 pixels against the tile's million.
        Drawn d;
        Draw(content, d, 1000);
        EXPECT_TRUE(d.parsed);
        EXPECT_FALSE(d.work.exhausted);
        EXPECT_EQ(d.At(10, 10), 0xFFFF0000u);  // the tile's disc under the first shape
        return d.work.spent;
    };
    const uint64_t one = cost(1), hundred = cost(100);
    // The tile (a million pixels) is drawn once: the other 99 shapes add only their own few pixels.
    EXPECT_GT(one, 1000u * 1000 / 16);
    // Drawing the tile anew for each shape would push the cost to nearly a hundred times that of
    // one shape, far above this bound.
    EXPECT_LT(hundred, one + one / 2);
}

TEST(SvgContent, MarkersSitOnTheVerticesTurnedWithThePath) {
    Drawn d;
    // A 10 × 2 bar marker with its reference at its left middle, on a line going down.
    Draw("<marker id='bar' markerWidth='10' markerHeight='2' refX='0' refY='1' orient='auto' markerUnits='userSpaceOnUse'>"
         "<rect width='10' height='2' fill='#00ff00'/></marker>"
         "<path d='M50 10 L50 80' stroke='none' fill='none' marker-start='url(#bar)' marker-end='url(#bar)'/>",
         d);
    ASSERT_TRUE(d.parsed);
    // One entry for the start of the line and one for its end, both made from the same marker.
    ASSERT_EQ(d.drawing.markers.size(), 2u);
    // Turned to point down: the bar covers x 49…51, y 10…20 and 80…90.
    EXPECT_EQ(d.At(50, 15), 0xFF00FF00u);
    // The end marker hangs from y = 80 to 90, past the end of the line, because the bar extends
    // forward from its reference point.
    EXPECT_EQ(d.At(50, 85), 0xFF00FF00u);
    EXPECT_EQ(d.At(55, 11), 0u);  // where it would lie unturned
    EXPECT_EQ(d.At(50, 50), 0u);  // the path itself paints nothing
}

TEST(SvgContent, AClipPathsOwnClipPathClipsToo) {
    Drawn d;
    Draw("<clipPath id='left'><rect width='50' height='100'/></clipPath>"
         "<clipPath id='top' clip-path='url(#left)'><rect width='100' height='50'/></clipPath>"
         "<rect width='100' height='100' fill='#ff0000' clip-path='url(#top)'/>",
         d);
    ASSERT_TRUE(d.parsed);
    EXPECT_EQ(d.At(25, 25), 0xFFFF0000u);
    // Inside "top" but outside "left": this pixel would be red if the clip path's own clip path
    // were ignored.
    EXPECT_EQ(d.At(75, 25), 0u);
    EXPECT_EQ(d.At(25, 75), 0u);
}

TEST(SvgContent, EmbeddedPictureIsPlacedAndNothingElseIsFetched) {
    // Four source pixels over 40 units make each 10 canvas pixels wide. The samples at 25 and 55
    // fall in the middle of a source pixel, away from any smoothing between the quadrants.
    const std::string png = QuadrantPng(4);
    ASSERT_FALSE(png.empty());
    Drawn d;
    Draw("<image x='20' y='20' width='40' height='40' href='data:image/png;base64," + Base64(png) +
             "'/><image x='0' y='0' width='10' height='10' href='quadrants.png'/>"
             "<image x='80' y='0' width='10' height='10' href='http://example.invalid/q.png'/>",
         d);
    ASSERT_TRUE(d.parsed);
    // The file name and the network address leave no entry at all, so nothing later could try to
    // load them.
    ASSERT_EQ(d.drawing.images.size(), 1u);
    EXPECT_EQ(d.drawing.images[0].width, 4);
    EXPECT_EQ(d.At(25, 25), 0xFFFF0000u);  // red at the top left
    EXPECT_EQ(d.At(55, 25), 0xFF00FF00u);  // green at the top right
    EXPECT_EQ(d.At(25, 55), 0xFF0000FFu);  // blue at the bottom left
    EXPECT_EQ(d.At(10, 10), 0u);           // outside the picture
    // This lies where the picture with the network address would have been.
    EXPECT_EQ(d.At(85, 5), 0u);
}

// ----------------------------------------------------------------- hostile

TEST(SvgContentHostile, SelfReferencesEndAtOnce) {
    struct Case {
        const char* name;
        const char* content;
    };
    // The cases range from direct loops to the last one, whose chain of ten ends with m9 pointing
    // back to p1. That one combines depth with a loop, so a check for direct self-reference would
    // not be enough.
    const Case cases[] = {
        {"a mask masked by itself",
         "<mask id='m'><rect width='100' height='100' fill='white' mask='url(#m)'/></mask>"
         "<rect width='100' height='100' mask='url(#m)'/>"},
        {"a pattern painted with itself",
         "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
         "<rect width='10' height='10' fill='url(#p)'/><circle cx='5' cy='5' r='3'/></pattern>"
         "<rect width='100' height='100' fill='url(#p)'/>"},
        {"patterns inheriting from each other",
         "<pattern id='a' href='#b' width='10' height='10'/><pattern id='b' href='#a'/>"
         "<rect width='100' height='100' fill='url(#a)'/>"},
        {"a marker marked by itself",
         "<marker id='k' markerWidth='5' markerHeight='5'><path d='M0 0 L5 5 L0 5' stroke='black' marker-mid='url(#k)'/></marker>"
         "<path d='M0 0 L50 50 L100 0' stroke='black' marker-mid='url(#k)'/>"},
        {"clip paths clipping each other",
         "<clipPath id='a' clip-path='url(#b)'><rect width='60' height='60'/></clipPath>"
         "<clipPath id='b' clip-path='url(#a)'><rect width='50' height='100'/></clipPath>"
         "<rect width='100' height='100' clip-path='url(#a)'/>"},
        {"masks, patterns and markers inside each other ten deep",
         "<mask id='m0'><rect width='100' height='100' fill='url(#p1)'/></mask>"
         "<pattern id='p1' width='10' height='10' patternUnits='userSpaceOnUse'><rect width='9' height='9' fill='white' mask='url(#m2)'/></pattern>"
         "<mask id='m2'><path d='M0 0 L9 9' stroke='white' marker-end='url(#k3)'/></mask>"
         "<marker id='k3'><rect width='3' height='3' fill='url(#p4)'/></marker>"
         "<pattern id='p4' width='1' height='1'><rect width='1' height='1' mask='url(#m5)'/></pattern>"
         "<mask id='m5'><rect width='1' height='1' fill='url(#p6)'/></mask>"
         "<pattern id='p6' width='1' height='1'><rect width='1' height='1' mask='url(#m7)'/></pattern>"
         "<mask id='m7'><rect width='1' height='1' fill='url(#p8)'/></mask>"
         "<pattern id='p8' width='1' height='1'><rect width='1' height='1' mask='url(#m9)'/></pattern>"
         "<mask id='m9'><rect width='1' height='1' fill='url(#p1)'/></mask>"
         "<rect width='100' height='100' mask='url(#m0)'/>"},
    };
    for (const Case& c : cases) {
        Drawn d;
        // Returning at all is part of the test, as following these references without a bound
        // would never end.
        Draw(c.content, d);
        ASSERT_TRUE(d.parsed) << c.name;
        // Each reference is followed at most once along a chain, and no
        // chain goes deeper than the limit.
        EXPECT_LE(d.drawing.contents.size(), size_t(kSvgMaxReferenceDepth) + 1) << c.name;
        EXPECT_FALSE(d.work.exhausted) << c.name;
        // The canvas has 10,000 pixels, so this allows about 200 units of work for each.
        EXPECT_LT(d.work.spent, 2000000u) << c.name;
    }
}

TEST(SvgContentHostile, TinyPatternTileOverALargeBoxCostsTheCoveredPixels) {
    Drawn d;
    Draw("<pattern id='p' width='1e-6' height='1e-6' patternUnits='userSpaceOnUse'>"
         "<circle cx='5e-7' cy='5e-7' r='4e-7' fill='#ff0000'/></pattern>"
         "<rect width='100' height='100' fill='url(#p)'/>",
         d, 2048);
    // The scale is 2048 / 100 = 20.48, which makes a tile about 0.00002 pixels wide.
    ASSERT_TRUE(d.parsed);
    ASSERT_EQ(d.width, 2048);
    // The tile is drawn one pixel large and shown as its average colour: the
    // cost is less than a unit per covered pixel, not one per repeat (of
    // which there would be some 4e13).
    EXPECT_FALSE(d.work.exhausted);
    // The product is formed in 64 bits to match the work counter; it comes to 4,194,304.
    EXPECT_LT(d.work.spent, uint64_t{2048} * 2048);
    // Only the presence of paint is checked, since the exact shade depends on how the tile was
    // averaged.
    EXPECT_NE(d.At(1000, 1000) >> 24, 0u);
}

TEST(SvgContentHostile, PictureClaimingAHugeSizeIsNeverDecoded) {
    Drawn d;
    // Unpacked at four bytes a pixel, the claimed size would take 40 billion bytes. The picture is
    // dropped, and the rectangle after it must still be drawn.
    Draw("<image width='100' height='100' href='data:image/png;base64," + Base64(PngClaimingSize(100000, 100000)) +
             "'/><rect x='10' y='10' width='10' height='10' fill='#0000ff'/>",
         d);
    ASSERT_TRUE(d.parsed);
    EXPECT_TRUE(d.drawing.images.empty());
    EXPECT_EQ(d.At(15, 15), 0xFF0000FFu);
    EXPECT_EQ(d.At(50, 50), 0u);
    // A header that tells the truth but data that is cut short decodes to nothing.
    std::string cut = QuadrantPng(64);
    // Half the file still includes the header with the size. The picture is therefore listed, and
    // the damage shows only on decoding, which leaves it without pixels.
    cut.resize(cut.size() / 2);
    Drawn truncated;
    Draw("<image width='100' height='100' href='data:image/png;base64," + Base64(cut) + "'/>", truncated);
    ASSERT_TRUE(truncated.parsed);
    ASSERT_EQ(truncated.drawing.images.size(), 1u);
    EXPECT_TRUE(truncated.drawing.images[0].pixels.empty());
    // A picture without pixels is passed over in drawing and leaves the canvas transparent.
    EXPECT_EQ(truncated.At(50, 50), 0u);
}

TEST(SvgContentHostile, MarkersOnAVeryLongPolylineAreBoundedInCountAndWork) {
    std::string points;
    points.reserve(400000 * 12);
    for (int i = 0; i < 400000; ++i) {
        // Lays the points out in 400 rows of 1000. Integer division picks the row: i = 1234 gives
        // x = 234 / 10 = 23.4 and y = 1 / 4 = 0.25, so all of them stay within the drawing.
        points += std::to_string(i % 1000 / 10.0) + "," + std::to_string(i / 1000 / 4.0) + " ";
    }
    Drawn d;
    Draw("<marker id='dot' markerWidth='2' markerHeight='2' refX='1' refY='1' markerUnits='userSpaceOnUse'>"
         "<circle cx='1' cy='1' r='1' fill='#ff0000'/></marker>"
         "<polyline points='" + points + "' fill='none' stroke='none' marker-mid='url(#dot)' marker-start='url(#dot)' marker-end='url(#dot)'/>",
         d);
    ASSERT_TRUE(d.parsed);
    // Without the cap there would be one marker for each of the 400,000 vertices. The list must be
    // filled exactly to the cap, so markers are cut off and not dropped altogether.
    EXPECT_EQ(d.drawing.markers.size(), kSvgMaxMarkerInstances);
    // Every marker is drawn, each a small fill: far inside the drawing's budget.
    EXPECT_FALSE(d.work.exhausted);
    // A quarter of the full budget leaves room for changes in what a small fill costs, yet still
    // fails if markers become expensive.
    EXPECT_LT(d.work.spent, kSvgDrawWorkLimit / 4);
    // The first marker is centred on the corner of the canvas, so only a quarter of its disc is
    // visible and pixel 0, 0 is partly covered. Hence the test for some alpha instead of a full
    // colour.
    EXPECT_NE(d.At(0, 0) >> 24, 0u);  // the first marker
}
