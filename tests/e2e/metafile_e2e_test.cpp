// Metafiles through the real DLL: hostile records stop the drawing and leave
// what came before on screen and in the thumbnail; files of real writers show.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tests/support/metafile_fixtures.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/test_support.h"

namespace {

// Builds metafiles whose first records paint the left half red and whose last ones are extreme,
// then runs the viewer and the thumbnail export on them in a separate host process. Enough red
// pixels in both pictures prove that the drawing before the bad record was kept, and the exit code
// and time limit prove that the host survived. The file builders feed ExpectRedShown, which does
// the run and all the checks for one file. The red must therefore come first in a file and nothing
// after it may cover it.
constexpr COLORREF kRed = RGB(220, 30, 20);

// Widens char by char without a code page, which is right for the ASCII file names used here.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// A pixel counts when each of its three channels is within the tolerance, the limit included.
int CountNear(const Image& image, COLORREF color, int tolerance) {
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const COLORREF c = image.At(x, y);
            count += std::abs(GetRValue(c) - GetRValue(color)) <= tolerance &&
                     std::abs(GetGValue(c) - GetGValue(color)) <= tolerance &&
                     std::abs(GetBValue(c) - GetBValue(color)) <= tolerance;
        }
    return count;
}

// 20 polygons of 30,000 random points, after the red half.
std::string ManyPolygons() {
    // The fixed seed gives the same points on every run.
    std::mt19937 random(3);
    std::string records = WmfRedLeftHalf(1000, 500);
    for (int polygon = 0; polygon < 20; ++polygon) {
        // The braces make a vector of one element, the point count, and not 30,000 zeros; the
        // coordinates follow it, 60,001 values in all.
        std::vector<int16_t> parameters{30000};
        for (int i = 0; i < 30000; ++i) {
            // x stays in 500 to 999, the right half of the 1000-wide picture, so the polygons
            // cannot paint over the red that is counted later.
            parameters.push_back(static_cast<int16_t>(500 + random() % 500));
            parameters.push_back(static_cast<int16_t>(random() % 500));
        }
        records += WmfRecord(0x0324, parameters);
    }
    return PlaceableWindowsMetafile(1000, 500, records);
}

std::string EmfWith(const std::string& hostile) {
    return EnhancedMetafile(200, 100, EmfRedLeftHalf(200, 100) + hostile);
}

class MetafileRobustnessE2E : public ::testing::Test {
protected:
    void SetUp() override { dll = InstallPlugin(folder.path()); }
    // One viewer load with a resize and a close, then a 200 × 150 thumbnail,
    // as the fuzzing run drives every file; both must show the red half.
    void ExpectRedShown(const std::wstring& path, const char* what) {
        const std::wstring shot = folder / L"shot.png", thumb = folder / L"thumb.png";
        const HostRun run = RunHost({L"--dll", dll, L"--load", path, L"--resize", L"700", L"500", L"--screenshot",
                                     shot, L"--close", L"--thumbnail", path, L"200", L"150", thumb});
        // An assert leaves this helper alone, so a loop in the calling test still goes on to its
        // next file.
        ASSERT_FALSE(run.timedOut) << what;
        EXPECT_EQ(run.exitCode, 0u) << what << ": the host crashed";
        EXPECT_TRUE(run.Said("load 1")) << what;
        EXPECT_TRUE(run.Said("thumbnail 1 200 150")) << what << ": " << run.After("thumbnail");
        Image image;
        ASSERT_TRUE(ReadPngFile(shot, image)) << what;
        EXPECT_GT(CountNear(image, kRed, 4), 5000) << what << ": the picture before the hostile record";
        Image small;
        ASSERT_TRUE(ReadPngFile(thumb, small)) << what;
        // Both limits are loose on purpose: the red half of a picture 200 × 100 in size is already
        // 100 × 100 = 10,000 pixels, so scaling and margins do not matter but a lost picture does.
        EXPECT_GT(CountNear(small, kRed, 4), 1000) << what;
    }
    ScratchFolder folder;
    std::wstring dll;
};

}  // namespace

