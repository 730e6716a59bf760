// Places inside the view rectangle shared by painting and the mouse: what is
// drawn somewhere is also hit there.
#pragma once
#include <windows.h>

// The page navigator pill, centred at the bottom of the view: "‹" in its left
// 44 pixels, "›" in its right 44, the label between them with a margin each
// side. It grows with the label's width but never below 190 pixels nor beyond
// the view.
constexpr LONG kPageNavigatorArrowWidth = 44;
constexpr LONG kPageNavigatorMinWidth = 190;
constexpr LONG kPageNavigatorLabelMargin = 6;
inline RECT PageNavigatorRectFor(const RECT& view, LONG labelWidth) {
    const LONG wanted = labelWidth > 0 ? labelWidth + 2 * (kPageNavigatorArrowWidth + kPageNavigatorLabelMargin) : 0;
    LONG width = wanted > kPageNavigatorMinWidth ? wanted : kPageNavigatorMinWidth;
    const LONG viewWidth = view.right - view.left;
    if (width > viewWidth) width = viewWidth > 0 ? viewWidth : 0;
    const LONG left = view.left + (viewWidth - width) / 2;
    return {left, view.bottom - 58, left + width, view.bottom - 16};
}

// The play / pause button at the left end of the media bar.
inline RECT MediaPlayButtonRectFor(const RECT& view) {
    return {view.left + 20, view.bottom - 62, view.left + 78, view.bottom - 12};
}
