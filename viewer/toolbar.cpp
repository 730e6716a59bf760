/*
 * Lays out, paints and hit-tests the strip of buttons at the top of the viewer, and supplies its
 * tooltips and overflow menu. ToolbarButtonRectFor is the one source of geometry: painting, mouse
 * tests, tooltips and the menu all ask it, and an empty rectangle means the button is not on the
 * toolbar now. A button that loses its place in a narrow window is therefore neither drawn nor
 * hit, and MoreActionsItems offers it in the menu instead. The layout depends on the client width,
 * on whether a text control exists and on the file format, so tooltips need UpdateToolbarTooltips
 * again after one of these changes.
 */
#include "viewer/toolbar.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "base/drawing.h"
#include "base/gdi.h"
#include "base/plugin_module.h"
#include "formats/extensions.h"
#include "settings/help.h"
#include "settings/localization.h"
#include "viewer/layout.h"
#include "viewer/viewer_state.h"

namespace {

// Client coordinates shared by every button rectangle; ToolbarMenuAnchor also opens menus at
// kButtonBottom.
constexpr int kButtonTop = 16;
constexpr int kButtonBottom = 56;
constexpr int kMinToolbarWidth = 220;
// Width kept free at the right edge for the More and Information buttons. Their pill starts 132
// pixels from the edge, so a left-hand button that respects the reserve stays at least 4 pixels
// clear of it.
constexpr int kRightReserve = 136;

// The two tables below fill these members by position, so a member added or moved here needs the
// same change in both.
struct ToolbarColors {
    COLORREF pill, normal, hovered, hoveredOutline, active, activeOutline, disabled, glyph, glyphDisabled, badgeFill,
        badgeText;
};
constexpr ToolbarColors kDarkToolbar = {RGB(31, 34, 42),   RGB(37, 41, 51),    RGB(48, 54, 67),   RGB(83, 93, 114),
                                        RGB(42, 91, 174),  RGB(62, 125, 238),  RGB(31, 34, 41),   RGB(238, 241, 248),
                                        RGB(120, 124, 136), RGB(38, 73, 130),  RGB(220, 232, 255)};
constexpr ToolbarColors kLightToolbar = {RGB(235, 240, 249), RGB(238, 243, 251), RGB(229, 236, 249), RGB(180, 196, 222),
                                         RGB(211, 226, 255), RGB(62, 125, 238),  RGB(246, 248, 252), RGB(24, 48, 91),
                                         RGB(153, 164, 184), RGB(218, 230, 255), RGB(25, 75, 164)};

// Horizontal extent in client pixels; the right end is exclusive, as in a RECT.
struct Span {
    int left, right;
};
// Left … right of each code in the picture layout and in the text layout; {0, 0} is none.
constexpr Span kPictureLayout[15] = {{0, 0},     {12, 56},   {64, 108},  {116, 160}, {168, 212},
                                     {220, 276}, {284, 328}, {336, 380}, {388, 432}, {440, 484},
                                     {492, 536}, {0, 0},     {0, 0},     {0, 0},     {0, 0}};
// Indexed by hit code, like kPictureLayout, so both tables need an entry for codes 0 to 14. Codes
// 11 to 14 take the places that codes 3 to 6 have in the picture layout, which is why the two sets
// cannot be shown together.
constexpr Span kTextLayout[15] = {{0, 0}, {12, 56}, {64, 108},  {0, 0},     {0, 0},     {0, 0},     {0, 0},     {0, 0},
                                  {0, 0}, {0, 0},   {492, 536}, {116, 160}, {168, 212}, {220, 264}, {272, 316}};

const ToolbarColors& ToolbarColorsFor(bool dark) { return dark ? kDarkToolbar : kLightToolbar; }

// The negative height asks GDI for a character height rather than a cell height. The caller owns
// the font and must delete it.
HFONT MakeToolbarFont(const wchar_t* face, int height) {
    return CreateFontW(-height, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS, face);
}


// The existence of the text control alone selects the layout, so the toolbar changes as soon as
// that control is created or reset.
bool HasTextLayout(const ViewerState* state) { return state && state->text.control; }

int ClientWidth(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client.right;
}

const wchar_t* Tooltip(const ViewerState* state, const wchar_t* romanian, const wchar_t* english) {
    return LocalizedText(state, romanian, english);
}

bool IsOfficeFile(const ViewerState* state) { return state && IsOfficeFormat(state->file.format); }

}  // namespace

