// Decoding the first bytes of a text file, the read limits and their notices.
#include <gtest/gtest.h>

#include <string>

#include "documents/text/text_file.h"
#include "tests/support/test_support.h"

namespace {

// Expected text for the cases where UTF-8 decoding fails. It depends on the ANSI code page of the
// machine, so those cases hold on systems with different code pages.
std::wstring Ansi(const std::string& bytes) {
    std::wstring text(bytes.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                           static_cast<int>(text.size()));
    // A double-byte code page yields fewer units than bytes, and the unused tail would otherwise
    // stay as zeros and spoil the comparison. Empty input makes the conversion return 0, which
    // gives an empty string.
    text.resize(static_cast<size_t>(length));
    return text;
}

// Writes two bytes per unit and no mark, so a case can add the mark itself or leave it out. 'h'
// (0x0068) becomes 68 00, or 00 68 with bigEndian.
std::string Utf16(const std::wstring& text, bool bigEndian) {
    std::string bytes;
    for (wchar_t c : text) {
        const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// `cut` tells the decoder that the bytes are the start of a longer file. An unfinished last
// character is then dropped; in a whole file the same bytes count as invalid UTF-8.
struct DecodeCase {
    const char* name;
    std::string bytes;
    bool cut;
    std::wstring text;
    TextEncoding encoding;
};

}  // namespace

// Valid UTF-8 and the ANSI fallback share the value Utf8OrAnsi, so the encoding alone cannot show
// which path was taken. The comparison of the text does that.
TEST(Encoding, DetectionAndDecoding) {
    // C8 99 is a complete two-byte character, but E9 followed by a space is not. One such byte
    // turns the whole text to ANSI, the valid pair before it included.
    const std::string stray = "valid \xC8\x99 then a stray \xE9 byte";
    // Strings holding zeros need an explicit length, or they would end at the first zero. The
    // four-byte case splits its literal after \xBF because the letters "ab" are hex digits and
    // would be taken into the escape.
    const DecodeCase cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBFh\xC3\xA9llo", false, L"héllo", TextEncoding::Utf8Bom},
        {"UTF-8 without mark", "\xC8\x99i \xE2\x82\xAC", false, L"și €", TextEncoding::Utf8OrAnsi},
        {"ASCII", "plain", false, L"plain", TextEncoding::Utf8OrAnsi},
        {"one byte", "a", false, L"a", TextEncoding::Utf8OrAnsi},
        {"UTF-16 LE", "\xFF\xFE" + Utf16(L"hi ș", false), false, L"hi ș", TextEncoding::Utf16Le},
        {"UTF-16 LE, odd count", "\xFF\xFE" + Utf16(L"hi", false) + "x", false, L"hi", TextEncoding::Utf16Le},
        {"UTF-16 LE mark only", "\xFF\xFE", false, L"", TextEncoding::Utf16Le},
        {"UTF-16 BE", "\xFE\xFF" + Utf16(L"hi ș", true), false, L"hi ș", TextEncoding::Utf16Be},
        {"UTF-16 LE without mark", Utf16(L"Hello, world\r\n", false), false, L"Hello, world\r\n", TextEncoding::Utf16Le},
        {"UTF-16 BE without mark", Utf16(L"Hello, world\r\n", true), false, L"Hello, world\r\n", TextEncoding::Utf16Be},
        {"cut inside a two-byte character", "ab\xC8", true, L"ab", TextEncoding::Utf8OrAnsi},
        {"cut inside a three-byte character", "ab\xE2\x82", true, L"ab", TextEncoding::Utf8OrAnsi},
        {"cut inside a four-byte character", "\xEF\xBB\xBF" "ab\xF0\x9F\x98", true, L"ab", TextEncoding::Utf8Bom},
        {"stray byte", stray, false, Ansi(stray), TextEncoding::Utf8OrAnsi},
        {"stray last byte of a whole file", "caf\xE9", false, Ansi("caf\xE9"), TextEncoding::Utf8OrAnsi},
        {"mark only", "\xEF\xBB\xBF", false, Ansi("\xEF\xBB\xBF"), TextEncoding::Utf8Bom},
        {"zeros inside eight-bit text", std::string("a\0b\0\0\0\0c", 8), false, std::wstring(L"a\0b\0\0\0\0c", 8),
         TextEncoding::Utf8OrAnsi},
        {"empty", "", false, L"", TextEncoding::Utf8OrAnsi},
    };
    for (const DecodeCase& c : cases) {
        const DecodedText decoded = DecodeTextBytes(c.bytes, c.cut);
        EXPECT_EQ(decoded.text, c.text) << c.name;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.name;
    }
    EXPECT_STREQ(EncodingLabel(TextEncoding::Utf8Bom), L"UTF-8 BOM");
    EXPECT_STREQ(EncodingLabel(TextEncoding::Utf16Le), L"UTF-16 LE");
    EXPECT_STREQ(EncodingLabel(TextEncoding::Utf16Be), L"UTF-16 BE");
    EXPECT_STREQ(EncodingLabel(TextEncoding::Utf8OrAnsi), L"UTF-8 / ANSI");
}

// The file has eight bytes: abc, then C8 99 for one character, then xyz. Limits of 4 and 5 fall
// inside and just after that character.
TEST(Encoding, ReadStopsAtTheLimitAndRepairsTheCutCharacter) {
    ScratchFolder folder;
    const std::wstring path = folder / L"a.txt";
    WriteFileBytes(path, "abc\xC8\x99xyz");  // "abcșxyz"
    TextFileFacts facts;
    // Four bytes end with a lone C8. As the file goes on, this is a cut character and is dropped,
    // not a reason to fall back to ANSI.
    EXPECT_EQ(ReadTextFile(path.c_str(), 4, &facts), L"abc");
    // The size reported is that of the whole file, not the four bytes read.
    EXPECT_EQ(facts.fileSize, 8u);
    EXPECT_EQ(ReadTextFile(path.c_str(), 5), L"abcș");
    EXPECT_EQ(ReadTextFile(path.c_str(), 100), L"abcșxyz");
    // A missing file reads as empty text, the same result as the file below that holds just a
    // mark.
    EXPECT_EQ(ReadTextFile((folder / L"missing.txt").c_str(), 100), L"");
    WriteFileBytes(path, "\xFF\xFE");
    EXPECT_EQ(ReadTextFile(path.c_str(), 100), L"");
}

// Fast mode needs both a markup extension and more than 2 MiB: .xml at 2097152 bytes stays out and
// one byte more enters, while .json stays out even at 5000000. A coloured type outside fast mode
// is read up to 512 KB, the rest up to 1 MB.
TEST(TextLimits, PlanByExtensionAndSize) {
    struct Case {
        const wchar_t* extension;
        uint64_t size;
        bool fast, colour;
        uint64_t limit;
    };
    // Large markup keeps colour set although fast mode is on; the view checks fastMode too before
    // it schedules colouring.
    for (const Case& c : {Case{L".html", 3000000, true, true, 1048576}, Case{L".js", 3000000, false, true, 524288},
                          Case{L".log", 3000000, false, false, 1048576}, Case{L".xml", 2097152, false, true, 524288},
                          Case{L".xml", 2097153, true, true, 1048576}, Case{L".php", 2097153, true, true, 1048576},
                          Case{L".txt", 10, false, false, 1048576}, Case{L".md", 10, false, false, 1048576},
                          Case{L".csv", 10, false, false, 1048576}, Case{L".ini", 10, false, true, 524288},
                          Case{L".json", 5000000, false, true, 524288}}) {
        const TextLoadPlan plan = PlanTextLoad(c.extension, c.size);
        EXPECT_EQ(plan.fastMode, c.fast) << testing::PrintToString(std::wstring(c.extension)) << c.size;
        EXPECT_EQ(plan.colour, c.colour) << testing::PrintToString(std::wstring(c.extension));
        EXPECT_EQ(plan.limit, c.limit) << testing::PrintToString(std::wstring(c.extension)) << c.size;
    }
}

TEST(TextLimits, NoticesInBothLanguages) {
    // The fast and the plain plan share one limit, so their notices can differ by the fastMode
    // flag alone.
    TextLoadPlan fast{true, true, kPlainReadLimit}, coloured{false, true, kColouredReadLimit},
        plain{false, false, kPlainReadLimit};
    EXPECT_EQ(TruncationNotice(fast, true), L"\r\n\r\n[Quorva2: fast mode, preview limited to the first 1 MB]");
    EXPECT_EQ(TruncationNotice(fast, false), L"\r\n\r\n[Quorva2: mod rapid, afișare limitată la primul 1 MB]");
    EXPECT_EQ(TruncationNotice(coloured, true), L"\r\n\r\n[Quorva2: preview limited to the first 512 KB]");
    EXPECT_EQ(TruncationNotice(coloured, false), L"\r\n\r\n[Quorva2: afișare limitată la primii 512 KB]");
    EXPECT_EQ(TruncationNotice(plain, true), L"\r\n\r\n[Quorva2: preview limited to the first 1 MB]");
    EXPECT_EQ(TruncationNotice(plain, false), L"\r\n\r\n[Quorva2: afișare limitată la primul 1 MB]");
}

// A line may take 16384 characters, its line end included. 16383 letters and a line feed pass
// unchanged; with 16384 letters the line feed is the one too many, and the notice, which brings
// its own line ends, replaces it.
TEST(TextLimits, LongLinesAreShortenedInFastMode) {
    const std::wstring fits = std::wstring(16383, L'a') + L"\n";
    const std::wstring over = std::wstring(16384, L'b') + L"\n";
    const std::wstring text = fits + over + L"tail" + std::wstring(20000, L'c');
    const std::wstring english = L"\r\n[Quorva2: very long line shortened for fast display]\r\n";
    // The last line has no line end and is measured the same way: "tail" and 16380 letters make
    // 16384.
    EXPECT_EQ(ShortenLongLines(text, true),
              fits + std::wstring(16384, L'b') + english + L"tail" + std::wstring(16380, L'c') + english);
    EXPECT_EQ(ShortenLongLines(over, false),
              std::wstring(16384, L'b') + L"\r\n[Quorva2: linie foarte lungă scurtată pentru afișare rapidă]\r\n");
    // The pair takes positions 16383 and 16384, so a cut at 16384 would keep its first half. The
    // cut moves back by one and drops the pair whole.
    std::wstring pair = std::wstring(16383, L'd') + L"\xD83D\xDE00" + std::wstring(10, L'd');
    EXPECT_EQ(ShortenLongLines(pair, true), std::wstring(16383, L'd') + english) << "no half pair is kept";
}

TEST(TextLimits, LineCountAndDisplaySplit) {
    // The count is the number of line feeds plus one, so empty text has one line and a final line
    // feed opens another.
    EXPECT_EQ(CountTextLines(L""), 1);
    EXPECT_EQ(CountTextLines(L"a\r\nb\n"), 3);

    EXPECT_EQ(SplitLongLinesForDisplay(L"abcdefg\nhi", 3), L"abc\ndef\ng\nhi");
    EXPECT_EQ(SplitLongLinesForDisplay(L"abc\r\nabc", 3), L"abc\r\nabc") << "no empty line before a line end";
    // Here the pair is kept whole by letting the piece grow to four units, one over the width;
    // ShortenLongLines goes the other way and cuts before the pair.
    EXPECT_EQ(SplitLongLinesForDisplay(L"ab\xD83D\xDE00x", 3), L"ab\xD83D\xDE00\nx");
}

// TextPieceStarts takes a least size for the first piece and another for later ones, and ends a
// piece at the first line end from there on. Position 0 is not listed, so an empty result means
// one piece.
TEST(TextLimits, PiecesEndAtLineEnds) {
    std::wstring text;
    // Lines run from 2 to 38 characters with their line feed, so a piece can pass its least size
    // by 37 at most. This is where the 38 in the upper bound comes from.
    for (int line = 0; line < 500; ++line) text += std::wstring(line % 37 + 1, L'x') + L"\n";
    const std::vector<size_t> starts = TextPieceStarts(text, 100, 700);
    ASSERT_GT(starts.size(), 5u);
    size_t previous = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        EXPECT_EQ(text[starts[k] - 1], L'\n');
        EXPECT_GE(starts[k] - previous, k == 0 ? 100u : 700u);
        EXPECT_LT(starts[k] - previous, (k == 0 ? 100u : 700u) + 38);
        previous = starts[k];
    }
    // A start equal to the text's size would mean an empty last piece.
    EXPECT_LT(starts.back(), text.size());
    EXPECT_TRUE(TextPieceStarts(L"short\ntext\n", 100, 100).empty());
    EXPECT_TRUE(TextPieceStarts(std::wstring(5000, L'x'), 100, 100).empty()) << "no line end, one piece";
}

