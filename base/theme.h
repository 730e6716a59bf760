// The two colour themes of the viewer window, picked at paint time.
#pragma once
#include <windows.h>

struct ThemeColors {
    COLORREF windowBackground;
    COLORREF band;
    COLORREF divider;
    COLORREF svgPaperFrame;
    COLORREF noPreviewText;
    COLORREF navigatorFill, navigatorBorder, navigatorArrow, navigatorArrowDisabled, navigatorLabel;
    COLORREF statusLeft, statusCentre, statusRight;
    COLORREF mediaBackground, audioCard, audioTitle, mediaBar, progressTrack, playGlyph;
    COLORREF editText, editBackground;
};
constexpr COLORREF kLightBackdrop = RGB(248, 249, 252);  // also the SVG paper
constexpr COLORREF kDarkBackdrop = RGB(18, 20, 25);
constexpr COLORREF kCheckerFirst = RGB(52, 55, 61);
constexpr COLORREF kCheckerSecond = RGB(65, 69, 76);
constexpr COLORREF kAccent = RGB(42, 116, 244);

const ThemeColors& ThemeColorsFor(bool dark);