// Gives the place of one button from plain values, without a window. Codes 15 to 18, 20 and 21
// have no place and come back empty; they are reached through the more-actions menu.
RECT ToolbarButtonRectFor(int clientWidth, bool textLayout, bool office, int code) {
    // Below 220 pixels the layout stays that of 220: More begins at 98 and Information at 150,
    // instead of sliding left over Previous, which occupies 12 to 56.
    const int wm = std::max(clientWidth, kMinToolbarWidth);
    // The render button exists only for Office documents: elsewhere its place
    // gets no tooltip and answers no click.
    if (code == kCodeOfficeRender && !office) return {};
    if (code == kCodeInformation) return {wm - 70, kButtonTop, wm - 16, kButtonBottom};
    if (code == kCodeMore) return {wm - 122, kButtonTop, wm - 78, kButtonBottom};
    if (code < 1 || code > 14) return {};
    const Span span = (textLayout ? kTextLayout : kPictureLayout)[code];
    if (span.right == 0) return {};
    const int threshold = textLayout ? 860 : 1040;
    // Drops a button that would run into the right reserve. At a width of 600 the limit is 464, so
    // in the picture layout Rotate left (ends at 432) stays and Rotate right (484) goes. Code 1 is
    // exempt, so Previous is there at every width.
    if (code >= 2 && wm < threshold && span.right > wm - kRightReserve) return {};
    return {span.left, kButtonTop, span.right, kButtonBottom};
}

// Without a viewer state the picture layout without the render button is used.
RECT ToolbarButtonRect(HWND window, int code) {
    const ViewerState* state = GetViewerState(window);
    return ToolbarButtonRectFor(ClientWidth(window), HasTextLayout(state), IsOfficeFile(state), code);
}

// Returns the hit code under a point in client coordinates, or 0. A full-window view has no
// toolbar painted, so nothing may be hit there either.
int ToolbarHitTestFor(int clientWidth, bool textLayout, bool office, bool fullWindow, POINT point) {
    if (fullWindow || point.y < 0 || point.y > 71) return 0;
    static constexpr int kOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22, 20};
    // The rectangles do not overlap, so the order does not affect the result. Codes without a
    // place give an empty rectangle, which PtInRect never matches.
    for (int code : kOrder) {
        const RECT rect = ToolbarButtonRectFor(clientWidth, textLayout, office, code);
        if (PtInRect(&rect, point)) return code;
    }
    return 0;
}

int ToolbarHitTest(HWND window, POINT point) {
    const ViewerState* state = GetViewerState(window);
    return ToolbarHitTestFor(ClientWidth(window), HasTextLayout(state), IsOfficeFile(state), state && state->fullWindow,
                             point);
}

// Serves both the tooltips and the menu entries, so a changed text shows in both. An unknown code
// gives an empty string, not null.
const wchar_t* ToolbarTooltipText(const ViewerState* state, int code) {
    switch (code) {
        case 1: return Tooltip(state, L"Fișierul anterior (Stânga)", L"Previous file (Left)");
        case 2: return Tooltip(state, L"Fișierul următor (Dreapta)", L"Next file (Right)");
        case 3: return Tooltip(state, L"Încadrează în fereastră (F)", L"Fit to window (F)");
        case 4: return Tooltip(state, L"Micșorează", L"Zoom out");
        case 5: return Tooltip(state, L"Preseturi zoom", L"Cycle zoom presets");
        case 6: return Tooltip(state, L"Mărește", L"Zoom in");
        case 7: return Tooltip(state, L"Dimensiune reală (1:1)", L"Actual size (1:1)");
        case 8: return Tooltip(state, L"Rotește la stânga", L"Rotate left");
        case 9: return Tooltip(state, L"Rotește la dreapta", L"Rotate right");
        case 10:
            return Tooltip(state, L"Randează documentul Office complet (click dreapta: golește cache-ul)",
                           L"Render full Office document (right-click: clear cache)");
        case 11: return Tooltip(state, L"Caută text", L"Find text");
        case 12: return Tooltip(state, L"Încadrare text", L"Word wrap");
        case 13: return Tooltip(state, L"Text mai mic", L"Smaller text");
        case 14: return Tooltip(state, L"Text mai mare", L"Larger text");
        case 15: return Tooltip(state, L"Setări", L"Settings");
        case 16: return Tooltip(state, L"Temă deschisă / întunecată", L"Light / Dark theme");
        case 17: return Tooltip(state, L"Verifică actualizările", L"Check for updates");
        case 18: return Tooltip(state, L"Ajutor tastatură și mouse", L"Keyboard and mouse help");
        case 19: return Tooltip(state, L"Arată / ascunde informațiile", L"Show / hide information");
        case 20: return Tooltip(state, L"Limba interfeței", L"Interface language");
        case 21: return L"About Quorva2";
        case 22: return Tooltip(state, L"Mai multe acțiuni", L"More actions");
        default: return L"";
    }
}