// The limit on tabs holds for the whole text, not per line. In the third case the first tab is
// kept; the second, at column 8, becomes 8 spaces, and the one after "ab", at column 18, becomes 6
// to reach 24. Replacing tabs does not set `cut`; dropping lines does.
TEST(TextLimits, ControlTextIsBoundedInLinesAndTabs) {
    const struct {
        const char* name;
        std::wstring text;
        int32_t lines;
        size_t tabs;
        std::wstring expected;
        bool cut;
    } cases[] = {
        {"within both", L"a\tb\nc\n", 3, 2, L"a\tb\nc\n", false},
        {"lines past the limit dropped", L"1\n2\n3\n4", 2, 9, L"1\n2\n", true},
        {"later tabs to the next stop of 8", L"\t\tab\tc\n\t", 9, 1,
         L"\t" + std::wstring(8, L' ') + L"ab" + std::wstring(6, L' ') + L"c\n" + std::wstring(8, L' '), false},
        {"a carriage return takes no column", L"\tx\r\n\t", 9, 1, L"\tx\r\n" + std::wstring(8, L' '), false},
        {"tabs counted in the kept lines only", L"\t\n\t\t\t", 1, 1, L"\t\n", true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves it unwritten fails
        // the check.
        bool cut = !c.cut;
        EXPECT_EQ(BoundTextForControl(c.text, c.lines, c.tabs, &cut), c.expected) << c.name;
        EXPECT_EQ(cut, c.cut) << c.name;
    }
    EXPECT_EQ(LineLimitNotice(65536, true), L"\r\n\r\n[Quorva2: preview limited to the first 65536 lines]");
    EXPECT_EQ(LineLimitNotice(131072, false), L"\r\n\r\n[Quorva2: afișare limitată la primele 131072 de linii]");
}

// The second argument is the length wanted, the third how far beyond it a line end may lie.
// Without a line end in that reach the prefix stops at the wanted length itself.
TEST(TextLimits, ColouredPrefixEndsAfterALineOrInsideAPathologicalOne) {
    const std::wstring lines = std::wstring(90, L'a') + L"\n" + std::wstring(90, L'b') + L"\n";
    EXPECT_EQ(ColouredPrefixEnd(lines, 1000, 64), lines.size()) << "short enough";
    // Position 100 lies in the second line, which ends at 182. That is 82 further on: within a
    // reach of 128, but beyond the 64 used two checks below.
    EXPECT_EQ(ColouredPrefixEnd(lines, 100, 128), 182u) << "after the line reaching 100";
    EXPECT_EQ(ColouredPrefixEnd(lines, 91, 128), 91u) << "the first line end counts";
    EXPECT_EQ(ColouredPrefixEnd(lines, 100, 64), 100u) << "the line goes on too long";
    // The pair takes positions 99 and 100, so a stop at 100 would split it.
    const std::wstring pair = std::wstring(99, L'x') + L"\xD83D\xDE00" + std::wstring(1000, L'x');
    EXPECT_EQ(ColouredPrefixEnd(pair, 100, 64), 99u) << "never inside a pair";
    EXPECT_EQ(ColouredPrefixEnd(std::wstring(120, L'y'), 100, 64), 120u) << "the end is near";
}
