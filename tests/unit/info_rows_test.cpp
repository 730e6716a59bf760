// The information panel's rows for each kind of file, read from a viewer
// window that loaded the file through its real engines.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <string>
#include <vector>

#include "host/lister_api.h"
#include "tests/support/image_files.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/info_panel.h"
#include "viewer/viewer_state.h"

namespace {

using Rows = std::vector<std::pair<std::wstring, std::wstring>>;

// Rows become plain label and value pairs so that gtest can compare whole lists with ==. A heading
// gets "## " before its label, so a heading and an ordinary row with the same words do not compare
// equal.
Rows Flatten(const std::vector<InfoRow>& rows) {
    Rows flat;
    for (const InfoRow& row : rows) flat.emplace_back(row.heading ? L"## " + row.label : row.label, row.value);
    return flat;
}

// Used only in failure messages: it prints one "label = value" line per row, narrowed because the
// messages are built from narrow strings.
std::string Show(const Rows& rows) {
    std::string text;
    for (const auto& [label, value] : rows) text += Narrow(label) + " = " + Narrow(value) + "\n";
    return text;
}

class InfoRowsTest : public ViewerFixture {
protected:
    // The base fixture is set up first, then the language is written before any viewer is loaded,
    // because the tests compare labels word for word in English.
    void SetUp() override {
        ViewerFixture::SetUp();
        WriteIni("Language=1\r\n");
    }
    // Pumps until the background metadata job of a photo has reported.
    void Settle(HWND viewer) {
        // Ten seconds at most, so a job that hangs fails the test instead of blocking the run.
        const ULONGLONG deadline = GetTickCount64() + 10000;
        while (GetTickCount64() < deadline) {
            Pump();
            const ViewerState* state = GetViewerState(viewer);
            // The state is fetched again on every round and a missing state ends the wait. Both
            // fields must be clear: a job that is requested but not yet started has no job object,
            // and stopping there would read the rows too early.
            if (!state || (!state->info.job && !state->info.jobRequested)) return;
            Sleep(10);
        }
        // This failure is not fatal: the calling test goes on and its own checks report the rows
        // as they stand.
        ADD_FAILURE() << "the metadata job never finished";
    }
};

constexpr wchar_t kDash[] = L"—";

}  // namespace