// The first character of the extension is its dot and is skipped: ".docx" becomes "DOCX". An empty
// extension or a lone dot gives "FILE".
std::wstring ToolbarBadgeText(const std::wstring& path) {
    const std::wstring extension = FileExtension(path.c_str());
    if (extension.size() <= 1) return L"FILE";
    std::wstring badge;
    for (size_t i = 1; i < extension.size(); ++i) badge += static_cast<wchar_t>(towupper(extension[i]));
    return badge;
}

// Draws the glyph in whatever font is selected into the DC, so the caller selects the right one
// first. A button without a place is skipped here, which lets PaintToolbar ask for buttons without
// checking the width.
void DrawToolbarButton(HWND window, HDC dc, int code, const wchar_t* glyph, bool active, bool hovered, bool enabled,
                       bool dark) {
    const RECT rect = ToolbarButtonRect(window, code);
    if (IsRectEmpty(&rect)) return;
    const ToolbarColors& colors = ToolbarColorsFor(dark);
    // Disabled wins over active, and active over hovered.
    const COLORREF fill = !enabled ? colors.disabled : active ? colors.active : hovered ? colors.hovered : colors.normal;
    FillRoundRegion(dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1, 18, fill);
    if (active || hovered) {
        // For a disabled button the outline has the colour of its fill, so hovering over it shows
        // no change.
        const COLORREF outline = !enabled ? colors.disabled : active ? colors.activeOutline : colors.hoveredOutline;
        const ScopedPen pen(CreatePen(PS_SOLID, 1, outline));
        // Declared after the pen, so it is destroyed first: the pen has to leave the DC before it
        // is deleted.
        const ScopedSelectObject usePen(dc, pen);
        // RoundRect also fills with the current brush; the null brush keeps the fill drawn above.
        const ScopedSelectObject noFill(dc, GetStockObject(NULL_BRUSH));
        RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, 18, 18);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? colors.glyph : colors.glyphDisabled);
    RECT box = rect;
    DrawTextW(dc, glyph, -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
}

// Paints the band, then the two pills, then the buttons, then the badge, since later parts lie on
// top of earlier ones. A null state is painted as a dark toolbar with no file.
void PaintToolbar(HWND window, HDC dc, const ViewerState* state) {
    if (state && state->fullWindow) return;
    RECT client{};
    GetClientRect(window, &client);
    const int W = client.right;
    const ThemeColors& theme = ColorsFor(state);
    const bool dark = !state || state->darkTheme;
    const ToolbarColors& colors = ToolbarColorsFor(dark);
    const RECT band = {0, 0, W, std::min<LONG>(client.bottom, kToolbarHeight)};
    FillRect(dc, &band, ScopedBrush(CreateSolidBrush(theme.band)));
    // A window lower than the toolbar has no room for the line under it.
    if (client.bottom >= kToolbarHeight) {
        const RECT divider = {0, kToolbarHeight - 1, W, kToolbarHeight};
        FillRect(dc, &divider, ScopedBrush(CreateSolidBrush(theme.divider)));
    }

    const bool textLayout = HasTextLayout(state);
    const bool office = IsOfficeFile(state);
    // The pill ends 8 pixels past the last button of its layout: 316 + 8, 536 + 8 or 484 + 8. In a
    // narrow window the reserve cuts it shorter, but never below 109, which still surrounds
    // Previous and Next.
    const int pillEnd = std::min(W - kRightReserve, textLayout ? 324 : office ? 544 : 492);
    FillRoundRegion(dc, 8, 10, std::max(109, pillEnd + 1), 63, 24, colors.pill);
    FillRoundRegion(dc, W - 132, 10, W - 7, 63, 24, colors.pill);

    const int hovered = state ? state->hoveredButton : 0;
    // Hover comes from the one hovered code in the state, so at most one button is drawn as
    // hovered.
    auto draw = [&](int code, const wchar_t* glyph, bool active, bool enabled) {
        DrawToolbarButton(window, dc, code, glyph, active, hovered == code, enabled, dark);
    };
    const bool hasFile = state && !state->file.path.empty();
    const ScopedFont arrows(MakeToolbarFont(L"Segoe UI Symbol", 25));
    const ScopedFont text(MakeToolbarFont(L"Segoe UI", 15));
    const ScopedFont symbols(MakeToolbarFont(L"Segoe UI Symbol", 21));
    // Not every text face has the magnifier; the symbol face does.
    const ScopedFont findGlyph(MakeToolbarFont(L"Segoe UI Symbol", 23));
    // Remembers the font the DC came with. It is declared after the fonts, so the old font is back
    // in the DC before they are deleted; the plain SelectObject calls below only switch between
    // them.
    const ScopedSelectObject keepFont(dc, arrows);
    draw(kCodePrevious, L"‹", false, hasFile);
    draw(kCodeNext, L"›", false, hasFile);
    SelectObject(dc, text);
    if (!textLayout) {
        const bool player = state && state->media.player;
        // With a media player the Fit button turns into play and pause, showing the action a click
        // would take.
        const wchar_t* fitGlyph = player ? (state->media.playing ? L"Ⅱ" : L"▶") : L"⊞";
        // A zoom of 0 or less means fit to window, so Fit is lit then, though not for a player.
        draw(kCodeFit, fitGlyph, state && !player && state->picture.zoom <= 0, state && (state->picture.bitmap || player));
    }
    if (state && state->picture.bitmap) {
        wchar_t percent[32];
        // Shows the zoom really in effect, also when fitted: 0.333 gives "33%".
        swprintf(percent, 32, L"%ld%%", std::lround(EffectiveZoom(window, state) * 100));
        draw(kCodeZoomOut, L"−", false, true);
        draw(kCodeZoomPresets, percent, false, true);
        draw(kCodeZoomIn, L"+", false, true);
        // Lit only for a chosen zoom of exactly 1. A fitted picture that happens to come out at
        // 100% keeps zoom 0 and lights Fit instead.
        draw(kCodeActualSize, L"◉", state->picture.zoom == 1, true);
        draw(kCodeRotateLeft, L"↶", false, true);
        draw(kCodeRotateRight, L"↷", false, true);
    }
    // While a conversion runs the button shows an ellipsis and is disabled; MoreActionsItems greys
    // its menu entry in the same case.
    if (office)
        draw(kCodeOfficeRender, state->office.busy ? L"…" : L"▤", state->office.fullShown, !state->office.busy);
    if (textLayout) {
        SelectObject(dc, findGlyph);
        draw(kCodeFind, L"⌕", false, true);
        SelectObject(dc, text);
        draw(kCodeWordWrap, L"↵", state->wordWrap, true);
        draw(kCodeSmallerText, L"A−", false, true);
        draw(kCodeLargerText, L"A+", false, true);
    }
    SelectObject(dc, symbols);
    draw(kCodeMore, L"⋯", false, true);
    draw(kCodeSettings, L"⚙", false, true);
    draw(kCodeTheme, dark ? L"☀" : L"☾", false, true);
    draw(kCodeUpdates, L"↻", false, true);
    draw(kCodeHelp, L"?", false, true);
    SelectObject(dc, text);
    draw(kCodeLanguage, state ? LanguageCode(state->languageIndex) : L"EN", false, true);
    SelectObject(dc, symbols);
    draw(kCodeInformation, L"ⓘ", state && state->infoOpen, true);

    // The same widths as the threshold in ToolbarButtonRectFor. At 1040 the badge starts at 822,
    // well clear of the last button, which ends at 536.
    if (state && W >= (textLayout ? 860 : 1040)) {
        SelectObject(dc, text);
        FillRoundRegion(dc, W - 218, 18, W - 141, 55, 18, colors.badgeFill);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, colors.badgeText);
        RECT box = {W - 218, 18, W - 142, 54};
        const std::wstring badge = ToolbarBadgeText(state->file.path);
        DrawTextW(dc, badge.c_str(), -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
}

// Call it with create set once, to make the tooltip window and register the tools; later calls
// without it move the areas and renew the texts, for instance after a resize or a language change.
// If the window could not be made, the toolbar simply works without tips.
void UpdateToolbarTooltips(HWND window, ViewerState* state, bool create) {
    if (!state) return;
    if (create && !state->tooltip) {
        state->tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                                         PluginModule(), nullptr);
        if (state->tooltip)
            SetWindowPos(state->tooltip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (!state->tooltip) return;
    static constexpr int kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 19, 22};
    // A button without a place is registered too, with an empty area that shows no tip. When the
    // window grows, a new rectangle is enough to bring its tip back.
    for (int code : kCodes) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        // The tooltip control subclasses the viewer window and sees its mouse messages itself, so
        // the window procedure need not relay them.
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = window;
        // Together with hwnd this identifies the tool, so the update messages below find what
        // TTM_ADDTOOLW registered.
        tool.uId = static_cast<UINT_PTR>(code);
        tool.rect = ToolbarButtonRect(window, code);
        tool.lpszText = const_cast<wchar_t*>(ToolbarTooltipText(state, code));
        if (create) {
            SendMessageW(state->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        } else {
            SendMessageW(state->tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
            SendMessageW(state->tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
}

POINT ToolbarMenuAnchor(HWND window) {
    // The same left edge as the More button, including the minimum width: in an 800-pixel client
    // the menu opens at x 678, y 56 before conversion to the screen.
    POINT at = {std::max(ClientWidth(window), kMinToolbarWidth) - 122, kButtonBottom};
    ClientToScreen(window, &at);
    return at;
}

void DestroyToolbarTooltips(ViewerState* state) {
    if (!state || !state->tooltip) return;
    DestroyWindow(state->tooltip);
    // Cleared so that DestroyViewerState does not destroy the window again and a late
    // UpdateToolbarTooltips without create returns early.
    state->tooltip = nullptr;
}

// Lists the fixed entries first, then the buttons that apply to the current file but found no
// room. With text at a width of 400 the limit is 264: Smaller text ends exactly there and stays on
// the toolbar, while Larger text moves to the menu.
std::vector<int> MoreActionsItems(HWND window, const ViewerState* state) {
    std::vector<int> items = {kCodeSettings, kCodeTheme, kCodeLanguage, kCodeUpdates, kCodeHelp,
                              static_cast<int>(kMenuFormatReference), kCodeAbout, 0};
    auto hidden = [&](int code) {
        const RECT rect = ToolbarButtonRect(window, code);
        return IsRectEmpty(&rect) != FALSE;
    };
    // Previous needs no such test, as it never loses its place.
    if (hidden(kCodeNext)) items.push_back(kCodeNext);
    if (state && state->picture.bitmap)
        for (int code = kCodeFit; code <= kCodeRotateRight; ++code)
            if (hidden(code)) items.push_back(code);
    if (state && state->text.control)
        for (int code = kCodeFind; code <= kCodeLargerText; ++code)
            if (hidden(code)) items.push_back(code);
    if (IsOfficeFile(state) && hidden(kCodeOfficeRender))
        items.push_back(state->office.busy ? -kCodeOfficeRender : kCodeOfficeRender);
    return items;
}

// Runs the menu and hands the chosen code back for the caller to act on. A result of 0 can mean
// nothing chosen, the format reference shown here, or a viewer closed meanwhile.
int MoreActionsMenu(HWND window, ViewerState* state) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return 0;
    for (int item : MoreActionsItems(window, state)) {
        if (item == 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else if (item == static_cast<int>(kMenuFormatReference)) {
            AppendMenuW(menu, MF_STRING, kMenuFormatReference,
                        LocalizedText(state, L"Formate și metode de afișare", L"Formats and viewing methods"));
        } else {
            const int code = std::abs(item);
            AppendMenuW(menu, MF_STRING | (item < 0 ? MF_GRAYED : 0), static_cast<UINT_PTR>(code),
                        ToolbarTooltipText(state, code));
        }
    }
    const POINT at = ToolbarMenuAnchor(window);
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND. Messages are dispatched
    // while the menu is open, so the state must not be relied on until the check below.
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
    DestroyMenu(menu);
    // The menu's loop may have seen the viewer closed.
    if (!ViewerStillOpen(window, state)) return 0;
    if (chosen == static_cast<int>(kMenuFormatReference)) {
        ShowFormatReference(window, state->languageIndex, state->darkTheme);
        return 0;
    }
    return chosen;
}
