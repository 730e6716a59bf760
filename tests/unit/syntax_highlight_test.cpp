// The highlighter's documents, read back by a strict reader: which colour
// each token gets, the gutter, escaping, and that nothing breaks them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "documents/text/syntax_highlight.h"
#include "documents/text/text_file.h"
#include "tests/support/rtf_reader.h"

namespace {

// Each test builds a document with BuildHighlightedRtf or BuildHighlightedRtfPieces and hands it
// to ReadRtf, which gives back the text, one colour per character and one hanging flag per
// paragraph. Shown reduces such a reading to plain text for comparison with the source, while Body
// keeps the colours beside the text so that ColourOf can look up a token. The gutter is part of
// the reading, so both helpers drop it by its colour. Paragraph breaks read back as '\r', whatever
// line ending the source had.
constexpr int kPlain = kRtfPlain, kTag = kRtfTag, kString = kRtfString, kComment = kRtfComment,
              kNumber = kRtfNumber, kKeyword = kRtfKeyword, kGutter = kRtfLineNumber;

// A malformed document fails the test here with the reader's reason, but the reading is still
// returned and the caller's checks run on. ASSERT_TRUE can't be used, as it needs a function that
// returns void.
RtfReading Read(const std::wstring& text, const wchar_t* extension, bool dark = true) {
    const std::string document = BuildHighlightedRtf(text, extension, dark);
    RtfReading reading = ReadRtf(document);
    EXPECT_TRUE(reading.wellFormed) << reading.problem;
    return reading;
}

// The text without the gutter, paragraph marks as line feeds.
std::wstring Shown(const RtfReading& reading) {
    std::wstring text;
    for (size_t k = 0; k < reading.text.size(); ++k) {
        // The gutter is known by its colour, not by its digits, so a number in the file's own text
        // stays.
        if (reading.colours[k] == kGutter) continue;
        // A "\r\n" in the source also comes back as one '\n', so a direct comparison with the
        // source only works for texts with bare line feeds.
        text += reading.text[k] == L'\r' ? L'\n' : reading.text[k];
    }
    return text;
}

// Line breaks become paragraphs, so only the other characters compare.
std::wstring WithoutLineBreaks(const std::wstring& text) {
    std::wstring out;
    // Both characters go, because "\r\n" shrinks to one paragraph break and a cut in a long line
    // adds a break that the source never had.
    for (wchar_t c : text)
        if (c != L'\r' && c != L'\n') out += c;
    return out;
}

// The reading without the gutter, so that tokens are found in the file's text.
RtfReading Body(const RtfReading& reading) {
    // Only text and colours are filled. The hanging flags are not carried over, so paragraph
    // checks need the full reading.
    RtfReading body;
    for (size_t k = 0; k < reading.text.size(); ++k) {
        if (reading.colours[k] == kGutter) continue;
        // Text and colours grow together, so index k means the same character in both.
        body.text += reading.text[k];
        body.colours.push_back(reading.colours[k]);
    }
    return body;
}

// One row of the table below: text is highlighted as a file with this extension, and the token
// found in it must have this colour.
struct TokenCase {
    const wchar_t* extension;
    const wchar_t* text;
    const wchar_t* token;
    int colour;
    // Counts from zero. The row with 1 picks the second "echo", which shows that the "#" comment
    // before it ended with its line.
    int nth = 0;
};

}  // namespace

TEST(Highlight, HeadersAreExactPerTheme) {
    const std::string dark = BuildHighlightedRtf(L"", L".cpp", true);
    const std::string light = BuildHighlightedRtf(L"", L".cpp", false);
    // Even an empty text gets one numbered paragraph. The colour table opens with an empty entry
    // 0, so \cf2 is the text colour, \highlight1 the background and \cf8 the grey of the gutter.
    // The indent of 960 with a first line of -960 lets the number start at the left edge while
    // wrapped rows line up behind it.
    EXPECT_EQ(dark,
              "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Cascadia Mono;}}{\\colortbl;\\red20\\green22\\blue27;\\red225\\green230"
              "\\blue240;\\red97\\green175\\blue239;\\red230\\green168\\blue124;\\red116\\green181\\blue103;\\red86\\green210"
              "\\blue188;\\red197\\green134\\blue192;\\red128\\green137\\blue153;\\red220\\green205\\blue125;}\\viewkind4"
              "\\uc1\\widowctrl\\deftab360\\f0\\fs20\\sl260\\slmult1\\cf2\\highlight1\\pard\\li960\\fi-960 \\cf8     1  "
              "\\cf2 }");
    // The light table has the same nine entries in the same order, so a colour number has the same
    // role in both themes.
    EXPECT_NE(light.find("{\\colortbl;\\red248\\green249\\blue252;\\red30\\green35\\blue45;\\red25\\green93\\blue180;"
                         "\\red160\\green70\\blue20;\\red30\\green120\\blue65;\\red0\\green125\\blue125;\\red135\\green55"
                         "\\blue150;\\red105\\green115\\blue132;\\red125\\green95\\blue10;}"),
              std::string::npos);
}

