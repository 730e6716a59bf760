// Numbers, lengths, transforms and colours of the SVG grammar.
#include "engines/svg/svg_parse_internal.h"

#include <algorithm>
#include <cmath>

namespace svgparse {

// Turns attribute text into numbers, lengths, matrices and packed ARGB colours. The parsers share
// a cursor style: p moves through the range up to end, and ScanNumber advances it only on success,
// so the caller can look at what follows, such as a unit, a percent sign or a bracket. Lengths,
// view boxes and colours write their result only on success, which lets callers preload a default;
// a transform list instead resets its matrix first and again on failure. Keyword comparison folds
// ASCII letters only.
bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool IStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && IEquals(text.substr(0, prefix.size()), prefix);
}

// The result is a view into the same characters, so it lives no longer than they do; blank text
// gives an empty view.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

namespace {

// NaN has to be caught first, because std::clamp would hand it back unchanged. Infinities come out
// as the limit.
double ClampNumber(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, -kSvgNumberLimit, kSvgNumberLimit);
}

// Powers of ten up to 1e22 are exact in a double, so for common exponents the caller's
// multiplication or division adds no error from the power itself.
double Pow10(int exponent) {
    static const double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (exponent >= 0 && exponent <= 22) return table[exponent];
    return std::pow(10.0, exponent);
}

}  // namespace

// Reads one number of the SVG grammar at p ("-1.5e3", ".5", "1." …) and moves
// p past it. Exponents are only taken when digits follow, so "2em" is 2 and a
// unit. Out-of-range values come back clamped, never infinite.
bool ScanNumber(const char*& p, const char* end, double& value) {
    // The scan runs on a copy of the cursor, so a failure leaves both p and value as they were.
    const char* s = p;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) negative = *s++ == '-';
    // Nineteen decimal digits always fit in 64 bits, hence the limit of 19 in both digit loops.
    // The value is mantissa times ten to the exponent.
    uint64_t mantissa = 0;
    int significant = 0, exponent = 0;
    bool digits = false;
    while (s < end && IsDigit(*s)) {
        digits = true;
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
            // Leading zeros do not use up the 19 digits: "0.005" ends with mantissa 5, one
            // significant digit and exponent -3.
            if (mantissa) ++significant;
        } else {
            // An integer digit beyond the nineteenth is dropped, but it still makes the number ten
            // times larger.
            ++exponent;
        }
        ++s;
    }
    if (s < end && *s == '.') {
        ++s;
        while (s < end && IsDigit(*s)) {
            digits = true;
            // Fraction digits past the limit are dropped without touching the exponent, since they
            // only add precision.
            if (significant < 19) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
                if (mantissa) ++significant;
                --exponent;
            }
            ++s;
        }
    }
    // "1." and ".5" pass, while a lone sign or point is rejected.
    if (!digits) return false;
    if (s < end && (*s == 'e' || *s == 'E')) {
        const char* e = s + 1;
        bool negativeExponent = false;
        if (e < end && (*e == '+' || *e == '-')) negativeExponent = *e++ == '-';
        // Only a digit here commits the exponent. For "2em" the cursor stays on the 'e', and
        // ParseLength can read the unit.
        if (e < end && IsDigit(*e)) {
            int written = 0;
            while (e < end && IsDigit(*e)) {
                // Stops the int from overflowing on a very long exponent while the remaining
                // digits are still consumed.
                if (written < 100000) written = written * 10 + (*e - '0');
                ++e;
            }
            // "1.5e3" has mantissa 15 and exponent -1, which becomes 2, giving 15 * 100 = 1500.
            exponent += negativeExponent ? -written : written;
            s = e;
        }
    }
    double result = 0;
    // Zero is kept apart so that "0e999" is 0 and not the limit.
    if (mantissa != 0) {
        const double m = static_cast<double>(mantissa);
        // Beyond 400 either way, no 19-digit mantissa can bring the value back into double range.
        // Negative exponents divide by a positive power, because 0.1 and its like are not exact.
        // Below -300 the division is split: for -350, one division by 1e350 would divide by
        // infinity, so it goes by 1e300 and then 1e50. A product that overflows to infinity is
        // clamped below.
        if (exponent > 400) result = kSvgNumberLimit;
        else if (exponent < -400) result = 0;
        else if (exponent >= 0) result = m * Pow10(exponent);
        else if (exponent >= -300) result = m / Pow10(-exponent);
        else result = m / Pow10(300) / Pow10(-exponent - 300);
    }
    value = ClampNumber(negative ? -result : result);
    p = s;
    return true;
}

