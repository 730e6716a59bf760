/*
 * Plans how much of a text file to read, reads and decodes that prefix, then reshapes the text so
 * that a display control can take it. The functions share no state: each works on its arguments
 * and returns a new string, a count or offsets into the text. PlanTextLoad supplies the limit for
 * ReadTextFile and the flags that TruncationNotice words its message from. Offsets from
 * ColouredPrefixEnd and TextPieceStarts hold only for the very string they were computed on, so
 * any shortening or splitting has to come first.
 */
#include "documents/text/text_file.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

#include "base/file_read.h"

namespace {

// Far above every limit the viewer uses; keeps byte counts within the int
// that MultiByteToWideChar takes.
constexpr uint64_t kLargestRead = 64ull << 20;

}  // namespace

TextLoadPlan PlanTextLoad(const std::wstring& extension, uint64_t fileSize) {
    static constexpr const wchar_t* kFastModeExtensions[] = {L".html", L".htm", L".mhtml", L".php", L".phtml", L".xml"};
    static constexpr const wchar_t* kPlainExtensions[] = {L".txt", L".md", L".log", L".csv"};
    TextLoadPlan plan;
    plan.fastMode = fileSize >= kFastModeMinSize &&
                    std::find(std::begin(kFastModeExtensions), std::end(kFastModeExtensions), extension) !=
                        std::end(kFastModeExtensions);
    // Everything outside the short plain list counts as coloured, including unknown extensions and
    // an empty one.
    plan.colour = std::find(std::begin(kPlainExtensions), std::end(kPlainExtensions), extension) ==
                  std::end(kPlainExtensions);
    // A 3 MB .html file has both flags set, so fastMode must be tested before colour: it gets the
    // 1 MB limit, not the 512 KB one.
    plan.limit = plan.colour && !plan.fastMode ? kColouredReadLimit : kPlainReadLimit;
    return plan;
}

std::wstring TruncationNotice(const TextLoadPlan& plan, bool notRomanian) {
    if (plan.fastMode)
        return notRomanian ? L"\r\n\r\n[Quorva2: fast mode, preview limited to the first 1 MB]"
                           : L"\r\n\r\n[Quorva2: mod rapid, afișare limitată la primul 1 MB]";
    if (plan.colour)
        return notRomanian ? L"\r\n\r\n[Quorva2: preview limited to the first 512 KB]"
                           : L"\r\n\r\n[Quorva2: afișare limitată la primii 512 KB]";
    return notRomanian ? L"\r\n\r\n[Quorva2: preview limited to the first 1 MB]"
                       : L"\r\n\r\n[Quorva2: afișare limitată la primul 1 MB]";
}

std::wstring ShortenLongLines(const std::wstring& text, bool notRomanian) {
    const wchar_t* notice = notRomanian ? L"\r\n[Quorva2: very long line shortened for fast display]\r\n"
                                        : L"\r\n[Quorva2: linie foarte lungă scurtată pentru afișare rapidă]\r\n";
    std::wstring result;
    result.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        const size_t feed = text.find(L'\n', start);
        // The line feed belongs to its line here, so a line of 16383 characters plus its feed is
        // still copied whole.
        const size_t end = feed == std::wstring::npos ? text.size() : feed + 1;
        if (end - start <= kLongestFastLine) {
            result.append(text, start, end - start);
        } else {
            size_t kept = kLongestFastLine;
            // Never leave half of a surrogate pair behind.
            if (IS_HIGH_SURROGATE(text[start + kept - 1])) --kept;
            result.append(text, start, kept);
            result += notice;
        }
        start = end;
    }
    return result;
}

std::wstring SplitLongLinesForDisplay(const std::wstring& text, size_t longest) {
    if (longest == 0) return text;
    bool anyLong = false;
    // This first pass spares texts without a long line the rebuild. When no feed is left, `find`
    // gives npos, `min` turns it into the size, and `start` passes the end.
    for (size_t start = 0; start < text.size() && !anyLong;) {
        const size_t feed = std::min(text.find(L'\n', start), text.size());
        anyLong = feed - start > longest;
        start = feed + 1;
    }
    if (!anyLong) return text;
    std::wstring result;
    result.reserve(text.size() + text.size() / longest + 1);
    size_t run = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const wchar_t c = text[at];
        if (c == L'\n') {
            run = 0;
        } else if (c != L'\r' && run >= longest && !(IS_LOW_SURROGATE(c) && IS_HIGH_SURROGATE(text[at - 1]))) {
            // The break goes in before the character that would exceed the limit: with `longest`
            // 4, "abcdefghi" becomes "abcd", "efgh", "i". A surrogate pair across the limit stays
            // whole, which makes that line one unit longer.
            result += L'\n';
            run = 0;
        }
        if (c != L'\n' && c != L'\r') ++run;
        result += c;
    }
    return result;
}