TEST(Highlight, GutterNumbersEveryLineOfTheFile) {
    RtfReading reading = Read(L"a\nb\r\nc\n", L".cpp");
    EXPECT_EQ(reading.text, L"    1  a\r    2  b\r    3  c\r");
    EXPECT_EQ(ColourOf(reading, L"    2  "), kGutter);
    EXPECT_EQ(ColourOf(reading, L"b"), kPlain);
    // Four flags for three numbers: the empty paragraph after the last line feed has the hanging
    // layout too.
    EXPECT_EQ(reading.hanging, (std::vector<bool>{true, true, true, true}));

    // A comment and a string over three lines each take two numbers away.
    reading = Read(L"/* 1\n2\n3 */\n'x\ny\nz'\nend\n", L".js");
    EXPECT_EQ(Shown(reading), L"/* 1\n2\n3 */\n'x\ny\nz'\nend\n");
    // Seven lines less four continued ones leave the numbers 1 for the comment, 2 for the string
    // and 3 for "end".
    EXPECT_EQ(reading.text.find(L"    4  "), std::wstring::npos);
    EXPECT_NE(reading.text.find(L"\r    3  end"), std::wstring::npos);
    EXPECT_EQ(ColourOf(Body(reading), L"2"), kComment) << "continued lines keep the token's colour";
    EXPECT_EQ(ColourOf(Body(reading), L"y"), kString);
}