void SkipSpaces(const char*& p, const char* end) {
    while (p < end && IsSpace(*p)) ++p;
}

void SkipSpacesAndComma(const char*& p, const char* end) {
    SkipSpaces(p, end);
    // At most one comma is taken, so in "1,,2" the second comma remains and the next number scan
    // fails.
    if (p < end && *p == ',') ++p;
    SkipSpaces(p, end);
}

namespace {

// A list of numbers separated by spaces and/or commas; stops at the first thing
// that is not a number.
void ScanNumberList(std::string_view text, std::vector<double>& numbers, size_t limit) {
    const char* p = text.data();
    const char* end = p + text.size();
    SkipSpaces(p, end);
    double value = 0;
    // The limit is tested before scanning, and numbers are appended to what the vector already
    // holds. Text after the last number is ignored, not reported.
    while (p < end && numbers.size() < limit && ScanNumber(p, end, value)) {
        numbers.push_back(value);
        SkipSpacesAndComma(p, end);
    }
}

}  // namespace

// A length with an optional unit, in user units (96 per inch); `percentBase`
// is what 100% means here.
bool ParseLength(std::string_view text, double percentBase, double& value) {
    text = Trim(text);
    const char* p = text.data();
    const char* end = p + text.size();
    double number = 0;
    if (!ScanNumber(p, end, number)) return false;
    // Everything after the number counts as the unit: "10 px" is accepted, but "10 20" has the
    // unknown unit "20" and fails.
    const std::string_view unit = Trim(std::string_view(p, static_cast<size_t>(end - p)));
    double scale = 1;
    // "72pt" gives 72 * 96 / 72 = 96, and "50%" of a base of 200 gives 100. Font-relative units
    // use fixed factors, not the element's own font size.
    if (unit.empty() || IEquals(unit, "px")) scale = 1;
    else if (unit == "%") scale = percentBase / 100;
    else if (IEquals(unit, "pt")) scale = 96.0 / 72;
    else if (IEquals(unit, "pc")) scale = 16;
    else if (IEquals(unit, "mm")) scale = 96 / 25.4;
    else if (IEquals(unit, "cm")) scale = 96 / 2.54;
    else if (IEquals(unit, "in")) scale = 96;
    else if (IEquals(unit, "em") || IEquals(unit, "rem")) scale = 16;
    else if (IEquals(unit, "ex")) scale = 8;
    else return false;
    // Clamped again because the scale can carry a number past the limit ScanNumber enforced.
    value = ClampNumber(number * scale);
    return true;
}

// ------------------------------------------------------------------ matrices

SvgMatrix Multiply(const SvgMatrix& m, const SvgMatrix& n) {  // n first, then m
    // A point maps to (a*x + c*y + e, b*x + d*y + f). Order matters: scaling by 2 as m and
    // translation by 10 as n give e = 20, while swapping them gives 10.
    SvgMatrix r;
    r.a = m.a * n.a + m.c * n.b;
    r.b = m.b * n.a + m.d * n.b;
    r.c = m.a * n.c + m.c * n.d;
    r.d = m.b * n.c + m.d * n.d;
    r.e = m.a * n.e + m.c * n.f + m.e;
    r.f = m.b * n.e + m.d * n.f + m.f;
    return r;
}


bool IsFiniteMatrix(const SvgMatrix& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.e) && std::isfinite(m.f);
}

// The transform that shows the view box inside a viewport of the given size.
SvgMatrix ViewBoxTransform(double viewX, double viewY, double viewWidth, double viewHeight, double width,
                           double height, double alignX, double alignY, bool stretch, bool slice) {
    // The view box sides must not be zero; ParseViewBox accepts only positive ones.
    double sx = width / viewWidth, sy = height / viewHeight;
    // The smaller scale fits the whole box inside and the larger one covers the viewport. A 100 by
    // 50 box in a 200 by 200 viewport has scales 2 and 4: fitting uses 2, slicing uses 4.
    if (!stretch) sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
    // The space left over is shared out by the alignment, then the box origin is moved to it. In
    // that example fitting leaves 100 units of height, so ty is 50 when centred. When slicing, the
    // leftover width is 200 - 400, so tx is -100 and the overflow is cut evenly.
    const double tx = (width - viewWidth * sx) * alignX - viewX * sx;
    const double ty = (height - viewHeight * sy) * alignY - viewY * sy;
    return {sx, 0, 0, sy, tx, ty};
}

