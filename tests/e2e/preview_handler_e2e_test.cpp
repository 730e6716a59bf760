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

// With the panel closed an 800 x 608 viewer has the view 0..800 x 72..572;
// the handler draws into a container that covers it, so its rectangles are
// the container's client area.
TEST_F(PreviewHandlerE2E, HandlerIsHostedLiveFollowsResizesAndGoesWithTheNextFile) {
    RegisteredPreviewDouble registered(L".psb", PreviewDoubleMode::Stream);
    ASSERT_TRUE(registered.ok());
    WriteIni("InfoOpen=0\r\n");
    const std::wstring first = Unreadable(L"first.psb"), second = Unreadable(L"second.psb", 500);
    const std::wstring shot = folder / L"live.png", resized = folder / L"resized.png";
    const HostRun run = Host({L"--size", L"800", L"608", L"--load", first, L"--children", L"--screenshot", shot,
                              L"--resize", L"600", L"508", L"--children", L"--screenshot", resized, L"--next", second});
    EXPECT_TRUE(run.Said("child Static visible 0 72 800 572")) << "the handler's container covers the view";
    EXPECT_TRUE(run.Said("child Static visible 0 72 600 472")) << "and follows it";
    Image image;
    ASSERT_TRUE(ReadPngFile(shot, image));
    // The block is the middle half of the view: 400..600 wide from x = 200, y = 197.
    EXPECT_EQ(image.CountColor(kStreamColor, 0, 72, 800, 572) + image.CountColor(kWhite, 200, 197, 600, 447),
              400 * 250);
    EXPECT_EQ(image.At(200, 197), kStreamColor);
    EXPECT_EQ(image.At(599, 446), kStreamColor);
    EXPECT_EQ(image.At(100, 100), kWhite);
    EXPECT_TRUE(Logged("SetWindow 0 0 800 500"));
    EXPECT_TRUE(Logged("Initialize stream 300"));

    ASSERT_TRUE(ReadPngFile(resized, image));
    EXPECT_TRUE(Logged("SetRect 0 0 600 400"));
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
        ASSERT_EQ(thumb.bgra.size(), 128u * 128u * 4u) << Narrow(c.extension);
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

// The handler hangs in DoPreview on its own thread: the load gives up on it
// and shows the no-preview screen, and the window thread goes on answering
// the host's next actions (a resize, another file, the close).
TEST_F(PreviewHandlerE2E, HangingHandlerCannotHoldTheViewer) {
    RegisteredPreviewDouble registered(L".psb", PreviewDoubleMode::HangingPreview);
    ASSERT_TRUE(registered.ok());
    WriteIni("InfoOpen=0\r\n");
    const std::wstring stuck = Unreadable(L"stuck.psb"), next = Unreadable(L"next.txt", 40);
    const std::wstring shot = folder / L"stuck.png";
    const HostRun run = Host({L"--size", L"800", L"608", L"--load", stuck, L"--title", L"--children", L"--resize", L"600",
                              L"508", L"--screenshot", shot, L"--next", next, L"--title", L"--close"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.Said("title Lister (quorva2) - [" + Narrow(stuck) + "]"));
    EXPECT_TRUE(run.Said("title Lister (quorva2) - [" + Narrow(next) + "]")) << "the next file loads";
    EXPECT_TRUE(run.Said("close 1")) << "the viewer closes";
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [](const std::string& line) { return line.rfind("child Static", 0) == 0; }),
              0)
        << "the abandoned handler's container left the viewer";
    EXPECT_TRUE(Logged("DoPreview"));
    EXPECT_FALSE(Logged("Unload")) << "the hung handler was left alone";
    Image image;
    ASSERT_TRUE(ReadPngFile(shot, image));
    EXPECT_EQ(image.CountColor(kWhite, 0, 72, 600, 472), 0) << "no handler window stays in the view";
}

// A handler that shows its file and then hangs when it is unloaded: the next
// file still loads and the viewer still closes, the handler left behind.
TEST_F(PreviewHandlerE2E, HandlerHangingInUnloadCannotHoldTheViewer) {
    RegisteredPreviewDouble registered(L".psb", PreviewDoubleMode::HangingUnload);
    ASSERT_TRUE(registered.ok());
    WriteIni("InfoOpen=0\r\n");
    const std::wstring first = Unreadable(L"first.psb"), second = Unreadable(L"second.psb", 500);
    const std::wstring shot = folder / L"shown.png", after = folder / L"after.png";
    const HostRun run = Host({L"--size", L"800", L"608", L"--load", first, L"--screenshot", shot, L"--next", second,
                              L"--title", L"--screenshot", after, L"--close"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.Said("title Lister (quorva2) - [" + Narrow(second) + "]")) << "the next file loads";
    EXPECT_TRUE(run.Said("close 1")) << "the viewer closes";
    const auto lines = PreviewDoubleLog(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unload"), 2) << "each handler was asked once";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Release"), 0) << "and none came back to be released";
    Image image;
    ASSERT_TRUE(ReadPngFile(shot, image));
    EXPECT_EQ(image.At(400, 322), RGB(200, 200, 0)) << "the handler was shown";
    ASSERT_TRUE(ReadPngFile(after, image));
    EXPECT_EQ(image.At(400, 322), RGB(200, 200, 0)) << "the second file's handler is shown";
    // One block of 400 x 250 in the view's middle half, less the file size written in it.
    const int block = image.CountColor(RGB(200, 200, 0), 0, 72, 800, 572);
    EXPECT_GT(block, 400 * 240) << "the second handler shows its block";
    EXPECT_LE(block, 400 * 250) << "the first handler's window is gone from the view";
}
