/*
 * Turns SVG text into flat arrays of verbs, points, dashes and shapes, plus the sizes needed to
 * place them. The text is first scanned into a tree of nodes that point back into it, so it must
 * outlive the parse. Style sheets are gathered before a recursive walk that hands styles and
 * matrices from parent to child and appends geometry in drawing units. Limits on visits, uses and
 * points share one flag that ends the walk early but keeps what was drawn. Further entry points
 * read colours and transforms, rewrite the root tag's size, and fit a finished drawing into a
 * pixel box.
 */
#include "engines/svg_parse.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Drawing units beyond this cannot be stored as finite floats after transforms.
constexpr double kCoordinateLimit = 1e15;

// ---------------------------------------------------------------- characters

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Handles ASCII letters independently of the locale; the bytes of UTF-8 sequences pass through
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool IStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && IEquals(text.substr(0, prefix.size()), prefix);
}

// The result is a view of the same characters, so pointers taken from it still lie inside the
// original text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

double ClampNumber(double value) {
    // Comparisons with NaN are false, so std::clamp would hand it back unchanged; it becomes 0
    // here. Infinities are caught by the clamp and end up at plus or minus kSvgNumberLimit.
    if (std::isnan(value)) return 0;
    return std::clamp(value, -kSvgNumberLimit, kSvgNumberLimit);
}

// ------------------------------------------------------------------- numbers

double Pow10(int exponent) {
    // Powers of ten up to 1e22 are exactly representable as doubles, so scaling with the table
    // adds one rounding at the multiplication or division and none from the power itself.
    static const double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (exponent >= 0 && exponent <= 22) return table[exponent];
    return std::pow(10.0, exponent);
}

// Reads one number of the SVG grammar at p ("-1.5e3", ".5", "1." …) and moves
// p past it. Exponents are only taken when digits follow, so "2em" is 2 and a
// unit. Out-of-range values come back clamped, never infinite.
bool ScanNumber(const char*& p, const char* end, double& value) {
    // Works on a copy of p that is written back at the end. On failure p and value keep their old
    // contents, which lets callers stop a list or look at the same character again.
    const char* s = p;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) negative = *s++ == '-';
    uint64_t mantissa = 0;
    int significant = 0, exponent = 0;
    bool digits = false;
    while (s < end && IsDigit(*s)) {
        digits = true;
        // Nineteen digits fit in 64 bits, since 9999999999999999999 is below 2^64. Further integer
        // digits are dropped but raise the exponent, so the magnitude is kept. Leading zeros do
        // not count: "000123" uses up three of the nineteen places.
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
            if (mantissa) ++significant;
        } else {
            ++exponent;
        }
        ++s;
    }
    if (s < end && *s == '.') {
        ++s;
        while (s < end && IsDigit(*s)) {
            digits = true;
            // Fraction digits lower the exponent as they enter the mantissa: ".005" gives mantissa
            // 5 and exponent -3. Once nineteen significant digits are held, later ones are dropped
            // without touching the exponent, as they lie below the kept precision.
            if (significant < 19) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
                if (mantissa) ++significant;
                --exponent;
            }
            ++s;
        }
    }
    // A digit is needed on at least one side of the point, so "-", "." and "+." are refused.
    if (!digits) return false;
    if (s < end && (*s == 'e' || *s == 'E')) {
        // The exponent is read through a second pointer, and s follows it when a digit is found.
        // For "2em" s stays on the "e", which ParseLength then sees as the start of the unit.
        const char* e = s + 1;
        bool negativeExponent = false;
        if (e < end && (*e == '+' || *e == '-')) negativeExponent = *e++ == '-';
        if (e < end && IsDigit(*e)) {
            int written = 0;
            while (e < end && IsDigit(*e)) {
                // Growth stops at six digits, so a long run of exponent digits cannot overflow the
                // int; the remaining digits are still consumed.
                if (written < 100000) written = written * 10 + (*e - '0');
                ++e;
            }
            exponent += negativeExponent ? -written : written;
            s = e;
        }
    }
    double result = 0;
    // Example: "-1.5e3" has mantissa 15 and exponent -1 + 3 = 2, so 15 * 100 gives 1500 and the
    // sign makes it -1500. A zero mantissa is left out, so that "0e999" stays 0 and does not jump
    // to the limit.
    if (mantissa != 0) {
        const double m = static_cast<double>(mantissa);
        // Below 1e-400 even a nineteen-digit mantissa is smaller than the least positive double.
        // From -301 down to -400 the division is split, because 10^310 and the like are not finite
        // doubles: exponent -310 divides by 1e300 and then by 1e10.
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
    if (p < end && *p == ',') ++p;
    SkipSpaces(p, end);
}

// A list of numbers separated by spaces and/or commas; stops at the first thing
// that is not a number.
void ScanNumberList(std::string_view text, std::vector<double>& numbers, size_t limit) {
    const char* p = text.data();
    const char* end = p + text.size();
    SkipSpaces(p, end);
    double value = 0;
    // A separator between numbers is optional: "10-5" yields 10 and -5, because the sign cannot
    // continue the first number.
    while (p < end && numbers.size() < limit && ScanNumber(p, end, value)) {
        numbers.push_back(value);
        SkipSpacesAndComma(p, end);
    }
}

// A length with an optional unit, in user units (96 per inch); `percentBase`
// is what 100% means here.
bool ParseLength(std::string_view text, double percentBase, double& value) {
    // The output is written on success alone, so callers can preset a default and ignore the
    // result when a missing or malformed attribute should keep that default.
    text = Trim(text);
    const char* p = text.data();
    const char* end = p + text.size();
    double number = 0;
    if (!ScanNumber(p, end, number)) return false;
    // What follows the number has to be a known unit in full: "10 px" is accepted, "10 px wide" is
    // not.
    const std::string_view unit = Trim(std::string_view(p, static_cast<size_t>(end - p)));
    double scale = 1;
    // Absolute units follow from 96 per inch: "72pt" is 72 * 96 / 72 = 96. With a percentBase of
    // 200, "25%" gives 50. Styles here carry no font size, so em and rem are a fixed 16 units and
    // ex is 8.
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
    value = ClampNumber(number * scale);
    return true;
}

// ------------------------------------------------------------------ matrices

SvgMatrix Multiply(const SvgMatrix& m, const SvgMatrix& n) {  // n first, then m
    // Points map as x' = a*x + c*y + e and y' = b*x + d*y + f. The order of the arguments matters:
    // scaling by 2 and then moving by 10 sends x = 1 to 12, while moving first and then scaling
    // sends it to 22.
    SvgMatrix r;
    r.a = m.a * n.a + m.c * n.b;
    r.b = m.b * n.a + m.d * n.b;
    r.c = m.a * n.c + m.c * n.d;
    r.d = m.b * n.c + m.d * n.d;
    r.e = m.a * n.e + m.c * n.f + m.e;
    r.f = m.b * n.e + m.d * n.f + m.f;
    return r;
}

SvgMatrix Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
SvgMatrix Scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }

// Parsed numbers are bounded, but products of several matrices can still overflow to infinity or
// NaN. Callers test with this after multiplying and give up on the element or transform.
bool IsFiniteMatrix(const SvgMatrix& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.e) && std::isfinite(m.f);
}

// The transform that shows the view box inside a viewport of the given size.
SvgMatrix ViewBoxTransform(double viewX, double viewY, double viewWidth, double viewHeight, double width,
                           double height, double alignX, double alignY, bool stretch, bool slice) {
    // Divides by the view size, so callers must pass positive values; ParseViewBox and
    // FitSvgDrawing both check for that.
    double sx = width / viewWidth, sy = height / viewHeight;
    if (!stretch) sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
    // The alignment is the share of the leftover space put before the content. Fitting 100 by 50
    // into 200 by 200 scales by min(2, 4) = 2, leaves 100 in height, and with alignY 0.5 shifts
    // down by 50. With slice the scale is 4, the leftover width is 200 - 400 = -200, and tx is
    // -100.
    const double tx = (width - viewWidth * sx) * alignX - viewX * sx;
    const double ty = (height - viewHeight * sy) * alignY - viewY * sy;
    return {sx, 0, 0, sy, tx, ty};
}

void ParseAspect(std::string_view value, double& alignX, double& alignY, bool& stretch, bool& slice) {
    value = Trim(value);
    if (IStartsWith(value, "defer")) value = Trim(value.substr(5));
    // Without a second word find_first_of returns npos; the min turns that into the full length.
    const std::string_view align = value.substr(0, std::min(value.size(), value.find_first_of(" \t\r\n")));
    const std::string_view rest = Trim(value.substr(align.size()));
    stretch = false;
    // A missing or unreadable alignment stays centred with uniform scaling.
    alignX = alignY = 0.5;
    if (align == "none") {
        stretch = true;
    } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
        // "xMaxYMid" splits into "Max" and "Mid", giving alignX 1 and alignY 0.5. The words are
        // matched with their exact case.
        const std::string_view x = align.substr(1, 3), y = align.substr(5, 3);
        alignX = x == "Min" ? 0 : x == "Max" ? 1 : 0.5;
        alignY = y == "Min" ? 0 : y == "Max" ? 1 : 0.5;
    }
    slice = rest == "slice";
}

bool ParseViewBox(std::string_view value, double box[4]) {
    std::vector<double> numbers;
    // Reads up to five numbers, so that a list with one too many is noticed and refused; a limit
    // of four would accept it. Sizes must be positive because ViewBoxTransform divides by them,
    // and box is left unwritten on failure.
    ScanNumberList(value, numbers, 5);
    if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return false;
    std::copy(numbers.begin(), numbers.end(), box);
    return true;
}

// -------------------------------------------------------------------- colours