void ParseAspect(std::string_view value, double& alignX, double& alignY, bool& stretch, bool& slice) {
    value = Trim(value);
    if (IStartsWith(value, "defer")) value = Trim(value.substr(5));
    // Without a space the search returns npos, which the minimum turns into the full length.
    const std::string_view align = value.substr(0, std::min(value.size(), value.find_first_of(" \t\r\n")));
    const std::string_view rest = Trim(value.substr(align.size()));
    stretch = false;
    // Centred alignment is the starting point, so an unrecognised keyword acts like "xMidYMid".
    alignX = alignY = 0.5;
    if (align == "none") {
        stretch = true;
    } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
        // In "xMinYMax" the words sit at offsets 1 and 5, giving 0 and 1.
        const std::string_view x = align.substr(1, 3), y = align.substr(5, 3);
        alignX = x == "Min" ? 0 : x == "Max" ? 1 : 0.5;
        alignY = y == "Min" ? 0 : y == "Max" ? 1 : 0.5;
    }
    slice = rest == "slice";
}

bool ParseViewBox(std::string_view value, double box[4]) {
    std::vector<double> numbers;
    // Asking for five numbers makes an extra one visible: "0 0 10 10 5" is rejected instead of
    // being cut to four.
    ScanNumberList(value, numbers, 5);
    if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return false;
    std::copy(numbers.begin(), numbers.end(), box);
    return true;
}

// Clamping comes before the cast, which would otherwise wrap. Halves round up, so 127.5 becomes
// 128.
uint8_t ToByte(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

}  // namespace svgparse

using namespace svgparse;

