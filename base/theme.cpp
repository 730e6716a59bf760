/*
 * Holds two constant colour tables and picks one by a flag. Callers get a reference to a table
 * that lasts as long as the module, so nothing is copied or freed.
 */
#include "base/theme.h"

namespace {

// The values fill ThemeColors by position, so a field added or moved there needs the same change
// in both tables.
constexpr ThemeColors kDark = {
    RGB(17, 19, 24),    RGB(24, 26, 32),    RGB(52, 56, 66),    RGB(63, 68, 78),   RGB(210, 213, 220),
    RGB(40, 44, 54),    RGB(80, 87, 104),   RGB(240, 243, 250), RGB(105, 110, 122), RGB(224, 229, 240),
    RGB(196, 202, 216), RGB(156, 164, 182), RGB(128, 136, 153), RGB(18, 20, 25),   RGB(32, 36, 46),
    RGB(238, 241, 248), RGB(36, 40, 50),    RGB(74, 80, 94),    RGB(244, 246, 252), RGB(225, 230, 240),
    RGB(20, 22, 27),
};
constexpr ThemeColors kLight = {
    RGB(232, 237, 246), RGB(248, 250, 255), RGB(218, 226, 240), RGB(196, 205, 220), RGB(40, 61, 98),
    RGB(249, 251, 255), RGB(190, 202, 222), RGB(31, 61, 111),   RGB(170, 178, 192), RGB(40, 65, 105),
    RGB(55, 78, 118),   RGB(75, 96, 132),   RGB(105, 119, 145), RGB(232, 237, 246), RGB(248, 250, 255),
    RGB(22, 42, 78),    RGB(248, 250, 255), RGB(207, 217, 234), RGB(20, 42, 80),    RGB(30, 35, 45),
    RGB(248, 249, 252),
};

}  // namespace

const ThemeColors& ThemeColorsFor(bool dark) { return dark ? kDark : kLight; }