struct NamedColor {
    // Lower case, because ParseSvgColor lowers its key before the search.
    const char* name;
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

// The value -1 marks a character that is no hex digit; ParseSvgColor refuses the colour when it
// sees it.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Clamps first and then rounds to the nearest integer: 127.5 becomes 128, and rgb(300, -5, 0) ends
// up as 255, 0, 0.
uint8_t ToByte(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

// Components of rgb()/rgba()/hsl()/hsla(): numbers or percentages, separated by
// commas, spaces or a slash before the alpha. Percentages are returned as
// fractions with `percent` set.
bool ScanColorArguments(std::string_view inside, double values[4], bool percent[4], int& count) {
    const char* p = inside.data();
    const char* end = p + inside.size();
    count = 0;
    SkipSpaces(p, end);
    while (p < end) {
        // A fifth component makes the whole colour invalid, which also keeps the writes inside the
        // four-element arrays.
        if (count == 4) return false;
        double value = 0;
        if (!ScanNumber(p, end, value)) return false;
        percent[count] = p < end && *p == '%';
        if (percent[count]) {
            ++p;
            value /= 100;
        } else if (p + 3 <= end && IEquals(std::string_view(p, 3), "deg")) {
            // Plain hue numbers already count as degrees, so the suffix is just passed over.
            p += 3;
        }
        values[count++] = value;
        SkipSpaces(p, end);
        // At most one separator is consumed and its kind is not checked: "255,0 0/50%" reads as
        // four components, the last being 0.5 with its percent flag set.
        if (p < end && (*p == ',' || *p == '/')) ++p;
        SkipSpaces(p, end);
    }
    return count >= 3;
}

// Here p and q are the lowest and highest channel level and t is the hue, 1 being a full turn.
// Callers shift the hue by a third either way, so it is wrapped once. The result climbs from p to
// q over the first sixth, holds q up to a half, falls back until two thirds and stays at p.
double HueToRgb(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

}  // namespace

// Tries hex digits, then a function, then a keyword. The output is written right before a return
// of true, so a caller's default survives unreadable text. The packing is alpha in the top byte,
// then red, green and blue.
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
            // The short form repeats each digit: f becomes 255 because 15 * 17 = 255, so "#f80"
            // equals "#ff8800". When four or eight digits are given, the last ones are alpha.
            r = nibbles[0] * 17u, g = nibbles[1] * 17u, b = nibbles[2] * 17u;
            if (hex.size() == 4) a = nibbles[3] * 17u;
        } else {
            r = nibbles[0] * 16u + nibbles[1], g = nibbles[2] * 16u + nibbles[3], b = nibbles[4] * 16u + nibbles[5];
            if (hex.size() == 8) a = nibbles[6] * 16u + nibbles[7];
        }
        argb = a << 24 | r << 16 | g << 8 | b;
        return true;
    }
    const size_t open = value.find('(');
    if (open != std::string_view::npos) {
        // The closing parenthesis has to be the last character; text after it makes the colour
        // invalid.
        if (value.back() != ')') return false;
        const std::string_view function = Trim(value.substr(0, open));
        const std::string_view inside = value.substr(open + 1, value.size() - open - 2);
        double v[4] = {0, 0, 0, 1};
        bool percent[4] = {};
        int count = 0;
        if (!ScanColorArguments(inside, v, percent, count)) return false;
        // An alpha of "50%" has already become 0.5, and a plain number is a fraction as written,
        // so both forms are handled alike.
        const double alpha = count == 4 ? std::clamp(v[3], 0.0, 1.0) : 1.0;
        double r, g, b;
        if (IEquals(function, "rgb") || IEquals(function, "rgba")) {
            // Percentages arrive as fractions, so "100%" gives 1 * 255; plain numbers are used as
            // they are, and ToByte clamps both.
            r = percent[0] ? v[0] * 255 : v[0];
            g = percent[1] ? v[1] * 255 : v[1];
            b = percent[2] ? v[2] * 255 : v[2];
        } else if (IEquals(function, "hsl") || IEquals(function, "hsla")) {
            // The second fmod after adding a turn brings negative hues into range: -30 becomes
            // 330, and 390 becomes 30.
            const double h = std::fmod(std::fmod(v[0], 360.0) + 360.0, 360.0) / 360.0;
            const double s = std::clamp(percent[1] ? v[1] : v[1] / 100, 0.0, 1.0);
            const double l = std::clamp(percent[2] ? v[2] : v[2] / 100, 0.0, 1.0);
            // For hsl(120, 100%, 50%), q is 0.5 + 1 - 0.5 = 1 and p is 0. Green sees hue 1/3, on
            // the plateau, and gets 255; red and blue land at the low ends of the ramp and get 0.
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
    // The longest keyword, "lightgoldenrodyellow", has 20 letters, so longer text cannot be a
    // name. The test also keeps the copy below within its buffer.
    if (value.size() > 24) return false;
    char lower[25] = {};
    for (size_t i = 0; i < value.size(); ++i) lower[i] = Lower(value[i]);
    const std::string_view name(lower, value.size());
    if (name == "transparent") {
        argb = 0;
        return true;
    }
    // lower_bound yields the first entry that is not below the key, which need not be equal to it,
    // hence the comparison afterwards. The search depends on the table staying sorted.
    const auto found = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), name,
                                        [](const NamedColor& entry, std::string_view key) { return entry.name < key; });
    if (found == std::end(kNamedColors) || found->name != name) return false;
    argb = 0xFF000000u | found->rgb;
    return true;
}

bool ParseSvgTransform(std::string_view value, SvgMatrix& matrix) {
    // A failure puts the default matrix back and returns false, so a list is applied as a whole or
    // not at all. Walk ignores the result, so an element with an unreadable transform is still
    // drawn, under its parent's matrix and this default.
    matrix = {};
    const char* p = value.data();
    const char* end = p + value.size();
    SkipSpacesAndComma(p, end);
    while (p < end) {
        const char* nameStart = p;
        while (p < end && (IsWordChar(*p))) ++p;
        const std::string_view name(nameStart, static_cast<size_t>(p - nameStart));
        SkipSpaces(p, end);
        if (p >= end || *p != '(') return matrix = {}, false;
        ++p;
        double args[6] = {};
        int count = 0;
        SkipSpaces(p, end);
        while (p < end && *p != ')') {
            // The count is tested before scanning, so a seventh argument is refused before it
            // could be written past the array.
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
            step = Translation(args[0], count == 2 ? args[1] : 0);
        } else if (name == "scale" && (count == 1 || count == 2)) {
            step = Scaling(args[0], count == 2 ? args[1] : args[0]);
        } else if (name == "rotate" && (count == 1 || count == 3)) {
            // Whole turns are removed first, so that large angles do not lose precision in the
            // sine and cosine. The skews below reduce by 180 degrees, the period of the tangent.
            const double angle = std::fmod(args[0], 360.0) * kPi / 180;
            const SvgMatrix rotation = {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
            // Rotation about a point moves that point to the origin, turns, and moves back. With
            // rotate(90, 10, 0) the point (10, 0) stays where it is.
            step = count == 3 ? Multiply(Translation(args[1], args[2]),
                                         Multiply(rotation, Translation(-args[1], -args[2])))
                              : rotation;
        } else if (name == "skewX" && count == 1) {
            step = {1, 0, std::tan(std::fmod(args[0], 180.0) * kPi / 180), 1, 0, 0};
        } else if (name == "skewY" && count == 1) {
            step = {1, std::tan(std::fmod(args[0], 180.0) * kPi / 180), 0, 1, 0, 0};
        } else {
            return matrix = {}, false;
        }
        // Multiplying on the right makes the last function in the list act first: "translate(10)
        // scale(2)" sends x = 1 to 2 and then to 12.
        matrix = Multiply(matrix, step);
        SkipSpacesAndComma(p, end);
    }
    if (!IsFiniteMatrix(matrix)) return matrix = {}, false;
    return true;
}

// ------------------------------------------------------------ root-tag rewrite

namespace {

// Position just past markup that is not an element (comment, processing
// instruction, declaration) starting at `at`, or npos when it never ends.
size_t SkipNonElement(std::string_view text, size_t at) {
    // The position must lie inside the text, because compare throws when it starts beyond the end;
    // both callers pass the place of a "<" they have just found.
    if (text.compare(at, 4, "<!--") == 0) {
        const size_t close = text.find("-->", at + 4);
        return close == std::string_view::npos ? close : close + 3;
    }
    if (text.compare(at, 9, "<![CDATA[") == 0) {
        const size_t close = text.find("]]>", at + 9);
        return close == std::string_view::npos ? close : close + 3;
    }
    if (text.compare(at, 2, "<?") == 0) {
        const size_t close = text.find("?>", at + 2);
        return close == std::string_view::npos ? close : close + 2;
    }
    // <!DOCTYPE …> with an optional internal subset in brackets.
    int brackets = 0;
    char quote = 0;
    // Declarations inside the square brackets end with ">" too, and quoted strings may contain
    // one. Neither may end the DOCTYPE, so quotes and bracket depth are tracked.
    for (size_t i = at + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            brackets = std::max(0, brackets - 1);
        } else if (c == '>' && brackets == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

struct AttributeSpan {
    // Stays npos while the attribute has not been met. The span runs from the name to the end of
    // the value, so a replacement rewrites both together.
    size_t begin = std::string_view::npos;  // start of the name
    size_t end = 0;                         // past the value
};

}  // namespace

std::string FitSvgRootText(std::string_view text, int width, int height) {
    // Just the root tag is edited and the other bytes are copied as they are. If the tag is
    // missing, cut off or holds an unclosed quote, the text comes back unchanged.
    size_t root = std::string_view::npos;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && (text[at + 1] == '!' || text[at + 1] == '?')) {
            const size_t past = SkipNonElement(text, at);
            if (past == std::string_view::npos) break;
            // Steps back by one because the loop header resumes its search at at + 1.
            at = past - 1;
            continue;
        }
        // The character after the four must not be a word character, or a longer element name
        // beginning with "svg" would be taken for the root.
        if (at + 4 <= text.size() && IEquals(text.substr(at, 4), "<svg") &&
            (at + 4 == text.size() || !IsWordChar(text[at + 4]))) {
            root = at;
            break;
        }
    }
    if (root == std::string_view::npos) return std::string(text);

    // Walk the root tag's attributes, honouring quotes, up to its ">".
    AttributeSpan widthSpan, heightSpan;
    bool hasAspect = false;
    size_t close = std::string_view::npos;  // index of the tag's ">"
    bool selfClosing = false;
    size_t p = root + 4;
    while (p < text.size()) {
        const char c = text[p];
        if (IsSpace(c)) {
            ++p;
            continue;
        }
        if (c == '>') {
            close = p;
            break;
        }
        if (c == '/' && p + 1 < text.size() && text[p + 1] == '>') {
            close = p + 1;
            selfClosing = true;
            break;
        }
        const size_t nameStart = p;
        while (p < text.size() && !IsSpace(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != '/') ++p;
        if (p == nameStart) {
            ++p;  // a stray "/" or "="
            continue;
        }
        const std::string_view name = text.substr(nameStart, p - nameStart);
        size_t q = p;
        while (q < text.size() && IsSpace(text[q])) ++q;
        if (q < text.size() && text[q] == '=') {
            ++q;
            while (q < text.size() && IsSpace(text[q])) ++q;
            if (q < text.size() && (text[q] == '"' || text[q] == '\'')) {
                // Jumps to the matching quote, so a ">" or "/" inside the value does not end the
                // tag.
                const size_t quoteEnd = text.find(text[q], q + 1);
                if (quoteEnd == std::string_view::npos) return std::string(text);
                q = quoteEnd + 1;
            } else {
                while (q < text.size() && !IsSpace(text[q]) && text[q] != '>') ++q;
            }
            p = q;
        }
        // The first occurrence is the one replaced. For an attribute without a value p still
        // stands at the end of the name, so the span covers the name alone.
        if (IEquals(name, "width") && widthSpan.begin == std::string_view::npos) widthSpan = {nameStart, p};
        if (IEquals(name, "height") && heightSpan.begin == std::string_view::npos) heightSpan = {nameStart, p};
        if (IEquals(name, "preserveAspectRatio")) hasAspect = true;
    }
    if (close == std::string_view::npos) return std::string(text);

    const std::string widthAttribute = "width=\"" + std::to_string(width) + "\"";
    const std::string heightAttribute = "height=\"" + std::to_string(height) + "\"";
    std::string inserted;
    // Missing attributes are collected with a leading space, to be put in just before the end of
    // the tag. A preserveAspectRatio that is already there is kept as written.
    if (widthSpan.begin == std::string_view::npos) inserted += " " + widthAttribute;
    if (heightSpan.begin == std::string_view::npos) inserted += " " + heightAttribute;
    if (!hasAspect) inserted += " preserveAspectRatio=\"xMidYMid meet\"";

    struct Replacement {
        size_t begin, end;
        const std::string* with;
    };
    Replacement replacements[2];
    int count = 0;
    if (widthSpan.begin != std::string_view::npos) replacements[count++] = {widthSpan.begin, widthSpan.end, &widthAttribute};
    if (heightSpan.begin != std::string_view::npos)
        replacements[count++] = {heightSpan.begin, heightSpan.end, &heightAttribute};
    // The copy below moves forward through the text once, so the spans must be in text order;
    // height may well come before width.
    if (count == 2 && replacements[1].begin < replacements[0].begin) std::swap(replacements[0], replacements[1]);

    // For a self-closing tag close is the ">" after the slash, so the insertion goes one place
    // earlier, before the slash. With 64 by 32, a tag whose sole attribute is width="10" ends up
    // with width="64" height="32" preserveAspectRatio="xMidYMid meet".
    const size_t insertAt = selfClosing ? close - 1 : close;
    std::string result;
    result.reserve(text.size() + inserted.size() + 64);
    // Marks how far the source has been copied. Each replacement copies the text before its span,
    // writes the new attribute and skips the old one.
    size_t copied = 0;
    for (int i = 0; i < count; ++i) {
        result.append(text.substr(copied, replacements[i].begin - copied));
        result += *replacements[i].with;
        copied = replacements[i].end;
    }
    result.append(text.substr(copied, insertAt - copied));
    result += inserted;
    result.append(text.substr(insertAt));
    return result;
}

// ------------------------------------------------------------ element tree

namespace {

// Nodes refer to one another by index, which stays valid while the vector grows; -1 means there is
// no such node. The ranges are byte offsets into Document::text: attributes cover what follows the
// tag name, content covers what lies between the start and end tags.
struct Node {
    std::string_view name;  // local name, without an "svg:" prefix
    uint32_t attributesBegin = 0, attributesEnd = 0;
    uint32_t contentBegin = 0, contentEnd = 0;
    int32_t parent = -1, firstChild = -1, lastChild = -1, nextSibling = -1;
};

struct Document {
    // Not owned. Element names, attribute values and style rules are views into this text, so it
    // must stay alive and unchanged until the parse is over.
    std::string_view text;
    std::vector<Node> nodes;  // nodes[0] is the root <svg>
};

// "svg:rect" becomes "rect". Another prefix yields a marker that equals none of the element names
// the walk draws.
std::string_view LocalName(std::string_view name) {
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos) return name;
    // Elements of other namespaces (editor metadata) never draw.
    return name.substr(0, colon) == "svg" ? name.substr(colon + 1) : std::string_view("-foreign");
}

// Builds the element tree without recursion. Text is skipped; the content of
// each element is remembered for <style>. A truncated file keeps what was
// complete; elements nested deeper than kSvgMaxDepth are dropped with their
// content; end tags that match no open element are ignored.
bool ScanElements(std::string_view text, Document& document) {
    document.text = text;
    std::vector<int32_t> open;    // indices of open recorded elements
    // Kept parallel to the list above. End tags are matched against the name as written, prefix
    // included, and the nodes do not store that form.
    std::vector<std::string_view> openNames;
    int dropped = 0;              // open elements below the depth limit
    size_t at = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        if (at + 1 >= text.size()) break;
        const char next = text[at + 1];
        if (next == '!' || next == '?') {
            // Markup inside comments and CDATA is jumped over and creates no nodes. It still lies
            // within the content range of the surrounding element, which is why ParseStyleSheet
            // has to deal with CDATA markers.
            const size_t past = SkipNonElement(text, at);
            if (past == std::string_view::npos) break;
            at = past;
            continue;
        }
        if (next == '/') {
            const size_t close = text.find('>', at);
            if (close == std::string_view::npos) break;
            const std::string_view name = Trim(text.substr(at + 2, close - at - 2));
            // While elements below the depth limit are open, end tags are credited to them by
            // count and not by name, until the scan is back at the recorded level.
            if (dropped > 0) {
                --dropped;
            } else {
                // Close the innermost open element of that name and everything inside it.
                for (size_t i = open.size(); i-- > 0;) {
                    // With g, a and text open, an end tag for g also closes a and text, and the
                    // content of the three ends at the same place. An end tag without a partner
                    // changes nothing.
                    if (openNames[i] != name) continue;
                    for (size_t j = open.size(); j-- > i;) document.nodes[open[j]].contentEnd = static_cast<uint32_t>(at);
                    open.resize(i);
                    openNames.resize(i);
                    break;
                }
                if (open.empty() && !document.nodes.empty()) return true;  // the root is complete
            }
            at = close + 1;
            continue;
        }
        // A start tag: its name, then attributes up to ">" or "/>", honouring quotes.
        size_t p = at + 1;
        while (p < text.size() && !IsSpace(text[p]) && text[p] != '>' && text[p] != '/') ++p;
        const std::string_view rawName = text.substr(at + 1, p - at - 1);
        const size_t attributesBegin = p;
        size_t close = std::string_view::npos;
        bool selfClosing = false;
        while (p < text.size()) {
            const char c = text[p];
            // Jumping over quoted values keeps a ">" inside them from ending the tag.
            if (c == '"' || c == '\'') {
                const size_t quoteEnd = text.find(c, p + 1);
                if (quoteEnd == std::string_view::npos) break;
                p = quoteEnd + 1;
                continue;
            }
            if (c == '>') {
                close = p;
                selfClosing = p > attributesBegin && text[p - 1] == '/';
                break;
            }
            ++p;
        }
        if (close == std::string_view::npos) break;  // truncated inside a tag
        at = close + 1;
        if (rawName.empty()) continue;
        if (document.nodes.empty()) {
            // The first element decides: a text whose root is not an svg element is refused.
            if (LocalName(rawName) != "svg") return false;
        } else if (open.empty()) {
            break;  // anything after a complete root is not part of the drawing
        }
        // Self-closing elements are not counted, since no end tag will come to take the count down
        // again.
        if (dropped > 0 || static_cast<int>(open.size()) >= kSvgMaxDepth) {
            if (!selfClosing) ++dropped;
            continue;
        }
        // At the element limit the scan stops and the tree built so far is used; elements still
        // open get their end from the loop at the bottom.
        if (document.nodes.size() >= kSvgMaxElements) break;
        Node node;
        node.name = LocalName(rawName);
        node.attributesBegin = static_cast<uint32_t>(attributesBegin);
        // The closing slash is left out, so it does not reach the attribute reader.
        node.attributesEnd = static_cast<uint32_t>(selfClosing ? close - 1 : close);
        // The range is empty until an end tag is met. Self-closing elements keep it empty, and
        // LoadStyleSheets skips style elements in that state.
        node.contentBegin = node.contentEnd = static_cast<uint32_t>(close + 1);
        const int32_t index = static_cast<int32_t>(document.nodes.size());
        if (!open.empty()) {
            // This reference is used before push_back and not afterwards, because growth may move
            // the nodes. Linking through lastChild keeps the children in document order without
            // walking the list.
            Node& parent = document.nodes[open.back()];
            node.parent = open.back();
            if (parent.lastChild >= 0) document.nodes[parent.lastChild].nextSibling = index;
            else parent.firstChild = index;
            parent.lastChild = index;
        }
        document.nodes.push_back(node);
        if (!selfClosing) {
            open.push_back(index);
            openNames.push_back(rawName);
        } else if (open.empty()) {
            return true;  // <svg/>
        }
    }
    // Truncated: elements still open end with the text.
    for (int32_t index : open) document.nodes[index].contentEnd = static_cast<uint32_t>(text.size());
    return !document.nodes.empty();
}

// Both parts are raw slices of the text; character references in a value are not decoded.
struct Attribute {
    std::string_view name;
    std::string_view value;
};

// Nodes store just a range, so attributes are parsed again whenever an element is visited. The
// vector is cleared first, which lets callers reuse one across nodes.
void ReadAttributes(const Document& document, const Node& node, std::vector<Attribute>& attributes) {
    attributes.clear();
    const std::string_view text = document.text.substr(node.attributesBegin, node.attributesEnd - node.attributesBegin);
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && IsSpace(text[p])) ++p;
        const size_t nameStart = p;
        while (p < text.size() && !IsSpace(text[p]) && text[p] != '=' && text[p] != '/') ++p;
        if (p == nameStart) {
            // Steps over a stray "=" or "/"; without this the loop would stay on the same
            // character.
            ++p;
            continue;
        }
        Attribute attribute{text.substr(nameStart, p - nameStart), {}};
        while (p < text.size() && IsSpace(text[p])) ++p;
        if (p < text.size() && text[p] == '=') {
            ++p;
            while (p < text.size() && IsSpace(text[p])) ++p;
            if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
                const size_t quoteEnd = text.find(text[p], p + 1);
                const size_t valueEnd = quoteEnd == std::string_view::npos ? text.size() : quoteEnd;
                attribute.value = text.substr(p + 1, valueEnd - p - 1);
                p = valueEnd + 1;
            } else {
                const size_t valueStart = p;
                while (p < text.size() && !IsSpace(text[p])) ++p;
                attribute.value = text.substr(valueStart, p - valueStart);
            }
        }
        // An attribute without "=" is recorded with an empty value, which HasAttribute still
        // reports as present.
        attributes.push_back(attribute);
    }
}

