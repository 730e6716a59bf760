#include "engines/cad/number_text.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain decimals with at most 19 digits and a small exponent, which is what
// drawings and models hold: the mantissa and the power of ten are then both
// exact doubles, so one multiplication or division rounds correctly and the
// result equals the full conversion. False sends the text to from_chars.
bool ParseSimpleDecimal(const char* p, const char* end, double* value) {
    uint64_t mantissa = 0;
    int digits = 0, exponent = 0;
    for (; p < end && static_cast<unsigned char>(*p - '0') <= 9; ++p, ++digits)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p < end && *p == '.') {
        for (++p; p < end && static_cast<unsigned char>(*p - '0') <= 9; ++p, ++digits, --exponent)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    if (digits == 0 || digits > 19) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
        if (q < end && static_cast<unsigned char>(*q - '0') <= 9) {
            int written = 0, count = 0;
            for (; q < end && static_cast<unsigned char>(*q - '0') <= 9; ++q, ++count)
                if (count < 5) written = written * 10 + (*q - '0');
            if (count >= 5) return false;
            exponent += negative ? -written : written;
        }
    }
    if (mantissa == 0) {
        *value = 0;
        return true;
    }
    if (mantissa > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
    const double m = static_cast<double>(mantissa);
    *value = exponent < 0 ? m / kPowersOfTen[-exponent] : m * kPowersOfTen[exponent];
    return true;
}

}  // namespace

bool ParseLeadingNumber(std::string_view text, double* value) {
    size_t i = 0;
    while (i < text.size() && IsTextWhite(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const bool hex = last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
    double simple = 0;
    if (!hex && ParseSimpleDecimal(first, last, &simple)) {
        *value = negative ? -simple : simple;
        return true;
    }
    std::chars_format format = std::chars_format::general;
    if (hex) {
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
