// Office documents through the built plug-in and the test host, with the
// test automation server playing Office and the test pdfium.dll drawing the
// exported PDF: conversion and cache, page turns, failures, the cache clear
// and thumbnails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/compound_file.h"
#include "tests/support/host_fixture.h"
#include "tests/support/office_double.h"
#include "tests/support/pdf_files.h"
#include "tests/support/pdfium_double/page_colours.h"
#include "tests/support/test_support.h"

namespace {

// An 800 × 600 host: the view's middle, the information button and the
// Office render button.
constexpr int kViewMiddleX = 400, kViewMiddleY = 318;
const std::vector<std::wstring> kInformation = {L"--click", L"757", L"36"};
const std::vector<std::wstring> kRenderButtonRightClick = {L"--rclick", L"514", L"36"};
constexpr COLORREF kDocumentBadge = RGB(62, 91, 88);

// Gives bare names, subfolders included, in the order the file system reports them. A missing
// folder and a folder without matches both give an empty list, so callers cannot tell them apart.
std::vector<std::wstring> FilesIn(const std::wstring& folder, const wchar_t* pattern = L"*") {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0) names.push_back(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

// Points the temporary folder of this test and of every process it starts
// into its scratch folder.
class TempFolderFor {
public:
    // Windows looks at TMP first when asked for the temporary folder, and child processes inherit
    // the variable, so setting it here reaches the hosts and the servers they start. It holds for
    // the whole process until the object is destroyed.
    explicit TempFolderFor(const std::wstring& folder) {
        wchar_t old[MAX_PATH + 1] = {};
        old_.assign(old, GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1));
        CreateDirectoryW(folder.c_str(), nullptr);
        SetEnvironmentVariableW(L"TMP", (folder + L"\\").c_str());
    }
    // Passing nullptr deletes the variable, so a TMP that was not set before is unset again and
    // not left empty.
    ~TempFolderFor() { SetEnvironmentVariableW(L"TMP", old_.empty() ? nullptr : old_.c_str()); }

private:
    std::wstring old_;
};

// The server registration and the temporary folder are members, so both are in place before SetUp
// and thus before any host starts. They go in reverse order: TMP is restored first, then the
// registration ends. Both need the base's scratch folder, which exists by then.
class OfficeE2E : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        ASSERT_TRUE(server.ok());
        InstallPdfiumDouble(folder.path());
        // The checks below lean on these settings: Language=1 gives the English texts, the closed
        // information panel leaves the view its full width with its middle at x 400, and
        // OfficeFullPreview=1 allows the conversion.
        WriteIni("Language=1\r\nDarkTheme=1\r\nInfoOpen=0\r\nOfficeFullPreview=1\r\n");
    }
    // After each test no server may still be running, or it could be counted in the next one.
    void TearDown() override { EXPECT_TRUE(server.WaitUntilNoneRuns()); }
    std::wstring Document(const wchar_t* name, int pages) {
        const std::wstring path = folder / name;
        // Whatever the extension, the file holds PDF bytes; the test server's export comes out
        // identical to them, so the page count given here is the one the viewer shows.
        WriteFileBytes(path, PdfBytes(pages));
        return path;
    }
    // Loads the document, waits for `results` render answers, then the actions.
    std::vector<std::wstring> View(const std::wstring& path, int results, std::vector<std::wstring> actions = {}) {
        // The awaited number is a total since the host started: a page turn after the first render
        // waits for 2, not for 1 more.
        std::vector<std::wstring> all = {L"--size", L"800", L"600", L"--load", path, L"--await", L"0x8008",
                                         std::to_wstring(results)};
        all.insert(all.end(), actions.begin(), actions.end());
        return all;
    }
    std::wstring cacheFolder() const { return temp() + L"\\Quorva2OfficeCache"; }
    std::wstring temp() const { return folder / L"temp"; }

    OfficeDoubleRegistration server{folder.path()};
    TempFolderFor tempFolder{folder / L"temp"};
};

