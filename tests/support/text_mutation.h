// Mutations of text-format fixtures (DXF, STL, SVG) for the fuzz tests, from a
// seeded generator so that every run tries the same files.
#pragma once
#include <functional>
#include <random>
#include <string>
#include <vector>

struct TextMutation {
    std::vector<std::string> tokens;  // inserted whole: what the format's parser reads specially
    int maxEdits = 4;                 // one to this many edits
    size_t maxCut = 16;               // bytes one edit may cut out
    // An edit of the format's own (a wild count, a repeated piece), chosen as
    // often as each of the others; none when empty.
    std::function<void(std::string& text, size_t at, std::mt19937& random)> special;
};

// One to `maxEdits` edits: a random byte, a cut, a token inserted, the end cut
// off, or the special edit.
std::string MutateText(std::string text, const TextMutation& mutation, std::mt19937& random);