// Which colour each token gets, language by language.
const TokenCase kTokens[] = {
    // C-style languages, JSON and batch files
        {L".cpp", L"if (x) return 1;", L"if", kKeyword},
        {L".cpp", L"if (x) return 1;", L"return", kKeyword},
        {L".cpp", L"if (x) return 1;", L"x", kPlain},
        {L".cpp", L"if (x) return 1;", L"1", kNumber},
        {L".cpp", L"int y = 0x1F + 3.14;", L"0x1F", kNumber},
        {L".cpp", L"int y = 0x1F + 3.14;", L"3.14", kNumber},
        {L".cpp", L"int y = 0x1F + 3.14;", L"+", kPlain},
        {L".cpp", L"s = \"a\\\"b\" + c;", L"\"a\\\"b\"", kString},
        {L".cpp", L"s = \"a\\\"b\" + c;", L"c", kPlain},
        {L".cpp", L"x; // note if\ny", L"// note if", kComment},
        {L".cpp", L"x; // note if\ny", L"y", kPlain},
        {L".cpp", L"a /* if */ b", L"/* if */", kComment},
        {L".cpp", L"a /* if */ b", L"b", kPlain},
        {L".cpp", L"a /*/ b", L"/*/ b", kComment},  // "*/" is looked for after the opening two characters
        {L".h", L"class A : public B {};", L"class", kKeyword},
        {L".h", L"class A : public B {};", L"public", kKeyword},
        {L".js", L"let t = `a ${b}`;", L"`a ${b}`", kString},
        {L".js", L"const typeof_x = 1;", L"typeof_x", kPlain},
        {L".js", L"await fetch(u)", L"await", kKeyword},
        {L".css", L"p { margin: 0; color: red; }", L"margin", kKeyword},
        {L".css", L"p { margin: 0; color: red; }", L"color", kKeyword},
        {L".css", L"p { margin: 0; color: red; }", L"red", kPlain},
        {L".json", L"{\"k\": [true, null, -2.5e3]}", L"\"k\"", kString},
        {L".json", L"{\"k\": [true, null, -2.5e3]}", L"true", kKeyword},
        {L".json", L"{\"k\": [true, null, -2.5e3]}", L"null", kKeyword},
        {L".json", L"{\"k\": [true, null, 12.5e3]}", L"12.5e3", kNumber},
        {L".bat", L"IF exist x echo y", L"IF", kKeyword},
        {L".cmd", L"IF exist x echo y", L"echo", kKeyword},
    // Python
        {L".py", L"# if\nx = 1", L"if", kKeyword},
        {L".py", L"def f(): return 'a'", L"'a'", kString},
    // PowerShell
        {L".ps1", L"Write-Host $x # say it", L"Write-Host", kKeyword},
        {L".ps1", L"Write-Host $x # say it", L"$x", kPlain},
        {L".ps1", L"Write-Host $x # say it", L"# say it", kComment},
        {L".ps1", L"Get-ChildItem | Where-Object", L"Get-ChildItem", kKeyword},
        {L".ps1", L"Get-ChildItem | Where-Object", L"Where-Object", kKeyword},
        {L".ps1", L"Get-ChildItem2", L"Get-ChildItem2", kPlain},
        {L".ps1", L"PARAM([int]$n)", L"PARAM", kKeyword},
    // INI files
        {L".ini", L"  [x]\nkey = 1", L"[x]", kTag},
        {L".ini", L"  [x]\nkey = 1", L"key", kNumber},
        {L".ini", L"  [x]\nkey = 1", L"1", kNumber},
        {L".ini", L"a [x]", L"[x]", kPlain},
        {L".ini", L"a [x]", L"a", kPlain},
        {L".ini", L"k=v ; note", L"; note", kComment},
        {L".ini", L"# all of it", L"# all of it", kComment},
        {L".ini", L"name\t= x", L"name", kNumber},
        {L".ini", L"name x = y", L"name", kPlain},
    // Markup
        {L".htm", L"<p class='a\\'b'>", L"'a\\'b'", kString},
        {L".xml", L"<!-- a -->b", L"<!-- a -->", kComment},
        {L".xml", L"<!-- a -->b", L"b", kPlain},
        {L".xml", L"<!-->x-->y", L"<!-->x-->", kComment},  // "-->" is looked for after the opening four
        {L".xml", L"<!-->x", L"<!-->x", kComment},
        {L".xml", L"// no comment", L"//", kPlain},
        {L".mhtml", L"/* no */", L"/*", kPlain},
        {L".php", L"<?php echo 1 ?>", L"<?php echo 1 ?>", kTag},
        {L".php", L"echo 1; # note\necho 2;", L"# note", kComment},
        {L".php", L"echo 1; # note\necho 2;", L"echo", kKeyword, 1},
        {L".phtml", L"text # note", L"# note", kComment},
        {L".html", L"text # note", L"# note", kPlain},
        {L".xml", L"<a b=\"1 > 2\">", L"<a b=", kTag},
};

TEST(Highlight, TokensTakeTheirColours) {
    for (const TokenCase& c : kTokens) {
        // Without Body, looking for "1" in "if (x) return 1;" would find the line number first.
        const RtfReading reading = Body(Read(c.text, c.extension));
        EXPECT_EQ(ColourOf(reading, c.token, c.nth), c.colour)
            << testing::PrintToString(std::wstring(c.token)) << " in " << testing::PrintToString(std::wstring(c.text))
            << " (" << testing::PrintToString(std::wstring(c.extension)) << ")";
    }
}

TEST(Highlight, PythonApostropheOpensAMultiLineString) {
    const RtfReading reading = Body(Read(L"don't stop\nnow", L".py"));
    // Nothing closes the quote, so the string runs on over the line feed to the end of the text
    // and takes "now" with it.
    EXPECT_EQ(ColourOf(reading, L"'t stop"), kString);
    EXPECT_EQ(ColourOf(reading, L"now"), kString);
}

TEST(Highlight, MarkupTagUpToTheEqualsSign) {
    // The tag up to the equals sign, the quoted value, the closing bracket.
    const RtfReading reading = Body(Read(L"<a href=\"x\">if</a>", L".html"));
    EXPECT_EQ(ColourOf(reading, L"<a href="), kTag);
    EXPECT_EQ(ColourOf(reading, L"\"x\""), kString);
    // This is the first ">" in the text, right after the quoted value, so the tag colour has to
    // resume once the string ends.
    EXPECT_EQ(ColourOf(reading, L">"), kTag);
    // Text between tags is still searched for keywords.
    EXPECT_EQ(ColourOf(reading, L"if"), kKeyword);
    EXPECT_EQ(ColourOf(reading, L"</a>"), kTag);
}