TEST_F(MetafileRobustnessE2E, HugeCoordinatesAndEndlessFillsStopTheDrawing) {
    // Records 45 and 47 are EMR_ARC and EMR_PIE, whose first four numbers are the bounding box:
    // arc100m is 100,000,000 units wide in a picture of 200. The start and end points coincide,
    // which asks for the whole ellipse. The Windows metafile pie, 0x081A, stores its parameters
    // backwards, so there the box comes last and spans the full 16-bit range.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"arc100m.emf", EmfWith(EmfRecord(45, {0, 0, 100000000, 100, 0, 0, 0, 0}))},
        {"arc10m.emf", EmfWith(EmfRecord(45, {-5000000, 0, 5000000, 100, 0, 0, 0, 0}))},
        {"pie.emf", EmfWith(EmfRecord(47, {-500000000, -500000000, 500000000, 500000000, 0, 0, 0, 0}))},
        {"pie.wmf", PlaceableWindowsMetafile(200, 100, WmfRedLeftHalf(200, 100) +
                                                           WmfRecord(0x081A, {0, 0, 0, 0, 32767, 32767, -32768, -32768}))},
        {"polygons.wmf", ManyPolygons()},
    };
    for (const auto& c : cases) {
        const std::wstring path = folder / Wide(c.name);
        WriteFileBytes(path, c.bytes);
        ExpectRedShown(path, c.name);
    }
}

TEST_F(MetafileRobustnessE2E, HostileMetafilePreviewsOfEpsFiles) {
    // The enhanced pie is for the TIFF slot of the second file, the Windows one for the metafile
    // slot of the first.
    const std::string pie = EmfWith(EmfRecord(47, {-500000000, -500000000, 500000000, 500000000, 0, 0, 0, 0}));
    const std::string wmfPie = PlaceableWindowsMetafile(
        200, 100, WmfRedLeftHalf(200, 100) + WmfRecord(0x081A, {0, 0, 0, 0, 32767, 32767, -32768, -32768}));
    const std::wstring inMetafile = folder / L"metafile.eps", inTiff = folder / L"tiff.eps";
    WriteFileBytes(inMetafile, MakeDosEps("%!PS-Adobe-3.0 EPSF-3.0\n", wmfPie, ""));
    ExpectRedShown(inMetafile, "EPS with a hostile metafile preview");
    // An enhanced metafile where the TIFF preview belongs: no picture, but the
    // host lives on and the thumbnail export returns.
    WriteFileBytes(inTiff, MakeDosEps("%!PS-Adobe-3.0 EPSF-3.0\n", "", pie));
    const HostRun run = RunHost({L"--dll", dll, L"--load", inTiff, L"--resize", L"700", L"500", L"--close",
                                 L"--thumbnail", inTiff, L"200", L"150", folder / L"thumb.png"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    // Either answer to the load will do, since no picture is promised; what counts is that an
    // answer came.
    EXPECT_TRUE(run.Said("load 1") || run.Said("load 0"));
    EXPECT_NE(run.After("thumbnail"), "<none>");
}

TEST_F(MetafileRobustnessE2E, PlaceableFilesOfRealWritersShow) {
    const std::wstring gdi = folder / L"gdi.wmf", counted = folder / L"counted.wmf";
    ASSERT_TRUE(WriteGdiWindowsMetafile(gdi, 200, 100));
    ExpectRedShown(gdi, "written by GDI");
    // The usual header size is 9 words; adding the placeable header's 22 bytes, 11 words, gives
    // the 20 written here.
    WriteFileBytes(counted, PlaceableWindowsMetafile(200, 100, WmfRedLeftHalf(200, 100), 20));
    ExpectRedShown(counted, "header size counting the placeable header");
}