// The first match wins. An absent attribute and an empty one both give an empty view; HasAttribute
// tells them apart.
std::string_view FindAttribute(const std::vector<Attribute>& attributes, std::string_view name) {
    for (const Attribute& attribute : attributes)
        if (attribute.name == name) return attribute.value;
    return {};
}

bool HasAttribute(const std::vector<Attribute>& attributes, std::string_view name) {
    for (const Attribute& attribute : attributes)
        if (attribute.name == name) return true;
    return false;
}

// --------------------------------------------------------------- style sheets

enum class SelectorKind : uint8_t { Universal, Type, Class, Id, TypeClass };

struct CssRule {
    SelectorKind kind;
    std::string_view type;  // element name for Type and TypeClass
    std::string_view key;   // class or id
    // A type counts 1, a class 10, both together 11, an id 100 and "*" 0. A supported selector has
    // at most one part of each kind, so these sums rank them without overlap.
    uint32_t specificity;
    uint32_t order;
    std::string_view declarations;
};

struct StyleSheet {
    std::vector<CssRule> rules;
    // Indices into rules, filed under the name an element can look up directly, so that styling an
    // element does not test the whole sheet. Rules with a type and a class are filed under the
    // class.
    std::unordered_map<std::string_view, std::vector<uint32_t>> byClass, byId, byType;
    std::vector<uint32_t> universal;
};

bool IsIdentifier(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsWordChar(c) && c != '-' && !(static_cast<unsigned char>(c) >= 0x80)) return false;
    return true;
}

void AddSelector(StyleSheet& sheet, std::string_view selector, std::string_view declarations) {
    selector = Trim(selector);
    // The order equals the index the rule will get, so later rules win ties. A selector that is
    // refused adds nothing and leaves no gap in the numbering.
    CssRule rule{SelectorKind::Universal, {}, {}, 0, static_cast<uint32_t>(sheet.rules.size()), declarations};
    if (selector == "*") {
        rule.kind = SelectorKind::Universal;
    } else if (!selector.empty() && selector[0] == '.' && IsIdentifier(selector.substr(1))) {
        rule = {SelectorKind::Class, {}, selector.substr(1), 10, rule.order, declarations};
    } else if (!selector.empty() && selector[0] == '#' && IsIdentifier(selector.substr(1))) {
        rule = {SelectorKind::Id, {}, selector.substr(1), 100, rule.order, declarations};
    } else if (IsIdentifier(selector)) {
        rule = {SelectorKind::Type, selector, {}, 1, rule.order, declarations};
    } else {
        // "rect.big" splits into a type and a class. "rect.big.red" is refused, because the part
        // after the first dot is not an identifier.
        const size_t dot = selector.find('.');
        if (dot == std::string_view::npos || !IsIdentifier(selector.substr(0, dot)) ||
            !IsIdentifier(selector.substr(dot + 1)))
            return;  // combinators, attributes and pseudo-classes are not matched
        rule = {SelectorKind::TypeClass, selector.substr(0, dot), selector.substr(dot + 1), 11, rule.order, declarations};
    }
    const uint32_t index = static_cast<uint32_t>(sheet.rules.size());
    sheet.rules.push_back(rule);
    switch (rule.kind) {
        case SelectorKind::Universal: sheet.universal.push_back(index); break;
        case SelectorKind::Type: sheet.byType[rule.type].push_back(index); break;
        case SelectorKind::Class:
        case SelectorKind::TypeClass: sheet.byClass[rule.key].push_back(index); break;
        case SelectorKind::Id: sheet.byId[rule.key].push_back(index); break;
    }
}

// Position past a "/* */" comment at p, or p itself.
size_t SkipCssComment(std::string_view css, size_t p) {
    if (css.compare(p, 2, "/*") != 0) return p;
    const size_t close = css.find("*/", p + 2);
    return close == std::string_view::npos ? css.size() : close + 2;
}

