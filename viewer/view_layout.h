// Places inside the view rectangle shared by painting and the mouse: what is
// drawn somewhere is also hit there.
#pragma once
#include <windows.h>

// The page navigator pill, centred at the bottom of the view: "‹" in its left
// 44 pixels, "›" in its right 44.
inline RECT PageNavigatorRectFor(const RECT& view) {
    return {(view.left + view.right - 190) / 2, view.bottom - 58, (view.left + view.right + 190) / 2, view.bottom - 16};
}
constexpr LONG kPageNavigatorArrowWidth = 44;

// The play / pause button at the left end of the media bar.
inline RECT MediaPlayButtonRectFor(const RECT& view) {
    return {view.left + 20, view.bottom - 62, view.left + 78, view.bottom - 12};
}
