// Embedded previews (CorelDRAW, Photoshop) through the real thumbnail export.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/test_support.h"

class CorelPreviewE2E : public HostFixture {};

TEST_F(CorelPreviewE2E, ThumbnailsShowTheEmbeddedPictures) {
    const Frame picture = QuadrantFrame(400, 300, RGB(255, 255, 0));
    const std::string png = EncodeImage(GUID_ContainerFormatPng, picture);
    ASSERT_FALSE(png.empty());
    struct Case {
        const wchar_t* name;
        std::string bytes;
    };
    const Case cases[] = {
        {L"zip.cdr", MakeZip({{"metadata/thumbnails/thumbnail.png", png}, {"previews/page1.png", png}})},
        {L"riff.cdr", RiffList("RIFF", "CDR9", RiffList("LIST", "doc ", RiffChunk("DISP", DispData(picture, 24))))},
        {L"layers.psd", MakePsd(picture, false, true)},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder / c.name;
        WriteFileBytes(path, c.bytes);
        const Image image = Thumbnail(path, 256, 256);
        ASSERT_EQ(image.width, 256) << Narrow(c.name);
        // 400 × 300 fitted into 256 × 256 is 256 × 192, centred 32 pixels down.
        EXPECT_EQ(image.At(64, 80), RGB(255, 0, 0)) << Narrow(c.name);
        EXPECT_EQ(image.At(192, 80), RGB(0, 255, 0)) << Narrow(c.name);
        EXPECT_EQ(image.At(64, 176), RGB(0, 0, 255)) << Narrow(c.name);
        EXPECT_EQ(image.At(192, 176), RGB(255, 255, 0)) << Narrow(c.name);
    }
}

// Files that claim huge pictures in few bytes: the viewer and the thumbnail
// export must refuse them, or decode them without a full-size copy, and the
// host's peak working set stays far below what the claims would cost.
TEST(EmbeddedPreviewE2E, HugeClaimsStayWithinBoundedMemory) {
    ScratchFolder folder;
    const std::wstring dll = InstallPlugin(folder.path());
    const uint8_t colour[4] = {200, 100, 50, 255};
    struct Case {
        const wchar_t* name;
        std::string bytes;
        // Whether the picture is real (and so shows) rather than refused.
        bool shows;
    };
    const Case cases[] = {
        // 16384 × 8192 × 4 channels of 16-bit PackBits rows: 1 GB of samples unpacked.
        {L"deep.psd", MakeSolidPackBitsPsd(16384, 8192, 4, 16, colour, false), true},
        // 30000 × 4473 × 4 whose row table says every row is empty.
        {L"empty-rows.psd", MakeSolidPackBitsPsd(30000, 4473, 4, 8, colour, true), false},
        // A 16384 × 8191 PNG as a CorelDRAW page preview.
        {L"page.cdr", MakeZip({{"previews/page1.png", BlackPng(16384, 8191, 8)}}), false},
        // A 64 × 64 PNG preview whose compressed rows inflate to 400 MB.
        {L"bomb.cdr", MakeZip({{"previews/page1.png", BlackPng(64, 64, 8, 400u << 20)}}), false},
    };
    // The host alone stays well below this; a full-size copy of any of the
    // pictures above would pass it.
    constexpr uint64_t kPeakLimit = 128ull << 20;
    for (const Case& c : cases) {
        const std::wstring path = folder / c.name;
        WriteFileBytes(path, c.bytes);
        const std::wstring thumb = folder / L"thumb.png";
        DeleteFileW(thumb.c_str());
        const HostRun run = RunHost({L"--dll", dll, L"--size", L"640", L"480", L"--load", path, L"--resize", L"320",
                                     L"240", L"--close", L"--thumbnail", path, L"200", L"150", thumb, L"--memory"});
        EXPECT_EQ(run.exitCode, 0u) << Narrow(c.name);
        EXPECT_FALSE(run.timedOut) << Narrow(c.name);
        EXPECT_TRUE(run.Said("close 1")) << Narrow(c.name);
        const std::string peak = run.After("memory-peak ");
        ASSERT_NE(peak, "<none>") << Narrow(c.name);
        const uint64_t peakBytes = std::strtoull(peak.c_str(), nullptr, 10);
        std::printf("%s peak %llu MB\n", Narrow(c.name).c_str(), static_cast<unsigned long long>(peakBytes >> 20));
        EXPECT_GT(peakBytes, 0u) << Narrow(c.name);
        EXPECT_LT(peakBytes, kPeakLimit) << Narrow(c.name);
        if (c.shows) {
            ASSERT_TRUE(run.Said("thumbnail 1 200 150")) << Narrow(c.name);
            Image image;
            ASSERT_TRUE(ReadPngFile(thumb, image));
            // 2:1 into 200 × 150 is 200 × 100, centred.
            EXPECT_EQ(image.At(100, 75), RGB(200, 100, 50));
        } else {
            EXPECT_FALSE(run.Said("thumbnail 1 200 150")) << Narrow(c.name);
        }
    }
}