namespace {

// -------------------------------------------------------------------- colours

struct NamedColor {
    const char* name;
    // Red, green and blue only; the lookup adds full alpha.
    uint32_t rgb;
};

// The CSS colour keywords, sorted for binary search.
const NamedColor kNamedColors[] = {
    {"aliceblue", 0xF0F8FF},      {"antiquewhite", 0xFAEBD7},   {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},     {"azure", 0xF0FFFF},          {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},         {"black", 0x000000},          {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},           {"blueviolet", 0x8A2BE2},     {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},      {"cadetblue", 0x5F9EA0},      {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},      {"coral", 0xFF7F50},          {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},       {"crimson", 0xDC143C},        {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},       {"darkcyan", 0x008B8B},       {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},       {"darkgreen", 0x006400},      {"darkgrey", 0xA9A9A9},
    {"darkkhaki", 0xBDB76B},      {"darkmagenta", 0x8B008B},    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},     {"darkorchid", 0x9932CC},     {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},     {"darkseagreen", 0x8FBC8F},   {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},  {"darkslategrey", 0x2F4F4F},  {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},     {"deeppink", 0xFF1493},       {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},        {"dimgrey", 0x696969},        {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},      {"floralwhite", 0xFFFAF0},    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},        {"gainsboro", 0xDCDCDC},      {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},           {"goldenrod", 0xDAA520},      {"gray", 0x808080},
    {"green", 0x008000},          {"greenyellow", 0xADFF2F},    {"grey", 0x808080},
    {"honeydew", 0xF0FFF0},       {"hotpink", 0xFF69B4},        {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},         {"ivory", 0xFFFFF0},          {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},       {"lavenderblush", 0xFFF0F5},  {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},   {"lightblue", 0xADD8E6},      {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},      {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90},     {"lightgrey", 0xD3D3D3},      {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},    {"lightseagreen", 0x20B2AA},  {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899}, {"lightslategrey", 0x778899}, {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},    {"lime", 0x00FF00},           {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},          {"magenta", 0xFF00FF},        {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD},   {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},   {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC}, {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},   {"mintcream", 0xF5FFFA},      {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},       {"navajowhite", 0xFFDEAD},    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},        {"olive", 0x808000},          {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},         {"orangered", 0xFF4500},      {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},  {"palegreen", 0x98FB98},      {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},  {"papayawhip", 0xFFEFD5},     {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},           {"pink", 0xFFC0CB},           {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},     {"purple", 0x800080},         {"rebeccapurple", 0x663399},
    {"red", 0xFF0000},            {"rosybrown", 0xBC8F8F},      {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},    {"salmon", 0xFA8072},         {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},       {"seashell", 0xFFF5EE},       {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},         {"skyblue", 0x87CEEB},        {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},      {"slategrey", 0x708090},      {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},    {"steelblue", 0x4682B4},      {"tan", 0xD2B48C},
    {"teal", 0x008080},           {"thistle", 0xD8BFD8},        {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},      {"violet", 0xEE82EE},         {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},          {"whitesmoke", 0xF5F5F5},     {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Components of rgb()/rgba()/hsl()/hsla(): numbers or percentages, separated by
// commas, spaces or a slash before the alpha. Percentages are returned as
// fractions with `percent` set.
bool ScanColorArguments(std::string_view inside, double values[4], bool percent[4], int& count) {
    const char* p = inside.data();
    const char* end = p + inside.size();
    count = 0;
    SkipSpaces(p, end);
    while (p < end) {
        // Stops a fifth component before it could be written past the arrays.
        if (count == 4) return false;
        double value = 0;
        if (!ScanNumber(p, end, value)) return false;
        percent[count] = p < end && *p == '%';
        if (percent[count]) {
            ++p;
            value /= 100;
        } else if (p + 3 <= end && IEquals(std::string_view(p, 3), "deg")) {
            // Hues are already in degrees, so this suffix changes nothing. Other units make the
            // next number scan fail.
            p += 3;
        }
        values[count++] = value;
        SkipSpaces(p, end);
        // Comma and slash are interchangeable and optional; only position tells which component is
        // the alpha.
        if (p < end && (*p == ',' || *p == '/')) ++p;
        SkipSpaces(p, end);
    }
    // With three components values[3] is not written, so the caller's preset remains.
    return count >= 3;
}

// One channel from the hue t, measured in turns: it climbs from p to q over the first sixth, holds
// q until one half, falls back to p by two thirds and stays there. A single wrap is enough because
// callers pass a hue from 0 to 1 shifted by at most a third.
double HueToRgb(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

}  // namespace

// Tries hex, then function notation, then keywords. On failure argb keeps its value, which
// ReadStops relies on for its opaque black default.
bool ParseSvgColor(std::string_view value, uint32_t& argb) {
    value = Trim(value);
    if (value.empty()) return false;
    if (value[0] == '#') {
        const std::string_view hex = value.substr(1);
        int nibbles[8] = {};
        if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return false;
        for (size_t i = 0; i < hex.size(); ++i)
            if ((nibbles[i] = HexValue(hex[i])) < 0) return false;
        uint32_t r, g, b, a = 255;
        if (hex.size() <= 4) {
            // Multiplying by 17 repeats the digit: 8 becomes 136, which is 0x88, and f becomes
            // 255.
            r = nibbles[0] * 17u, g = nibbles[1] * 17u, b = nibbles[2] * 17u;
            if (hex.size() == 4) a = nibbles[3] * 17u;
        } else {
            r = nibbles[0] * 16u + nibbles[1], g = nibbles[2] * 16u + nibbles[3], b = nibbles[4] * 16u + nibbles[5];
            if (hex.size() == 8) a = nibbles[6] * 16u + nibbles[7];
        }
        // Hex colours are written with alpha last but packed with alpha in the top byte, so
        // "#FF000080" becomes 0x80FF0000.
        argb = a << 24 | r << 16 | g << 8 | b;
        return true;
    }
    const size_t open = value.find('(');
    if (open != std::string_view::npos) {
        if (value.back() != ')') return false;
        const std::string_view function = Trim(value.substr(0, open));
        // Drops the name and both brackets: "rgb(1,2,3)" has 10 characters with the bracket at 3,
        // leaving 10 - 3 - 2 = 5.
        const std::string_view inside = value.substr(open + 1, value.size() - open - 2);
        double v[4] = {0, 0, 0, 1};
        bool percent[4] = {};
        int count = 0;
        if (!ScanColorArguments(inside, v, percent, count)) return false;
        const double alpha = count == 4 ? std::clamp(v[3], 0.0, 1.0) : 1.0;
        double r, g, b;
        if (IEquals(function, "rgb") || IEquals(function, "rgba")) {
            // Percentages arrive as fractions, so 50% gives 127.5. Values such as 300 or -5 pass
            // through here and are limited by ToByte when packed.
            r = percent[0] ? v[0] * 255 : v[0];
            g = percent[1] ? v[1] * 255 : v[1];
            b = percent[2] ? v[2] * 255 : v[2];
        } else if (IEquals(function, "hsl") || IEquals(function, "hsla")) {
            // fmod keeps the sign of its input, so 360 is added and the remainder taken again:
            // -120 becomes 240, or two thirds of a turn.
            const double h = std::fmod(std::fmod(v[0], 360.0) + 360.0, 360.0) / 360.0;
            // A bare number is read as a percentage, so 50 and 50% both give 0.5.
            const double s = std::clamp(percent[1] ? v[1] : v[1] / 100, 0.0, 1.0);
            const double l = std::clamp(percent[2] ? v[2] : v[2] / 100, 0.0, 1.0);
            // For hsl(0, 100%, 50%), q is 0.5 + 1 - 0.5 = 1 and p is 0. The three hue shifts of a
            // third then give 1, 0 and 0, which is red.
            const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
            const double p = 2 * l - q;
            r = HueToRgb(p, q, h + 1.0 / 3) * 255;
            g = HueToRgb(p, q, h) * 255;
            b = HueToRgb(p, q, h - 1.0 / 3) * 255;
        } else {
            return false;
        }
        argb = static_cast<uint32_t>(ToByte(alpha * 255)) << 24 | static_cast<uint32_t>(ToByte(r)) << 16 |
               static_cast<uint32_t>(ToByte(g)) << 8 | ToByte(b);
        return true;
    }
    // Keeps the copy within its 25-byte buffer; the longest keyword in the table is shorter than
    // this.
    if (value.size() > 24) return false;
    char lower[25] = {};
    for (size_t i = 0; i < value.size(); ++i) lower[i] = Lower(value[i]);
    const std::string_view name(lower, value.size());
    // Kept out of the table because every table entry is given full alpha.
    if (name == "transparent") {
        argb = 0;
        return true;
    }
    // The search needs the table in ascending order with lower-case names. A keyword inserted out
    // of order can make itself or others impossible to find. Comparing with a string_view compares
    // characters, not pointers.
    const auto found = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), name,
                                        [](const NamedColor& entry, std::string_view key) { return entry.name < key; });
    // lower_bound returns the first entry not less than the key, which may be a different name, so
    // equality is checked too.
    if (found == std::end(kNamedColors) || found->name != name) return false;
    argb = 0xFF000000u | found->rgb;
    return true;
}