std::wstring BoundTextForControl(const std::wstring& text, int32_t mostLines, size_t mostTabs, bool* linesCut) {
    size_t end = text.size();
    int32_t lines = 1;
    for (size_t at = 0; at < text.size(); ++at)
        if (text[at] == L'\n' && ++lines > mostLines) {
            // The cut falls after the feed that ends the last allowed line: with 2 lines,
            // "a\nb\nc" keeps "a\nb\n". A text that ends right there loses nothing, so `linesCut`
            // stays false.
            end = at + 1;
            break;
        }
    if (linesCut) *linesCut = end < text.size();
    const size_t tabs = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), L'\t'));
    if (tabs <= mostTabs) return text.substr(0, end);
    constexpr size_t kTabColumns = 8;
    std::wstring result;
    result.reserve(end + (tabs - mostTabs) * kTabColumns);
    size_t column = 0, kept = 0;
    for (size_t at = 0; at < end; ++at) {
        const wchar_t c = text[at];
        // `kept` rises only on tabs, because the second test runs only after the first succeeds. A
        // replaced tab at column 5 becomes 3 spaces, at column 8 it becomes 8.
        if (c == L'\t' && ++kept > mostTabs) {
            const size_t spaces = kTabColumns - column % kTabColumns;
            result.append(spaces, L' ');
            column += spaces;
            continue;
        }
        result += c;
        if (c == L'\n') column = 0;
        else if (c == L'\t') column += kTabColumns - column % kTabColumns;
        else if (c != L'\r') ++column;
    }
    return result;
}

std::wstring LineLimitNotice(int32_t mostLines, bool notRomanian) {
    const std::wstring count = std::to_wstring(mostLines);
    return notRomanian ? L"\r\n\r\n[Quorva2: preview limited to the first " + count + L" lines]"
                       : L"\r\n\r\n[Quorva2: afișare limitată la primele " + count + L" de linii]";
}

size_t ColouredPrefixEnd(const std::wstring& text, size_t colouredChars, size_t longestParagraph) {
    if (text.size() <= colouredChars) return text.size();
    // The search starts at the last wanted character, not after it: with 10 wanted and a feed at
    // index 9, the prefix ends at 10 instead of taking in another line.
    const size_t reach = std::max<size_t>(colouredChars, 1) - 1;
    const size_t feed = text.find(L'\n', reach);
    if (feed != std::wstring::npos && feed - reach <= longestParagraph) return feed + 1;
    if (feed == std::wstring::npos && text.size() - reach <= longestParagraph) return text.size();
    size_t end = colouredChars;
    if (IS_HIGH_SURROGATE(text[end - 1])) --end;
    return end;
}

std::vector<size_t> TextPieceStarts(const std::wstring& text, size_t firstPieceChars, size_t pieceChars) {
    std::vector<size_t> starts;
    size_t start = 0;
    // A minimum of 1 keeps `start + wanted - 1` from falling before `start`, so each round moves
    // forward.
    size_t wanted = std::max<size_t>(firstPieceChars, 1);
    while (text.size() - start > wanted) {
        const size_t feed = text.find(L'\n', start + wanted - 1);
        // A feed that is the text's last character starts no piece, since that piece would be
        // empty.
        if (feed == std::wstring::npos || feed + 1 >= text.size()) break;
        start = feed + 1;
        starts.push_back(start);
        wanted = std::max<size_t>(pieceChars, 1);
    }
    return starts;
}

int32_t CountTextLines(const std::wstring& text) {
    return 1 + static_cast<int32_t>(std::count(text.begin(), text.end(), L'\n'));
}

std::wstring ReadTextFile(const wchar_t* path, uint64_t limit, TextFileFacts* facts) {
    FileBytes bytes;
    uint64_t fileSize = 0;
    if (!ReadFilePrefix(path, bytes, std::min(limit, kLargestRead), &fileSize)) return {};
    DecodedText decoded;
    try {
        // Fewer bytes than the file holds means the read was cut, which lets the decoder allow for
        // a character split at the end.
        decoded = DecodeTextBytes(bytes.View(), bytes.size < fileSize);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // Facts are filled only after decoding has succeeded; on the earlier returns the caller's
    // values stay as they were.
    if (facts) {
        facts->fileSize = fileSize;
        facts->encoding = decoded.encoding;
    }
    return std::move(decoded.text);
}