void ParseStyleSheet(std::string_view css, StyleSheet& sheet) {
    constexpr size_t kMaxRules = 20000;
    size_t p = 0;
    // Handles one item per round: a comment, a marker, an at-rule, a stray statement or a rule
    // block. Each branch moves p forward, which is what ends the loop.
    while (p < css.size() && sheet.rules.size() < kMaxRules) {
        const size_t skipped = SkipCssComment(css, p);
        if (skipped != p) {
            p = skipped;
            continue;
        }
        if (IsSpace(css[p]) || css[p] == '}') {
            ++p;
            continue;
        }
        // A style element's content is raw text, so these wrappers turn up here. The markers are
        // passed over and what they enclose is read as CSS.
        if (css.compare(p, 9, "<![CDATA[") == 0) {
            p += 9;
            continue;
        }
        if (css.compare(p, 3, "]]>") == 0 || css.compare(p, 4, "<!--") == 0 || css.compare(p, 3, "-->") == 0) {
            p += css[p] == '<' ? 4 : 3;
            continue;
        }
        // The nearest brace or semicolon tells what begins at p: a brace opens a block, a
        // semicolon ends a statement.
        const size_t open = css.find_first_of("{;", p);
        if (open == std::string_view::npos) break;
        if (css[p] == '@') {
            // At-rules: a statement up to ";" or a block with nested braces, all skipped.
            if (css[open] == ';') {
                p = open + 1;
                continue;
            }
            // Counting braces skips rules nested in a block, such as those inside @media, together
            // with it. If the braces do not balance, q reaches the end of the text and the outer
            // loop stops.
            int depth = 0;
            size_t q = open;
            for (; q < css.size(); ++q) {
                if (css[q] == '{') ++depth;
                else if (css[q] == '}' && --depth == 0) break;
            }
            p = q + 1;
            continue;
        }
        if (css[open] == ';') {
            p = open + 1;
            continue;
        }
        // A last block without its brace runs to the end of the sheet; its declarations still
        // count, and the loop ends after adding them.
        const size_t close = css.find('}', open);
        const std::string_view declarations =
            css.substr(open + 1, (close == std::string_view::npos ? css.size() : close) - open - 1);
        std::string_view selectors = css.substr(p, open - p);
        while (!selectors.empty()) {
            const size_t comma = selectors.find(',');
            // A comma list becomes one rule per selector, sharing the same declarations: "rect,
            // .big" files one rule by type and one by class, each with its own specificity.
            AddSelector(sheet, selectors.substr(0, comma), declarations);
            if (comma == std::string_view::npos) break;
            selectors.remove_prefix(comma + 1);
        }
        if (close == std::string_view::npos) break;
        p = close + 1;
    }
}

// Calls `apply(name, value)` for each "name: value" of a declaration block.
template <typename Apply>
void ForEachDeclaration(std::string_view block, Apply&& apply) {
    while (!block.empty()) {
        size_t end = 0;
        // A semicolon inside parentheses does not end the declaration, which keeps values like
        // url(data:image/png;base64,...) in one piece.
        int parentheses = 0;
        for (; end < block.size(); ++end) {
            if (block[end] == '(') ++parentheses;
            else if (block[end] == ')') parentheses = std::max(0, parentheses - 1);
            else if (block[end] == ';' && parentheses == 0) break;
        }
        const std::string_view declaration = block.substr(0, end);
        // Splits at the first colon, so later ones stay in the value. A piece without a colon is
        // ignored.
        const size_t colon = declaration.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = Trim(declaration.substr(colon + 1));
            // Cuts off "!important" and what follows; the declaration then ranks like its
            // neighbours.
            const size_t important = value.find('!');
            if (important != std::string_view::npos) value = Trim(value.substr(0, important));
            apply(Trim(declaration.substr(0, colon)), value);
        }
        if (end >= block.size()) break;
        block.remove_prefix(end + 1);
    }
}

// -------------------------------------------------------------------- styles

enum class PaintKind : uint8_t { None, Color, CurrentColor, Reference };

// The kind decides which other fields count: argb for a plain colour, reference and the fallback
// fields for a reference. A fallback of "none" is stored as hasFallback with colour 0, which
// ResolvePaint turns into no paint because its alpha is 0.
struct Paint {
    PaintKind kind = PaintKind::None;
    uint32_t argb = 0;
    std::string_view reference;  // id without "#"
    bool hasFallback = false;
    uint32_t fallback = 0;
    bool fallbackIsCurrent = false;
};

// An element's style begins as a copy of its parent's, which is how inheritance works here. The
// defaults below apply to the root before its own properties: black fill, no stroke, opaque,
// visible.
struct Style {
    Paint fill{PaintKind::Color, 0xFF000000u};
    Paint stroke;
    uint32_t color = 0xFF000000u;
    float fillOpacity = 1, strokeOpacity = 1;
    float opacity = 1;  // the element's own, times its ancestors'
    float strokeWidth = 1;
    float miterLimit = 4;
    float dashOffset = 0;
    uint32_t firstDash = 0, dashCount = 0;  // into the parser's dash pool; in user units
    bool evenOdd = false;
    bool visible = true;
    bool displayNone = false;
    SvgLineCap cap = SvgLineCap::Butt;
    SvgLineJoin join = SvgLineJoin::Miter;
};

// Unreadable text gives back current. Readable values are clamped, so "50%" is 0.5 and "150%" is
// 1.
float Opacity(std::string_view value, float current) {
    value = Trim(value);
    const char* p = value.data();
    const char* end = p + value.size();
    double number = 0;
    if (!ScanNumber(p, end, number)) return current;
    if (p < end && *p == '%') number /= 100;
    return static_cast<float>(std::clamp(number, 0.0, 1.0));
}

// Returns false without touching paint for "inherit" and for values it cannot read, so the paint
// already in the style remains.
bool ParsePaint(std::string_view value, Paint& paint) {
    value = Trim(value);
    if (value.empty() || value == "inherit") return false;
    if (value == "none") {
        paint = {};
        return true;
    }
    if (IEquals(value, "currentColor")) {
        paint = {PaintKind::CurrentColor};
        return true;
    }
    if (IStartsWith(value, "url(")) {
        // The id lies between "url(" and the first closing parenthesis, and quotes around it are
        // removed. A target that does not begin with "#" is not an id of this document and is
        // refused.
        const size_t close = value.find(')');
        if (close == std::string_view::npos) return false;
        std::string_view reference = Trim(value.substr(4, close - 4));
        if (!reference.empty() && (reference.front() == '"' || reference.front() == '\'')) {
            reference.remove_prefix(1);
            if (!reference.empty() && (reference.back() == '"' || reference.back() == '\'')) reference.remove_suffix(1);
        }
        if (reference.empty() || reference.front() != '#') return false;
        Paint result{PaintKind::Reference, 0, reference.substr(1)};
        // Text after the parenthesis is used when the reference does not lead to a gradient: in
        // "url(#a) red" the fallback is red. Unreadable text there leaves the paint without a
        // fallback.
        const std::string_view fallback = Trim(value.substr(close + 1));
        if (IEquals(fallback, "currentColor")) {
            result.hasFallback = result.fallbackIsCurrent = true;
        } else if (fallback == "none") {
            result.hasFallback = true;
        } else if (ParseSvgColor(fallback, result.fallback)) {
            result.hasFallback = true;
        }
        paint = result;
        return true;
    }
    uint32_t argb = 0;
    if (!ParseSvgColor(value, argb)) return false;
    paint = {PaintKind::Color, argb};
    return true;
}

// Context of the element being styled: what percentages mean, where dash
// arrays are pooled.
constexpr size_t kMaxPooledDashes = 1u << 20;

struct StyleContext {
    double diagonal = 100;  // percentage base of stroke widths and dashes
    // Lengths are appended here and a style keeps a first index and a count. With a null pool,
    // dash lists are ignored.
    std::vector<float>* dashPool = nullptr;
};

// Sets the field that the name stands for. A number or colour that cannot be read leaves the
// earlier value in place. Calls have to run from the weakest source to the strongest, since later
// ones overwrite.
void ApplyProperty(Style& style, std::string_view name, std::string_view value, const StyleContext& context) {
    value = Trim(value);
    if (value.empty() || value == "inherit") return;
    if (name == "fill") {
        ParsePaint(value, style.fill);
    } else if (name == "stroke") {
        ParsePaint(value, style.stroke);
    } else if (name == "color") {
        uint32_t argb = 0;
        if (ParseSvgColor(value, argb)) style.color = argb;
    } else if (name == "fill-opacity") {
        style.fillOpacity = Opacity(value, style.fillOpacity);
    } else if (name == "stroke-opacity") {
        style.strokeOpacity = Opacity(value, style.strokeOpacity);
    } else if (name == "opacity") {
        // The field holds the product over the ancestors, so this multiplies. ComputeStyle puts
        // the parent's value back before a sheet rule or inline declaration; otherwise two
        // competing rules of 0.5 would give 0.25.
        style.opacity *= Opacity(value, 1);
    } else if (name == "stroke-width") {
        double width = 0;
        if (ParseLength(value, context.diagonal, width) && width >= 0) style.strokeWidth = static_cast<float>(width);
    } else if (name == "stroke-miterlimit") {
        double limit = 0;
        // The limit is a plain ratio. With a percentage base of 0, "400%" comes out as 0 and fails
        // the test for at least 1.
        if (ParseLength(value, 0, limit) && limit >= 1) style.miterLimit = static_cast<float>(limit);
    } else if (name == "fill-rule") {
        if (value == "evenodd") style.evenOdd = true;
        else if (value == "nonzero") style.evenOdd = false;
    } else if (name == "stroke-linecap") {
        if (value == "round") style.cap = SvgLineCap::Round;
        else if (value == "square") style.cap = SvgLineCap::Square;
        else if (value == "butt") style.cap = SvgLineCap::Butt;
    } else if (name == "stroke-linejoin") {
        if (value == "round") style.join = SvgLineJoin::Round;
        else if (value == "bevel") style.join = SvgLineJoin::Bevel;
        else if (value == "miter" || value == "miter-clip" || value == "arcs") style.join = SvgLineJoin::Miter;
    } else if (name == "stroke-dasharray") {
        if (value == "none") {
            style.dashCount = 0;
            return;
        }
        // Every styled element may add to the pool: it is bounded like the points.
        if (!context.dashPool || context.dashPool->size() > kMaxPooledDashes) return;
        std::vector<float>& pool = *context.dashPool;
        const size_t first = pool.size();
        const char* p = value.data();
        const char* end = p + value.size();
        bool valid = true;
        double sum = 0;
        // A list is cut after 64 entries. Lengths go straight into the pool, and the resize below
        // takes them back if the list proves unusable.
        while (p < end && pool.size() - first < 64) {
            const char* start = p;
            while (p < end && *p != ',' && !IsSpace(*p)) ++p;
            double length = 0;
            if (p > start) {
                // A unit may follow each entry, and percentages refer to the viewport's diagonal,
                // as they do for stroke widths.
                if (!ParseLength(std::string_view(start, static_cast<size_t>(p - start)), context.diagonal, length) ||
                    length < 0) {
                    valid = false;
                    break;
                }
                pool.push_back(static_cast<float>(length));
                sum += length;
            }
            SkipSpacesAndComma(p, end);
        }
        const size_t count = pool.size() - first;
        // A malformed or negative entry keeps the inherited dashes. A readable list that is empty
        // or adds up to 0 means a solid line instead, so the count is cleared.
        if (!valid || count == 0 || !(sum > 0)) {
            pool.resize(first);
            if (valid) style.dashCount = 0;
            return;
        }
        // An odd list is repeated once, so that dashes and gaps alternate correctly: "5 3 2"
        // becomes 5 3 2 5 3 2.
        if (count % 2)
            for (size_t i = 0; i < count; ++i) pool.push_back(pool[first + i]);
        style.firstDash = static_cast<uint32_t>(first);
        style.dashCount = static_cast<uint32_t>(pool.size() - first);
    } else if (name == "stroke-dashoffset") {
        double offset = 0;
        if (ParseLength(value, context.diagonal, offset)) style.dashOffset = static_cast<float>(offset);
    } else if (name == "display") {
        // Another value than "none" switches the element back on, so a stronger rule can undo a
        // weaker one.
        style.displayNone = value == "none";
    } else if (name == "visibility") {
        // Words such as "hidden" and "collapse" hide the element. Children are still walked and
        // inherit this, and one of them may set "visible" again, unlike with display.
        style.visible = value == "visible";
    }
}

