// The toolbar drawn in the top band: buttons with hit codes 1 to 22, their
// tooltips and the more-actions menu.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct ViewerState;

enum ToolbarCode : int {
    kCodePrevious = 1,
    kCodeNext = 2,
    kCodeFit = 3,
    kCodeZoomOut = 4,
    kCodeZoomPresets = 5,
    kCodeZoomIn = 6,
    kCodeActualSize = 7,
    kCodeRotateLeft = 8,
    kCodeRotateRight = 9,
    kCodeOfficeRender = 10,
    kCodeFind = 11,
    kCodeWordWrap = 12,
    kCodeSmallerText = 13,
    kCodeLargerText = 14,
    kCodeSettings = 15,
    kCodeTheme = 16,
    kCodeUpdates = 17,
    kCodeHelp = 18,
    kCodeInformation = 19,
    kCodeLanguage = 20,
    kCodeAbout = 21,
    kCodeMore = 22,
};
constexpr UINT kMenuFormatReference = 5301;

// Button rectangle for a client width; empty when the button is not on the
// toolbar. `office`: the file is an Office document (only then is there a
// render button).
RECT ToolbarButtonRectFor(int clientWidth, bool textLayout, bool office, int code);
RECT ToolbarButtonRect(HWND window, int code);
int ToolbarHitTestFor(int clientWidth, bool textLayout, bool office, bool fullWindow, POINT point);
int ToolbarHitTest(HWND window, POINT point);
const wchar_t* ToolbarTooltipText(const ViewerState* state, int code);
// The file-type badge text: the upper-case extension, or "FILE".
std::wstring ToolbarBadgeText(const std::wstring& path);

void PaintToolbar(HWND window, HDC dc, const ViewerState* state);
void DrawToolbarButton(HWND window, HDC dc, int code, const wchar_t* glyph, bool active, bool hovered, bool enabled,
                       bool dark);
void UpdateToolbarTooltips(HWND window, ViewerState* state, bool create);
// Destroys the tooltip window; the viewer's WM_DESTROY calls it.
void DestroyToolbarTooltips(ViewerState* state);
// Where the toolbar's pop-up menus open, in screen coordinates: below "⋯".
POINT ToolbarMenuAnchor(HWND window);
// Shows the menu below "⋯"; returns the chosen hit code, 0 for none.
int MoreActionsMenu(HWND window, ViewerState* state);
// The items the menu lists, in order: hit codes, kMenuFormatReference, and 0
// for the separator. A negative code is listed greyed.
std::vector<int> MoreActionsItems(HWND window, const ViewerState* state);
