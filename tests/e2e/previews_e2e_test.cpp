// Embedded previews (CorelDRAW, Photoshop) through the real thumbnail export.
#include <gtest/gtest.h>
#include <wincodec.h>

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