bool IsStyleProperty(std::string_view name) {
    // This list must match the names ApplyProperty handles. A property missing here would be
    // ignored as an attribute but would still work in a style sheet or style attribute.
    static const std::string_view names[] = {"fill",           "stroke",          "color",           "fill-opacity",
                                             "stroke-opacity", "opacity",         "stroke-width",    "stroke-miterlimit",
                                             "fill-rule",      "stroke-linecap",  "stroke-linejoin", "stroke-dasharray",
                                             "stroke-dashoffset", "display",      "visibility"};
    for (std::string_view known : names)
        if (known == name) return true;
    return false;
}

// ------------------------------------------------------------------ the walk

struct Viewport {
    double width = 100, height = 100;
    // The base for percentages that belong to neither axis, such as a circle's radius: a viewport
    // of 300 by 400 gives sqrt(250000 / 2), about 353.6.
    double Diagonal() const { return std::sqrt((width * width + height * height) / 2); }
};

// Carries out one parse: Run loads the sheets, then WalkChildren and Walk call each other down the
// tree, and DrawShape adds geometry through PathBuilder. Budgets, bounds and ids build up over the
// run and are not reset, so an instance is meant for a single Run.
class Parser {
public:
    // Both references are kept, so the document and the drawing must outlive the parser.
    Parser(const Document& document, SvgDrawing& drawing) : document_(document), drawing_(drawing) {}

    bool Run();

private:
    // Geometry of one element, appended to the drawing in drawing units.
    class PathBuilder;

    void LoadStyleSheets();
    void ComputeStyle(int32_t index, const std::vector<Attribute>& attributes, const Style& parent,
                      const Viewport& viewport, Style& style);
    void Walk(int32_t index, const Style& parentStyle, const SvgMatrix& ctm, const Viewport& viewport, int depth,
              int useDepth);
    void WalkChildren(int32_t index, const Style& style, const SvgMatrix& ctm, const Viewport& viewport, int depth,
                      int useDepth);
    void DrawShape(std::string_view name, const std::vector<Attribute>& attributes, const Style& style,
                   const SvgMatrix& ctm, const Viewport& viewport);
    int32_t FindById(std::string_view id);
    bool ResolvePaint(const Paint& paint, const Style& style, float opacity, uint32_t& argb);
    bool GradientColor(int32_t index, uint32_t& argb);

    const Document& document_;
    SvgDrawing& drawing_;
    StyleSheet sheet_;
    bool hasSheet_ = false;
    // Filled on the first call to FindById, so a document without references skips that pass. The
    // keys are views into the document's text.
    std::unordered_map<std::string_view, int32_t> ids_;
    bool idsBuilt_ = false;
    size_t visits_ = 0;
    // Counts elements reached through a use element. Nested uses multiply: ten uses of a group
    // that holds ten uses already make a hundred copies, far more than the text's size suggests.
    size_t useVisits_ = 0;
    // Set when the visit, use or point limit is reached, and shared by reference with the path
    // builder. From then on the walk returns at once and no points are added, but finished shapes
    // stay in the drawing.
    bool budgetSpent_ = false;
    std::vector<Attribute> scratch_;
    // Bounds in drawing units. They begin inverted, so the first point sets both ends.
    double minX_ = HUGE_VAL, minY_ = HUGE_VAL, maxX_ = -HUGE_VAL, maxY_ = -HUGE_VAL;
    float maxStroke_ = 0;
};

// Tracks the current point in the element's own units, because relative commands and reflections
// need it untransformed, while Emit stores transformed points. It remembers where the arrays ended
// when it was made, so its counts and Discard hold just as long as nothing else appends verbs or
// points.
class Parser::PathBuilder {
public:
    // The matrix and the budget flag are held by reference and must live as long as the builder.
    PathBuilder(SvgDrawing& drawing, const SvgMatrix& ctm, bool& budgetSpent)
        : drawing_(drawing), ctm_(ctm), budgetSpent_(budgetSpent), firstVerb_(drawing.verbs.size()),
          firstPoint_(drawing.points.size()) {}

    // Nothing is written yet. Begin adds the Move verb when something is actually drawn, so
    // repeated moves and a trailing move leave no points behind.
    void MoveTo(double x, double y) {
        cx_ = sx_ = x;
        cy_ = sy_ = y;
        pendingMove_ = true;
    }
    void LineTo(double x, double y) {
        if (!Begin(1)) return;
        Emit(SvgVerb::Line, {{x, y}});
        cx_ = x, cy_ = y;
    }
    void CubicTo(double x1, double y1, double x2, double y2, double x, double y) {
        if (!Begin(3)) return;
        Emit(SvgVerb::Cubic, {{x1, y1}, {x2, y2}, {x, y}});
        cx_ = x, cy_ = y;
    }
    void QuadTo(double x1, double y1, double x, double y) {
        // A quadratic curve is an exact cubic whose control points lie two thirds of the way to
        // the quadratic one. From (0, 0) with control (3, 3) to (6, 0), they are (2, 2) and (4,
        // 2).
        CubicTo(cx_ + 2.0 / 3 * (x1 - cx_), cy_ + 2.0 / 3 * (y1 - cy_), x + 2.0 / 3 * (x1 - x), y + 2.0 / 3 * (y1 - y),
                x, y);
    }
    void Close() {
        // Writes a verb when the subpath has drawn something, so a second "z" in a row adds
        // nothing. In either case the current point returns to the subpath's start.
        if (!pendingMove_ && drawing_.verbs.size() > firstVerb_ && drawing_.verbs.back() != SvgVerb::Close)
            drawing_.verbs.push_back(SvgVerb::Close);
        cx_ = sx_, cy_ = sy_;
        pendingMove_ = true;
    }
    void ArcTo(double rx, double ry, double rotation, bool largeArc, bool sweep, double x, double y);
    void Ellipse(double cx, double cy, double rx, double ry);

    double X() const { return cx_; }
    double Y() const { return cy_; }
    bool Empty() const { return drawing_.verbs.size() == firstVerb_; }
    size_t FirstVerb() const { return firstVerb_; }
    size_t FirstPoint() const { return firstPoint_; }
    // Cuts verbs and points back to their length before this element. Dashes pooled while styling
    // it stay.
    void Discard() {
        drawing_.verbs.resize(firstVerb_);
        drawing_.points.resize(firstPoint_);
    }

private:
    struct Local {
        double x, y;
    };

    bool Begin(size_t points) {
        // The extra 1 leaves room for the Move that may have to come before this command.
        if (budgetSpent_ || drawing_.points.size() + points + 1 > kSvgMaxPoints) {
            budgetSpent_ = true;
            return false;
        }
        if (pendingMove_) {
            // A drawing command after "Z" starts its subpath where the last one started.
            Emit(SvgVerb::Move, {{cx_, cy_}});
            pendingMove_ = false;
        }
        return true;
    }
    void Emit(SvgVerb verb, std::initializer_list<Local> points) {
        drawing_.verbs.push_back(verb);
        for (const Local& point : points) {
            const double x = ctm_.a * point.x + ctm_.c * point.y + ctm_.e;
            const double y = ctm_.b * point.x + ctm_.d * point.y + ctm_.f;
            // A coordinate that is infinite or NaN becomes 0 and large ones are clamped, so the
            // value is finite after the conversion to float.
            drawing_.points.push_back({static_cast<float>(std::isfinite(x) ? std::clamp(x, -kCoordinateLimit, kCoordinateLimit) : 0),
                                       static_cast<float>(std::isfinite(y) ? std::clamp(y, -kCoordinateLimit, kCoordinateLimit) : 0)});
        }
    }

    SvgDrawing& drawing_;
    const SvgMatrix& ctm_;
    bool& budgetSpent_;
    size_t firstVerb_, firstPoint_;
    double cx_ = 0, cy_ = 0, sx_ = 0, sy_ = 0;
    bool pendingMove_ = true;
};

void Parser::PathBuilder::ArcTo(double rx, double ry, double rotation, bool largeArc, bool sweep, double x, double y) {
    const double x1 = cx_, y1 = cy_;
    // An arc that ends where it starts has no defined ellipse and draws nothing.
    if (x1 == x && y1 == y) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Without both radii the arc is a straight line; leaving here also keeps the divisions by rx
    // and ry below defined.
    if (rx == 0 || ry == 0) return LineTo(x, y);
    const double phi = std::fmod(rotation, 360.0) * kPi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes. In that frame the two endpoints lie
    // symmetrically about the origin, which simplifies finding the centre.
    const double dx2 = (x1 - x) / 2, dy2 = (y1 - y) / 2;
    const double x1p = cosPhi * dx2 + sinPhi * dy2;
    const double y1p = -sinPhi * dx2 + cosPhi * dy2;
    // Above 1 the radii are too short to span the chord, so both grow by the square root. Radii of
    // 1 with endpoints 4 apart give lambda 4 and become 2, which makes a half circle.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After the radii have been scaled up to just fit, rounding can leave the numerator slightly
    // below 0; the max keeps the square root real.
    double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    // Two ellipses of this size pass through both endpoints, and the sign picks the centre that
    // the two flags ask for.
    if (largeArc == sweep) coefficient = -coefficient;
    const double cxp = coefficient * rx * y1p / ry;
    const double cyp = -coefficient * ry * x1p / rx;
    const double centreX = cosPhi * cxp - sinPhi * cyp + (x1 + x) / 2;
    const double centreY = sinPhi * cxp + cosPhi * cyp + (y1 + y) / 2;
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double theta = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // atan2 gives a turn of at most half a circle. If its sign disagrees with the sweep flag, a
    // full turn is added or removed to go the other way round.
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (sweep && delta < 0) delta += 2 * kPi;
    if (!std::isfinite(centreX) || !std::isfinite(centreY) || !std::isfinite(theta) || !std::isfinite(delta))
        return LineTo(x, y);
    // One cubic covers at most a quarter turn. The small subtraction keeps an exact quarter, whose
    // quotient may come out slightly above 1, from being split in two.
    const int segments = std::clamp(static_cast<int>(std::ceil(std::fabs(delta) / (kPi / 2) - 1e-9)), 1, 4);
    const double step = delta / segments;
    // Distance of the control points from the ends on a unit circle. For a quarter turn it is
    // about 0.5523, the same constant that Ellipse uses.
    const double kappa = 4.0 / 3 * std::tan(step / 4);
    // Takes a point of the unit circle to the real ellipse by scaling with the radii, turning by
    // phi and moving to the centre.
    auto map = [&](double ex, double ey, double& outX, double& outY) {
        outX = centreX + rx * cosPhi * ex - ry * sinPhi * ey;
        outY = centreY + rx * sinPhi * ex + ry * cosPhi * ey;
    };
    double angle = theta;
    for (int i = 0; i < segments; ++i) {
        const double next = angle + step;
        const double c0 = std::cos(angle), s0 = std::sin(angle), c1 = std::cos(next), s1 = std::sin(next);
        double ax, ay, bx, by, ex, ey;
        map(c0 - kappa * s0, s0 + kappa * c0, ax, ay);
        map(c1 + kappa * s1, s1 - kappa * c1, bx, by);
        // The last piece ends on the given endpoint itself, so rounding in the angles does not
        // shift the point from which the next command continues.
        if (i == segments - 1) ex = x, ey = y;
        else map(c1, s1, ex, ey);
        CubicTo(ax, ay, bx, by, ex, ey);
        angle = next;
    }
}

void Parser::PathBuilder::Ellipse(double cx, double cy, double rx, double ry) {
    constexpr double k = 0.5522847498307936;
    // Begins at the rightmost point and runs towards larger y first, in four quarter curves;
    // dashes therefore start there as well.
    MoveTo(cx + rx, cy);
    CubicTo(cx + rx, cy + ry * k, cx + rx * k, cy + ry, cx, cy + ry);
    CubicTo(cx - rx * k, cy + ry, cx - rx, cy + ry * k, cx - rx, cy);
    CubicTo(cx - rx, cy - ry * k, cx - rx * k, cy - ry, cx, cy - ry);
    CubicTo(cx + rx * k, cy - ry, cx + rx, cy - ry * k, cx + rx, cy);
    Close();
}

