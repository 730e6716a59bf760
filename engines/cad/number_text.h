// Decimal numbers in file text, read like the C library's strtod but never
// past the end of the view (file buffers are not NUL-terminated).
#pragma once

#include <string_view>

// The number at the start of `text` after optional white space and sign;
// false when there is none. Accepts "inf", "nan" and hexadecimal "0x1p3";
// an overflowing exponent gives ±infinity, an underflowing one 0 or a denormal.
bool ParseLeadingNumber(std::string_view text, double* value);

// Space, tab, line feed, vertical tab, form feed, carriage return.
inline bool IsTextWhite(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }
