/*
 * Exercises the lookup, creation and capture of shell preview handlers against a test double
 * registered for .psb files. The fixture names a log file for the double, and the tests read that
 * log back to see which calls reached the handler and in what order. Each registration lasts for a
 * scope, so the tests use nested scopes and loops to swap one kind of handler for another. Where a
 * later check depends on a call being absent, the log is deleted first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/com_ptr.h"
#include "documents/preview/preview_handler.h"
#include "tests/support/preview_double.h"
#include "tests/support/rendered.h"
#include "tests/support/test_support.h"

namespace {

class PreviewHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = folder / L"calls.log";
        LogPreviewDoubleTo(log);
    }
    // Runs before the members are destroyed, so the double stops using the log before its folder
    // goes.
    void TearDown() override { LogPreviewDoubleTo(L""); }
    // The content is filler; the size is what matters, because the double reports it in its log.
    std::wstring File(const wchar_t* name, size_t size) {
        const std::wstring path = folder / name;
        WriteFileBytes(path, std::string(size, 'q'));
        return path;
    }
    // Reads the log afresh and compares whole lines. Lines from earlier in the same test still
    // match unless the log was deleted in between.
    bool Logged(const std::string& line) {
        const auto lines = PreviewDoubleLog(log);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Declared first and so destroyed last, after the folder and the log path.
    ComApartment apartment;
    ScratchFolder folder;
    std::wstring log;
};

}  // namespace

TEST_F(PreviewHandlerTest, EachRegistryRouteFindsTheHandler) {
    for (PreviewRoute route :
         {PreviewRoute::ExtensionKey, PreviewRoute::SystemFileAssociations, PreviewRoute::ProgId}) {
        CLSID clsid{};
        // From the second pass on, this also shows that the previous route's registration has
        // gone.
        EXPECT_FALSE(FindPreviewHandlerClsid(L".psb", &clsid)) << "nothing registered yet";
        RegisteredPreviewDouble registered(L".psb", PreviewDoubleMode::File, route);
        ASSERT_TRUE(registered.ok()) << static_cast<int>(route);
        ASSERT_TRUE(FindPreviewHandlerClsid(L".psb", &clsid)) << static_cast<int>(route);
        // StringFromGUID2 needs 39 characters, counting the terminator, so 64 is ample.
        wchar_t text[64] = {};
        StringFromGUID2(clsid, text, 64);
        EXPECT_EQ(std::wstring(text), PreviewDoubleClsid(PreviewDoubleMode::File)) << static_cast<int>(route);
    }
    std::wstring text;
    EXPECT_FALSE(ReadClassesRootDefault(L".psb", text)) << "the keys went with the registration";
}

TEST_F(PreviewHandlerTest, EachInitialisationRouteIsTriedInTurn) {
    const std::wstring path = File(L"sample.psb", 1234);
    const struct {
        PreviewDoubleMode mode;
        const char* line;
    } cases[] = {{PreviewDoubleMode::Stream, "Initialize stream 1234"},
                 {PreviewDoubleMode::File, "Initialize file 1234"},
                 {PreviewDoubleMode::Item, "Initialize item 1234"}};
    // The log grows over the three cases, but each expects a different line, so an earlier case
    // cannot satisfy a later one.
    for (const auto& c : cases) {
        RegisteredPreviewDouble registered(L".psb", c.mode);
        ASSERT_TRUE(registered.ok());
        IPreviewHandler* handler = CreatePreviewHandler(path.c_str());
        ASSERT_NE(handler, nullptr) << c.line;
        EXPECT_TRUE(Logged(c.line));
        // The caller holds a reference to the handler and must give it back.
        handler->Release();
    }
    RegisteredPreviewDouble none(L".psb", PreviewDoubleMode::NoInitialisation);
    // The next check compares the whole log, so the lines of the three cases above must go.
    DeleteFileW(log.c_str());
    EXPECT_EQ(CreatePreviewHandler(path.c_str()), nullptr);
    EXPECT_EQ(PreviewDoubleLog(log), (std::vector<std::string>{"Create 6", "Release"})) << "created, refused, released";
}

TEST_F(PreviewHandlerTest, CaptureCopiesWhatTheHandlerDrew) {
    const std::wstring path = File(L"drawing.psb", 77);
    RegisteredPreviewDouble registered(L".psb", PreviewDoubleMode::Stream);
    ASSERT_TRUE(registered.ok());
    Rendered capture;
    capture.Take(CapturePreviewHandler(path.c_str(), 160, 120, &capture.width, &capture.height));
    ASSERT_NE(capture.bitmap, nullptr);
    EXPECT_EQ(capture.width, 160);
    EXPECT_EQ(capture.height, 120);
    // The double's block fills the middle half each way: 160 / 4 = 40 to 119 across and 120 / 4 =
    // 30 to 89 down. (119, 89) is its last pixel and (120, 90) the first beyond that corner.
    EXPECT_EQ(capture.At(80, 80), RGB(32, 160, 96));
    EXPECT_EQ(capture.At(119, 89), RGB(32, 160, 96));
    EXPECT_EQ(capture.At(120, 90), RGB(255, 255, 255));
    EXPECT_EQ(capture.At(0, 0), RGB(255, 255, 255));
    int written = 0;
    for (int y = 30; y < 90; ++y)
        for (int x = 40; x < 120; ++x) written += capture.At(x, y) == RGB(255, 255, 255);
    // Only pure white pixels are counted, and only a low minimum is asked for, since the exact
    // shape of the digits depends on font rendering.
    EXPECT_GT(written, 10) << "the file's size is written in white on the block";
    // GDI drawing commonly leaves the alpha byte at 0, which would make the capture transparent,
    // so every pixel is checked for full alpha.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) ASSERT_EQ(capture.pixels.At(x, y)[3], 255);
    const auto lines = PreviewDoubleLog(log);
    EXPECT_EQ(lines.back(), "Release");
    EXPECT_TRUE(Logged("SetWindow 0 0 160 120"));
    EXPECT_TRUE(Logged("Unload"));
}

TEST_F(PreviewHandlerTest, FailingHangingAndMissingHandlersGiveNoCapture) {
    const std::wstring path = File(L"drawing.psb", 10);
    {
        RegisteredPreviewDouble failing(L".psb", PreviewDoubleMode::FailingPreview);
        ASSERT_TRUE(failing.ok());
        // The size pointers are optional: null is passed for both.
        EXPECT_EQ(CapturePreviewHandler(path.c_str(), 64, 64, nullptr, nullptr), nullptr);
        EXPECT_TRUE(Logged("Unload")) << "cleaned up after the failure";
    }
    // Removes the "Unload" of the failing handler, which would break the check below that the
    // hanging one gets none.
    DeleteFileW(log.c_str());
    {
        RegisteredPreviewDouble hanging(L".psb", PreviewDoubleMode::HangingPreview);
        ASSERT_TRUE(hanging.ok());
        // Returns once the deadline passes; the handler's thread is left behind.
        EXPECT_EQ(CapturePreviewHandler(path.c_str(), 64, 64, nullptr, nullptr), nullptr);
        EXPECT_TRUE(Logged("DoPreview"));
        EXPECT_FALSE(Logged("Unload")) << "the hung handler is never called again";
    }
    // The hanging handler's lines must go before the log can be expected to stay empty.
    DeleteFileW(log.c_str());
    EXPECT_EQ(CapturePreviewHandler(path.c_str(), 64, 64, nullptr, nullptr), nullptr);
    EXPECT_TRUE(PreviewDoubleLog(log).empty()) << "no object made without a registration";
    EXPECT_EQ(CapturePreviewHandler(path.c_str(), 0, 64, nullptr, nullptr), nullptr);
}