TEST_F(OfficeE2E, EachApplicationConvertsOnceAndLaterViewsAndPageTurnsUseTheCache) {
    for (const wchar_t* name : {L"letter.docx", L"slides.pptx", L"sheet.xlsx"}) {
        SCOPED_TRACE(Narrow(name));
        const std::wstring document = Document(name, 3);
        // The information panel is opened after the render answer, so its lines describe the
        // finished preview.
        const HostRun first = Host(View(document, 1, kInformation));
        EXPECT_TRUE(first.Said("awaited 1"));
        EXPECT_TRUE(first.Said("Preview: Microsoft Office → PDFium")) << first.After("Preview");
        EXPECT_TRUE(first.Said("Diagnostic: Full document preview cached in the Windows temporary folder"));
        EXPECT_TRUE(first.Said("Pages: 3"));
        const size_t calls = server.Calls().size();
        // Without at least one recorded call the equality below would hold even if the server had
        // never been used.
        ASSERT_GT(calls, 0u);

        // This is a new host process, so the page can come only from the cache on disk.
        const Image shot = Screenshot(View(document, 1));
        EXPECT_EQ(shot.At(kViewMiddleX, kViewMiddleY), DoublePageColorRef(0));
        const Image turned = Screenshot(View(document, 1, {L"--key", L"PGDN", L"--await", L"0x8008", L"2"}));
        EXPECT_EQ(turned.At(kViewMiddleX, kViewMiddleY), DoublePageColorRef(1));
        EXPECT_EQ(calls, server.Calls().size()) << "the second view and the page turn started no Office";
    }
    // One PDF for each of the three documents, as the loop shares one cache folder.
    EXPECT_EQ(3u, FilesIn(cacheFolder(), L"*.pdf").size());
    EXPECT_EQ(std::vector<std::wstring>{L"Quorva2OfficeCache"}, FilesIn(temp())) << "no export left behind";
}

// The accent segment along the bottom rows of the toolbar band: one run of
// pixels while Office works, none once the page is shown.
TEST_F(OfficeE2E, TheProgressBarRunsUnderTheToolbarOnlyWhileOfficeWorks) {
    constexpr COLORREF kAccentBar = RGB(42, 116, 244);
    constexpr int kBarRow = 70;  // the toolbar band is 72 pixels high, the bar its last 3 rows
    // Counts the runs of accent pixels in one row and sets, not adds to, the pixel total. A run is
    // counted where it begins, so two separate segments would give 2.
    auto accentRuns = [&](const Image& shot, int* pixels) {
        int runs = 0;
        *pixels = 0;
        bool inside = false;
        for (int x = 0; x < 800; ++x) {
            const bool accent = shot.At(x, kBarRow) == kAccentBar;
            if (accent && !inside) ++runs;
            if (accent) ++*pixels;
            inside = accent;
        }
        return runs;
    };
    // The slow export keeps Office busy past the 700 ms after which the first picture is taken.
    server.SetModes("slow-export");
    const std::wstring document = Document(L"slow.docx", 1);
    // One host takes both pictures and waits for the page, so that the
    // conversion ends and the server quits as it would for a user.
    const std::wstring busyShot = folder / L"busy.png", doneShot = folder / L"done.png";
    const HostRun run = Host({L"--size", L"800", L"600", L"--load", document, L"--wait", L"700", L"--screenshot",
                              busyShot, L"--await", L"0x8008", L"1", L"--screenshot", doneShot});
    EXPECT_TRUE(run.Said("awaited 1"));
    Image busy, done;
    ASSERT_TRUE(ReadPngFile(busyShot, busy));
    ASSERT_TRUE(ReadPngFile(doneShot, done));
    int pixels = 0;
    EXPECT_EQ(1, accentRuns(busy, &pixels));
    EXPECT_GT(pixels, 0);
    EXPECT_LE(pixels, 200) << "a quarter of the width at most";
    // Finds the first accent column, then probes up and down from row 70: rows 69 to 71, the last
    // of the band, must be accent and row 68 not. The loop stops at column 799, the last one of
    // the picture.
    int first = 0;
    while (first < 799 && busy.At(first, kBarRow) != kAccentBar) ++first;
    EXPECT_EQ(kAccentBar, busy.At(first, kBarRow - 1));
    EXPECT_EQ(kAccentBar, busy.At(first, kBarRow + 1));
    EXPECT_NE(kAccentBar, busy.At(first, kBarRow - 2)) << "three rows high";

    // The earlier total is overwritten here; what matters now is that no run is left and the page
    // is on screen.
    EXPECT_EQ(0, accentRuns(done, &pixels));
    EXPECT_EQ(done.At(kViewMiddleX, kViewMiddleY), DoublePageColorRef(0));
}