TEST_F(InfoRowsTest, EachKindShowsItsOwnRows) {
    // A minimal drawing made of code and value line pairs: one ENTITIES section with a single LINE
    // from (0, 0) to (100, 50).
    std::string dxf = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    dxf += "  0\r\nLINE\r\n 10\r\n0\r\n 20\r\n0\r\n 11\r\n100\r\n 21\r\n50\r\n";
    dxf += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    struct Case {
        const wchar_t* name;
        std::string bytes;
        const wchar_t* heading;
        Rows rows;
        const wchar_t* format;
    };
    // Rows are compared in order and in full, so an extra row fails too. Line counts are breaks
    // plus one: the text has two breaks and 3 lines, while the JSON ends in a break and so counts
    // 2. Several files hold bytes that are not of their kind, and their heading and rows are
    // expected all the same.
    const std::vector<Case> cases = {
        {L"notes.txt", "first\r\nsecond\r\nthird", L"Text / source code",
         {{L"Display", L"Wrapped text"}, {L"Syntax", L"Plain text"}, {L"Encoding", L"UTF-8 / ANSI"}, {L"Lines", L"3"}},
         L"TXT"},
        {L"page.json", "\xEF\xBB\xBF{\"a\": 1}\n", L"Text / source code",
         {{L"Display", L"Wrapped text"}, {L"Syntax", L"Highlighted"}, {L"Encoding", L"UTF-8 BOM"}, {L"Lines", L"2"}},
         L"JSON"},
        {L"plan.dxf", dxf, L"Vector document", {{L"Preview", L"Quorva2 DXF renderer"}}, L"DXF"},
        {L"logo.eps", "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: Quorva Tests\r\n%%Pages: 2\r\n", L"Vector document",
         {{L"Preview", L"Quorva2 / Windows decoder"}, {L"Creator", L"Quorva Tests"}, {L"Pages", L"2"}}, L"EPS"},
        {L"report.docx", "not a document", L"Office document", {{L"Preview", L"Fast preview"}}, L"DOCX"},
        {L"face.ttf", "not a font", L"Font", {{L"Preview", L"Glyph specimen"}}, L"TTF"},
        {L"song.mp3", "not audio", L"Audio", {}, L"MP3"},
        {L"clip.mp4", "not video", L"Video", {}, L"MP4"},
        // Without the PDF library no page count is known, so no rows.
        {L"paper.pdf", "%PDF-1.4 nothing here", L"PDF", {}, L"PDF"},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder / c.name;
        WriteFileBytes(path, c.bytes);
        HWND viewer = Load(path);
        // Fatal, because the state read below belongs to this window.
        ASSERT_NE(viewer, nullptr) << Narrow(c.name);
        // Audio and video are read off the window thread: the rows are those after the answer.
        ASSERT_TRUE(WaitForMediaReader(viewer)) << Narrow(c.name);
        const ViewerState* state = GetViewerState(viewer);
        EXPECT_EQ(InfoKindHeading(state), c.heading) << Narrow(c.name);
        const Rows rows = Flatten(InfoKindRows(state));
        EXPECT_EQ(rows, c.rows) << Narrow(c.name) << "\n" << Show(rows);
        const Rows file = Flatten(InfoFileRows(state));
        // Fatal, because the three rows are indexed right after.
        ASSERT_EQ(file.size(), 3u) << Narrow(c.name);
        EXPECT_EQ(file[0], (std::pair<std::wstring, std::wstring>{L"Format", c.format}));
        EXPECT_EQ(file[1].first, L"Size");
        // The first " B" must be the last two characters. A value such as "20.00 B" has length 7
        // and the match at 5; in "2.50 KB" the search finds nothing. All the files here are
        // smaller than 1024 bytes.
        EXPECT_EQ(file[1].second.find(L" B"), file[1].second.size() - 2) << Narrow(c.name) << " " << Narrow(file[1].second);
        EXPECT_EQ(file[2].first, L"Modified");
        EXPECT_NE(file[2].second, kDash) << "the file's time is read";
        // Closed within the loop, so each kind is loaded into a fresh window; the state is not
        // touched after this.
        ListCloseWindow(viewer);
    }
}

TEST_F(InfoRowsTest, PhotoWithoutExifShowsDashes) {
    const std::wstring path = folder / L"plain.jpg";
    ASSERT_TRUE(WriteImageFile(path, GUID_ContainerFormatJpeg, {SolidFrame(64, 48, 40, 80, 120)}));
    HWND viewer = Load(path);
    ASSERT_NE(viewer, nullptr);
    // The EXIF rows are filled from the job's answer, so they are read only once it has finished.
    Settle(viewer);
    const ViewerState* state = GetViewerState(viewer);
    EXPECT_EQ(InfoKindHeading(state), L"Image");
    const Rows exif = Flatten(InfoExifRows(state));
    // Three rows are certain, even without data. More may follow, so this sets a lower bound and
    // the loop below restricts what the others can be.
    ASSERT_GE(exif.size(), 3u) << Show(exif);
    EXPECT_EQ(exif[0], (std::pair<std::wstring, std::wstring>{L"Camera", kDash}));
    EXPECT_EQ(exif[1], (std::pair<std::wstring, std::wstring>{L"Captured", kDash}));
    EXPECT_EQ(exif[2], (std::pair<std::wstring, std::wstring>{L"Software", kDash}));
    for (size_t i = 3; i < exif.size(); ++i)
        EXPECT_TRUE(exif[i].first == L"Color space" || exif[i].first == L"Bit depth")
            << "no lens, ISO or exposure rows without EXIF:\n" << Show(exif);
    // The 1000 × 700 window's panel has three tabs for a photo; EXIF is the middle one.
    EXPECT_EQ(InfoPanelTabAtFor({590, 84, 1000, 652}, state, {740, 110}), kInfoSectionExif);
    const Rows kind = Flatten(InfoKindRows(state));
    ASSERT_GE(kind.size(), 2u);
    EXPECT_EQ(kind[0], (std::pair<std::wstring, std::wstring>{L"Dimensions", L"64 × 48 px"}));
    // 64 × 48 is 3072 pixels, about 0.003 million, which two decimals show as 0.00.
    EXPECT_EQ(kind[1], (std::pair<std::wstring, std::wstring>{L"Megapixels", L"0.00 MP"}));
    ListCloseWindow(viewer);
}
