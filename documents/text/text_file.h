// Reading a bounded prefix of a text file and naming its encoding. The
// decisions are functions over bytes and numbers; only ReadTextFile touches
// the file system.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_decode.h"

// How much of a file to read and whether it is coloured, from its lower-cased
// extension and size.
struct TextLoadPlan {
    bool fastMode = false;  // large markup: no colouring, long lines cut
    bool colour = false;    // source and markup the highlighter colours
    uint64_t limit = 0;     // bytes read
};
TextLoadPlan PlanTextLoad(const std::wstring& extension, uint64_t fileSize);

constexpr uint64_t kColouredReadLimit = 524288;
constexpr uint64_t kPlainReadLimit = 1048576;
constexpr uint64_t kFastModeMinSize = 2097153;
constexpr size_t kLongestFastLine = 16384;

// The line appended to a text the read limit cut short.
std::wstring TruncationNotice(const TextLoadPlan& plan, bool notRomanian);

// Lines longer than kLongestFastLine characters (line feed included) are cut
// to that length and followed by a notice; the rest of such a line is dropped.
std::wstring ShortenLongLines(const std::wstring& text, bool notRomanian);

// This Wine's control lays out a long paragraph in time that grows with the
// square of its length, so under Wine the view gives it no longer one: a line
// longer than `longest` characters goes on in a new line after every
// `longest` characters. `longest` 0 leaves the text as it is.
std::wstring SplitLongLinesForDisplay(const std::wstring& text, size_t longest);

// This Wine's control keeps about 2 KB for every paragraph, even an empty
// one, and a run of its own for every tab, and it lays out colour runs
// slowly (16.5 s of the window thread for a real 875 KB JSON file, 1.2 s for
// the same text uncoloured). Under Wine the view therefore hands it at most
// kWineMostLines lines and kWineMostTabs tabs, and colours only about the
// first kWineColouredChars characters; the rest shows uncoloured.
constexpr int32_t kWineMostLines = 131072;  // about 256 MB of the control's
constexpr size_t kWineMostTabs = 16384;
constexpr size_t kWineColouredChars = 65536;

// The text with at most `mostLines` lines (the rest dropped; `linesCut` says
// whether any was) and at most `mostTabs` tabs: each later tab becomes the
// spaces up to the next multiple of 8 columns.
std::wstring BoundTextForControl(const std::wstring& text, int32_t mostLines, size_t mostTabs, bool* linesCut);

// The line appended to a text whose lines were bounded.
std::wstring LineLimitNotice(int32_t mostLines, bool notRomanian);

// Where the coloured part of a text ends when about `colouredChars` are
// coloured: after the line that reaches that many, or at that many when the
// line goes on for more than `longestParagraph` further characters (a
// pathological line is cut where the view breaks it anyway). Never inside a
// surrogate pair; the text's size when it is short enough.
size_t ColouredPrefixEnd(const std::wstring& text, size_t colouredChars, size_t longestParagraph);

// Where the text is cut into pieces that the view takes one after another:
// the starts of the pieces after the first. A piece holds at least
// `firstPieceChars` (the first) or `pieceChars` characters and ends after a
// line feed.
std::vector<size_t> TextPieceStarts(const std::wstring& text, size_t firstPieceChars, size_t pieceChars);

// 1 + the number of line feeds.
int32_t CountTextLines(const std::wstring& text);

struct TextFileFacts {
    uint64_t fileSize = 0;
    TextEncoding encoding = TextEncoding::Utf8OrAnsi;
};

// Reads at most `limit` bytes of the file and decodes them; empty on every
// failure (and for a file that decodes to nothing).
std::wstring ReadTextFile(const wchar_t* path, uint64_t limit, TextFileFacts* facts = nullptr);
