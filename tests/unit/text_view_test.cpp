// The text view in a real viewer window: what the control holds, the limits,
// the deferred colouring, filling in pieces, find, wrap and theme.
#include <gtest/gtest.h>

#include <richedit.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/wine_policy.h"
#include "documents/text/syntax_highlight.h"
#include "documents/text/text_file.h"
#include "host/lister_api.h"
#include "tests/support/rtf_reader.h"
#include "tests/support/viewer_fixture.h"
#include "tools/lister_host/rich_edit_state.h"
#include "viewer/paint.h"
#include "viewer/text_view.h"
#include "viewer/timers.h"
#include "viewer/toolbar.h"
#include "viewer/viewer_state.h"

namespace {

// The colour and size of the characters of `range` (selects them).
CHARFORMAT2W FormatOf(HWND control, CHARRANGE range) {
    // The range stays selected afterwards, so a test that checks the caret or the selection has to
    // do that before it asks for a format.
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    // The control tells the CHARFORMAT variants apart by this size, so it must be set before the
    // message is sent.
    format.cbSize = sizeof(format);
    SendMessageW(control, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

// Searches the whole text from the top and gives the first match, so the text passed must not
// occur earlier in another role. Case matters here, unlike in the viewer's own find.
CHARRANGE Locate(HWND control, const wchar_t* text) {
    FINDTEXTEXW find{};
    find.chrg = {0, -1};
    find.lpstrText = text;
    SendMessageW(control, EM_FINDTEXTEXW, FR_DOWN | FR_MATCHCASE, reinterpret_cast<LPARAM>(&find));
    return find.chrgText;
}

// Counts direct children only. After a control has been replaced, a count of one shows that the
// old one is gone and not just covered.
int CountChildren(HWND window, const wchar_t* className) {
    int count = 0;
    for (HWND child = FindWindowExW(window, nullptr, className, nullptr); child;
         child = FindWindowExW(window, child, className, nullptr))
        ++count;
    return count;
}

// Line feeds become the control's paragraph ends.
std::wstring AsParagraphs(std::wstring text) {
    std::wstring result;
    for (size_t k = 0; k < text.size(); ++k) {
        // Drops the carriage return of a pair and lets the line feed after it become the paragraph
        // end, so "a\r\nb\n" turns into "a\rb\r". A carriage return on its own is kept.
        if (text[k] == L'\r' && k + 1 < text.size() && text[k + 1] == L'\n') continue;
        result += text[k] == L'\n' ? L'\r' : text[k];
    }
    return result;
}

// Reads the window's own style bit. IsWindowVisible would also depend on the parents being shown.
bool HasVisibleStyle(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// Keeps one viewer window for a test. The first Open creates it and later ones load the next file
// into it, so settings such as theme and font size carry over from file to file.
class TextViewTest : public ViewerFixture {
protected:
    void SetUp() override {
        // Has to come first, as the host window shown below belongs to the base fixture.
        ViewerFixture::SetUp();
        // Layout asks whether the find box is visible, which needs a shown host.
        ShowWindow(host, SW_SHOWNOACTIVATE);
    }
    void TearDown() override {
        // The viewer goes before the base fixture cleans up. A test may have destroyed it already,
        // which the IsWindow check allows for.
        if (viewer && IsWindow(viewer)) DestroyWindow(viewer);
        ViewerFixture::TearDown();
    }
    // Returns null when there is no viewer, so tests assert on the result before they touch
    // `state`.
    ViewerState* Open(const wchar_t* name, const std::string& bytes) {
        const std::wstring path = folder / name;
        WriteFileBytes(path, bytes);
        if (viewer && IsWindow(viewer)) {
            // The call takes a writable buffer, so it gets a copy and `path` stays as it is.
            std::wstring request = path;
            ListLoadNextW(host, viewer, request.data(), 0);
        } else {
            viewer = Load(path);
        }
        EXPECT_NE(viewer, nullptr);
        // Looked up again after each load. EXPECT_NE does not leave the function, so a null viewer
        // has to be handled here as well.
        state = viewer ? GetViewerState(viewer) : nullptr;
        return state;
    }
    // Runs the window's timers for a while.
    void PumpFor(int milliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            // Sleeps until a message arrives or 5 ms have passed, so the loop neither spins nor
            // misses the end time by much.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    void Click(int code) { ClickToolbarButton(viewer, code); }
    // Changing the box's text is enough to start a search: the tests read the new selection right
    // after this call, with no key sent.
    void Search(const wchar_t* text) { SetWindowTextW(state->text.findBox, text); }

    HWND viewer = nullptr;
    // Points to the current viewer's state and is replaced by the next Open. It must not be used
    // once the viewer is destroyed.
    ViewerState* state = nullptr;
};

// Gives exactly totalBytes, so the last copy of the piece may be cut in the middle. The piece must
// not be empty, or the loop would never reach the size.
std::string Repeat(const std::string& piece, size_t totalBytes) {
    std::string text;
    while (text.size() < totalBytes) text += piece;
    text.resize(totalBytes);
    return text;
}

}  // namespace

TEST_F(TextViewTest, PlainTextIsNeverReadAsRtfAndZerosDoNotCutIt) {
    const std::string bytes = std::string("{\\rtf1\\ansi hidden?}\0after\r\nline 2", 34);
    ASSERT_NE(Open(L"a.txt", bytes), nullptr);
    ASSERT_NE(state->text.control, nullptr);
    EXPECT_EQ(RichEditText(state->text.control), std::wstring(L"{\\rtf1\\ansi hidden?}\0after\rline 2", 33));
    EXPECT_EQ(state->text.encoding, L"UTF-8 / ANSI");
    EXPECT_EQ(state->text.lineCount, 2);
    EXPECT_FALSE(state->text.truncated);
    EXPECT_FALSE(state->text.highlightPending) << ".txt is never coloured";
    EXPECT_EQ(state->info.previewEngine, L"Quorva2 RichEdit");
    EXPECT_EQ(state->info.engineDetail, L"Internal text renderer");
    ASSERT_NE(state->text.findBox, nullptr);
    // The find box is made along with the text view but stays hidden until it is asked for.
    EXPECT_FALSE(IsWindowVisible(state->text.findBox));
    EXPECT_EQ(GetDlgCtrlID(state->text.findBox), 4101);
    wchar_t prompt[32] = {};
    GetWindowTextW(state->text.findBox, prompt, 32);
    EXPECT_STREQ(prompt, L"Find…");
    CHARRANGE start = RichEditSelection(state->text.control);
    EXPECT_EQ(start.cpMin, 0);
    EXPECT_EQ(start.cpMax, 0);
}

TEST_F(TextViewTest, RomanianNoticesAndPrompt) {
    // Written before the first Open, so the window is created with this language.
    WriteIni("Language=0\r\n");
    // Lines long enough that the 1 MB read, not the bound on lines under Wine, cuts the text.
    ASSERT_NE(Open(L"big.log", Repeat("jurnal de test\n", 1048580)), nullptr);
    wchar_t prompt[32] = {};
    GetWindowTextW(state->text.findBox, prompt, 32);
    EXPECT_STREQ(prompt, L"Caută…");
    const std::wstring notice = L"\r\n\r\n[Quorva2: afișare limitată la primul 1 MB]";
    // Guards the subtraction below: with a text shorter than the notice the unsigned difference
    // would wrap round.
    ASSERT_GT(state->text.toHighlight.size(), notice.size());
    EXPECT_EQ(state->text.toHighlight.substr(state->text.toHighlight.size() - notice.size()), notice);
}

// The files are loaded one after another into the same window, so a label or text left over from
// the previous file would fail the next case.
TEST_F(TextViewTest, EncodingLabels) {
    struct Case {
        const wchar_t* name;
        std::string bytes;
        const wchar_t* label;
        std::wstring text;
    };
    // The lengths keep the zeros in the strings. d.txt has no mark and is recognised by the zero
    // after each letter.
    const Case cases[] = {
        {L"a.txt", "\xEF\xBB\xBFok", L"UTF-8 BOM", L"ok"},
        {L"b.txt", std::string("\xFF\xFEo\0k\0", 6), L"UTF-16 LE", L"ok"},
        {L"c.txt", std::string("\xFE\xFF\0o\0k", 6), L"UTF-16 BE", L"ok"},
        {L"d.txt", std::string("o\0k\0!\0", 6), L"UTF-16 LE", L"ok!"},
        {L"e.txt", "x", L"UTF-8 / ANSI", L"x"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(Open(c.name, c.bytes), nullptr);
        ASSERT_NE(state->text.control, nullptr) << testing::PrintToString(std::wstring(c.name));
        EXPECT_EQ(state->text.encoding, c.label) << testing::PrintToString(std::wstring(c.name));
        EXPECT_EQ(RichEditText(state->text.control), c.text) << testing::PrintToString(std::wstring(c.name));
    }
    // A mark and nothing after it: no text, so no text view.
    ASSERT_NE(Open(L"f.txt", "\xFF\xFE"), nullptr);
    // The file before this one did have a control, so this also shows that loading a file without
    // text removes the old one.
    EXPECT_EQ(state->text.control, nullptr);
    EXPECT_EQ(CountChildren(viewer, L"RICHEDIT50W"), 0);
}

TEST_F(TextViewTest, SizeLimitsAndTheirNotices) {
    // Large markup: fast mode, 1 MB, long lines cut, no colouring.
    std::string html = std::string(20000, 'x') + "\n" + Repeat("<p>line</p>\n", 3000000);
    ASSERT_NE(Open(L"big.html", html), nullptr);
    EXPECT_TRUE(state->text.fastMode);
    EXPECT_TRUE(state->text.truncated);
    EXPECT_FALSE(state->text.highlightPending);
    const std::wstring& shown = state->text.toHighlight;
    EXPECT_EQ(shown.substr(0, 16384 + 2), std::wstring(16384, L'x') + L"\r\n");
    // The notice takes the place of the long line's own line end, so the next line's <p> follows
    // it directly.
    EXPECT_EQ(shown.find(L"\r\n[Quorva2: very long line shortened for fast display]\r\n<p>"), 16384u);
    const std::wstring fastNotice = L"\r\n\r\n[Quorva2: fast mode, preview limited to the first 1 MB]";
    EXPECT_EQ(shown.substr(shown.size() - fastNotice.size()), fastNotice);
    // Lines of the 1 MB read, before shortening and notices.
    EXPECT_EQ(state->text.lineCount, 1 + 1 + (1048576 - 20001) / 12);

    // Source: 512 KB, coloured.
    ASSERT_NE(Open(L"big.js", Repeat("var a = 1;\n", 3000000)), nullptr);
    EXPECT_FALSE(state->text.fastMode);
    // The plain text is already in the control at this point; colouring waits for a timer, and no
    // messages have been pumped yet.
    EXPECT_TRUE(state->text.highlightPending);
    EXPECT_EQ(state->info.engineDetail, L"Highlighting…");
    const std::wstring sourceNotice = L"\r\n\r\n[Quorva2: preview limited to the first 512 KB]";
    // The source is plain ASCII, so the 524288 bytes read give as many characters.
    EXPECT_EQ(state->text.toHighlight.size(), 524288 + sourceNotice.size());
    EXPECT_EQ(state->text.toHighlight.substr(524288), sourceNotice);
    // 524288 / 11 gives 47662 complete lines, and the one cut by the limit makes 47663.
    EXPECT_EQ(state->text.lineCount, 1 + 524288 / 11);

    // Plain: 1 MB, never coloured.
    ASSERT_NE(Open(L"big.log", Repeat("log line\n", 3000000)), nullptr);
    EXPECT_FALSE(state->text.highlightPending);
    const std::wstring plainNotice = L"\r\n\r\n[Quorva2: preview limited to the first 1 MB]";
    EXPECT_EQ(state->text.toHighlight.size(), 1048576 + plainNotice.size());

    // Exactly 2 MiB of markup is not fast mode, and not truncated below the colouring limit either.
    ASSERT_NE(Open(L"edge.xml", Repeat("<a/>\n", 2097152)), nullptr);
    EXPECT_FALSE(state->text.fastMode);
    EXPECT_TRUE(state->text.highlightPending);
    // 2097152 bytes are within the bound for fast mode but far over the 524288 read for a coloured
    // type.
    EXPECT_TRUE(state->text.truncated);
}

TEST_F(TextViewTest, ColouredByTimerFourAfterThePlainText) {
    const std::string source = "int main() {\n    return 42; // done\n}\n";
    ASSERT_NE(Open(L"m.cpp", source), nullptr);
    // Kept to show later that colouring replaced this window and did not refill it.
    HWND plain = state->text.control;
    EXPECT_TRUE(state->text.highlightPending);
    EXPECT_EQ(RichEditText(plain), L"int main() {\r    return 42; // done\r}\r");

    // Colouring hangs on a window timer, so nothing happens until messages are pumped.
    PumpFor(400);
    EXPECT_FALSE(state->text.highlightPending);
    EXPECT_EQ(state->info.engineDetail, L"Internal text renderer");
    ASSERT_NE(state->text.control, nullptr);
    // This holds with the workarounds for Wine in effect, which this test does not force. With
    // them off the same control is kept, as
    // WithoutWineWorkaroundsLinesStayWholeAndContentChangesInPlace checks.
    EXPECT_NE(state->text.control, plain) << "coloured text goes into a fresh control";
    EXPECT_FALSE(IsWindow(plain));
    EXPECT_EQ(CountChildren(viewer, L"RICHEDIT50W"), 1);
    EXPECT_TRUE(HasVisibleStyle(state->text.control));
    // The control keeps no empty paragraph after a document's last one.
    EXPECT_EQ(RichEditText(state->text.control), L"    1  int main() {\r    2      return 42; // done\r    3  }");
    // One sample each of a keyword, a number, a comment, a line number and ordinary text, in the
    // colours of the dark theme.
    EXPECT_EQ(FormatOf(state->text.control, Locate(state->text.control, L"return")).crTextColor, RGB(197, 134, 192));
    EXPECT_EQ(FormatOf(state->text.control, Locate(state->text.control, L"42")).crTextColor, RGB(86, 210, 188));
    EXPECT_EQ(FormatOf(state->text.control, Locate(state->text.control, L"// done")).crTextColor, RGB(116, 181, 103));
    // Four spaces and a 2 occur first in the line number, which is right-aligned in five columns
    // and followed by two spaces.
    EXPECT_EQ(FormatOf(state->text.control, Locate(state->text.control, L"    2")).crTextColor, RGB(128, 137, 153));
    EXPECT_EQ(FormatOf(state->text.control, Locate(state->text.control, L"main")).crTextColor, RGB(225, 230, 240));
}

// Follows a long file from its first piece, put in while loading, to the end, which timers bring
// in while messages are pumped. `fill` is non-null as long as text is still to come.
TEST_F(TextViewTest, LongPlainTextArrivesInPiecesWithoutMovingTheView) {
    std::string text;
    // The running number makes each line different, so a piece that is lost, repeated or out of
    // order shows in the comparison.
    for (int line = 0; text.size() < 300000; ++line) text += "line " + std::to_string(line) + " of the log\n";
    ASSERT_NE(Open(L"long.txt", text), nullptr);
    EXPECT_NE(state->text.fill, nullptr);
    EXPECT_LT(RichEditText(state->text.control).size(), text.size() / 4) << "only the first piece at once";
    PumpFor(100);
    // The limit turns a fill that never ends into a failed check instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (state->text.fill && std::chrono::steady_clock::now() < deadline) PumpFor(50);
    EXPECT_EQ(state->text.fill, nullptr);
    // Widening byte by byte is enough, as the text is ASCII.
    std::wstring expected(text.begin(), text.end());
    EXPECT_EQ(RichEditText(state->text.control), AsParagraphs(expected));
    EXPECT_EQ(SendMessageW(state->text.control, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // Read before FormatOf below, which moves the selection.
    EXPECT_EQ(RichEditSelection(state->text.control).cpMax, 0);
    // Pieces take the text colour and size of the view.
    const LONG end = static_cast<LONG>(expected.size()) - 2;
    const CHARFORMAT2W last = FormatOf(state->text.control, CHARRANGE{end, end + 1});
    EXPECT_EQ(last.crTextColor, RGB(225, 230, 240));
    // yHeight is in twentieths of a point, so size 13 reads as 260.
    EXPECT_EQ(last.yHeight, 13 * 20);
}

// Compares a document streamed in pieces with the same source rendered in one go. Comments that
// run over two lines are mixed in, so a break between pieces can fall where the highlighter is in
// the middle of one.
TEST_F(TextViewTest, ColouredPiecesMakeTheWholeDocument) {
    std::string source;
    // Within the part this Wine's control is given coloured (kWineColouredChars).
    for (int line = 0; source.size() < 60000; ++line)
        source += line % 9 ? "  if (x) return \"s\"; // c " + std::to_string(line) + "\n" : "/* one\ntwo */ int y = 7;\n";
    source += std::string(3000, 'z') + "\n";
    ASSERT_NE(Open(L"p.cpp", source), nullptr);
    // Called directly, so the test does not depend on when the timer fires.
    ApplyHighlighting(viewer, state);
    EXPECT_NE(state->text.fill, nullptr);
    // Takes in what is left at once, without pumping messages.
    FinishTextFill(viewer, state);
    const std::wstring wide(source.begin(), source.end());
    const RtfReading whole = ReadRtf(BuildHighlightedRtf(wide, L".cpp", true));
    ASSERT_TRUE(whole.wellFormed);
    EXPECT_EQ(RichEditText(state->text.control), whole.text);
    EXPECT_EQ(SendMessageW(state->text.control, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // Three from the end lies among the z's, whether or not a paragraph mark follows them. They
    // are ordinary text, so their colour is that of the last piece's plain run.
    const LONG tail = static_cast<LONG>(whole.text.size()) - 3;
    EXPECT_EQ(FormatOf(state->text.control, CHARRANGE{tail, tail + 1}).crTextColor, RGB(225, 230, 240));
}

TEST_F(TextViewTest, FindSelectsTheMatchAndWrapsAround) {
    // The three matches start at 0, 11 and 23; the text has 29 characters with its line end.
    ASSERT_NE(Open(L"f.txt", "alpha beta alpha gamma alpha\n"), nullptr);
    ShowFindBox(viewer, state);
    EXPECT_TRUE(IsWindowVisible(state->text.findBox));
    RECT box{}, text{};
    // Both rectangles are in screen coordinates, so they can be compared although they belong to
    // different windows.
    GetWindowRect(state->text.findBox, &box);
    GetWindowRect(state->text.control, &text);
    EXPECT_EQ(box.bottom - box.top, 30);
    // The box begins 7 below the top of the text area and the text begins 44 below it, hence 37
    // between the two. When the box closes, the text goes back to 7 above where the box was.
    EXPECT_EQ(text.top - box.top, 44 - 7) << "the text moves below the box";

    Search(L"alph");
    CHARRANGE found = RichEditSelection(state->text.control);
    EXPECT_EQ(found.cpMin, 0);
    EXPECT_EQ(found.cpMax, 4);
    // The search for changed text starts at the beginning of the current selection. From its end,
    // typing the last letter would jump on to the match at 11.
    Search(L"alpha");
    found = RichEditSelection(state->text.control);
    EXPECT_EQ(found.cpMin, 0) << "typing on keeps the match in place";
    EXPECT_EQ(found.cpMax, 5);
    // Return in the box and F3 in the text both go to the next match, so the key is sent to a
    // different window each time.
    SendMessageW(state->text.findBox, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(RichEditSelection(state->text.control).cpMin, 11);
    SendMessageW(state->text.control, WM_KEYDOWN, VK_F3, 0);
    EXPECT_EQ(RichEditSelection(state->text.control).cpMin, 23);
    FindNextText(viewer, state);
    EXPECT_EQ(RichEditSelection(state->text.control).cpMin, 0) << "after the last match the search starts again at the top";

    // Puts the caret at the very end, where nothing follows, so a match can be found by wrapping
    // alone.
    CHARRANGE caret = {29, 29};
    SendMessageW(state->text.control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    Search(L"ALPHA");
    found = RichEditSelection(state->text.control);
    EXPECT_EQ(found.cpMin, 0) << "case is ignored and the search wraps";
    EXPECT_EQ(found.cpMax, 5);

    Search(L"nowhere");
    EXPECT_EQ(RichEditSelection(state->text.control).cpMin, 0) << "no match leaves the selection";

    SendMessageW(state->text.findBox, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(IsWindowVisible(state->text.findBox));
    GetWindowRect(state->text.control, &text);
    EXPECT_EQ(text.top, box.top - 7);
}

// A search has to cover text that is not in the control yet, so it takes in the rest first. No
// messages are pumped here: the fill ends within the search itself.
TEST_F(TextViewTest, FindReachesThePartNotTakenInYet) {
    std::string text = Repeat("filler text line\n", 400000) + "needle\n";
    ASSERT_NE(Open(L"n.txt", text), nullptr);
    // Without text still to come, the test would pass and prove nothing.
    ASSERT_NE(state->text.fill, nullptr);
    ShowFindBox(viewer, state);
    Search(L"needle");
    EXPECT_EQ(state->text.fill, nullptr);
    // The filler is exactly 400000 characters, with one mark per line end, so the word starts at
    // that position.
    EXPECT_EQ(RichEditSelection(state->text.control).cpMin, 400000);
}

TEST_F(TextViewTest, WrapButtonTogglesWrapping) {
    ASSERT_NE(Open(L"w.txt", std::string(900, 'w') + "\nshort\n"), nullptr);
    EXPECT_TRUE(state->wordWrap);
    const LRESULT wrapped = SendMessageW(state->text.control, EM_GETLINECOUNT, 0, 0);
    // The control counts lines as displayed. Without wrapping there are 3: the w's, "short" and
    // the empty one after the last line end; the 900 w's do not fit one row and add more.
    EXPECT_GT(wrapped, 3);
    Click(kCodeWordWrap);
    EXPECT_FALSE(state->wordWrap);
    EXPECT_EQ(SendMessageW(state->text.control, EM_GETLINECOUNT, 0, 0), 3);
    Click(kCodeWordWrap);
    EXPECT_EQ(SendMessageW(state->text.control, EM_GETLINECOUNT, 0, 0), wrapped);
}

// The settings are written before the window is made, so each case gets a viewer of its own.
TEST_F(TextViewTest, ThemeColoursTheControlAndItsBrush) {
    struct Case {
        const char* ini;
        COLORREF text, background;
    };
    for (const Case& c : {Case{"DarkTheme=1\r\n", RGB(225, 230, 240), RGB(20, 22, 27)},
                          Case{"DarkTheme=0\r\nTextFontSize=20\r\n", RGB(30, 35, 45), RGB(248, 249, 252)}}) {
        WriteIni(c.ini);
        ASSERT_NE(Open(L"t.txt", "some text\n"), nullptr);
        const CHARFORMAT2W format = FormatOf(state->text.control, CHARRANGE{0, 4});
        EXPECT_EQ(format.crTextColor, c.text);
        EXPECT_EQ(format.yHeight, state->textFontSize * 20);
        // Asks GDI what the brush and the font really are, as the handles alone say nothing about
        // colour or size.
        LOGBRUSH brush{};
        ASSERT_TRUE(GetObjectW(state->text.editBrush, sizeof(brush), &brush));
        EXPECT_EQ(brush.lbColor, c.background);
        LOGFONTW font{};
        ASSERT_TRUE(GetObjectW(state->text.font, sizeof(font), &font));
        // A negative height means the height of the characters without the internal leading.
        EXPECT_EQ(font.lfHeight, -state->textFontSize);
        EXPECT_STREQ(font.lfFaceName, L"Cascadia Mono");
        DestroyWindow(viewer);
        // Makes the next Open create a window instead of loading into the destroyed one.
        viewer = nullptr;
    }
}

TEST_F(TextViewTest, ThemeChangeRecoloursPlainText) {
    // A short text is recoloured in place.
    ASSERT_NE(Open(L"short.txt", "few words\n"), nullptr);
    HWND before = state->text.control;
    // Sets the flag by hand; ApplyTextViewTheme then brings the control in line with it.
    state->darkTheme = false;
    ApplyTextViewTheme(viewer, state);
    EXPECT_EQ(state->text.control, before);
    EXPECT_EQ(FormatOf(state->text.control, CHARRANGE{0, 3}).crTextColor, RGB(30, 35, 45));

    // A long one is taken in again by a control made in the new colours.
    state->darkTheme = true;
    const std::string text = Repeat("a plain line of text\n", 200000);
    ASSERT_NE(Open(L"long.txt", text), nullptr);
    // The old control must hold the whole text first, or the comparison below could not show that
    // all of it was taken over.
    FinishTextFill(viewer, state);
    before = state->text.control;
    state->darkTheme = false;
    ApplyTextViewTheme(viewer, state);
    EXPECT_NE(state->text.control, before);
    EXPECT_FALSE(IsWindow(before));
    EXPECT_EQ(CountChildren(viewer, L"RICHEDIT50W"), 1);
    // The new control is filled in pieces again, so the end of the text is there only after this.
    FinishTextFill(viewer, state);
    EXPECT_EQ(RichEditText(state->text.control), AsParagraphs(std::wstring(text.begin(), text.end())));
    const LONG end = static_cast<LONG>(text.size()) - 2;
    // The first and last characters come from different pieces, and both must have the new colour.
    EXPECT_EQ(FormatOf(state->text.control, CHARRANGE{0, 1}).crTextColor, RGB(30, 35, 45));
    EXPECT_EQ(FormatOf(state->text.control, CHARRANGE{end, end + 1}).crTextColor, RGB(30, 35, 45));
    LOGBRUSH brush{};
    ASSERT_TRUE(GetObjectW(state->text.editBrush, sizeof(brush), &brush));
    EXPECT_EQ(brush.lbColor, RGB(248, 249, 252));
}

// The size starts at 13 and carries over between files: 14 and back for the first, 14 for the
// second, 15 for the third.
TEST_F(TextViewTest, FontSizeStepsKeepColoursAndPlace) {
    ASSERT_NE(Open(L"small.txt", "few words\n"), nullptr);
    Click(kCodeLargerText);
    EXPECT_EQ(state->textFontSize, 14);
    EXPECT_EQ(FormatOf(state->text.control, CHARRANGE{0, 3}).yHeight, 14 * 20);
    Click(kCodeSmallerText);
    EXPECT_EQ(FormatOf(state->text.control, CHARRANGE{0, 3}).yHeight, 13 * 20);

    // Coloured text keeps its colours at the new size.
    ASSERT_NE(Open(L"c.cpp", "int main() { return 0; }\n"), nullptr);
    // Brings in the coloured text now, so the size change acts on that and not on the plain text
    // shown first.
    ApplyHighlighting(viewer, state);
    Click(kCodeLargerText);
    const CHARFORMAT2W keyword = FormatOf(state->text.control, Locate(state->text.control, L"return"));
    EXPECT_EQ(keyword.crTextColor, RGB(197, 134, 192));
    EXPECT_EQ(keyword.yHeight, 14 * 20);
    EXPECT_EQ(RichEditText(state->text.control), L"    1  int main() { return 0; }");

    // A long text scrolled down stays where it was.
    std::string text;
    for (int line = 0; text.size() < 200000; ++line) text += "line " + std::to_string(line) + "\n";
    ASSERT_NE(Open(L"long.txt", text), nullptr);
    FinishTextFill(viewer, state);
    // 5000 lines down, the top character is about number 48,890: 70 + 720 + 8100 for the lines
    // numbered below 1000, then 4000 lines of 10.
    SendMessageW(state->text.control, EM_LINESCROLL, 0, 5000);
    POINTL corner = {1, 1};
    const LRESULT top = SendMessageW(state->text.control, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&corner));
    // Shows that the scroll took effect. At the top of the text the checks below would say little.
    ASSERT_GT(top, 20000);
    Click(kCodeLargerText);
    const LRESULT after = SendMessageW(state->text.control, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&corner));
    EXPECT_LE(after, top);
    // A line here has 10 characters with its end, so the view may slip back by less than two
    // lines, and not forward at all.
    EXPECT_GT(after, top - 20) << "the same line is at the top";
    EXPECT_EQ(FormatOf(state->text.control, CHARRANGE{0, 1}).yHeight, 15 * 20);
}

// The text the control puts on the clipboard for Ctrl+C over everything.
std::wstring CopiedText(HWND control) {
    CHARRANGE all = {0, -1};
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
    SendMessageW(control, WM_COPY, 0, 0);
    std::wstring text;
    // A marker text that equals no expected copy, so a busy clipboard shows up as such in the
    // failure message.
    if (!OpenClipboard(nullptr)) return L"<no clipboard>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Copies up to the first zero, so this helper suits texts without zeros. The handle
            // belongs to the clipboard and is not freed here.
            text = chars;
            GlobalUnlock(data);
        }
    }
    // Runs also when there was no text, as no other program can open the clipboard until it is
    // closed.
    CloseClipboard();
    return text;
}

// Without the workarounds for Wine (as on Windows) every line of the file is
// one paragraph, however long, and new colours or sizes go into the same
// control. The lines are a few thousand characters: this Wine's control lays
// out such a paragraph in well under a second.
TEST_F(TextViewTest, WithoutWineWorkaroundsLinesStayWholeAndContentChangesInPlace) {
    // 0 selects the behaviour for Windows and 1 that for Wine; -1 at the end of the test stops the
    // forcing. It is set before Open, since loading already depends on it.
    ForceWineWorkaroundsForTesting(0);
    const std::string minified = "var a=1;" + std::string(2600, 'x') + ";end";
    const std::string plainFile = minified + "\r\nsecond line\r\n";
    ASSERT_NE(Open(L"min.txt", plainFile), nullptr);
    FinishTextFill(viewer, state);
    const std::wstring wide(plainFile.begin(), plainFile.end());
    EXPECT_EQ(RichEditText(state->text.control), AsParagraphs(wide)) << "no paragraph inside the long line";
    // The control keeps a single mark per paragraph but copies it as \r\n, so the copy equals the
    // file's bytes.
    EXPECT_EQ(CopiedText(state->text.control), wide) << "the copy has no inserted line breaks";
    Click(kCodeWordWrap);
    EXPECT_FALSE(state->wordWrap);
    EXPECT_EQ(SendMessageW(state->text.control, EM_GETLINECOUNT, 0, 0), 3) << "no wrap keeps the long line whole";

    HWND control = state->text.control;
    Click(kCodeLargerText);
    state->darkTheme = false;
    ApplyTextViewTheme(viewer, state);
    EXPECT_EQ(state->text.control, control) << "size and theme change the control in place";
    // Position 2000 is in the middle of the long line, far from either end of the paragraph.
    EXPECT_EQ(FormatOf(state->text.control, CHARRANGE{2000, 2001}).yHeight, 14 * 20);
    EXPECT_EQ(FormatOf(state->text.control, CHARRANGE{2000, 2001}).crTextColor, RGB(30, 35, 45));

    // Coloured source: one numbered paragraph per line, coloured in place.
    const std::string source = "let s = \"" + std::string(2600, 'q') + "\";\nreturn;\n";
    ASSERT_NE(Open(L"min.js", source), nullptr);
    // Taken again after the load, as the check is about colouring this file and not about the
    // control of the file before.
    control = state->text.control;
    ApplyHighlighting(viewer, state);
    FinishTextFill(viewer, state);
    EXPECT_EQ(state->text.control, control) << "coloured in place";
    EXPECT_EQ(CountChildren(viewer, L"RICHEDIT50W"), 1);
    const std::wstring numbered = L"    1  let s = \"" + std::wstring(2600, L'q') + L"\";\r    2  return;";
    // Streamed over the old content the control keeps its own last paragraph
    // mark after the document's.
    const auto withoutLastMark = [](std::wstring text) {
        // Takes off one mark at most, so a second empty paragraph would still fail the comparison.
        if (!text.empty() && text.back() == L'\r') text.pop_back();
        return text;
    };
    EXPECT_EQ(withoutLastMark(RichEditText(state->text.control)), numbered);
    // The light theme's keyword colour, as the theme set above stays in force for the new file.
    EXPECT_EQ(FormatOf(state->text.control, Locate(state->text.control, L"return")).crTextColor, RGB(135, 55, 150));
    Click(kCodeLargerText);
    EXPECT_EQ(state->text.control, control) << "a new size in place";
    // A new size sends the coloured document through the control again, so the fill has to be
    // finished once more.
    FinishTextFill(viewer, state);
    EXPECT_EQ(withoutLastMark(RichEditText(state->text.control)), numbered);
    const CHARFORMAT2W keyword = FormatOf(state->text.control, Locate(state->text.control, L"return"));
    EXPECT_EQ(keyword.crTextColor, RGB(135, 55, 150));
    // 13 and two steps up, one with each file.
    EXPECT_EQ(keyword.yHeight, 15 * 20);
    ForceWineWorkaroundsForTesting(-1);
}

// This Wine's control lays colour runs out slowly (16.5 s for a real 875 KB
// JSON file): under Wine only about the first 64 K characters are coloured
// and the rest comes in as plain text; on Windows the whole text is coloured.
TEST_F(TextViewTest, UnderWineOnlyAPrefixIsColoured) {
    // Lines are numbered so that one key near the start and one far down can be found by name.
    // Size alone decides how many there are; 100,000 characters reach past k6000.
    std::string json = "{\n";
    for (int i = 0; json.size() < 100000; ++i) json += "  \"k" + std::to_string(i) + "\": \"v\",\n";
    json += "  \"end\": 1\n}\n";
    // Runs the same file in both modes, so the colour of the late key is the one thing that should
    // differ.
    for (const int wine : {1, 0}) {
        ForceWineWorkaroundsForTesting(wine);
        ASSERT_NE(Open(wine ? L"wine.json" : L"windows.json", json), nullptr);
        ApplyHighlighting(viewer, state);
        FinishTextFill(viewer, state);
        HWND control = state->text.control;
        // Lines of 16 characters from k1000 on: k5500 lies some 87,000 characters in.
        const CHARRANGE early = Locate(control, L"\"k10\""), late = Locate(control, L"\"k5500\"");
        ASSERT_GE(early.cpMin, 0);
        // In the file itself k5500 starts at about 86,900. The line numbers put before the
        // coloured lines move it past 87,000.
        ASSERT_GT(late.cpMin, 87000) << "past the coloured prefix";
        const COLORREF key = FormatOf(control, early).crTextColor;
        // If keys had the ordinary text colour, the comparison below could not tell a coloured
        // part from a plain one.
        EXPECT_NE(key, ColorsFor(state).editText) << "keys are coloured";
        EXPECT_EQ(FormatOf(control, late).crTextColor, wine ? ColorsFor(state).editText : key) << "Wine " << wine;
        // The closing entry must lie beyond the late key, which shows that the plain remainder
        // came in to its end.
        EXPECT_GE(Locate(control, L"\"end\": 1").cpMin, late.cpMin) << "the whole text is there";
    }
    ForceWineWorkaroundsForTesting(-1);
}

// Under Wine the control keeps about 2 KB for every paragraph and a run for
// every tab: a million empty lines or half a megabyte of tabs would cost it
// gigabytes and minutes. It is handed a bounded text.
TEST_F(TextViewTest, UnderWineTheControlIsHandedBoundedLinesAndTabs) {
    ForceWineWorkaroundsForTesting(1);
    ASSERT_NE(Open(L"lines.txt", std::string(1000000, '\n')), nullptr);
    // A reference into the state, so it shows this file's text only until the next Open.
    const std::wstring& lines = state->text.toHighlight;
    // The notice begins with two line ends of its own, which come on top of the lines kept.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L'\n'), kWineMostLines + 2) << "and the notice's two";
    EXPECT_NE(lines.find(L"limited to the first " + std::to_wstring(kWineMostLines) + L" lines"), std::wstring::npos);
    EXPECT_TRUE(state->text.truncated);

    ASSERT_NE(Open(L"tabs.txt", std::string(500000, '\t')), nullptr);
    const std::wstring& tabs = state->text.toHighlight;
    EXPECT_EQ(std::count(tabs.begin(), tabs.end(), L'\t'), static_cast<ptrdiff_t>(kWineMostTabs));
    // With tabs alone, each one starts at a stop, so each tab over the limit becomes 8 full
    // spaces. The file is below the read limit, so no notice adds spaces to the count.
    EXPECT_EQ(std::count(tabs.begin(), tabs.end(), L' '), static_cast<ptrdiff_t>(8 * (500000 - kWineMostTabs)));

    ForceWineWorkaroundsForTesting(0);
    ASSERT_NE(Open(L"tabs-windows.txt", std::string(500000, '\t')), nullptr);
    // Without the workarounds the text is handed over with all its tabs.
    EXPECT_EQ(std::count(state->text.toHighlight.begin(), state->text.toHighlight.end(), L'\t'), 500000);
    ForceWineWorkaroundsForTesting(-1);
}

TEST_F(TextViewTest, MsfteditComesFromTheSystemFolder) {
    // Loading a text makes the viewer load the library, so the module can be asked for afterwards.
    ASSERT_NE(Open(L"s.txt", "x"), nullptr);
    HMODULE module = GetModuleHandleW(L"msftedit.dll");
    ASSERT_NE(module, nullptr);
    wchar_t loaded[MAX_PATH] = {}, system[MAX_PATH] = {};
    GetModuleFileNameW(module, loaded, MAX_PATH);
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // Compares the folder part only, and without regard to case, as the loader may report a path
    // in other capitals than the system does.
    EXPECT_EQ(_wcsnicmp(loaded, system, length), 0) << testing::PrintToString(std::wstring(loaded));
}

TEST_F(TextViewTest, HostileSourceLoadsAndColours) {
    // Starts a comment that never ends, puts an open quote in it and adds ED A0 80, which encodes
    // half a surrogate pair and is not valid UTF-8.
    std::string hostile = "/* never closed \"\xED\xA0\x80 ";
    // The length keeps the two zeros in front of the word.
    hostile += std::string("\0\0zero", 6);
    hostile += std::string(100000, 'q');
    // FF FE in the middle of a file is not a mark, just two more bytes that are invalid as UTF-8.
    hostile += "\n\xFF\xFE tail";
    ASSERT_NE(Open(L"h.js", hostile), nullptr);
    ApplyHighlighting(viewer, state);
    FinishTextFill(viewer, state);
    ASSERT_NE(state->text.control, nullptr);
    const std::wstring shown = RichEditText(state->text.control);
    // The line number shows that the coloured document is in the control, not the plain text from
    // loading.
    EXPECT_EQ(shown.substr(0, 7), L"    1  ");
    // The word after the zeros and the one after the invalid bytes must both be there, so neither
    // cut the text short.
    EXPECT_NE(shown.find(L"zero"), std::wstring::npos);
    EXPECT_NE(shown.find(L" tail"), std::wstring::npos);
}

// Every document the highlighter writes streams into the control as written.
TEST(RtfControl, AcceptsHostileDocuments) {
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // The library registers the RICHEDIT50W class, so it must be loaded before the window can be
    // created.
    ASSERT_NE(LoadLibraryW((std::wstring(system, length) + L"\\Msftedit.dll").c_str()), nullptr);
    HWND control = CreateWindowExW(0, L"RICHEDIT50W", L"", WS_POPUP | ES_MULTILINE | ES_READONLY, 0, 0, 600, 400,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    // Text streamed in as RTF counts against the control's limit, so the limit is raised far above
    // the longest document here.
    SendMessageW(control, EM_EXLIMITTEXT, 0, 16777216);
    // Unclosed strings, comments and tags, halves of pairs, control characters, and text that is
    // RTF syntax itself. Braces and backslashes must come out as characters and not act as
    // commands.
    const std::wstring texts[] = {
        L"", L"\"open", L"/* open", L"<open", std::wstring(L"a\0b", 3), L"\xD800 \xDC00 \xDBFF\xDFFF \U0001F600",
        L"{\\rtf1 \\par }\\{\\}", L"\t\x01\x1F\x7F\x80\xFFFF", std::wstring(20000, L'"') + L"\\",
    };
    for (const std::wstring& text : texts) {
        for (const wchar_t* extension : {L".cpp", L".html", L".ini"}) {
            const std::string document = BuildHighlightedRtf(text, extension, true);
            struct Source {
                const std::string* data;
                size_t at;
            } source{&document, 0};
            // The callback is the only link to the document: the cookie carries the address of
            // `source`, which has to live until SendMessageW returns.
            EDITSTREAM stream{};
            stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
            stream.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) -> DWORD {
                auto* from = reinterpret_cast<Source*>(cookie);
                // Gives as much as the control asks for or as much as is left. At the end this is
                // 0, which tells the control that the stream is over.
                const size_t count = std::min(static_cast<size_t>(wanted), from->data->size() - from->at);
                std::copy_n(from->data->data() + from->at, count, buffer);
                from->at += count;
                *given = static_cast<LONG>(count);
                // Any other value would be taken as an error and stop the stream.
                return 0;
            };
            // Without the flag for the selection the stream replaces the whole content, so one
            // control serves all the documents.
            SendMessageW(control, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
            EXPECT_EQ(stream.dwError, 0u);
            // A control that gave up early would leave part of the document unread, even with no
            // error reported.
            EXPECT_EQ(source.at, document.size());
            const RtfReading reading = ReadRtf(document);
            ASSERT_TRUE(reading.wellFormed) << reading.problem;
            // ReadRtf works out the expected text from the same document, apart from the control.
            // The message shows 40 characters at most, since one of the texts has over 20,000.
            EXPECT_EQ(RichEditText(control), reading.text) << testing::PrintToString(text.substr(0, 40));
        }
    }
    DestroyWindow(control);
}
