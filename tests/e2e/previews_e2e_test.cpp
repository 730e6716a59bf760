// Embedded previews (CorelDRAW, Photoshop) through the real thumbnail export.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <string>

#include "tests/support/preview_fixtures.h"
#include "tests/support/test_support.h"

namespace {

// Quadrants red, green / blue, yellow.
Frame Quadrants(int width, int height) {
    Frame frame = SolidFrame(width, height, 0, 255, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame.bgra[(static_cast<size_t>(y) * width + x) * 4];
            const bool right = x >= width / 2, bottom = y >= height / 2;
            if (!right && !bottom) p[0] = 0, p[1] = 0, p[2] = 255;
            if (right && !bottom) p[0] = 0, p[1] = 255, p[2] = 0;
            if (!right && bottom) p[0] = 255, p[1] = 0, p[2] = 0;
        }
    return frame;
}

}  // namespace

TEST(CorelPreviewE2E, ThumbnailsShowTheEmbeddedPictures) {
    ScratchFolder folder;
    const std::wstring dll = InstallPlugin(folder.path());
    const Frame picture = Quadrants(400, 300);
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
        const std::wstring thumb = folder / L"thumb.png";
        DeleteFileW(thumb.c_str());
        const HostRun run = RunHost({L"--dll", dll, L"--thumbnail", path, L"256", L"256", thumb});
        EXPECT_EQ(run.exitCode, 0u) << Narrow(c.name);
        ASSERT_TRUE(run.Said("thumbnail 1 256 256")) << Narrow(c.name);
        Image image;
        ASSERT_TRUE(ReadPngFile(thumb, image)) << Narrow(c.name);
        // 400 × 300 fitted into 256 × 256 is 256 × 192, centred 32 pixels down.
        EXPECT_EQ(image.At(64, 80), RGB(255, 0, 0)) << Narrow(c.name);
        EXPECT_EQ(image.At(192, 80), RGB(0, 255, 0)) << Narrow(c.name);
        EXPECT_EQ(image.At(64, 176), RGB(0, 0, 255)) << Narrow(c.name);
        EXPECT_EQ(image.At(192, 176), RGB(255, 255, 0)) << Narrow(c.name);
    }
}