// Path data: every command, implicit repetition, relative forms, smooth
// curves. Stops at the first error and keeps what came before it.
template <typename Builder>
void AddPathData(std::string_view data, Builder& builder) {
    const char* p = data.data();
    const char* end = p + data.size();
    char command = 0;
    double lastControlX = 0, lastControlY = 0;
    char lastCommand = 0;
    // The output element stays 0 when no number can be read, and the caller then stops. Separators
    // are optional, so "1-2" gives two numbers.
    auto number = [&](double& value) {
        SkipSpacesAndComma(p, end);
        return ScanNumber(p, end, value);
    };
    // A flag is exactly one character, so it may run into what follows: in "a5 5 0 0110 10" the
    // flags are 0 and 1, and the endpoint is 10, 10.
    auto flag = [&](bool& value) {
        SkipSpacesAndComma(p, end);
        if (p >= end || (*p != '0' && *p != '1')) return false;
        value = *p++ == '1';
        return true;
    };
    while (true) {
        SkipSpacesAndComma(p, end);
        if (p >= end) break;
        const char c = *p;
        // Without a new letter the previous command repeats with fresh numbers, so "L 1 2 3 4"
        // draws two lines.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            command = c;
            ++p;
        } else if (command == 0 || Lower(command) == 'z') {
            break;  // numbers without a command
        }
        const bool relative = command >= 'a';
        // The base is read before the builder moves, so the control points and the endpoint of one
        // relative command share the same origin. At the very start it is 0, which makes a leading
        // "m" act like "M".
        const double ox = relative ? builder.X() : 0, oy = relative ? builder.Y() : 0;
        double a[7] = {};
        bool f1 = false, f2 = false;
        switch (Lower(command)) {
            case 'm':
                // Returning on a missing number drops the incomplete command; the segments before
                // it are already in the builder.
                if (!number(a[0]) || !number(a[1])) return;
                builder.MoveTo(ox + a[0], oy + a[1]);
                command = relative ? 'l' : 'L';  // further pairs are lines
                break;
            case 'l':
                if (!number(a[0]) || !number(a[1])) return;
                builder.LineTo(ox + a[0], oy + a[1]);
                break;
            case 'h':
                if (!number(a[0])) return;
                builder.LineTo(ox + a[0], builder.Y());
                break;
            case 'v':
                if (!number(a[0])) return;
                builder.LineTo(builder.X(), oy + a[0]);
                break;
            case 'c':
                for (int i = 0; i < 6; ++i)
                    if (!number(a[i])) return;
                builder.CubicTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3], ox + a[4], oy + a[5]);
                // Remembered in absolute units, because a smooth curve that follows may be
                // relative to another point.
                lastControlX = ox + a[2], lastControlY = oy + a[3];
                break;
            case 's': {
                for (int i = 0; i < 4; ++i)
                    if (!number(a[i])) return;
                const bool smooth = Lower(lastCommand) == 'c' || Lower(lastCommand) == 's';
                // The first control point mirrors the previous one about the current point: at
                // (10, 0) with the last control at (8, 4) it is (12, -4). After a command that is
                // not a cubic, the current point itself is used.
                const double x1 = smooth ? 2 * builder.X() - lastControlX : builder.X();
                const double y1 = smooth ? 2 * builder.Y() - lastControlY : builder.Y();
                builder.CubicTo(x1, y1, ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
                lastControlX = ox + a[0], lastControlY = oy + a[1];
                break;
            }
            case 'q':
                for (int i = 0; i < 4; ++i)
                    if (!number(a[i])) return;
                builder.QuadTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
                lastControlX = ox + a[0], lastControlY = oy + a[1];
                break;
            case 't': {
                if (!number(a[0]) || !number(a[1])) return;
                const bool smooth = Lower(lastCommand) == 'q' || Lower(lastCommand) == 't';
                const double x1 = smooth ? 2 * builder.X() - lastControlX : builder.X();
                const double y1 = smooth ? 2 * builder.Y() - lastControlY : builder.Y();
                builder.QuadTo(x1, y1, ox + a[0], oy + a[1]);
                // The mirrored point is stored as the new control, so a chain of "t" commands
                // keeps reflecting from one to the next.
                lastControlX = x1, lastControlY = y1;
                break;
            }
            case 'a':
                if (!number(a[0]) || !number(a[1]) || !number(a[2]) || !flag(f1) || !flag(f2) || !number(a[3]) ||
                    !number(a[4]))
                    return;
                // The endpoint alone is shifted by the relative base; radii, angle and flags mean
                // the same in both forms.
                builder.ArcTo(a[0], a[1], a[2], f1, f2, ox + a[3], oy + a[4]);
                break;
            case 'z':
                builder.Close();
                break;
            default:
                return;
        }
        // For a move this is already "l" or "L". The smooth forms look at it to decide whether the
        // last control point may be reused.
        lastCommand = command;
    }
}

void Parser::LoadStyleSheets() {
    // Goes through the whole tree before anything is drawn, so a style element near the end still
    // affects earlier shapes. Rules from several style elements share one numbering, and later
    // elements win ties.
    for (const Node& node : document_.nodes) {
        if (node.name != "style" || node.contentEnd <= node.contentBegin) continue;
        ParseStyleSheet(document_.text.substr(node.contentBegin, node.contentEnd - node.contentBegin), sheet_);
        hasSheet_ = true;
    }
}

// Builds a style from the weakest source to the strongest: the parent's values, the attributes
// named after properties, sheet rules by rising specificity, and last the style attribute.
void Parser::ComputeStyle(int32_t index, const std::vector<Attribute>& attributes, const Style& parent,
                          const Viewport& viewport, Style& style) {
    style = parent;
    style.opacity = parent.opacity;
    // Not inherited: Walk does not descend into a hidden element, so a child is reached only under
    // a parent that is displayed.
    style.displayNone = false;
    const StyleContext context{viewport.Diagonal(), &drawing_.dashes};
    for (const Attribute& attribute : attributes)
        if (IsStyleProperty(attribute.name)) ApplyProperty(style, attribute.name, attribute.value, context);
    if (hasSheet_) {
        const Node& node = document_.nodes[static_cast<size_t>(index)];
        // Candidates are gathered from the lookup tables by type, id and class, and are put into
        // cascade order afterwards.
        std::vector<uint32_t> matched = sheet_.universal;
        if (auto found = sheet_.byType.find(node.name); found != sheet_.byType.end())
            matched.insert(matched.end(), found->second.begin(), found->second.end());
        const std::string_view id = FindAttribute(attributes, "id");
        if (!id.empty())
            if (auto found = sheet_.byId.find(id); found != sheet_.byId.end())
                matched.insert(matched.end(), found->second.begin(), found->second.end());
        std::string_view classes = FindAttribute(attributes, "class");
        while (!classes.empty()) {
            classes = Trim(classes);
            size_t length = 0;
            while (length < classes.size() && !IsSpace(classes[length])) ++length;
            if (length == 0) break;
            // Rules that also name a type are filed under their class alone, so the element's name
            // has to be compared here.
            if (auto found = sheet_.byClass.find(classes.substr(0, length)); found != sheet_.byClass.end())
                for (uint32_t rule : found->second)
                    if (sheet_.rules[rule].kind != SelectorKind::TypeClass || sheet_.rules[rule].type == node.name)
                        matched.push_back(rule);
            classes.remove_prefix(length);
        }
        std::sort(matched.begin(), matched.end(), [&](uint32_t x, uint32_t y) {
            const CssRule &a = sheet_.rules[x], &b = sheet_.rules[y];
            return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
        });
        // With class="a a" the same rules are found twice. The order number differs from rule to
        // rule, so after sorting the repeats stand next to each other and unique removes them.
        matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
        for (uint32_t rule : matched)
            ForEachDeclaration(sheet_.rules[rule].declarations,
                               [&](std::string_view name, std::string_view value) {
                                   if (name == "opacity") style.opacity = parent.opacity;  // the last one wins
                                   ApplyProperty(style, name, value, context);
                               });
    }
    // Applied last, so inline declarations override the sheet whatever the specificity of its
    // rules.
    const std::string_view inlineStyle = FindAttribute(attributes, "style");
    if (!inlineStyle.empty())
        ForEachDeclaration(inlineStyle, [&](std::string_view name, std::string_view value) {
            if (name == "opacity") style.opacity = parent.opacity;
            ApplyProperty(style, name, value, context);
        });
}

int32_t Parser::FindById(std::string_view id) {
    if (!idsBuilt_) {
        idsBuilt_ = true;
        std::vector<Attribute> attributes;
        for (size_t i = 0; i < document_.nodes.size(); ++i) {
            ReadAttributes(document_, document_.nodes[i], attributes);
            const std::string_view value = FindAttribute(attributes, "id");
            // emplace keeps the first element when an id occurs more than once.
            if (!value.empty()) ids_.emplace(value, static_cast<int32_t>(i));
        }
    }
    // An unknown id gives -1, which callers treat as no target.
    const auto found = ids_.find(id);
    return found == ids_.end() ? -1 : found->second;
}

// A gradient paints as the colour halfway along it: what a flat-colour
// renderer can say about it. Stops may come from gradients it references.
bool Parser::GradientColor(int32_t index, uint32_t& argb) {
    std::vector<Attribute> attributes;
    // A gradient without stops borrows them from the one it refers to. The limit of eight hops
    // ends a cycle of gradients that point to each other, and the result is then false.
    for (int hops = 0; hops < 8 && index >= 0; ++hops) {
        const Node& gradient = document_.nodes[static_cast<size_t>(index)];
        if (gradient.name != "linearGradient" && gradient.name != "radialGradient") return false;
        struct Stop {
            double offset;
            double channel[4];
        };
        std::vector<Stop> stops;
        for (int32_t child = gradient.firstChild; child >= 0; child = document_.nodes[child].nextSibling) {
            const Node& node = document_.nodes[static_cast<size_t>(child)];
            if (node.name != "stop") continue;
            ReadAttributes(document_, node, attributes);
            uint32_t color = 0xFF000000u;
            float opacity = 1;
            double offset = 0;
            auto apply = [&](std::string_view name, std::string_view value) {
                // An unreadable colour keeps the previous value, black at first, since
                // ParseSvgColor writes on success alone.
                if (name == "stop-color") ParseSvgColor(value, color);
                else if (name == "stop-opacity") opacity = Opacity(value, opacity);
                else if (name == "offset") {
                    const char* p = value.data();
                    const char* end = p + value.size();
                    SkipSpaces(p, end);
                    if (ScanNumber(p, end, offset) && p < end && *p == '%') offset /= 100;
                }
            };
            for (const Attribute& attribute : attributes) apply(attribute.name, attribute.value);
            // Runs after the attributes, so declarations in the style attribute override them.
            ForEachDeclaration(FindAttribute(attributes, "style"), apply);
            // Offsets stay within 0 to 1 and do not fall below the previous stop, so the list is
            // sorted: 0.6 followed by 0.4 is read as 0.6 twice.
            offset = std::clamp(offset, stops.empty() ? 0.0 : stops.back().offset, 1.0);
            // Alpha is stored as 0 to 1 and the colour channels as 0 to 255 times alpha, so a
            // transparent stop adds no tint to the mix.
            const double alpha = (color >> 24) / 255.0 * opacity;
            stops.push_back({offset, {alpha, ((color >> 16) & 255) * alpha, ((color >> 8) & 255) * alpha,
                                      (color & 255) * alpha}});
        }
        if (stops.empty()) {
            ReadAttributes(document_, gradient, attributes);
            std::string_view reference = FindAttribute(attributes, "xlink:href");
            if (reference.empty()) reference = FindAttribute(attributes, "href");
            reference = Trim(reference);
            if (reference.size() < 2 || reference[0] != '#') return false;
            index = FindById(reference.substr(1));
            continue;
        }
        // Premultiplied interpolation at offset 0.5.
        double mixed[4];
        // Becomes the first stop at 0.5 or beyond. If that is the very first stop, or there is
        // none, the colour of the nearest end is taken without mixing.
        size_t after = 0;
        while (after < stops.size() && stops[after].offset < 0.5) ++after;
        if (after == 0 || after == stops.size()) {
            std::copy(std::begin(stops[after == 0 ? 0 : stops.size() - 1].channel),
                      std::end(stops[after == 0 ? 0 : stops.size() - 1].channel), mixed);
        } else {
            const Stop &a = stops[after - 1], &b = stops[after];
            // With red at 0 and blue at 1, t is 0.5 and both channels come to 127.5, which rounds
            // to 128: the paint is 0xFF800080.
            const double t = b.offset > a.offset ? (0.5 - a.offset) / (b.offset - a.offset) : 1;
            for (int i = 0; i < 4; ++i) mixed[i] = a.channel[i] + (b.channel[i] - a.channel[i]) * t;
        }
        // A fully transparent mix has no colour to recover, and the division below would be by 0.
        // ResolvePaint later refuses the zero alpha.
        if (mixed[0] <= 0) {
            argb = 0;
            return true;
        }
        // Dividing by alpha undoes the premultiplication and gives the plain channels back.
        argb = static_cast<uint32_t>(ToByte(mixed[0] * 255)) << 24 |
               static_cast<uint32_t>(ToByte(mixed[1] / mixed[0])) << 16 |
               static_cast<uint32_t>(ToByte(mixed[2] / mixed[0])) << 8 | ToByte(mixed[3] / mixed[0]);
        return true;
    }
    return false;
}