TEST_F(OfficeE2E, AChangedDocumentOrAnEmptyCacheFileConvertsAgain) {
    const std::wstring document = Document(L"memo.docx", 2);
    ASSERT_TRUE(Host(View(document, 1)).Said("awaited 1"));
    std::vector<std::wstring> cached = FilesIn(cacheFolder(), L"*.pdf");
    ASSERT_EQ(1u, cached.size());
    size_t calls = server.Calls().size();

    // An export cut short left an empty file: it fails, goes, and Office runs again.
    WriteFileBytes(cacheFolder() + L"\\" + cached[0], "");
    const Image again = Screenshot(View(document, 1));
    EXPECT_EQ(again.At(kViewMiddleX, kViewMiddleY), DoublePageColorRef(0));
    EXPECT_GT(server.Calls().size(), calls);
    // The same name is read back on purpose: the document did not change, so the new export
    // replaces the empty file instead of adding a second one.
    EXPECT_EQ(PdfBytes(2), ReadFileBytes(cacheFolder() + L"\\" + cached[0]));
    // The count is taken afresh, or the calls of the second conversion would satisfy the check
    // after the third.
    calls = server.Calls().size();

    // A new write time is a new version of the document.
    HANDLE file = CreateFileW(document.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    FILETIME later{};
    GetSystemTimeAsFileTime(&later);
    // One step of the high half is 2^32 units of 100 ns, about 429 seconds, so the new time cannot
    // coincide with the one from creating the file.
    later.dwHighDateTime += 1;
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    ASSERT_TRUE(Host(View(document, 1)).Said("awaited 1"));
    EXPECT_GT(server.Calls().size(), calls);
    // The PDF of the earlier version stays beside the new one; a changed document does not remove
    // it.
    EXPECT_EQ(2u, FilesIn(cacheFolder(), L"*.pdf").size());
}

TEST_F(OfficeE2E, FailuresKeepTheFastPreviewAndLeaveNothingBehind) {
    for (const char* mode : {"open-fails", "export-fails", "security-refused"}) {
        SCOPED_TRACE(mode);
        server.SetModes(mode);
        const std::wstring document = Document(L"report.docx", 1);
        const HostRun run = Host(View(document, 1, kInformation));
        // A failed conversion sends a render answer too, so the wait ends here just as it does
        // after a success.
        EXPECT_TRUE(run.Said("awaited 1"));
        EXPECT_TRUE(run.Said("Preview: Windows thumbnail (fast preview)")) << run.After("Preview");
        EXPECT_TRUE(run.Said("Diagnostic: The full Office preview could not be rendered. Microsoft Office may be "
                             "unavailable or the document may be unsupported."))
            << run.After("Diagnostic");
        // Office has to be gone before the folders are listed, so that what they hold is final.
        EXPECT_TRUE(server.WaitUntilNoneRuns());
        EXPECT_TRUE(FilesIn(cacheFolder()).empty());
        // The empty cache folder itself may remain; a leftover export or working copy beside it
        // would fail this.
        EXPECT_EQ(std::vector<std::wstring>{L"Quorva2OfficeCache"}, FilesIn(temp()));
    }
}

TEST_F(OfficeE2E, APasswordProtectedDocumentKeepsTheFastPreviewAndSaysWhy) {
    const std::wstring document = folder / L"locked.xlsx";
    // Office keeps an encrypted document as a compound file with these two streams. The filler
    // inside them is no real encryption data, so the stream names are what marks the file as
    // protected.
    ASSERT_TRUE(WriteCompoundFile(document, {{L"EncryptionInfo", std::string(300, 'i')},
                                             {L"EncryptedPackage", std::string(6000, 'p')}}));
    // Loading it with full previews on, then asking for the full preview.
    const HostRun run = Host({L"--size", L"800", L"600", L"--load", document, L"--click", L"514", L"36", L"--wait",
                              L"300", L"--click", L"757", L"36"});
    EXPECT_TRUE(run.Said("Diagnostic: The document is password-protected: Office would ask for the password, so "
                         "only the fast preview is shown."))
        << run.After("Diagnostic");
    const Image thumb = Thumbnail(document, 200, 150);
    EXPECT_EQ(thumb.width, 200);
    // Checked after the load, the click on the render button and the thumbnail, so it covers all
    // three ways of asking for Office.
    EXPECT_TRUE(server.Calls().empty()) << "Office was never started";
    EXPECT_EQ(0, CountOfficeDoubleProcesses());
}

TEST_F(OfficeE2E, RightClickOnTheRenderButtonClearsTheCache) {
    const std::wstring document = Document(L"deck.pptx", 1);
    // The right click comes after the awaited render, so there is a cached PDF to clear.
    const HostRun run = Host(View(document, 1, kRenderButtonRightClick));
    EXPECT_TRUE(run.Said("awaited 1"));
    EXPECT_TRUE(run.Said("message-box The Office preview cache was cleared.")) << run.After("message-box");
    // The folder itself must be gone, not just emptied.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(cacheFolder().c_str()));
}

TEST_F(OfficeE2E, ThumbnailsShowTheFirstPageBadged) {
    const std::wstring document = Document(L"budget.xlsx", 2);
    const Image thumb = Thumbnail(document, 200, 150);
    ASSERT_EQ(thumb.width, 200);
    EXPECT_EQ(thumb.At(100, 75), DoublePageColorRef(0));
    // The area in the top right corner is about 42 × 16 = 672 pixels; asking for more than 200 of
    // the badge colour leaves room for its lettering.
    EXPECT_GT(thumb.CountColor(kDocumentBadge, 154, 4, 196, 20), 200);
    // The thumbnail fills the same cache the viewer reads.
    EXPECT_EQ(1u, FilesIn(cacheFolder(), L"*.pdf").size());
}

TEST_F(OfficeE2E, ThumbnailsStartOfficeOnlyWithFullOfficePreviewsOn) {
    const std::string off = "Language=1\r\nDarkTheme=1\r\nInfoOpen=0\r\nOfficeFullPreview=0\r\n";
    WriteIni(off);
    const std::wstring document = Document(L"budget.xlsx", 2);
    const Image card = Thumbnail(document, 200, 150);
    ASSERT_EQ(card.width, 200);
    // The page colour fills the middle of a converted thumbnail, so not one pixel of it means that
    // a card was drawn instead.
    EXPECT_EQ(card.CountColor(DoublePageColorRef(0), 0, 0, 200, 150), 0);
    EXPECT_TRUE(server.Calls().empty()) << "no Office was started";

    // A page converted earlier for the viewer is the thumbnail, still without Office.
    WriteIni("Language=1\r\nDarkTheme=1\r\nInfoOpen=0\r\nOfficeFullPreview=1\r\n");
    ASSERT_TRUE(Host(View(document, 1)).Said("awaited 1"));
    // Counted after the viewer's conversion, so that a call made for the thumbnail alone would
    // show.
    const size_t calls = server.Calls().size();
    // The setting is turned off again before the thumbnail; otherwise the page might come from a
    // new conversion and prove nothing about the cache.
    WriteIni(off);
    const Image page = Thumbnail(document, 200, 150);
    EXPECT_EQ(page.At(100, 75), DoublePageColorRef(0));
    EXPECT_EQ(calls, server.Calls().size());
}

TEST_F(OfficeE2E, UnloadingThePluginWhileOfficeWorksIsSafe) {
    // The delay makes sure that the unload, which follows the load at once, falls into a running
    // conversion.
    server.SetModes("slow-export");
    const std::wstring document = Document(L"long.docx", 1);
    // The worker renders the exported PDF after the unload; the log of the
    // test pdfium.dll shows that it got there, and the host must live on.
    const HostRun run = Host({L"--size", L"800", L"600", L"--load", document, L"--unload", L"--await-file",
                              folder / L"pdfium_calls.log", L"--wait", L"1500", L"--memory"});
    EXPECT_TRUE(run.Said("unload 1"));
    EXPECT_TRUE(run.Said("file-found"));
    // The memory line is printed by the host's last action, after the 1500 ms wait, so its
    // presence shows that the process outlived the worker's rendering.
    EXPECT_NE("<none>", run.After("memory-peak ")) << "the host lived on";
}

// Has no server registration, unlike the fixture above, so a request for Office finds no test
// server to answer it.
class OfficeWithoutOfficeE2E : public HostFixture {
protected:
    TempFolderFor tempFolder{folder / L"temp"};
};

TEST_F(OfficeWithoutOfficeE2E, ThumbnailsFallBackToTheTypeCardAndTheViewSaysWhy) {
    InstallPdfiumDouble(folder.path());
    WriteIni("Language=1\r\nDarkTheme=1\r\nInfoOpen=0\r\nOfficeFullPreview=1\r\n");
    const std::wstring document = folder / L"notes.docx";
    WriteFileBytes(document, PdfBytes(1));
    const Image thumb = Thumbnail(document, 200, 150);
    ASSERT_EQ(thumb.width, 200);
    // The document's bytes are a PDF that could be drawn, so the missing page colour shows that it
    // is not rendered without a conversion.
    EXPECT_EQ(thumb.CountColor(DoublePageColorRef(0), 0, 0, 200, 150), 0);
    const HostRun run = Host({L"--size", L"800", L"600", L"--load", document, L"--await", L"0x8008", L"1",
                              L"--click", L"757", L"36"});
    EXPECT_TRUE(run.Said("Diagnostic: The full Office preview could not be rendered. Microsoft Office may be "
                         "unavailable or the document may be unsupported."));
    // Confirms that no test server was started by either the thumbnail or the view.
    EXPECT_EQ(0, CountOfficeDoubleProcesses());
}

}  // namespace
