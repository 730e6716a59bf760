// Raster files whose headers lie, through the real exports: the viewer opens
// (with its no-preview screen where nothing can be shown), the metadata job
// finishes, thumbnails answer, and the host survives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/hostile_rasters.h"
#include "tests/support/preview_fixtures.h"

namespace {

class HostileRastersE2E : public HostFixture {};

}  // namespace

namespace {

// A valid PNG with a text chunk after its header that claims 2 GB of the
// 20 bytes left: the platform's decoder cleared that much before it found
// the bytes missing.
std::string PngWithALongChunk() {
    const std::string png = BlackPng(64, 48, 8);
    const size_t afterHeader = 8 + 25;
    return png.substr(0, afterHeader) + std::string("\x7F\x00\x00\x14tEXtSoftware\0quorva fuzz", 28) +
           png.substr(afterHeader);
}

}  // namespace

TEST_F(HostileRastersE2E, LyingHeadersNeverReachThePlatformDecoders) {
    struct Case {
        const wchar_t* name;
        std::string bytes;
        bool picture;  // whether a thumbnail is expected
    };
    const Case cases[] = {
        {L"rle8-wide.bmp", BmpFile(8300000, 4, 8, 1, false), false},
        {L"tall-32bit.bmp", BmpFile(64, -16700000, 32, 0, false), false},
        {L"huge.tif", TiffFile({{256, 4, 1, 100000}, {257, 4, 1, 100000}, {258, 3, 1, 8}, {262, 3, 1, 1}}), false},
        // The same TIFF as the preview inside a DOS EPS goes through the same check.
        {L"huge-preview.eps",
         MakeDosEps("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n", "",
                    TiffFile({{256, 4, 1, 100000}, {257, 4, 1, 100000}, {258, 3, 1, 8}, {262, 3, 1, 1}})),
         false},
        // Directory entries whose values run past the end of the file: the
        // platform's decoder allocates what each claims (565 MB and 4.5 s for
        // a 37 KB file whose Software tag claimed 512 M characters).
        {L"orientation.tif", SmallGreyTiff({{274, 3, 65537, 1}}), false},
        {L"chromaticities.tif", SmallGreyTiff({{319, 5, 1u << 28, 150}}), false},
        {L"software.tif", SmallGreyTiff({{305, 2, 512u << 20, 8}}) + std::string(37000, '\0'), false},
        {L"sound.tif", SmallGreyTiff({{305, 2, 4, 8}}), true},
        {L"long-chunk.png", PngWithALongChunk(), false},
        {L"exif-orientation.jpg", JpegSkeleton(16, 16, ExifSegment(SmallGreyTiff({{274, 3, 65537, 1}}))), false},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder / c.name;
        WriteFileBytes(path, c.bytes);
        const std::wstring thumb = folder / L"thumb.png";
        // The metadata job starts with the load; the wait lets it finish before the close.
        const HostRun run = Host({L"--load", path, L"--wait", L"1500", L"--resize", L"500", L"400", L"--wait", L"200",
                                  L"--thumbnail", path, L"200", L"150", thumb, L"--close", L"--memory"});
        EXPECT_TRUE(run.Said("load 1")) << Narrow(c.name);
        EXPECT_TRUE(run.Said(c.picture ? "thumbnail 1 200 150" : "thumbnail 0")) << Narrow(c.name);
        EXPECT_TRUE(run.Said("close 1")) << Narrow(c.name);
        // Decoding any of the claimed frames would pass this many times over.
        const uint64_t peak = std::strtoull(run.After("memory-peak ").c_str(), nullptr, 10);
        EXPECT_GT(peak, 0u) << Narrow(c.name);
        EXPECT_LT(peak, 128ull << 20) << Narrow(c.name);
    }
}