// Settles a paint to one packed colour. A result of false means there is nothing to paint, and
// argb is then left as it was.
bool Parser::ResolvePaint(const Paint& paint, const Style& style, float opacity, uint32_t& argb) {
    uint32_t color = 0;
    switch (paint.kind) {
        case PaintKind::None: return false;
        case PaintKind::Color: color = paint.argb; break;
        case PaintKind::CurrentColor: color = style.color; break;
        case PaintKind::Reference: {
            const int32_t target = FindById(paint.reference);
            // Falls through to the fallback when the id is unknown, names something other than a
            // gradient, or the gradient has no stops.
            if (target >= 0 && GradientColor(target, color)) break;
            if (!paint.hasFallback) return false;
            color = paint.fallbackIsCurrent ? style.color : paint.fallback;
            break;
        }
    }
    // Opacity is folded into the colour's alpha: 255 * 0.5 is 127.5 and rounds to 128. An alpha
    // that rounds to 0 counts as no paint.
    const double alpha = (color >> 24) * static_cast<double>(opacity);
    const uint32_t a = ToByte(alpha);
    if (a == 0) return false;
    argb = a << 24 | (color & 0xFFFFFFu);
    return true;
}

void Parser::DrawShape(std::string_view name, const std::vector<Attribute>& attributes, const Style& style,
                       const SvgMatrix& ctm, const Viewport& viewport) {
    // Reads a length attribute against the given percentage base; a missing or unreadable one
    // yields the fallback.
    auto length = [&](std::string_view attribute, double base, double fallback = 0) {
        double value = fallback;
        const std::string_view text = FindAttribute(attributes, attribute);
        if (!text.empty() && !ParseLength(text, base, value)) value = fallback;
        return value;
    };
    const double w = viewport.width, h = viewport.height, diagonal = viewport.Diagonal();
    // The builder writes nothing until a segment is drawn, so the early returns for shapes without
    // extent leave the arrays as they were.
    PathBuilder builder(drawing_, ctm, budgetSpent_);
    if (name == "path") {
        AddPathData(FindAttribute(attributes, "d"), builder);
    } else if (name == "rect") {
        const double x = length("x", w), y = length("y", h);
        const double width = length("width", w), height = length("height", h);
        if (!(width > 0) || !(height > 0)) return;
        const bool hasRx = HasAttribute(attributes, "rx"), hasRy = HasAttribute(attributes, "ry");
        // Here -1 stands for a radius that is missing or unreadable. One given radius then serves
        // for both directions.
        double rx = length("rx", w, -1), ry = length("ry", h, -1);
        if (rx < 0 && ry >= 0) rx = ry;
        if (ry < 0 && rx >= 0) ry = rx;
        if (!hasRx && !hasRy) rx = ry = 0;
        // Radii are limited to half a side, so opposite corners cannot overlap. A rect of 100 by
        // 20 with just rx="30" gets ry 30 as well, and ends up with 30 and 10.
        rx = std::clamp(rx, 0.0, width / 2);
        ry = std::clamp(ry, 0.0, height / 2);
        if (rx > 0 && ry > 0) {
            // Starts after the top left corner and alternates an edge with the corner arc that
            // follows it, all in the same turning direction.
            builder.MoveTo(x + rx, y);
            builder.LineTo(x + width - rx, y);
            builder.ArcTo(rx, ry, 0, false, true, x + width, y + ry);
            builder.LineTo(x + width, y + height - ry);
            builder.ArcTo(rx, ry, 0, false, true, x + width - rx, y + height);
            builder.LineTo(x + rx, y + height);
            builder.ArcTo(rx, ry, 0, false, true, x, y + height - ry);
            builder.LineTo(x, y + ry);
            builder.ArcTo(rx, ry, 0, false, true, x + rx, y);
        } else {
            builder.MoveTo(x, y);
            builder.LineTo(x + width, y);
            builder.LineTo(x + width, y + height);
            builder.LineTo(x, y + height);
        }
        builder.Close();
    } else if (name == "circle") {
        const double r = length("r", diagonal);
        if (!(r > 0)) return;
        builder.Ellipse(length("cx", w), length("cy", h), r, r);
    } else if (name == "ellipse") {
        double rx = length("rx", w, -1), ry = length("ry", h, -1);
        if (rx < 0) rx = ry;  // "auto"
        if (ry < 0) ry = rx;
        if (!(rx > 0) || !(ry > 0)) return;
        builder.Ellipse(length("cx", w), length("cy", h), rx, ry);
    } else if (name == "line") {
        builder.MoveTo(length("x1", w), length("y1", h));
        builder.LineTo(length("x2", w), length("y2", h));
    } else if (name == "polyline" || name == "polygon") {
        const std::string_view points = FindAttribute(attributes, "points");
        const char* p = points.data();
        const char* end = p + points.size();
        double x = 0, y = 0;
        // The first pair becomes a move and later pairs become lines. Points before an unreadable
        // number are kept.
        for (bool first = true;; first = false) {
            SkipSpacesAndComma(p, end);
            if (!ScanNumber(p, end, x)) break;
            SkipSpacesAndComma(p, end);
            if (!ScanNumber(p, end, y)) break;  // an odd count drops the last number
            if (first) builder.MoveTo(x, y);
            else builder.LineTo(x, y);
        }
        if (name == "polygon") builder.Close();
    }
    if (builder.Empty()) return builder.Discard();
    // Counted before paints are resolved, so shapes that turn out invisible still count as
    // geometry. Run gives up just when the count is 0.
    ++drawing_.geometryCount;

    SvgShape shape;
    const bool filled = style.visible && ResolvePaint(style.fill, style, style.fillOpacity * style.opacity, shape.fill);
    // Points are stored transformed, but a stroke has a single width, so it is scaled by the
    // square root of the area factor: under scale(2, 8) that is sqrt(16) = 4.
    const double scale = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
    const double strokeWidth = style.strokeWidth * scale;
    const bool stroked = style.visible && strokeWidth > 0 && std::isfinite(strokeWidth) &&
                         ResolvePaint(style.stroke, style, style.strokeOpacity * style.opacity, shape.stroke);
    // Nothing would show, so the outline is taken back out of the arrays; geometryCount keeps its
    // increment.
    if (!filled && !stroked) return builder.Discard();
    // DrawSvgOnCanvas reads an alpha of 0 as no paint, so a missing fill or stroke is written as
    // 0.
    if (!filled) shape.fill = 0;
    if (!stroked) shape.stroke = 0;
    shape.firstVerb = static_cast<uint32_t>(builder.FirstVerb());
    shape.verbCount = static_cast<uint32_t>(drawing_.verbs.size() - builder.FirstVerb());
    shape.firstPoint = static_cast<uint32_t>(builder.FirstPoint());
    shape.pointCount = static_cast<uint32_t>(drawing_.points.size() - builder.FirstPoint());
    shape.evenOdd = style.evenOdd;
    shape.strokeWidth = static_cast<float>(std::min(strokeWidth, kCoordinateLimit));
    shape.miterLimit = style.miterLimit;
    shape.cap = style.cap;
    shape.join = style.join;
    // The style's dashes are in user units and may be shared by elements under other matrices, so
    // a scaled copy is appended for this shape. The cast makes a separate float before push_back,
    // which may move the pool.
    if (stroked && style.dashCount) {
        shape.firstDash = static_cast<uint32_t>(drawing_.dashes.size());
        for (uint32_t i = 0; i < style.dashCount; ++i)
            drawing_.dashes.push_back(static_cast<float>(drawing_.dashes[style.firstDash + i] * scale));
        shape.dashCount = style.dashCount;
        shape.dashOffset = static_cast<float>(style.dashOffset * scale);
    }
    // Control points are included, so the bounds may reach beyond the curve itself. Run needs them
    // when the root lacks a view box and a full size.
    for (uint32_t i = 0; i < shape.pointCount; ++i) {
        const SvgPoint& point = drawing_.points[shape.firstPoint + i];
        minX_ = std::min<double>(minX_, point.x), maxX_ = std::max<double>(maxX_, point.x);
        minY_ = std::min<double>(minY_, point.y), maxY_ = std::max<double>(maxY_, point.y);
    }
    if (stroked) maxStroke_ = std::max(maxStroke_, shape.strokeWidth);
    drawing_.shapes.push_back(shape);
}

void Parser::WalkChildren(int32_t index, const Style& style, const SvgMatrix& ctm, const Viewport& viewport, int depth,
                          int useDepth) {
    // One level is added to the depth for the children, and the loop stops between siblings once
    // the budget is spent.
    for (int32_t child = document_.nodes[static_cast<size_t>(index)].firstChild; child >= 0 && !budgetSpent_;
         child = document_.nodes[static_cast<size_t>(child)].nextSibling)
        Walk(child, style, ctm, viewport, depth + 1, useDepth);
}

