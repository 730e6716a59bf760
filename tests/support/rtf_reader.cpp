/*
 * Walks an RTF string once from front to back and turns it into plain text with one colour index
 * per character, stopping at the first thing it does not accept. ReadRtf gives the string to a
 * Reader, whose Run moves one shared position forward and appends through Put, so text and colours
 * stay equally long. Control words change state that later characters pick up, and the contents of
 * the font and colour tables are skipped. ColourOf then searches the finished text and reads the
 * colours at the same indices.
 */
#include "tests/support/rtf_reader.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

// Words listed here that Run has no branch for, such as "fs" or "li", are accepted and change
// nothing in the result.
const std::set<std::string>& KnownWords() {
    static const std::set<std::string> words = {
        "rtf", "ansi", "deff", "fonttbl", "f", "colortbl", "red", "green", "blue", "viewkind", "uc", "widowctrl",
        "deftab", "fs", "sl", "slmult", "cf", "highlight", "pard", "li", "fi", "par", "line", "tab", "u"};
    return words;
}

// Serves one document: Run starts from these initial values and does not reset them. `doc` is only
// a view, so the caller's string must outlive the reader.
struct Reader {
    std::string_view doc;
    size_t at = 0;
    RtfReading out;
    // Stays 0 until the first \cf, which takes 1 to 9, so a 0 in the result marks text written
    // before a colour was chosen.
    int colour = 0;
    bool paragraphHanging = false;

    bool Fail(const std::string& why) {
        out.problem = why + " at byte " + std::to_string(at);
        return false;
    }

    void Put(wchar_t c) {
        out.text += c;
        out.colours.push_back(colour);
    }

    bool Run() {
        if (doc.substr(0, 6) != "{\\rtf1") return Fail("no {\\rtf1");
        int depth = 0;
        // Holds the brace depth of the table being skipped, 0 outside one. In "{\rtf1{\fonttbl{\f0
        // X;}}" the word fonttbl sets it to 2, the } at depth 3 leaves it alone and the } at depth
        // 2 clears it.
        int destinationDepth = 0;  // inside the font or colour table
        while (at < doc.size()) {
            const char c = doc[at];
            if (c == '{') {
                ++depth;
                ++at;
                continue;
            }
            if (c == '}') {
                if (destinationDepth == depth) destinationDepth = 0;
                --depth;
                ++at;
                if (depth == 0) {
                    if (at != doc.size()) return Fail("text after the document");
                    // The last paragraph ends with the document and not with \par, so its flag is
                    // added here: two \par give three entries.
                    out.hanging.push_back(paragraphHanging);
                    return true;
                }
                if (depth < 0) return Fail("unbalanced }");
                continue;
            }
            if (c == '\n' || c == '\r') {
                ++at;
                continue;
            }
            if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
                return Fail("raw byte " + std::to_string(static_cast<unsigned char>(c)));
            if (c != '\\') {
                if (!destinationDepth) Put(static_cast<unsigned char>(c));
                ++at;
                continue;
            }
            ++at;
            if (at >= doc.size()) return Fail("lone backslash at the end");
            const char next = doc[at];
            if (next == '\\' || next == '{' || next == '}') {
                if (!destinationDepth) Put(static_cast<unsigned char>(next));
                ++at;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(next))) return Fail(std::string("control symbol \\") + next);
            const size_t wordStart = at;
            while (at < doc.size() && std::isalpha(static_cast<unsigned char>(doc[at]))) ++at;
            const std::string word(doc.substr(wordStart, at - wordStart));
            bool hasValue = false;
            long value = 0;
            const size_t valueStart = at;
            if (at < doc.size() && (doc[at] == '-' || std::isdigit(static_cast<unsigned char>(doc[at])))) {
                ++at;
                while (at < doc.size() && std::isdigit(static_cast<unsigned char>(doc[at]))) ++at;
                value = std::strtol(std::string(doc.substr(valueStart, at - valueStart)).c_str(), nullptr, 10);
                hasValue = true;
            }
            // One space after a control word ends the word and is not text; a second one would be.
            if (at < doc.size() && doc[at] == ' ') ++at;
            if (!KnownWords().count(word)) return Fail("unknown control word \\" + word);
            if (word == "fonttbl" || word == "colortbl") destinationDepth = depth;
            if (destinationDepth) continue;
            if (word == "cf") {
                if (!hasValue || value < 1 || value > 9) return Fail("colour out of the table");
                colour = static_cast<int>(value);
            } else if (word == "par") {
                Put(L'\r');
                out.hanging.push_back(paragraphHanging);
            } else if (word == "pard") {
                paragraphHanging = false;
            } else if (word == "fi") {
                // A \fi without a number leaves `value` at 0 and so counts as not hanging.
                paragraphHanging = value == -960;
            } else if (word == "tab") {
                Put(L'\t');
            } else if (word == "line") {
                Put(L'\v');
            } else if (word == "u") {
                // The number is a signed 16-bit value: U+FFFD is written as -3, and the casts
                // below turn that back into 65533.
                if (!hasValue || value < -32768 || value > 32767) return Fail("\\u out of range");
                if (at >= doc.size() || doc[at] != '?') return Fail("\\u without its fallback");
                ++at;
                Put(static_cast<wchar_t>(static_cast<uint16_t>(static_cast<int16_t>(value))));
            }
        }
        return Fail("unterminated document");
    }
};

}  // namespace

RtfReading ReadRtf(std::string_view document) {
    Reader reader;
    reader.doc = document;
    reader.out.wellFormed = reader.Run();
    return std::move(reader.out);
}

int ColourOf(const RtfReading& reading, std::wstring_view token, int nth) {
    size_t found = reading.text.find(token);
    // The search goes on one character later, so occurrences may overlap: "aa" is found in "aaa"
    // at 0 and at 1.
    for (int k = 0; k < nth && found != std::wstring::npos; ++k) found = reading.text.find(token, found + 1);
    if (found == std::wstring::npos || token.empty()) return -1;
    const int colour = reading.colours[found];
    for (size_t k = found; k < found + token.size(); ++k)
        if (reading.colours[k] != colour) return -2;
    return colour;
}
