/*
 * Turns source text into a coloured RTF document in one forward pass, noting where it can be cut
 * into pieces that each stand as a document. Highlighter finds one token at a time and passes its
 * range and colour to RtfWriter, which escapes characters, numbers lines, starts paragraphs and
 * records cuts. RtfPiece later rebuilds a piece from the shared header, the paragraph kind and
 * colour saved in its cut, and the body up to the next cut. Colours are indexes into the header's
 * colour table, so both headers must keep the same order.
 */
#include "documents/text/syntax_highlight.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The headers end with the paragraph properties, given apart because a later
// piece may begin inside a continuation paragraph.
constexpr std::string_view kDarkHeader =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Cascadia Mono;}}{\\colortbl;\\red20\\green22\\blue27;\\red225\\green230\\blue240;"
    "\\red97\\green175\\blue239;\\red230\\green168\\blue124;\\red116\\green181\\blue103;\\red86\\green210\\blue188;"
    "\\red197\\green134\\blue192;\\red128\\green137\\blue153;\\red220\\green205\\blue125;}\\viewkind4\\uc1\\widowctrl"
    "\\deftab360\\f0";
// Nine colours in the same order as the dark table: entry 1 is the background that \highlight1
// selects, entry 2 the plain text of \cf2. A tenth would not fit the single digit that Colour
// writes.
constexpr std::string_view kLightHeader =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Cascadia Mono;}}{\\colortbl;\\red248\\green249\\blue252;\\red30\\green35\\blue45;"
    "\\red25\\green93\\blue180;\\red160\\green70\\blue20;\\red30\\green120\\blue65;\\red0\\green125\\blue125;"
    "\\red135\\green55\\blue150;\\red105\\green115\\blue132;\\red125\\green95\\blue10;}\\viewkind4\\uc1\\widowctrl"
    "\\deftab360\\f0";
constexpr std::string_view kHeaderEnd = "\\sl260\\slmult1\\cf2\\highlight1";
// A hanging indent: the line number starts at the margin and wrapped text at 960 twips. A
// continuation paragraph has no number, so it starts at 960 itself. The closing space ends the
// control word and is not shown.
constexpr std::string_view kLineParagraph = "\\pard\\li960\\fi-960 ";
constexpr std::string_view kContinuationParagraph = "\\pard\\li960 ";

constexpr std::array<std::string_view, 89> kKeywords = {
    "if", "else", "for", "foreach", "while", "do", "switch", "case", "break", "continue", "return", "function",
    "class", "interface", "extends", "implements", "new", "this", "const", "let", "var", "public", "private",
    "protected", "static", "async", "await", "try", "catch", "finally", "throw", "true", "false", "null",
    "undefined", "echo", "namespace", "use", "include", "require", "match", "import", "export", "from", "default",
    "typeof", "instanceof", "yield", "in", "of", "delete", "color", "background", "display", "position", "width",
    "height", "margin", "padding", "border", "font", "grid", "flex", "transform", "transition", "animation",
    "content", "opacity", "param", "begin", "process", "end", "filter", "workflow", "data", "dynamicparam", "trap",
    "exit", "where-object", "foreach-object", "select-object", "write-host", "write-output", "get-item",
    "get-childitem", "set-item", "remove-item", "test-path", "invoke-command"};
// The length of "foreach-object" and "invoke-command". It sizes both the table and the folding
// buffer in IsKeyword, so a longer keyword needs it raised.
constexpr size_t kLongestKeyword = 14;

// Keywords by length and first letter: a word is compared with the few (at
// most four) that share both.
struct KeywordTable {
    // Indexed by first letter, then length: "catch", "class", "const" and "color" share one
    // bucket. Six slots for at most four words leave an empty one that ends each search. Keywords
    // must begin with a lower-case ASCII letter, or the index falls outside the table.
    std::array<std::array<std::array<std::string_view, 6>, kLongestKeyword + 1>, 26> entries{};
    KeywordTable() {
        for (std::string_view keyword : kKeywords) {
            auto& bucket = entries[keyword[0] - 'a'][keyword.size()];
            *std::find(bucket.begin(), bucket.end(), std::string_view()) = keyword;
        }
    }
};

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The C library's classification decides beyond ASCII; ASCII takes the quick road.
bool IsDigit(wchar_t c) { return c < 128 ? c >= L'0' && c <= L'9' : iswdigit(c) != 0; }
bool IsAlpha(wchar_t c) {
    return c < 128 ? (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') : iswalpha(c) != 0;
}
bool IsAlnum(wchar_t c) { return c < 128 ? IsAlpha(c) || IsDigit(c) : iswalnum(c) != 0; }
bool IsSpace(wchar_t c) { return c < 128 ? c == L' ' || (c >= L'\t' && c <= L'\r') : iswspace(c) != 0; }
// The hyphen belongs to words so that "where-object" reaches IsKeyword whole.
bool IsWordStart(wchar_t c) { return IsAlpha(c) || c == L'_' || c == L'$' || c == L'-'; }
bool IsWordPart(wchar_t c) { return IsAlnum(c) || c == L'_' || c == L'$' || c == L'-'; }

// Ignores case: "Foreach-Object" is folded into the local buffer and then matched. The word must
// not be empty, since its first letter picks the bucket.
bool IsKeyword(std::wstring_view word) {
    if (word.size() > kLongestKeyword) return false;
    char lower[kLongestKeyword];
    for (size_t k = 0; k < word.size(); ++k) {
        const wchar_t c = word[k];
        const wint_t folded = c < 128 ? (c >= L'A' && c <= L'Z' ? c + 32 : c) : towlower(c);
        if (folded >= 128) return false;
        lower[k] = static_cast<char>(folded);
    }
    // A word may start with an underscore, a dollar sign or a hyphen, which have no row in the
    // table.
    if (lower[0] < 'a' || lower[0] > 'z') return false;
    static const KeywordTable table;
    // Buckets fill from the front, so the first empty slot means no match. Length and first letter
    // already agree, which is why the comparison starts at the second character.
    for (std::string_view keyword : table.entries[lower[0] - 'a'][word.size()]) {
        if (keyword.empty()) return false;
        // By hand: the C library's memcmp is a slow call under Wine for a few bytes.
        size_t k = 1;
        while (k < word.size() && keyword[k] == lower[k]) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

// Writes through a small staging buffer that is appended to the document in
// blocks: the pieces are a few bytes each, and under Wine a call into the C
// library per piece, or zero-filling and regrowing a large buffer, costs more
// than the writing. Paragraph breaks go through here so that cuts fall only on
// them.
class RtfWriter {
public:
    // Cut targets are counted in characters of the source, not bytes of RTF. The text is not
    // copied and must outlive the writer; a `longest` of 0 means paragraphs have no length limit.
    RtfWriter(const wchar_t* text, size_t expected, size_t firstPieceChars, size_t pieceChars, size_t longest)
        : text_(text),
          staging_(new char[kStaging]),
          target_(firstPieceChars),
          pieceChars_(pieceChars),
          longest_(longest == 0 ? SIZE_MAX : longest) {
        document_.reserve(expected);
    }

    // Room flushes at most once and does not split, so a piece must fit within kStaging.
    void Raw(std::string_view piece) {
        Room(piece.size());
        for (char c : piece) staging_[used_++] = c;
    }
    // Colour is a character property that \pard leaves alone, so it carries across paragraphs and
    // is written only when it changes. The starting value relies on the header having already
    // selected plain text.
    void Colour(int colour) {
        if (colour == colour_) return;
        colour_ = colour;
        const char piece[5] = {'\\', 'c', 'f', static_cast<char>('0' + colour), ' '};
        Raw(std::string_view(piece, 5));
    }

    // The characters of [at, end) of the text.
    void Characters(const wchar_t* at, const wchar_t* end) {
        while (end - at > kChunk) {
            Chunk(at, at + kChunk);
            at += kChunk;
        }
        Chunk(at, end);
    }

    // The line feed at `position` ends a line of the file.
    void LineBreak(size_t position, bool numberNext) {
        // The break comes before the colour change, so a cut made here records the colour of the
        // line that ends. Line comments and ini sections leave their colour on and depend on this
        // reset.
        Break(position, false);
        Colour(kRtfPlain);
        if (numberNext) LineNumber();
    }

    void LineNumber() {
        Colour(kRtfLineNumber);
        char digits[24];
        int count = 0;
        size_t value = line_++;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        char piece[32];
        int length = 0;
        for (int pad = count; pad < 5; ++pad) piece[length++] = ' ';
        while (count) piece[length++] = digits[--count];
        piece[length++] = ' ';
        piece[length++] = ' ';
        Raw(std::string_view(piece, static_cast<size_t>(length)));
        Colour(kRtfPlain);
    }

    HighlightedRtf Finish(size_t headerLength) {
        // The staging buffer still holds the tail of the document, which must be appended before
        // the string is moved out.
        Flush();
        HighlightedRtf result;
        result.document = std::move(document_);
        result.headerLength = headerLength;
        result.cuts = std::move(cuts_);
        return result;
    }

private:
    static constexpr size_t kStaging = 32768;
    static constexpr ptrdiff_t kChunk = 1024;
    // "\par\n\pard\li960 " before a unit written as "\u-12345?".
    static constexpr size_t kWorstUnit = 26;
    // The worst unit is 5 bytes of "\par\n", 12 of continuation paragraph and 9 of escape, 26 in
    // all. A chunk of 1024 thus needs at most 26624 bytes, which fit in an empty buffer of 32768.
    static_assert(kChunk * kWorstUnit <= kStaging);

    // Cuts are offsets into the finished document, so bytes still waiting in the staging buffer
    // count too.
    size_t Length() const { return document_.size() + used_; }
    void Flush() {
        document_.append(staging_.get(), used_);
        used_ = 0;
    }
    void Room(size_t more) {
        if (used_ + more > kStaging) Flush();
    }

    void Break(size_t position, bool continuation) {
        // With targets of 1000 and then 5000, a break at 1012 is the first to be cut, and the next
        // cut falls on the first break at 6012 or later.
        if (position - cutPosition_ >= target_) {
            // The cut lies before "\par", so the next piece opens with the mark that ends this
            // paragraph. That is why the kind of the paragraph being ended is saved, not of the
            // one about to start.
            cuts_.push_back({Length(), colour_, continuation_});
            cutPosition_ = position;
            target_ = pieceChars_;
        }
        Raw("\\par\n");
        Raw(continuation ? kContinuationParagraph : kLineParagraph);
        continuation_ = continuation;
        paragraphLength_ = 0;
    }

    // Room for the worst case is made first, so breaks inside never flush.
    void Chunk(const wchar_t* at, const wchar_t* end) {
        Room(static_cast<size_t>(end - at) * kWorstUnit);
        for (; at < end; ++at) {
            const wchar_t c = *at;
            // Dropped so that a carriage return and line feed pair gives one break.
            if (c == L'\r') continue;
            // A line feed inside a token, such as a block comment, starts a continuation paragraph
            // and keeps the token's colour.
            if (c == L'\n') {
                Break(static_cast<size_t>(at - text_), true);
                continue;
            }
            // Never between the halves of a surrogate pair.
            if (paragraphLength_ >= longest_ && !(IsLowSurrogate(c) && at > text_ && IsHighSurrogate(at[-1])))
                Break(static_cast<size_t>(at - text_), true);
            ++paragraphLength_;
            char* out = staging_.get() + used_;
            if (c >= 32 && c <= 126) {
                if (c == L'\\' || c == L'{' || c == L'}') *out++ = '\\';
                *out++ = static_cast<char>(c);
            } else if (c == L'\t') {
                for (char t : std::string_view("\\tab ")) *out++ = t;
            } else {
                *out++ = '\\';
                *out++ = 'u';
                int value = static_cast<int16_t>(c);
                if (value < 0) {
                    *out++ = '-';
                    value = -value;
                }
                char digits[6];
                int count = 0;
                do {
                    digits[count++] = static_cast<char>('0' + value % 10);
                    value /= 10;
                } while (value);
                while (count) *out++ = digits[--count];
                *out++ = '?';
            }
            used_ = static_cast<size_t>(out - staging_.get());
        }
    }

    const wchar_t* text_;
    std::string document_;
    std::unique_ptr<char[]> staging_;
    size_t used_ = 0;
    int colour_ = kRtfPlain;
    size_t line_ = 1;
    size_t paragraphLength_ = 0;
    bool continuation_ = false;
    std::vector<HighlightedRtf::Cut> cuts_;
    size_t cutPosition_ = 0;
    size_t target_;
    size_t pieceChars_;
    size_t longest_;
};

struct Modes {
    bool markup = false;
    bool ini = false;
    bool powerShell = false;
    bool php = false;
};

// Extensions are compared as given, in lower case with the dot. PHP files are markup as well, and
// an extension not named here leaves every flag off.
Modes ModesFor(const std::wstring& extension) {
    Modes modes;
    for (const wchar_t* entry : {L".html", L".htm", L".mhtml", L".xml", L".php", L".phtml"})
        if (extension == entry) modes.markup = true;
    modes.ini = extension == L".ini";
    modes.powerShell = extension == L".ps1";
    modes.php = extension == L".php" || extension == L".phtml";
    return modes;
}

class Highlighter {
public:
    Highlighter(const std::wstring& text, const Modes& modes, RtfWriter& out)
        : text_(text), n_(text.size()), modes_(modes), out_(out) {}

    // The first line gets its number even when the text is empty. Each Step returns an index
    // beyond the one it was given, which is what ends the loop.
    void Run() {
        out_.LineNumber();
        size_t i = 0;
        while (i < n_) i = Step(i);
    }

private:
    wchar_t At(size_t k) const { return k < n_ ? text_[k] : L'\0'; }
    const wchar_t* Ptr(size_t k) const { return text_.data() + k; }
    // Not found is reported as the end of the text, so an unclosed comment or tag runs to the end.
    size_t Find(std::wstring_view what, size_t from) const {
        const size_t found = text_.find(what, from);
        return found == std::wstring_view::npos ? n_ : found;
    }
    size_t LineEnd(size_t from) const { return Find(L"\n", from); }

    void Token(size_t begin, size_t end, int colour, int after) {
        out_.Colour(colour);
        out_.Characters(Ptr(begin), Ptr(end));
        out_.Colour(after);
    }

    size_t Step(size_t i) {
        const wchar_t c = text_[i];
        if (c == L'\r') return i + 1;
        if (c == L'\n') {
            out_.LineBreak(i, i + 1 < n_);
            lineStart_ = true;
            return i + 1;
        }
        if (modes_.markup && c == L'<') {
            if (n_ - i >= 4 && text_.compare(i, 4, L"<!--") == 0) {
                const size_t close = Find(L"-->", i + 4);
                const size_t end = close == n_ ? n_ : close + 3;
                Token(i, end, kRtfComment, kRtfPlain);
                lineStart_ = false;
                return end;
            }
            return Tag(i);
        }
        // A bracket opens a section only when nothing but white space precedes it on its line. The
        // colour stays on until LineBreak resets it.
        if (modes_.ini && lineStart_ && c == L'[') {
            const size_t end = LineEnd(i);
            out_.Colour(kRtfTag);
            out_.Characters(Ptr(i), Ptr(end));
            return end;
        }
        // Two slashes start no comment in markup, so an address in page text is not coloured as
        // one to the end of its line.
        const bool lineComment = (modes_.ini && (c == L';' || c == L'#')) || (modes_.powerShell && c == L'#') ||
                                 (!modes_.markup && c == L'/' && At(i + 1) == L'/') || (modes_.php && c == L'#');
        if (lineComment) {
            const size_t end = LineEnd(i);
            out_.Colour(kRtfComment);
            out_.Characters(Ptr(i), Ptr(end));
            return end;
        }
        if (!modes_.markup && c == L'/' && At(i + 1) == L'*') {
            const size_t close = Find(L"*/", i + 2);
            const size_t end = close == n_ ? n_ : close + 2;
            Token(i, end, kRtfComment, kRtfPlain);
            return end;
        }
        if (c == L'"' || c == L'\'' || c == L'`') {
            size_t end = i + 1;
            while (end < n_) {
                const wchar_t d = text_[end];
                // A backslash takes the next character with it, so "a\"b" is one token of six
                // characters. The minimum keeps the index inside the text when the backslash is
                // its last character.
                if (d == L'\\') {
                    end = std::min(end + 2, n_);
                    continue;
                }
                ++end;
                if (d == c) break;
            }
            Token(i, end, kRtfString, kRtfPlain);
            lineStart_ = false;
            return end;
        }
        if (IsDigit(c)) {
            size_t end = i + 1;
            while (end < n_ && (IsAlnum(text_[end]) || text_[end] == L'.')) ++end;
            Token(i, end, kRtfNumber, kRtfPlain);
            lineStart_ = false;
            return end;
        }
        if (IsWordStart(c)) {
            size_t end = i + 1;
            while (end < n_ && IsWordPart(text_[end])) ++end;
            int colour = IsKeyword(std::wstring_view(Ptr(i), end - i)) ? kRtfKeyword : kRtfPlain;
            // A name before an equals sign is coloured as a key even when it is a keyword: in
            // "width = 5" the blanks are skipped, the sign is found and the keyword colour is
            // replaced.
            if (modes_.ini) {
                size_t next = end;
                while (next < n_ && (text_[next] == L' ' || text_[next] == L'\t')) ++next;
                if (At(next) == L'=' && next < n_) colour = kRtfNumber;
            }
            Token(i, end, colour, kRtfPlain);
            lineStart_ = false;
            return end;
        }
        out_.Characters(Ptr(i), Ptr(i + 1));
        if (!IsSpace(c)) lineStart_ = false;
        return i + 1;
    }

    // Writes the tag in runs, changing colour at quotes. For <a b="c"> the pieces are <a b= in the
    // tag colour, "c" with both quotes in the string colour, and > in the tag colour again.
    size_t Tag(size_t i) {
        const size_t close = Find(L">", i + 1);
        const size_t end = close == n_ ? n_ : close + 1;
        out_.Colour(kRtfTag);
        wchar_t quote = 0;
        size_t run = i;  // start of the characters not yet written
        for (size_t k = i; k < end; ++k) {
            const wchar_t c = text_[k];
            if (!quote && (c == L'"' || c == L'\'')) {
                out_.Characters(Ptr(run), Ptr(k));
                out_.Colour(kRtfString);
                quote = c;
                run = k;
            } else if (quote && c == quote && text_[k - 1] != L'\\') {
                out_.Characters(Ptr(run), Ptr(k + 1));
                out_.Colour(kRtfTag);
                quote = 0;
                run = k + 1;
            }
        }
        // Writes what follows the last closing quote, or the rest of an unclosed string while its
        // colour is still on; the range may be empty.
        out_.Characters(Ptr(run), Ptr(end));
        out_.Colour(kRtfPlain);
        lineStart_ = false;
        return end;
    }

    std::wstring_view text_;
    size_t n_;
    Modes modes_;
    RtfWriter& out_;
    bool lineStart_ = true;
};

}  // namespace

HighlightedRtf BuildHighlightedRtfPieces(const std::wstring& text, const std::wstring& extension, bool dark,
                                         size_t firstPieceChars, size_t pieceChars, int fontHalfPoints,
                                         size_t longestParagraph) {
    std::string header(dark ? kDarkHeader : kLightHeader);
    // The size is in half points and is clamped, so 0 gives \fs2. The backslash that opens
    // kHeaderEnd ends the number.
    header += "\\fs" + std::to_string(std::clamp(fontHalfPoints, 2, 3276)) + std::string(kHeaderEnd);
    // Source comes out two to four times as long. Reserved room costs nothing
    // until it is written, while growing copies everything written so far.
    RtfWriter out(text.data(), text.size() * 4 + 512, std::max<size_t>(firstPieceChars, 1),
                  std::max<size_t>(pieceChars, 1), longestParagraph);
    out.Raw(header);
    out.Raw(kLineParagraph);
    Highlighter(text, ModesFor(extension), out).Run();
    out.Raw("}");
    return out.Finish(header.size() + kLineParagraph.size());
}

std::string BuildHighlightedRtf(const std::wstring& text, const std::wstring& extension, bool dark,
                                size_t longestParagraph) {
    // No distance in the text reaches SIZE_MAX, so no cut is recorded.
    return BuildHighlightedRtfPieces(text, extension, dark, SIZE_MAX, SIZE_MAX, kRtfDefaultHalfPoints,
                                     longestParagraph)
        .document;
}

size_t RtfPieceCount(const HighlightedRtf& rtf) { return rtf.cuts.size() + 1; }

// With three cuts there are four pieces, and piece 2 runs from the second cut to the third. Piece
// 0 already carries the header; an index beyond the last gives an empty string.
std::string RtfPiece(const HighlightedRtf& rtf, size_t index) {
    const std::string_view document = rtf.document;
    const size_t bodyEnd = document.size() - 1;  // before the closing brace
    if (index == 0) {
        const size_t end = rtf.cuts.empty() ? bodyEnd : rtf.cuts.front().offset;
        return std::string(document.substr(0, end)) + "}";
    }
    if (index > rtf.cuts.size()) return {};
    const HighlightedRtf::Cut& cut = rtf.cuts[index - 1];
    const size_t end = index < rtf.cuts.size() ? rtf.cuts[index].offset : bodyEnd;
    // The header length includes the first line's paragraph properties, which are taken off here
    // so that the cut's own kind can replace them.
    std::string piece(document.substr(0, rtf.headerLength - kLineParagraph.size()));
    piece += cut.continuation ? kContinuationParagraph : kLineParagraph;
    // Plain needs no control word because the header has already selected it.
    if (cut.colour != kRtfPlain) {
        piece += "\\cf";
        piece += static_cast<char>('0' + cut.colour);
        piece += ' ';
    }
    piece.append(document.substr(cut.offset, end - cut.offset));
    piece += '}';
    return piece;
}
