/*
 * Damages a text with random edits drawn from the caller's generator, so the same text and
 * generator state give the same result, and stops early once the text is empty.
 */
#include "tests/support/text_mutation.h"

std::string MutateText(std::string text, const TextMutation& mutation, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % static_cast<unsigned>(mutation.maxEdits));
    const unsigned kinds = mutation.special ? 5 : 4;
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = random() % text.size();
        switch (random() % kinds) {
            case 0: text[at] = static_cast<char>(random()); break;
            case 1: text.erase(at, 1 + random() % mutation.maxCut); break;
            case 2:
                if (!mutation.tokens.empty()) text.insert(at, mutation.tokens[random() % mutation.tokens.size()]);
                break;
            // Keeps the bytes before `at`; with 0 nothing is left and the loop ends.
            case 3: text.resize(at); break;
            default: mutation.special(text, at, random); break;
        }
    }
    return text;
}