TEST(Rtf, EveryCharacterIsEscaped) {
    // The zero is added as a single character, because a string built from a literal pointer would
    // end at it.
    const std::wstring text = std::wstring(L"\\{}\té\uFFFD\U0001F600") + L'\0' + L"\x7F\x01";
    const std::string document = BuildHighlightedRtf(text, L".txt", true);
    EXPECT_NE(document.find("\\\\\\{\\}\\tab \\u233?\\u-3?\\u-10179?\\u-8704?\\u0?\\u127?\\u1?"), std::string::npos);
    const RtfReading reading = ReadRtf(document);
    ASSERT_TRUE(reading.wellFormed) << reading.problem;
    EXPECT_EQ(Shown(reading), text);
}

TEST(Rtf, LongLinesContinueInUnnumberedParagraphs) {
    std::wstring line(2500, L'a');
    line[1023] = L'\xD83D';  // a pair across the limit stays whole
    line[1024] = L'\xDE00';
    const RtfReading reading = Read(line + L"\nb", L".cpp");
    std::wstring joined;
    // Breaks become '|', a character the text doesn't contain.
    for (wchar_t c : Shown(reading)) joined += c == L'\n' ? L'|' : c;
    // A cut after 1024 characters would split the pair, so the first paragraph takes 1025. The
    // next holds 1024, up to index 2048, and the last the remaining 451.
    EXPECT_EQ(joined, line.substr(0, 1025) + L"|" + line.substr(1025, 1024) + L"|" + line.substr(2049) + L"|b");
    EXPECT_EQ(reading.hanging, (std::vector<bool>{true, false, false, true}));
    EXPECT_NE(reading.text.find(L"    2  b"), std::wstring::npos);
}

// Paragraphs per line of the file: one each where the control lays out long
// paragraphs well, continuation paragraphs every 1024 characters under Wine.
TEST(Rtf, ParagraphingFollowsTheWinePolicy) {
    const std::wstring line(3000, L'm');
    const std::wstring text = line + L"\nshort\n" + line;
    struct Case {
        bool wine;
        std::wstring plain;                  // the plain text as the control gets it
        std::vector<bool> colouredParagraphs;  // hanging (numbered) or not
    };
    // 3000 characters fall into 1024, 1024 and 952.
    const std::wstring cut = line.substr(0, 1024) + L"\n" + line.substr(1024, 1024) + L"\n" + line.substr(2048);
    const Case cases[] = {
        {false, text, {true, true, true}},
        {true, cut + L"\nshort\n" + cut, {true, false, false, true, true, false, false}},
    };
    for (const Case& c : cases) {
        // The same limit goes to the plain text and to the coloured document, and both are held
        // against c.plain, so the two views must break lines at the same places.
        const size_t longest = LongestParagraphFor(c.wine);
        EXPECT_EQ(SplitLongLinesForDisplay(text, longest), c.plain) << "wine " << c.wine;
        const RtfReading reading = ReadRtf(BuildHighlightedRtf(text, L".js", false, longest));
        ASSERT_TRUE(reading.wellFormed) << reading.problem;
        EXPECT_EQ(reading.hanging, c.colouredParagraphs) << "wine " << c.wine;
        EXPECT_EQ(Shown(reading), c.plain) << "wine " << c.wine;
        // A piece closes at the first paragraph end past 100 characters. Uncut, the first long
        // line is one piece, and "short" is too small to stand alone and joins the last line,
        // which makes 2. Under Wine the seven paragraphs give 6, as "short" again joins the one
        // after it.
        const HighlightedRtf pieces = BuildHighlightedRtfPieces(text, L".js", false, 100, 100, kRtfDefaultHalfPoints, longest);
        EXPECT_EQ(RtfPieceCount(pieces), c.wine ? 6u : 2u) << "pieces are cut at paragraph ends only";
    }
}

