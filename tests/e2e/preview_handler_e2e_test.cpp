#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/host_fixture.h"
#include "tests/support/preview_double.h"

namespace {

const COLORREF kStreamColor = RGB(32, 160, 96), kWhite = RGB(255, 255, 255);

class PreviewHandlerE2E : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        log = folder / L"calls.log";
        LogPreviewDoubleTo(log);
    }
    void TearDown() override { LogPreviewDoubleTo(L""); }
    // Bytes no engine of ours reads as a picture.
    std::wstring Unreadable(const wchar_t* name, size_t size = 300) {
        const std::wstring path = folder / name;
        WriteFileBytes(path, std::string(size, 'q'));
        return path;
    }
    bool Logged(const std::string& line) {
        const auto lines = PreviewDoubleLog(log);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::wstring log;
};

}  // namespace

// With the panel closed an 800 x 608 viewer has the view 0..800 x 72..572.
TEST_F(PreviewHandlerE2E, HandlerIsHostedLiveFollowsResizesAndGoesWithTheNextFile) {
    RegisteredPreviewDouble registered(L".psb", PreviewDoubleMode::Stream);
    ASSERT_TRUE(registered.ok());
    WriteIni("InfoOpen=0\r\n");
    const std::wstring first = Unreadable(L"first.psb"), second = Unreadable(L"second.psb", 500);
    const std::wstring shot = folder / L"live.png", resized = folder / L"resized.png";
    Host({L"--size", L"800", L"608", L"--load", first, L"--screenshot", shot, L"--resize", L"600", L"508",
          L"--screenshot", resized, L"--next", second});
    Image image;
    ASSERT_TRUE(ReadPngFile(shot, image));
    // The block is the middle half of the view: 400..600 wide from x = 200, y = 197.
    EXPECT_EQ(image.CountColor(kStreamColor, 0, 72, 800, 572) + image.CountColor(kWhite, 200, 197, 600, 447),
              400 * 250);
    EXPECT_EQ(image.At(200, 197), kStreamColor);
    EXPECT_EQ(image.At(599, 446), kStreamColor);
    EXPECT_EQ(image.At(100, 100), kWhite);
    EXPECT_TRUE(Logged("SetWindow 0 72 800 572"));
    EXPECT_TRUE(Logged("Initialize stream 300"));

    ASSERT_TRUE(ReadPngFile(resized, image));
    EXPECT_TRUE(Logged("SetRect 0 72 600 472"));
    EXPECT_EQ(image.At(150, 172), kStreamColor) << "the handler's window follows the view";
    EXPECT_EQ(image.At(449, 371), kStreamColor);

    const auto lines = PreviewDoubleLog(log);
    const auto unload = std::find(lines.begin(), lines.end(), "Unload");
    ASSERT_NE(unload, lines.end()) << "the next load unloads the handler";
    EXPECT_NE(std::find(unload, lines.end(), "Initialize stream 500"), lines.end()) << "before the next one starts";
}

TEST_F(PreviewHandlerE2E, FailingHandlerLeavesTheNoPreviewScreenAndNoThumbnail) {
    RegisteredPreviewDouble registered(L".psb", PreviewDoubleMode::FailingPreview);
    ASSERT_TRUE(registered.ok());
    WriteIni("InfoOpen=0\r\n");
    const std::wstring path = Unreadable(L"broken.psb");
    const Image image = Screenshot({L"--size", L"800", L"608", L"--load", path});
    EXPECT_EQ(image.CountColor(RGB(200, 200, 0), 0, 72, 800, 572), 0);
    EXPECT_TRUE(Logged("DoPreview"));
    EXPECT_TRUE(Logged("Unload"));
    EXPECT_EQ(PreviewDoubleLog(log).back(), "Release");
    const HostRun run = Host({L"--thumbnail", path, L"128", L"128", folder / L"thumb.png"});
    EXPECT_TRUE(run.Said("thumbnail 0"));
}

TEST_F(PreviewHandlerE2E, CapturedThumbnailsTakeTheirFormatsCleanUps) {
    // Oversampled into 256 x 256: the block is 128 x 128 in white margins.
    struct Case {
        const wchar_t* extension;
        int minimumBlock, maximumBlock;  // pixels of the handler's colour in the 128 x 128 thumbnail
        uint8_t cornerAlpha;
    } cases[] = {
        {L".psb", 60 * 60, 66 * 66, 255},     // no clean-ups: the white margins stay
        {L".eps", 60 * 60, 66 * 66, 0},       // the margins' white is cleared
        {L".cdr", 100 * 100, 128 * 128, 255}, // strips off, white cleared, cropped to the block, on white
    };
    for (const Case& c : cases) {
        RegisteredPreviewDouble registered(c.extension, PreviewDoubleMode::Stream);
        ASSERT_TRUE(registered.ok()) << Narrow(c.extension);
        const std::wstring path = Unreadable((std::wstring(L"drawing") + c.extension).c_str());
        const Image thumb = Thumbnail(path, 128, 128);
        const int block = thumb.CountColor(kStreamColor, 0, 0, 128, 128);
        EXPECT_GE(block, c.minimumBlock) << Narrow(c.extension);
        EXPECT_LE(block, c.maximumBlock) << Narrow(c.extension);
        EXPECT_EQ(thumb.bgra[3], c.cornerAlpha) << Narrow(c.extension);
    }
}

TEST_F(PreviewHandlerE2E, HangingHandlerCannotHoldAThumbnail) {
    RegisteredPreviewDouble registered(L".psb", PreviewDoubleMode::HangingPreview);
    ASSERT_TRUE(registered.ok());
    const std::wstring path = Unreadable(L"stuck.psb");
    const HostRun run = Host({L"--thumbnail", path, L"96", L"96", folder / L"thumb.png", L"--title"});
    EXPECT_TRUE(run.Said("thumbnail 0"));
    EXPECT_TRUE(Logged("DoPreview"));
    EXPECT_FALSE(Logged("Unload")) << "the hung handler was left alone";
}