// Draws one element with what it inherits: it computes the style and matrix, then draws a shape,
// follows a use, or goes on to the children. Styles and matrices are passed down by value or
// reference on the stack, so siblings do not affect each other.
void Parser::Walk(int32_t index, const Style& parentStyle, const SvgMatrix& ctm, const Viewport& viewport, int depth,
                  int useDepth) {
    if (budgetSpent_ || depth > kSvgMaxDepth) return;
    // The second counter moves just inside a use, because the condition before it stops the
    // evaluation otherwise.
    if (++visits_ > kSvgMaxVisits || (useDepth > 0 && ++useVisits_ > kSvgMaxUseVisits)) {
        budgetSpent_ = true;
        return;
    }
    const Node& node = document_.nodes[static_cast<size_t>(index)];
    const std::string_view name = node.name;
    const bool container = name == "g" || name == "a" || name == "switch" || name == "svg";
    const bool shape = name == "path" || name == "rect" || name == "circle" || name == "ellipse" || name == "line" ||
                       name == "polyline" || name == "polygon";
    // Other elements are skipped with their content, among them defs, symbol and gradients. Those
    // take effect when a reference leads to them through FindById.
    if (!container && !shape && name != "use") return;

    std::vector<Attribute> attributes;
    ReadAttributes(document_, node, attributes);
    Style style;
    ComputeStyle(index, attributes, parentStyle, viewport, style);
    if (style.displayNone) return;

    SvgMatrix local;
    const std::string_view transform = FindAttribute(attributes, "transform");
    if (!transform.empty()) ParseSvgTransform(transform, local);
    // The element's own transform acts first and those of its ancestors after it.
    SvgMatrix matrix = Multiply(ctm, local);
    // Once a matrix has overflowed, the points below it would have no meaning, so the whole branch
    // is dropped.
    if (!IsFiniteMatrix(matrix)) return;

    if (shape) return DrawShape(name, attributes, style, matrix, viewport);
    if (name == "use") {
        if (useDepth >= kSvgMaxUseDepth) return;
        std::string_view reference = FindAttribute(attributes, "xlink:href");
        if (reference.empty()) reference = FindAttribute(attributes, "href");
        reference = Trim(reference);
        if (reference.size() < 2 || reference[0] != '#') return;
        const int32_t target = FindById(reference.substr(1));
        // Catches an element that refers directly to itself. Longer cycles end at the limits on
        // use depth, tree depth and visits.
        if (target < 0 || target == index) return;
        double x = 0, y = 0;
        ParseLength(FindAttribute(attributes, "x"), viewport.width, x);
        ParseLength(FindAttribute(attributes, "y"), viewport.height, y);
        // The offset acts inside the use element's own transform, as if the target were wrapped in
        // a translated group.
        matrix = Multiply(matrix, Translation(x, y));
        const Node& referenced = document_.nodes[static_cast<size_t>(target)];
        // The target inherits from the use element and not from its own place in the tree. Both
        // depths grow, so chains of references stay bounded.
        if (referenced.name != "symbol") return Walk(target, style, matrix, viewport, depth + 1, useDepth + 1);
        // A symbol is a nested viewport sized by the <use>.
        std::vector<Attribute> symbolAttributes;
        ReadAttributes(document_, referenced, symbolAttributes);
        Style symbolStyle;
        ComputeStyle(target, symbolAttributes, style, viewport, symbolStyle);
        if (symbolStyle.displayNone) return;
        // Without a width or height on the use, the symbol takes up the whole current viewport;
        // ParseLength leaves these values alone in that case.
        double width = viewport.width, height = viewport.height;
        ParseLength(FindAttribute(attributes, "width"), viewport.width, width);
        ParseLength(FindAttribute(attributes, "height"), viewport.height, height);
        if (!(width > 0) || !(height > 0)) return;
        Viewport inner{width, height};
        double box[4];
        if (ParseViewBox(FindAttribute(symbolAttributes, "viewBox"), box)) {
            double alignX, alignY;
            bool stretch, slice;
            ParseAspect(FindAttribute(symbolAttributes, "preserveAspectRatio"), alignX, alignY, stretch, slice);
            // Multiplied on the right, so content goes from the view box to the viewport first and
            // then through the use element's matrix.
            matrix = Multiply(matrix, ViewBoxTransform(box[0], box[1], box[2], box[3], width, height, alignX, alignY,
                                                       stretch, slice));
            // Inside, percentages refer to the view box, as the coordinates do.
            inner = {box[2], box[3]};
        }
        if (!IsFiniteMatrix(matrix)) return;
        return WalkChildren(target, symbolStyle, matrix, inner, depth + 1, useDepth + 1);
    }
    // The root is node 0 and Run works out its size, so this branch is for nested svg elements,
    // which open a viewport of their own at x and y.
    if (name == "svg" && index != 0) {
        double x = 0, y = 0, width = viewport.width, height = viewport.height;
        ParseLength(FindAttribute(attributes, "x"), viewport.width, x);
        ParseLength(FindAttribute(attributes, "y"), viewport.height, y);
        ParseLength(FindAttribute(attributes, "width"), viewport.width, width);
        ParseLength(FindAttribute(attributes, "height"), viewport.height, height);
        if (!(width > 0) || !(height > 0)) return;
        matrix = Multiply(matrix, Translation(x, y));
        Viewport inner{width, height};
        double box[4];
        if (ParseViewBox(FindAttribute(attributes, "viewBox"), box)) {
            double alignX, alignY;
            bool stretch, slice;
            ParseAspect(FindAttribute(attributes, "preserveAspectRatio"), alignX, alignY, stretch, slice);
            matrix = Multiply(matrix, ViewBoxTransform(box[0], box[1], box[2], box[3], width, height, alignX, alignY,
                                                       stretch, slice));
            inner = {box[2], box[3]};
        }
        if (!IsFiniteMatrix(matrix)) return;
        // The depth is passed on unchanged, because WalkChildren adds the level itself.
        return WalkChildren(index, style, matrix, inner, depth, useDepth);
    }
    if (name == "switch") {
        // Only the first child is drawn: conditions are taken as met.
        for (int32_t child = node.firstChild; child >= 0; child = document_.nodes[static_cast<size_t>(child)].nextSibling) {
            const std::string_view childName = document_.nodes[static_cast<size_t>(child)].name;
            // Elements from other namespaces and foreignObject are passed over, so the choice
            // falls on the first child after them.
            if (childName == "-foreign" || childName == "foreignObject") continue;
            return Walk(child, style, matrix, viewport, depth + 1, useDepth);
        }
        return;
    }
    WalkChildren(index, style, matrix, viewport, depth, useDepth);
}

bool Parser::Run() {
    // Has to come before the first ComputeStyle call, which consults the rules.
    LoadStyleSheets();
    std::vector<Attribute> attributes;
    ReadAttributes(document_, document_.nodes[0], attributes);

    double box[4] = {};
    const bool hasViewBox = ParseViewBox(FindAttribute(attributes, "viewBox"), box);
    ParseAspect(FindAttribute(attributes, "preserveAspectRatio"), drawing_.alignX, drawing_.alignY, drawing_.stretch,
                drawing_.slice);
    // Percentages have nothing to refer to at the root: they count as absent.
    auto rootLength = [&](std::string_view name, double& value) {
        const std::string_view text = Trim(FindAttribute(attributes, name));
        if (text.empty() || text.back() == '%') return false;
        return ParseLength(text, 0, value);
    };
    double width = 0, height = 0;
    const bool hasWidth = rootLength("width", width), hasHeight = rootLength("height", height);
    // A size written as 0 or less disables the drawing. One that is absent or unreadable is worked
    // out below instead.
    if (hasWidth && !(width > 0)) return false;
    if (hasHeight && !(height > 0)) return false;
    if (hasViewBox) {
        // A missing side follows from the view box's proportions: with a view box of 200 by 100
        // and a width of 50, the height is 50 * 100 / 200 = 25.
        if (!hasWidth && !hasHeight) width = box[2], height = box[3];
        else if (!hasWidth) width = height * box[2] / box[3];
        else if (!hasHeight) height = width * box[3] / box[2];
    }

    Style root;
    // Percentages in the content refer to the view box where there is one, else to the root's
    // size, with 100 for a side that is unknown.
    const Viewport viewport = hasViewBox ? Viewport{box[2], box[3]}
                                         : Viewport{hasWidth ? width : 100.0, hasHeight ? height : 100.0};
    ComputeStyle(0, attributes, Style{}, viewport, root);
    if (root.displayNone) return false;
    WalkChildren(0, root, SvgMatrix{}, viewport, 0, 0);
    // A document without a single outline is a failure, while one with outlines that do not show
    // is accepted.
    if (drawing_.geometryCount == 0) return false;

    if (hasViewBox) {
        drawing_.viewX = box[0], drawing_.viewY = box[1], drawing_.viewWidth = box[2], drawing_.viewHeight = box[3];
    } else if (hasWidth && hasHeight) {
        drawing_.viewWidth = width, drawing_.viewHeight = height;
    } else {
        // No size at all: show what was drawn, strokes included.
        if (drawing_.shapes.empty()) {
            // Without shapes the bounds are still infinite, so a unit square is used.
            minX_ = minY_ = 0;
            maxX_ = maxY_ = 1;
        }
        // Half of a stroke lies outside its outline, so the widest one sets the margin on all
        // sides.
        const double pad = maxStroke_ / 2.0;
        drawing_.viewX = minX_ - pad, drawing_.viewY = minY_ - pad;
        // A horizontal or vertical line has no extent in one direction; the minimum keeps the view
        // size above 0, as the final test and later divisions need.
        drawing_.viewWidth = std::max(maxX_ - minX_ + 2 * pad, 1e-6);
        drawing_.viewHeight = std::max(maxY_ - minY_ + 2 * pad, 1e-6);
        // This branch is also reached when just one side was given. With a width of 50 and bounds
        // of 200 by 100 the height becomes 25; with neither side, both come from the bounds.
        if (!hasWidth) width = hasHeight ? height * drawing_.viewWidth / drawing_.viewHeight : drawing_.viewWidth;
        if (!hasHeight) height = hasWidth ? width * drawing_.viewHeight / drawing_.viewWidth : drawing_.viewHeight;
        // The view now matches what was drawn, so the root's own alignment is replaced by centring
        // with uniform scale.
        drawing_.alignX = drawing_.alignY = 0.5;
        drawing_.stretch = drawing_.slice = false;
    }
    drawing_.width = width;
    drawing_.height = height;
    // The ratios above can overflow to infinity or shrink to 0, so the sizes are checked once more
    // before success is reported.
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0 &&
           std::isfinite(drawing_.viewWidth) && std::isfinite(drawing_.viewHeight) && drawing_.viewWidth > 0 &&
           drawing_.viewHeight > 0;
}

}  // namespace

bool ParseSvgDrawing(std::string_view text, SvgDrawing& drawing) {
    // Reset at the start and again on failure, so the caller receives a complete result or an
    // empty one. Running out of memory counts as failure; a spent budget does not, and the part
    // drawn so far is returned.
    drawing = SvgDrawing{};
    // Nodes store offsets in 32 bits, so the length has to be checked before scanning.
    if (text.size() > kSvgMaxFileBytes) return false;
    try {
        Document document;
        if (!ScanElements(text, document)) return false;
        Parser parser(document, drawing);
        if (parser.Run()) return true;
    } catch (const std::bad_alloc&) {
    }
    drawing = SvgDrawing{};
    return false;
}

bool FitSvgDrawing(const SvgDrawing& drawing, int boxWidth, int boxHeight, int* width, int* height,
                   SvgMatrix* toPixels) {
    const int maxWidth = std::clamp(boxWidth, 1, 4096), maxHeight = std::clamp(boxHeight, 1, 4096);
    if (!(drawing.width > 0) || !(drawing.height > 0) || !std::isfinite(drawing.width) || !std::isfinite(drawing.height))
        return false;
    // The smaller ratio makes both sides fit, and it enlarges small drawings as well. A drawing of
    // 200 by 100 in a box of 50 by 50 gets scale 0.25 and comes out as 50 by 25.
    const double scale = std::min(maxWidth / drawing.width, maxHeight / drawing.height);
    if (!std::isfinite(scale) || !(scale > 0)) return false;
    // Rounding may push a side a hair past the box; it never grows the box.
    const int outWidth = static_cast<int>(std::clamp(std::ceil(drawing.width * scale - 1e-9), 1.0, double(maxWidth)));
    const int outHeight = static_cast<int>(std::clamp(std::ceil(drawing.height * scale - 1e-9), 1.0, double(maxHeight)));
    if (!(drawing.viewWidth > 0) || !(drawing.viewHeight > 0)) return false;
    // The view box is first mapped to the drawing's nominal size and that size is then scaled to
    // pixels, so alignment is worked out before the scaling.
    const SvgMatrix matrix =
        Multiply(Scaling(scale, scale),
                 ViewBoxTransform(drawing.viewX, drawing.viewY, drawing.viewWidth, drawing.viewHeight, drawing.width,
                                  drawing.height, drawing.alignX, drawing.alignY, drawing.stretch, drawing.slice));
    if (!IsFiniteMatrix(matrix)) return false;
    // Results are written after the last check, so they stay untouched on failure. A null pointer
    // means the caller does not want that value.
    if (width) *width = outWidth;
    if (height) *height = outHeight;
    if (toPixels) *toPixels = matrix;
    return true;
}
