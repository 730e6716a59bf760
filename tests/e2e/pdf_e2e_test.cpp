// PDF pages through the test pdfium.dll copied beside the plug-in: the first
// page fitted to the view, page turning by keys and by the navigator,
// thumbnails, and what happens without a usable library.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/pdf_files.h"
#include "tests/support/pdfium_double/page_colours.h"
#include "tests/support/preview_double.h"
#include "tests/support/test_support.h"

namespace {

// An 800 × 600 host in the dark theme without the panel: the view is
// 0…800 × 72…564, and the navigator pill 305…495 × 506…548.
constexpr int kViewMiddleX = 400, kViewMiddleY = 318;
constexpr RECT kNavigatorLeft = {305, 506, 349, 548};
constexpr RECT kNavigatorLabel = {349, 506, 451, 548};
constexpr RECT kNavigatorRight = {451, 506, 495, 548};
constexpr COLORREF kArrow = RGB(240, 243, 250);
constexpr COLORREF kArrowDisabled = RGB(105, 110, 122);
constexpr COLORREF kPdfBadge = RGB(62, 91, 88);
constexpr COLORREF kVectorBadge = RGB(91, 76, 99);  // ".ai" is badged as a drawing
constexpr COLORREF kHandlerBlock = RGB(32, 160, 96);  // what the test preview handler paints from a stream

int Count(const Image& image, COLORREF color, const RECT& area) {
    return image.CountColor(color, area.left, area.top, area.right, area.bottom);
}

std::vector<uint8_t> Crop(const Image& image, const RECT& area) {
    std::vector<uint8_t> pixels;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF color = image.At(x, y);
            pixels.insert(pixels.end(), {GetRValue(color), GetGValue(color), GetBValue(color)});
        }
    return pixels;
}

class PdfE2E : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        WriteIni("Language=1\r\nDarkTheme=1\r\nInfoOpen=0\r\n");
        InstallPdfiumDouble(folder.path());
        pdf = folder / L"three.pdf";
        WriteFileBytes(pdf, PdfBytes(3));
    }
    // Loads the PDF and waits for its first page, which arrives as a message.
    std::vector<std::wstring> Open(std::vector<std::wstring> actions) {
        actions.insert(actions.begin(), {L"--size", L"800", L"600", L"--load", pdf, L"--await", kPdfPage, L"1"});
        return actions;
    }
    static constexpr const wchar_t* kPdfPage = L"0x800A";
    std::wstring pdf;
};

