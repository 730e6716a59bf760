#include "engines/number_text.h"

#include <charconv>
#include <cstdlib>
#include <string>

bool ParseLeadingNumber(std::string_view text, double* value) {
    size_t i = 0;
    while (i < text.size() && IsTextWhite(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    std::chars_format format = std::chars_format::general;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
        format = std::chars_format::hex;
    }
    double number = 0;
    const std::from_chars_result result = std::from_chars(first, last, number, format);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; strtod tells overflow from
        // underflow, on a terminated copy of just the matched characters.
        std::string token(text.data() + i, result.ptr);
        number = std::strtod(token.c_str(), nullptr);
    } else if (result.ec != std::errc()) {
        if (format == std::chars_format::hex) {
            number = 0;  // "0x" with no hex digits: strtod reads the 0
        } else {
            return false;
        }
    }
    *value = negative ? -number : number;
    return true;
}
