// Source text coloured as one RTF document with a numbered line gutter.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Colour-table indices of the document.
enum RtfColour : int {
    kRtfBackground = 1,
    kRtfPlain = 2,
    kRtfTag = 3,  // markup tags, ini sections
    kRtfString = 4,
    kRtfComment = 5,
    kRtfNumber = 6,  // numbers, ini keys
    kRtfKeyword = 7,
    kRtfLineNumber = 8,
};

// Each line of the file starts a paragraph with its number in a hanging
// indent. A line feed inside a token (a comment or string over several
// lines) starts a continuation paragraph: indented like the line's text,
// without a number.
//
// This Wine's control lays out one paragraph in time that grows with the
// square of its length, so under it a longer line goes on in a continuation
// paragraph after every kLongestRtfParagraph characters. Elsewhere a line is
// one paragraph however long it is (no limit, 0).
constexpr size_t kLongestRtfParagraph = 1024;
constexpr size_t LongestParagraphFor(bool wineWorkarounds) { return wineWorkarounds ? kLongestRtfParagraph : 0; }

// The whole document for `text`; `extension` is lower case with its dot and
// picks the syntax. Any text, however malformed, gives a well-formed document.
// `longestParagraph` 0 keeps every line in one paragraph.
std::string BuildHighlightedRtf(const std::wstring& text, const std::wstring& extension, bool dark,
                                size_t longestParagraph = kLongestRtfParagraph);

// The same document with the places where it may be cut so that a control
// can take it in pieces, each a complete document appended after the others.
struct HighlightedRtf {
    struct Cut {
        size_t offset = 0;  // where the next piece's body starts in `document`
        int colour = kRtfPlain;
        bool continuation = false;  // the cut falls in a continuation paragraph
    };
    std::string document;
    size_t headerLength = 0;
    std::vector<Cut> cuts;  // increasing offsets; no cut gives one piece
};

// Pieces hold at least `firstPieceChars` (the first) and `pieceChars` (the
// others) characters of the text, up to the next paragraph. The text is set in
// `fontHalfPoints` / 2 points (10 unless the user chose a size).
constexpr int kRtfDefaultHalfPoints = 20;
HighlightedRtf BuildHighlightedRtfPieces(const std::wstring& text, const std::wstring& extension, bool dark,
                                         size_t firstPieceChars, size_t pieceChars,
                                         int fontHalfPoints = kRtfDefaultHalfPoints,
                                         size_t longestParagraph = kLongestRtfParagraph);
size_t RtfPieceCount(const HighlightedRtf& rtf);
std::string RtfPiece(const HighlightedRtf& rtf, size_t index);