TEST_F(PdfE2E, OpensAtTheFirstPageFittedToTheView) {
    const HostRun run = Host(Open({L"--title", L"--key", L"C", L"ctrl", L"--clipboard", L"--click", L"757", L"36"}));
    ASSERT_TRUE(run.Said("load 1"));
    EXPECT_TRUE(run.Said("title Lister (quorva2) - [" + Narrow(pdf) + "]"));
    // The box is at least 1024 × 768 whatever the window: 612 × 792 points fit as 593 × 768.
    EXPECT_TRUE(run.Said("clipboard-bitmap 593 768")) << run.After("clipboard");
    // Below 900 pixels the information button shows the file's facts in a box.
    EXPECT_TRUE(run.Said("Pages: 3"));
    EXPECT_TRUE(run.Said("Preview: PDFium"));
    EXPECT_TRUE(run.Said("Diagnostic: PDFium"));

    const Image shot = Screenshot(Open({}));
    EXPECT_EQ(shot.At(kViewMiddleX, kViewMiddleY), DoublePageColorRef(0));
    EXPECT_GT(Count(shot, kArrowDisabled, kNavigatorLeft), 0) << "no page before the first";
    EXPECT_EQ(Count(shot, kArrow, kNavigatorLeft), 0);
    EXPECT_GT(Count(shot, kArrow, kNavigatorRight), 0);
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

TEST_F(PdfE2E, KeysAndNavigatorClicksTurnPages) {
    const std::vector<std::wstring> next = {L"--click", L"473", L"527"};
    const std::vector<std::wstring> back = {L"--click", L"327", L"527"};
    const std::vector<std::wstring> pageDown = {L"--key", L"PGDN"};
    const std::vector<std::wstring> pageUp = {L"--key", L"PGUP"};
    const std::vector<std::wstring> home = {L"--key", L"HOME"};
    const std::vector<std::wstring> end = {L"--key", L"END"};
    const auto isPageUp = [&](const std::vector<std::wstring>& action) { return action == pageUp || action == back; };
    const auto isPageDown = [&](const std::vector<std::wstring>& action) { return action == pageDown || action == next; };
    const struct {
        const char* name;
        std::vector<std::vector<std::wstring>> actions;
        int page;
    } cases[] = {
        {"nothing", {}, 0},
        {"page down", {pageDown}, 1},
        {"past the end", {pageDown, pageDown, pageDown}, 2},
        {"end, page up", {end, pageUp}, 1},
        {"end, home", {end, home}, 0},
        {"navigator forward", {next}, 1},
        {"navigator forward twice, back", {next, next, back}, 1},
        {"navigator back on the first page", {back}, 0},
    };
    std::vector<std::vector<uint8_t>> labels(3);
    for (const auto& c : cases) {
        // Each step that asks for a page waits for it: turns at either end ask
        // for nothing, Home and End always render.
        std::vector<std::wstring> actions;
        int page = 0, pages = 1;
        for (const auto& action : c.actions) {
            actions.insert(actions.end(), action.begin(), action.end());
            int target = page;
            if (isPageUp(action)) target = std::max(page - 1, 0);
            if (isPageDown(action)) target = std::min(page + 1, 2);
            if (action == home) target = 0;
            if (action == end) target = 2;
            if (target != page || action == home || action == end)
                actions.insert(actions.end(), {L"--await", kPdfPage, std::to_wstring(++pages)});
            page = target;
        }
        ASSERT_EQ(page, c.page) << c.name;
        const Image shot = Screenshot(Open(actions));
        ASSERT_EQ(shot.width, 800) << c.name;
        EXPECT_EQ(shot.At(kViewMiddleX, kViewMiddleY), DoublePageColorRef(c.page)) << c.name;
        EXPECT_EQ(Count(shot, kArrow, kNavigatorLeft) > 0, c.page > 0) << c.name;
        EXPECT_EQ(Count(shot, kArrowDisabled, kNavigatorLeft) > 0, c.page == 0) << c.name;
        EXPECT_EQ(Count(shot, kArrow, kNavigatorRight) > 0, c.page < 2) << c.name;
        EXPECT_EQ(Count(shot, kArrowDisabled, kNavigatorRight) > 0, c.page == 2) << c.name;
        // "Page n / 3": the label is the same for the same page and differs between pages.
        const std::vector<uint8_t> label = Crop(shot, kNavigatorLabel);
        if (labels[c.page].empty()) labels[c.page] = label;
        EXPECT_EQ(label, labels[c.page]) << c.name;
    }
    EXPECT_NE(labels[0], labels[1]);
    EXPECT_NE(labels[1], labels[2]);
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

// Ctrl+C puts the page's text beside its picture; Ctrl+Shift+C stays the path.
TEST_F(PdfE2E, CopyPutsThePagesTextBesideItsPicture) {
    std::vector<PdfTestPage> pages(2);
    pages[0].text = "First page words";
    pages[1].text = "Second page words";
    WriteFileBytes(pdf, PdfBytes(pages));
    const HostRun run = Host(Open({L"--key", L"C", L"ctrl", L"--clipboard", L"--key", L"PGDN", L"--await", kPdfPage,
                                   L"2", L"--key", L"C", L"ctrl", L"--clipboard", L"--key", L"C", L"ctrl", L"shift",
                                   L"--clipboard"}));
    std::vector<std::string> clipboard;
    for (const std::string& line : run.lines)
        if (line.rfind("clipboard-", 0) == 0) clipboard.push_back(line);
    const std::vector<std::string> expected = {"clipboard-text First page words", "clipboard-bitmap 593 768",
                                               "clipboard-text Second page words", "clipboard-bitmap 593 768",
                                               "clipboard-text " + Narrow(pdf)};
    EXPECT_EQ(clipboard, expected);
}

TEST_F(PdfE2E, ThumbnailsOfPdfAndAiAreBadged) {
    const std::wstring ai = folder / L"drawing.ai";
    WriteFileBytes(ai, PdfBytes(2, "0 0 792 612"));
    for (const auto& [path, badge] : {std::pair{pdf, kPdfBadge}, std::pair{ai, kVectorBadge}}) {
        const Image thumb = Thumbnail(path, 200, 150);
        ASSERT_EQ(thumb.width, 200) << Narrow(path);
        EXPECT_EQ(thumb.At(100, 75), DoublePageColorRef(0)) << Narrow(path);
        // The badge sits in the top right corner: 42 × 16 from (154, 4).
        EXPECT_GT(thumb.CountColor(badge, 154, 4, 196, 20), 200) << Narrow(path);
    }
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

TEST_F(PdfE2E, WithoutAUsableLibraryPdfsFailSoft) {
    for (bool present : {false, true}) {
        DeleteFileW((folder / L"pdfium.dll").c_str());
        if (present) InstallPdfiumDouble(folder.path(), PdfiumDouble::WithoutPageWidth);
        // Without a picture Ctrl+C copies the file information, status text included.
        const HostRun run = Host(Open({L"--key", L"PGDN", L"--key", L"C", L"ctrl", L"--clipboard",
                                       L"--thumbnail", pdf, L"200", L"150", folder / L"thumb.png"}));
        ASSERT_TRUE(run.Said("load 1")) << present;
        EXPECT_TRUE(run.Said("Diagnostic: PDFium could not render this file")) << present;
        EXPECT_TRUE(run.Said("thumbnail 0")) << "no other engine here draws a PDF";
        const Image shot = Screenshot(Open({}));
        EXPECT_EQ(shot.CountColor(DoublePageColorRef(0), 0, 0, shot.width, shot.height), 0);
        EXPECT_EQ(Count(shot, kArrowDisabled, kNavigatorLeft), 0) << "no navigator without pages";
        EXPECT_TRUE(PdfiumCalls(folder.path()).empty());
    }
}

// A PDF the library cannot draw goes to an installed preview handler, in the
// view and for thumbnails; while the library draws it, the handler is never asked.
TEST_F(PdfE2E, ARegisteredPreviewHandlerShowsWhatTheLibraryCannot) {
    // Wine's own ".pdf" key names a class already, so the handler goes where
    // the Shell looks for every file of the type.
    RegisteredPreviewDouble registered(L".pdf", PreviewDoubleMode::Stream, PreviewRoute::SystemFileAssociations);
    ASSERT_TRUE(registered.ok());
    const std::wstring log = folder / L"handler.log";
    LogPreviewDoubleTo(log);
    const Image drawn = Screenshot(Open({}));
    EXPECT_EQ(drawn.At(kViewMiddleX, kViewMiddleY), DoublePageColorRef(0));
    EXPECT_EQ(Thumbnail(pdf, 200, 150).At(100, 75), DoublePageColorRef(0));
    EXPECT_TRUE(PreviewDoubleLog(log).empty()) << "the handler is the last resort";

    const std::wstring damaged = folder / L"damaged.pdf";
    const std::string bytes = PdfBytes(3);
    WriteFileBytes(damaged, bytes.substr(0, bytes.size() / 2));
    DeleteFileW((folder / L"pdfium.dll").c_str());
    // Either way the library fails: a damaged file with the library gone too.
    for (const std::wstring& path : {pdf, damaged}) {
        const HostRun run = Host({L"--size", L"800", L"600", L"--load", path, L"--await", kPdfPage, L"1", L"--key", L"C",
                                  L"ctrl", L"--clipboard"});
        ASSERT_TRUE(run.Said("load 1")) << Narrow(path);
        EXPECT_TRUE(run.Said("Preview: Windows preview handler")) << run.After("clipboard");
        // The view is 800 × 492 from y = 72; the handler's block is its middle half.
        const Image shot = Screenshot({L"--size", L"800", L"600", L"--load", path, L"--await", kPdfPage, L"1"});
        EXPECT_EQ(shot.At(kViewMiddleX, kViewMiddleY), kHandlerBlock) << Narrow(path);
        // (less the pixels of the size the handler writes into it)
        const int shown = shot.CountColor(kHandlerBlock, 0, 72, 800, 564);
        EXPECT_GT(shown, 400 * 240) << Narrow(path);
        EXPECT_LE(shown, 400 * 246) << Narrow(path);
        EXPECT_EQ(shot.CountColor(DoublePageColorRef(0), 0, 0, shot.width, shot.height), 0);

        // Oversampled into 400 × 300 and shrunk: the block is about 100 × 75, badged.
        const Image thumb = Thumbnail(path, 200, 150);
        ASSERT_EQ(thumb.width, 200) << Narrow(path);
        EXPECT_EQ(thumb.At(100, 75), kHandlerBlock) << Narrow(path);
        const int block = thumb.CountColor(kHandlerBlock, 0, 0, 200, 150);
        EXPECT_GT(block, 90 * 65) << Narrow(path);
        EXPECT_LT(block, 110 * 85) << Narrow(path);
        EXPECT_GT(thumb.CountColor(kPdfBadge, 154, 4, 196, 20), 200) << Narrow(path);
    }
    const auto lines = PreviewDoubleLog(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Initialize stream " + std::to_string(bytes.size() / 2)), lines.end());
    LogPreviewDoubleTo(L"");
}

TEST_F(PdfE2E, HostilePageSizesNeverBreakTheViewer) {
    const char* boxes[] = {"0 0 0 0", "1e39 0 1e39 792", "0 0 1e39 792", "0 0 14400 1", "0 0 -612 -792"};
    std::vector<std::wstring> actions = {L"--size", L"800", L"600"};
    for (int index = 0; index < 5; ++index) {
        const std::wstring path = folder / (L"hostile" + std::to_wstring(index) + L".pdf");
        WriteFileBytes(path, PdfBytes(2, boxes[index]));
        actions.insert(actions.end(), {index == 0 ? L"--load" : L"--next", path, L"--key", L"END", L"--thumbnail",
                                       path, L"200", L"150", folder / L"thumb.png"});
    }
    const HostRun run = Host(actions);
    EXPECT_TRUE(run.Said("load 1"));
    int thumbnails = 0;
    for (const std::string& line : run.lines) thumbnails += line.rfind("thumbnail ", 0) == 0;
    EXPECT_EQ(thumbnails, 5);
    EXPECT_EQ(PdfiumLogProblems(PdfiumCalls(folder.path())), "");
}

}  // namespace