// Failure at any step discards the steps already read, so callers never see half a list applied.
// Empty text succeeds with the reset matrix.
bool ParseSvgTransform(std::string_view value, SvgMatrix& matrix) {
    matrix = {};
    const char* p = value.data();
    const char* end = p + value.size();
    SkipSpacesAndComma(p, end);
    while (p < end) {
        const char* nameStart = p;
        while (p < end && (IsWordChar(*p))) ++p;
        // The name may be empty, as at stray punctuation. Such input is refused at the bracket
        // test or by the final else, so the loop cannot stall.
        const std::string_view name(nameStart, static_cast<size_t>(p - nameStart));
        SkipSpaces(p, end);
        if (p >= end || *p != '(') return matrix = {}, false;
        ++p;
        double args[6] = {};
        int count = 0;
        SkipSpaces(p, end);
        while (p < end && *p != ')') {
            // The count is tested first, so a seventh argument is refused before anything is
            // written past args.
            if (count == 6 || !ScanNumber(p, end, args[count])) return matrix = {}, false;
            ++count;
            SkipSpacesAndComma(p, end);
        }
        if (p >= end) return matrix = {}, false;
        ++p;
        SvgMatrix step;
        if (name == "matrix" && count == 6) {
            step = {args[0], args[1], args[2], args[3], args[4], args[5]};
        } else if (name == "translate" && (count == 1 || count == 2)) {
            // A missing second argument means 0 here, but for scale it repeats the first: scale(2)
            // doubles both axes.
            step = Translation(args[0], count == 2 ? args[1] : 0);
        } else if (name == "scale" && (count == 1 || count == 2)) {
            step = Scaling(args[0], count == 2 ? args[1] : args[0]);
        } else if (name == "rotate" && (count == 1 || count == 3)) {
            const double angle = std::fmod(args[0], 360.0) * kPi / 180;
            const SvgMatrix rotation = {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
            // Read from the right: bring the centre to the origin, rotate, move back. With
            // rotate(90, 10, 0) the point (10, 0) stays in place.
            step = count == 3 ? Multiply(Translation(args[1], args[2]),
                                         Multiply(rotation, Translation(-args[1], -args[2])))
                              : rotation;
        } else if (name == "skewX" && count == 1) {
            // The tangent goes into c, so x grows with y: skewX(45) moves (0, 10) to (10, 10).
            // skewY uses b instead. Tangent repeats every 180 degrees, so the reduction loses
            // nothing.
            step = {1, 0, std::tan(std::fmod(args[0], 180.0) * kPi / 180), 1, 0, 0};
        } else if (name == "skewY" && count == 1) {
            step = {1, std::tan(std::fmod(args[0], 180.0) * kPi / 180), 0, 1, 0, 0};
        } else {
            return matrix = {}, false;
        }
        // The newest step goes on the right, so it acts on points first. For "translate(10)
        // scale(2)", x = 3 becomes 6 and then 16.
        matrix = Multiply(matrix, step);
        SkipSpacesAndComma(p, end);
    }
    // Each argument is finite, but a long chain of large scales can still overflow when
    // multiplied.
    if (!IsFiniteMatrix(matrix)) return matrix = {}, false;
    return true;
}
