// Every English text the product looks up in the translation table is in it.
// The keys are read from the product's sources: every call of a lookup
// function, with the English text as its last argument. A call whose English
// argument is not a string literal is a wrapper that forwards its own
// argument; those are listed here, so a new wrapper fails the test until its
// name is added and its callers are read too.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/localization.h"
#include "tests/support/test_support.h"

namespace {

// The lookup functions: the English text is the last argument of each.
const char* const kLookups[] = {"LocalizedText", "LocalizedTextFor", "L10n", "Tooltip"};
// Where a lookup forwards a parameter instead of a literal: one per wrapper.
const std::map<std::string, int> kForwardingCalls = {
    {"viewer/viewer_state.cpp", 1},    // LocalizedText → LocalizedTextFor
    {"viewer/toolbar.cpp", 1},         // Tooltip
    {"viewer/info_panel.cpp", 1},        // L10n
    {"settings/settings_window.cpp", 1},  // L10n
};
const char* const kProductFolders[] = {"base",      "formats", "host", "viewer", "engines",
                                       "documents", "media", "info", "settings"};

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The source tree as a Windows path (Wine maps the Linux root to Z:).
std::wstring SourcePath(const std::string& relative) {
    std::string path = std::string("Z:") + QUORVA_SOURCE_DIR + "/" + relative;
    for (char& c : path)
        if (c == '/') c = '\\';
    return Widen(path);
}

std::vector<std::string> SourceFiles() {
    std::vector<std::string> files;
    for (const char* folder : kProductFolders) {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((SourcePath(folder) + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            const std::string name = Narrow(found.cFileName);
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos) continue;
            const std::string extension = name.substr(dot);
            if (extension == ".cpp" || extension == ".h") files.push_back(std::string(folder) + "/" + name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return files;
}

// The source with comments blanked out; string and character literals stay.
std::string WithoutComments(const std::string& source) {
    std::string code = source;
    size_t i = 0;
    while (i < code.size()) {
        if (code[i] == '"' || code[i] == '\'') {
            const char quote = code[i++];
            while (i < code.size() && code[i] != quote) i += code[i] == '\\' ? 2 : 1;
            ++i;
        } else if (code.compare(i, 2, "//") == 0) {
            while (i < code.size() && code[i] != '\n') code[i++] = ' ';
        } else if (code.compare(i, 2, "/*") == 0) {
            const size_t end = code.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? code.size() : end + 2;
            for (; i < stop; ++i)
                if (code[i] != '\n') code[i] = ' ';
        } else {
            ++i;
        }
    }
    return code;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The text of one or more adjacent wide literals (L"a" L"b"), or false when
// the argument is anything else.
bool LiteralText(const std::string& argument, std::string* text) {
    size_t i = 0;
    text->clear();
    bool any = false;
    while (true) {
        while (i < argument.size() && std::strchr(" \t\r\n", argument[i])) ++i;
        if (i == argument.size()) return any;
        if (argument.compare(i, 2, "L\"") != 0) return false;
        i += 2;
        while (i < argument.size() && argument[i] != '"') {
            if (argument[i] != '\\') {
                *text += argument[i++];
                continue;
            }
            const char escaped = argument[i + 1];
            i += 2;
            if (escaped == 'n') {
                *text += '\n';
            } else if (escaped == 'r') {
                *text += '\r';
            } else if (escaped == 't') {
                *text += '\t';
            } else if (escaped == 'u' || escaped == 'x') {
                const size_t digits = escaped == 'u' ? 4 : 2;
                const unsigned code = std::stoul(argument.substr(i, digits), nullptr, 16);
                i += digits;
                const wchar_t wide[2] = {static_cast<wchar_t>(code), 0};
                *text += Narrow(wide);
            } else {
                *text += escaped;
            }
        }
        ++i;
        any = true;
    }
}

// The top-level arguments of the call whose "(" is at `open`.
std::vector<std::string> Arguments(const std::string& code, size_t open) {
    std::vector<std::string> arguments(1);
    int depth = 0;
    for (size_t i = open; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"' || c == '\'') {
            const size_t start = i++;
            while (i < code.size() && code[i] != c) i += code[i] == '\\' ? 2 : 1;
            arguments.back() += code.substr(start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '{' || c == '[') {
            if (depth++ == 0) continue;
        } else if (c == ')' || c == '}' || c == ']') {
            if (--depth == 0) return arguments;
        } else if (c == ',' && depth == 1) {
            arguments.emplace_back();
            continue;
        }
        arguments.back() += c;
    }
    return {};
}

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Findings {
    std::set<std::string> keys;
    std::map<std::string, int> forwarding;
    int calls = 0;
};

void ReadLookups(const std::string& file, const std::string& source, Findings& findings) {
    const std::string code = WithoutComments(source);
    for (const char* name : kLookups) {
        const size_t length = std::strlen(name);
        for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + length)) {
            if (at > 0 && IsIdentifierChar(code[at - 1])) continue;
            size_t open = at + length;
            while (open < code.size() && (code[open] == ' ' || code[open] == '\n')) ++open;
            if (open >= code.size() || code[open] != '(') continue;
            const std::vector<std::string> arguments = Arguments(code, open);
            ASSERT_GE(arguments.size(), 2u) << file << ": a call of " << name << " without its texts";
            const std::string english = Trim(arguments.back());
            if (english.find("wchar_t") != std::string::npos) continue;  // a declaration or definition
            std::string key;
            if (LiteralText(english, &key)) {
                findings.keys.insert(key);
                ++findings.calls;
            } else {
                ++findings.forwarding[file];
            }
        }
    }
}

bool InTable(const std::wstring& key) {
    for (const TranslationRow& row : kTranslationTable)
        if (key == row.text[0]) return true;
    return false;
}

}  // namespace

TEST(TranslationKeys, EveryLookedUpTextIsInTheTable) {
    const std::vector<std::string> files = SourceFiles();
    ASSERT_GT(files.size(), 40u) << "the sources were not found under " << QUORVA_SOURCE_DIR;
    Findings findings;
    for (const std::string& file : files) ReadLookups(file, ReadFileBytes(SourcePath(file)), findings);

    EXPECT_EQ(findings.forwarding, kForwardingCalls) << "a lookup wrapper was added or removed: list it in kLookups";
    EXPECT_GT(findings.calls, 60) << "the lookups were not read";
    for (const std::string& key : findings.keys)
        EXPECT_TRUE(InTable(Widen(key))) << "not in the translation table: \"" << key << "\"";
}
