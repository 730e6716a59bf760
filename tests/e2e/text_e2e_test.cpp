// Text and source files in the real viewer window through the test host:
// the text appears, is coloured after the deferred pass, wraps and unwraps,
// and find selects matches and wraps around; thumbnails are drawn cards.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The view of a 1000 × 700 host with the information panel open.
constexpr int kViewLeft = 0, kViewTop = 72, kViewRight = 578, kViewBottom = 664;
// The tests tell the parts of the text apart by these exact colours. All five differ, so a pixel
// counted for one of them can't be counted for another.
constexpr COLORREF kBackground = RGB(20, 22, 27), kText = RGB(225, 230, 240), kKeyword = RGB(197, 134, 192),
                   kGutter = RGB(128, 137, 153), kComment = RGB(116, 181, 103);

// Adds to the host fixture a way to put a sample file in the scratch folder and a way to count one
// colour inside the text view.
class TextE2E : public HostFixture {
protected:
    // Returns the full path, ready to be passed to the host as an argument. The content is a
    // std::string, so it can carry zero bytes.
    std::wstring Write(const wchar_t* name, const std::string& bytes) {
        const std::wstring path = folder / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    // Counts only inside the view rectangle, so the toolbar, the information panel and the status
    // strip can't add to the result.
    int InView(const Image& image, COLORREF color) {
        return image.CountColor(color, kViewLeft, kViewTop, kViewRight, kViewBottom);
    }
};

}  // namespace

TEST_F(TextE2E, SourceShowsAtOnceAndIsColouredAfterTheDeferredPass) {
    const std::wstring path = Write(L"main.cpp", "int main() {\n    return 42; // the answer\n}\n");
    // The content is read twice, right after the load and again after 600 ms. The wait is what
    // gives the deferred pass time to run, and the limit of 200 is longer than either expected
    // text.
    const HostRun run = Host({L"--load", path, L"--text-content", L"200", L"--wait", L"600", L"--text-content", L"200"});
    ASSERT_TRUE(run.Said("load 1"));
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[1], "text-content int main() {\\x0D    return 42; // the answer\\x0D}\\x0D");
    // The second reading has a number column in front of each line and no longer ends with a line
    // break.
    EXPECT_EQ(run.lines[2], "text-content     1  int main() {\\x0D    2      return 42; // the answer\\x0D    3  }");

    const Image image = Screenshot({L"--load", path, L"--wait", L"600"});
    // The view is 578 × 592, or 342176 pixels, so this asks for a little under a third of it.
    EXPECT_GT(InView(image, kBackground), 100000) << "the view is the control's background";
    EXPECT_GT(InView(image, kText), 10);
    EXPECT_GT(InView(image, kKeyword), 10) << "return";
    EXPECT_GT(InView(image, kComment), 10) << "the comment";
    EXPECT_GT(InView(image, kGutter), 5) << "line numbers";
    // Counting starts at x 100, to the right of the gutter, so a single pixel there fails the
    // test.
    EXPECT_EQ(image.CountColor(kGutter, 100, kViewTop, kViewRight, kViewBottom), 0) << "numbers stay in the gutter";
}

TEST_F(TextE2E, PlainTextIsShownAsItsCharacters) {
    // The length is given because the text holds a zero: 15 characters, the zero and 10 more make
    // 26. Without it the string would end at the zero.
    const std::wstring path = Write(L"note.txt", std::string("{\\rtf1 not rtf}\0after zero", 26));
    const HostRun run = Host({L"--load", path, L"--wait", L"300", L"--text-content", L"40"});
    EXPECT_TRUE(run.Said("text-content {\\rtf1 not rtf}\\x00after zero"));
    const Image image = Screenshot({L"--load", path});
    EXPECT_GT(InView(image, kText), 10);
    EXPECT_EQ(InView(image, kKeyword), 0) << "plain text is not coloured";
}

TEST_F(TextE2E, WrapButtonWrapsAndUnwraps) {
    // The 900 letters have no space to break at. The two newlines make three unwrapped rows, the
    // last one empty.
    const std::wstring path = Write(L"long.txt", std::string(900, 'w') + "\nshort\n");
    // The wrap button of the text toolbar sits at 168..212.
    const HostRun run = Host({L"--load", path, L"--text-state", L"--click", L"190", L"36", L"--text-state", L"--click",
                              L"190", L"36", L"--text-state"});
    std::vector<std::string> rows;
    for (const std::string& line : run.lines)
        if (line.rfind("text-rows ", 0) == 0) rows.push_back(line.substr(10));
    // One count each from before the first click, after it and after the second. Fewer would make
    // the indexing below invalid.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_GT(std::stoi(rows[0]), 3) << "wrapped to the view";
    EXPECT_EQ(rows[1], "3") << "one row per line";
    EXPECT_EQ(rows[2], rows[0]);
    // The second click turned wrapping on again, so 1 is the value left in the settings.
    EXPECT_NE(ReadFileBytes(folder / L"quorva2.ini").find("TextWrap=1"), std::string::npos);
}

TEST_F(TextE2E, FindSelectsTheMatchAndWrapsAround) {
    const std::wstring path = Write(L"words.txt", "alpha beta alpha gamma alpha\n");
    // The word stands at 0 to 5, 11 to 16 and 23 to 28. Three presses of Return therefore visit
    // the second match, the third and then the first again.
    const HostRun run = Host({L"--load", path, L"--key", L"F", L"ctrl", L"--type", L"alpha", L"--text-state",
                              L"--key-focused", L"RETURN", L"--text-state", L"--key-focused", L"RETURN", L"--text-state",
                              L"--key-focused", L"RETURN", L"--text-state", L"--key-focused", L"ESC", L"--text-state"});
    std::vector<std::string> selections;
    for (const std::string& line : run.lines)
        if (line.rfind("text-selection ", 0) == 0) selections.push_back(line.substr(15));
    ASSERT_EQ(selections.size(), 5u);
    EXPECT_EQ(selections[0], "0 5") << "typed letter by letter, the first match";
    EXPECT_EQ(selections[1], "11 16");
    EXPECT_EQ(selections[2], "23 28");
    EXPECT_EQ(selections[3], "0 5") << "after the last match, the first again";
    EXPECT_EQ(run.After("text-focus"), " find") << "typing stays in the find box";
    EXPECT_EQ(run.After("find-box"), " visible");
    EXPECT_EQ(run.lines.back(), "find-box hidden") << "Esc closes the box";
    EXPECT_TRUE(run.Said("text-focus text"));
}

TEST_F(TextE2E, ThumbnailsOfTextAndAudioAreTypeCards) {
    // The .mp3 holds only the letter x, so its card can't come from decoded sound.
    for (const wchar_t* name : {L"a.cpp", L"b.mp3"}) {
        const Image image = Thumbnail(Write(name, "x"), 200, 200);
        ASSERT_EQ(image.width, 200) << Narrow(name);
        EXPECT_EQ(image.At(2, 2), RGB(24, 27, 34));
        // This one pixel depends on the file's type; the other two checked are the same on both
        // cards.
        EXPECT_EQ(image.At(60, 31), std::wstring(name) == L"a.cpp" ? RGB(42, 116, 244) : RGB(59, 130, 246));
        EXPECT_EQ(image.At(24, 100), RGB(36, 41, 52));
    }
}