TEST(Rtf, PiecesTogetherAreTheWholeDocument) {
    std::wstring text;
    // Every seventh round adds a comment and a string that run over line ends, so that cuts
    // between pieces can meet tokens that are still open.
    for (int line = 0; line < 400; ++line)
        text += line % 7 == 0 ? L"/* a\nb */ \"s\ntr\" x = 42;\n" : L"if (y) return 'z'; // c\n";
    text += std::wstring(5000, L'q');
    const HighlightedRtf pieces = BuildHighlightedRtfPieces(text, L".cpp", false, 1000, 3000);
    ASSERT_GT(RtfPieceCount(pieces), 4u);
    const RtfReading whole = ReadRtf(BuildHighlightedRtf(text, L".cpp", false));
    // Cutting into pieces must not change the document itself, byte for byte.
    EXPECT_EQ(pieces.document, BuildHighlightedRtf(text, L".cpp", false));
    std::wstring joinedText;
    std::vector<int> joinedColours;
    for (size_t k = 0; k < RtfPieceCount(pieces); ++k) {
        // Each piece has to be readable as a document of its own.
        const RtfReading piece = ReadRtf(RtfPiece(pieces, k));
        ASSERT_TRUE(piece.wellFormed) << "piece " << k << ": " << piece.problem;
        joinedText += piece.text;
        joinedColours.insert(joinedColours.end(), piece.colours.begin(), piece.colours.end());
        // The break between two pieces belongs to the later one, so joining them neither loses nor
        // doubles it.
        if (k > 0) {
            EXPECT_EQ(piece.text[0], L'\r') << "a later piece starts with its paragraph break";
        }
        // The last piece holds whatever is left and has no minimum size. The first has the smaller
        // minimum, 1000 against 3000.
        if (k + 1 < RtfPieceCount(pieces)) {
            EXPECT_GE(piece.text.size(), k == 0 ? 1000u : 3000u);
        }
    }
    EXPECT_EQ(joinedText, whole.text);
    // Equal colours show that a token continued in the next piece keeps its colour there.
    EXPECT_EQ(joinedColours, whole.colours);
}

TEST(Rtf, HostileTextsGiveWellFormedDocuments) {
    // Unbalanced quotes and comments, zeros, lone surrogates and one long line.
    const std::wstring hostile[] = {
        L"\"unterminated", L"/* never closed", L"<tag never closed", L"<!-- open", L"'", L"\\", L"a\\",
        std::wstring(L"x\0y\0", 4), L"\xD800 lone high", L"lone low \xDC00", L"\xDC00\xD800",
        std::wstring(1 << 20, L'{') + L"\"" + std::wstring(1000, L'\\'),
    };
    for (const wchar_t* extension : {L".cpp", L".html", L".ini", L".ps1", L".php"}) {
        for (const std::wstring& text : hostile) {
            const RtfReading reading = ReadRtf(BuildHighlightedRtf(text, extension, true));
            ASSERT_TRUE(reading.wellFormed) << reading.problem;
            // The line of over a million braces is cut into many paragraphs, so the texts only
            // match with line breaks left out.
            EXPECT_EQ(WithoutLineBreaks(Shown(reading)), WithoutLineBreaks(text));
        }
    }
}

TEST(Rtf, RandomTextsRoundTrip) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20240517);
    const wchar_t alphabet[] = L"ab1_$-. \t\r\n\"'`\\/*<>!=;#[]{}é\xD83D\xDE00\xD800\xFFFD";
    for (int rounds = 0; rounds < 600; ++rounds) {
        // Lengths run from 0 to 399, so an empty text can come up as well.
        std::wstring text(random() % 400, L' ');
        // About one character in 16 is any 16-bit value, zeros and lone surrogates included. The
        // others come from the alphabet, rich in quotes, comment marks and RTF's own special
        // characters; the - 1 leaves out its terminating zero.
        for (wchar_t& c : text)
            c = random() % 16 == 0 ? static_cast<wchar_t>(random() % 0x10000) : alphabet[random() % (std::size(alphabet) - 1)];
        const wchar_t* extensions[] = {L".cpp", L".html", L".ini", L".ps1", L".php", L".py"};
        // Minimum sizes of 16 and 32 are small enough to cut even these short texts into several
        // pieces. The 600 rounds give each of the six extensions 100 texts.
        const HighlightedRtf pieces = BuildHighlightedRtfPieces(text, extensions[rounds % 6], rounds % 2, 16, 32);
        const RtfReading whole = ReadRtf(pieces.document);
        ASSERT_TRUE(whole.wellFormed) << whole.problem;
        ASSERT_EQ(WithoutLineBreaks(Shown(whole)), WithoutLineBreaks(text));
        // A cut may fall inside an open token, and the piece must still be well formed by itself.
        for (size_t k = 0; k < RtfPieceCount(pieces); ++k) ASSERT_TRUE(ReadRtf(RtfPiece(pieces, k)).wellFormed);
    }
}
