// Reads the RTF documents the highlighter writes, strictly: every control
// word must be one the writer may use, braces must balance, and only
// printable ASCII may stand outside escapes. Used to check documents and to
// see which colour each character gets.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct RtfReading {
    bool wellFormed = false;
    std::string problem;
    std::wstring text;         // the characters; every paragraph end is "\r"
    std::vector<int> colours;  // the colour index of each character of `text`
    std::vector<bool> hanging; // per paragraph: with the hanging indent of a numbered line
};

RtfReading ReadRtf(std::string_view document);

// The colour of every character of the `nth` occurrence (from 0) of `token`;
// -1 when it does not occur, -2 when its characters differ in colour.
int ColourOf(const RtfReading& reading, std::wstring_view token, int nth = 0);
