/*
 * Draws the viewer window in answer to a paint request. PaintWindow chooses the route from the
 * dirty area and the state: the band alone, a picture or the no-preview text through PaintView, or
 * a plain background with the media panel and the surrounding strips when a player or another
 * control occupies the view. The band and picture routes are composed off screen and fall back to
 * drawing straight on the window when that fails. The state is read, not changed, and may be null,
 * in which case the window still gets its background and message.
 */
#include "viewer/paint.h"

#include <mfplay.h>
#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "base/gdi.h"
#include "base/wine_policy.h"
#include "formats/extensions.h"
#include "settings/localization.h"
#include "viewer/info_panel.h"
#include "viewer/office_job.h"
#include "viewer/toolbar.h"
#include "viewer/view_layout.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int kCheckerCell = 12;
constexpr int kSvgPaperMargin = 22;

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
    const ScopedBrush brush(CreateSolidBrush(color));
    FillRect(dc, &rect, brush);
}


// The height is negated so that GDI takes it as the character height without internal leading. The
// caller owns the returned font and has to delete it.
HFONT MakeFont(const wchar_t* face, int pixelHeight, int weight) {
    return CreateFontW(-pixelHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// The box is a copy because DrawTextW takes a writable rectangle. The text colour stays set in the
// DC afterwards, so callers pass a colour with each text instead of relying on an earlier one.
void DrawTextIn(HDC dc, const std::wstring& text, RECT box, UINT format, COLORREF color) {
    SetTextColor(dc, color);
    DrawTextW(dc, text.c_str(), -1, &box, format);
}

RECT ClientRect(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

void PaintNoPreview(HWND window, HDC dc, const ViewerState* state) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorsFor(state).noPreviewText);
    std::wstring text = LocalizedText(state, L"Nu este disponibilă o previzualizare pentru acest fișier.",
                                      L"No preview is available for this file.");
    if (state && !state->info.engineDetail.empty()) text += L"\r\n\r\n" + state->info.engineDetail;
    text += L"\r\n\r\n";
    text += LocalizedText(state, L"Ajutor > Formate și metode de afișare explică metodele disponibile și cerințele lor.",
                          L"Help > Formats and viewing methods explains the available renderers and requirements.");
    // A document whose first page is on its way is not a missing preview.
    if (state && state->document.firstPagePending) text = LocalizedText(state, L"Se randează documentul…", L"Rendering document…");
    const RECT view = ViewRect(window);
    RECT box = {view.left + 24, view.top, view.right - 24, view.bottom};
    // DT_CALCRECT draws nothing and resizes the rectangle it is given, so it works on a copy and
    // the box keeps its full width for the real drawing.
    RECT measure = box;
    DrawTextW(dc, text.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    // Centres the text vertically: in a view from 50 to 650, a text 100 high starts at (700 - 100)
    // / 2 = 300. A text taller than the view would start above it, so the top is held 12 pixels
    // below the view's edge.
    box.top = std::max<LONG>(view.top + 12, (view.top + view.bottom - (measure.bottom - measure.top)) / 2);
    DrawTextW(dc, text.c_str(), -1, &box, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
}

void PaintCheckerboard(HDC dc, const RECT& picture, const RECT& clip) {
    RECT visible{};
    // A picture panned wholly out of the clip has no cells to draw.
    if (!IntersectRect(&visible, &picture, &clip)) return;
    const ScopedBrush first(CreateSolidBrush(kCheckerFirst));
    const ScopedBrush second(CreateSolidBrush(kCheckerSecond));
    // Only the cells that can be seen are visited; their corners keep the
    // picture's 12-pixel grid.
    const LONG startY = picture.top + (visible.top - picture.top) / kCheckerCell * kCheckerCell;
    // Rounds down to a cell corner: with the picture at -30 and the visible part starting at 0, 30
    // / 12 * 12 = 24, so the first column starts at -6.
    const LONG startX = picture.left + (visible.left - picture.left) / kCheckerCell * kCheckerCell;
    for (LONG y = startY; y < visible.bottom; y += kCheckerCell) {
        for (LONG x = startX; x < visible.right; x += kCheckerCell) {
            // Border cells are cut to the visible part; a column from -6 to 6 is filled from 0 to
            // 6, and nothing spills outside the picture.
            RECT cell = {std::max(x, visible.left), std::max(y, visible.top), std::min(x + kCheckerCell, visible.right),
                         std::min(y + kCheckerCell, visible.bottom)};
            const bool even = CheckerColorAt(x, y) == kCheckerFirst;
            FillRect(dc, &cell, static_cast<HBRUSH>((even ? first : second).get()));
        }
    }
}

// Needs a state with a bitmap and positive sizes, which PaintView checks before calling. The
// backdrop goes down first because the picture is blended over it with its own alpha.
void PaintPicture(HWND window, HDC dc, const ViewerState* state) {
    const RECT view = ViewRect(window);
    const double zoom = EffectiveZoom(window, state);
    const RECT picture = PictureRectFor(view, state->picture.width, state->picture.height, zoom, state->picture.panX, state->picture.panY);
    // The paper reaches 22 pixels past the picture on each side and has to be drawn before the
    // picture's backdrop, which covers its middle. The null brush lets Rectangle draw the frame
    // without filling over the paper.
    if (ShowsSvg(state)) {
        const RECT paper = {picture.left - kSvgPaperMargin, picture.top - kSvgPaperMargin,
                            picture.right + kSvgPaperMargin, picture.bottom + kSvgPaperMargin};
        FillSolid(dc, paper, kLightBackdrop);
        const ScopedPen pen(CreatePen(PS_SOLID, 1, ColorsFor(state).svgPaperFrame));
        const ScopedSelectObject selectPen(dc, pen);
        const ScopedSelectObject selectBrush(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, paper.left, paper.top, paper.right, paper.bottom);
    }
    // Dark content forces the light backdrop whatever style is chosen, or it would be hard to see.
    // Otherwise style 0 gives the checkerboard, 2 the light colour and other values the dark one.
    if (state->picture.contentIsDark || state->backgroundStyle == 2) {
        FillSolid(dc, picture, kLightBackdrop);
    } else if (state->backgroundStyle == 0) {
        PaintCheckerboard(dc, picture, ClientRect(window));
    } else {
        FillSolid(dc, picture, kDarkBackdrop);
    }
    const AutoDeleteDC source(CreateCompatibleDC(dc));
    if (!source) return;
    const ScopedSelectObject selectPicture(source, state->picture.bitmap);
    SetStretchBltMode(dc, HALFTONE);
    // Setting HALFTONE requires the brush origin to be set again, otherwise brushes may be
    // misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    // The constant alpha of 255 leaves opacity to the bitmap's own alpha channel. AlphaBlend
    // expects 32-bit pixels whose colours are already multiplied by alpha.
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, picture.left, picture.top, picture.right - picture.left, picture.bottom - picture.top, source, 0, 0,
               state->picture.width, state->picture.height, blend);
}

constexpr int kProgressBarHeight = 3;
constexpr DWORD kProgressSweepMs = 1500;

void PaintOfficeProgress(HWND window, HDC dc, const ViewerState* state) {
    if (!state || !state->office.busy || state->fullWindow) return;
    const RECT client = ClientRect(window);
    const RECT track = {0, kToolbarHeight - kProgressBarHeight, client.right, kToolbarHeight};
    FillSolid(dc, track, ColorsFor(state).progressTrack);
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
    // gives 512 ms. At the start of a sweep the bar is empty, hence the width check that follows.
    const RECT bar = OfficeProgressBarFor(client, OfficeClockTicks() - state->office.startTick);
    if (bar.right > bar.left) FillSolid(dc, bar, kAccent);
}

// The progress track lies on the toolbar's lowest 3 pixels, so it must be painted after the
// toolbar or it would be covered.
void PaintBand(HWND window, HDC dc, const ViewerState* state) {
    PaintToolbar(window, dc, state);
    PaintOfficeProgress(window, dc, state);
}

void PaintChrome(HWND window, HDC dc, const ViewerState* state, bool navigator) {
    PaintBand(window, dc, state);
    PaintInfoPanel(window, dc, state);
    if (navigator) PaintPageNavigator(window, dc, state);
    PaintStatusStrip(window, dc, state);
}

// Paints into an off-screen bitmap and copies the dirty part in one BitBlt.
template <typename Paint>
bool PaintOffScreen(HDC dc, int width, int height, const RECT& dirty, Paint paint) {
    // The bitmap is made from the window's DC, since a fresh memory DC holds a monochrome bitmap
    // and would yield another one. The minimum of 1 keeps an empty window from asking for a
    // zero-sized bitmap.
    const ScopedBitmap canvas(CreateCompatibleBitmap(dc, std::max(1, width), std::max(1, height)));
    const AutoDeleteDC memory(CreateCompatibleDC(dc));
    // False means that nothing was drawn, so the caller can still paint directly.
    if (!canvas || !memory) return false;
    // Declared after the canvas and the memory DC, so it is destroyed first and the canvas is
    // deselected before either is deleted.
    const ScopedSelectObject selectCanvas(memory, canvas);
    // The canvas shares its origin with the client area, so the callback draws in window
    // coordinates and the dirty rectangle serves as both source and target of the copy.
    paint(memory.get());
    BitBlt(dc, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, memory, dirty.left, dirty.top,
           SRCCOPY);
    return true;
}

// Returns the player's duration or position in 100-nanosecond units, so one second is 10000000. A
// failed call or another value type yields 0, which the media panel treats as an unknown duration.
int64_t PlayerTime(IMFPMediaPlayer* player, bool duration) {
    PROPVARIANT value;
    PropVariantInit(&value);
    const HRESULT result = duration ? player->GetDuration(MFP_POSITIONTYPE_100NS, &value)
                                    : player->GetPosition(MFP_POSITIONTYPE_100NS, &value);
    int64_t time = 0;
    if (SUCCEEDED(result)) {
        if (value.vt == VT_I8) time = value.hVal.QuadPart;
        if (value.vt == VT_UI8) time = static_cast<int64_t>(value.uhVal.QuadPart);
    }
    PropVariantClear(&value);
    return time;
}

}  // namespace

// Computes the moving segment from elapsed time alone, so no animation state is kept. For a client
// 800 wide, the segment is 200 and the travel 1000; at 750 ms the position is 500 and the bar runs
// from 300 to 500. Both ends are clipped to the client, and at 1500 ms the sweep restarts. An
// empty client gives an empty rectangle.
RECT OfficeProgressBarFor(const RECT& client, DWORD elapsed) {
    const LONG width = client.right - client.left;
    if (width <= 0) return RECT{};
    const LONG segment = std::max<LONG>(1, width / 4);
    // The segment enters at the left edge and leaves at the right once per sweep.
    const LONG travel = width + segment;
    const LONG position = static_cast<LONG>((static_cast<uint64_t>(elapsed % kProgressSweepMs) * travel) / kProgressSweepMs);
    const LONG right = client.left + position;
    return RECT{std::max(client.left, right - segment), kToolbarHeight - kProgressBarHeight,
                std::min(client.right, right), kToolbarHeight};
}

// Cells alternate by the parity of column plus row: (0, 0) gives the first colour, (12, 0) the
// second and (12, 12) the first again.
COLORREF CheckerColorAt(int x, int y) {
    return (x / kCheckerCell + y / kCheckerCell) % 2 == 0 ? kCheckerFirst : kCheckerSecond;
}


// Pages are counted from zero internally and shown from one, so page 0 of 5 reads "1 / 5". The
// state must not be null.
std::wstring PageNavigatorLabel(const ViewerState* state, int page) {
    return std::wstring(LocalizedText(state, L"Pagina", L"Page")) + L" " + std::to_wstring(page + 1) + L" / " +
           std::to_wstring(state->document.pageCount);
}

namespace {

HFONT MakeNavigatorFont() { return MakeFont(L"Segoe UI", 15, FW_SEMIBOLD); }

// Measured with the last page as the current one, so the pill keeps its width
// while the pages turn under the pointer.
RECT PageNavigatorRectIn(const RECT& view, HDC dc, const ViewerState* state) {
    // For 12 pages this measures the label "12 / 12"; with no pages the index is held at 0.
    const std::wstring widest = PageNavigatorLabel(state, std::max(state->document.pageCount - 1, 0));
    SIZE size{};
    if (!GetTextExtentPoint32W(dc, widest.c_str(), static_cast<int>(widest.size()), &size)) size.cx = 0;
    return PageNavigatorRectFor(view, size.cx);
}

}  // namespace

// Gives the pill's rectangle outside painting by measuring in a temporary DC. It must select the
// same font as PaintPageNavigator, or the two rectangles would differ. Without a DC the label
// counts as zero wide.
RECT PageNavigatorRect(HWND window, const ViewerState* state) {
    const RECT view = ViewRect(window);
    const AutoDeleteDC measure(CreateCompatibleDC(nullptr));
    if (!measure) return PageNavigatorRectFor(view, 0);
    const ScopedFont font(MakeNavigatorFont());
    const ScopedSelectObject selectFont(measure, font);
    return PageNavigatorRectIn(view, measure, state);
}

void PaintPageNavigator(HWND window, HDC dc, const ViewerState* state) {
    if (!state || state->document.pageCount <= 1 || state->fullWindow) return;
    const ScopedFont font(MakeNavigatorFont());
    const ScopedSelectObject selectFont(dc, font);
    // The pill is measured with the font currently selected in the DC, so this has to come after
    // the selection above.
    const RECT pill = PageNavigatorRectIn(ViewRect(window), dc, state);
    const LONG left = pill.left, right = pill.right, top = pill.top, bottom = pill.bottom;
    if (left >= right) return;
    const ThemeColors& colors = ColorsFor(state);
    FillRoundRegion(dc, left, top, right + 1, bottom + 1, 20, colors.navigatorFill);
    {
        const ScopedPen pen(CreatePen(PS_SOLID, 1, colors.navigatorBorder));
        const ScopedSelectObject selectPen(dc, pen);
        const ScopedSelectObject selectBrush(dc, GetStockObject(NULL_BRUSH));
        RoundRect(dc, left, top, right, bottom, 20, 20);
    }
    SetBkMode(dc, TRANSPARENT);
    const UINT centred = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;
    // The arrows keep their places at both ends and change colour alone: the left one is dimmed on
    // page 0, the right one when currentPage + 1 reaches the page count.
    DrawTextIn(dc, L"‹", RECT{left, top, left + kPageNavigatorArrowWidth, bottom}, centred,
               state->document.currentPage > 0 ? colors.navigatorArrow : colors.navigatorArrowDisabled);
    DrawTextIn(dc, PageNavigatorLabel(state, state->document.currentPage),
               RECT{left + kPageNavigatorArrowWidth, top, right - kPageNavigatorArrowWidth, bottom}, centred,
               colors.navigatorLabel);
    DrawTextIn(dc, L"›", RECT{right - kPageNavigatorArrowWidth, top, right, bottom}, centred,
               state->document.currentPage + 1 < state->document.pageCount ? colors.navigatorArrow : colors.navigatorArrowDisabled);
}

void PaintStatusStrip(HWND window, HDC dc, const ViewerState* state) {
    if (state && state->fullWindow) return;
    const RECT client = ClientRect(window);
    const int W = client.right;
    const int H = client.bottom;
    const ThemeColors& colors = ColorsFor(state);
    FillSolid(dc, RECT{0, H - kStatusHeight, W, H}, colors.band);
    // Without a state the strip is still filled, so the bottom of the window does not keep old
    // pixels.
    if (!state) return;

    const ScopedFont font(MakeFont(L"Segoe UI", 14, FW_NORMAL));
    const ScopedSelectObject selectFont(dc, font);
    SetBkMode(dc, TRANSPARENT);

    std::wstring left = PathFindFileNameW(state->file.path.c_str());
    left += L"  ·  " + FormatByteSize(state->fileSize);
    if (IsRasterFormat(state->file.format)) {
        // The source size wins when it is known; the size of the loaded bitmap is the fallback.
        const int width = state->picture.sourceWidth >= 1 ? state->picture.sourceWidth : state->picture.width;
        const int height = state->picture.sourceHeight >= 1 ? state->picture.sourceHeight : state->picture.height;
        if (width >= 1) left += L"  ·  " + std::to_wstring(width) + L" × " + std::to_wstring(height) + L" px";
    }
    std::wstring centre;
    // The first case that applies wins: a running render, then an Office file not yet shown in
    // full, then the position in the folder. A render therefore hides the folder position until it
    // ends.
    if (state->office.busy) {
        centre = LocalizedText(state, L"Se randează documentul…", L"Rendering document…");
    } else if (IsOfficeFormat(state->file.format) && !state->office.fullShown) {
        centre = state->office.passwordProtected ? LocalizedText(state, L"Protejat cu parolă", L"Password-protected")
                                                 : LocalizedText(state, L"Preview rapid", L"Fast preview");
    } else if (state->folder.count > 0) {
        centre = std::wstring(LocalizedText(state, L"Fișier", L"File")) + L" " + std::to_wstring(state->folder.position) +
                 L" / " + std::to_wstring(state->folder.count);
    }
    const std::wstring& extension = state->file.extension;
    std::wstring right;
    if (extension == L".ps1") {
        right = L"PowerShell";
    } else {
        // Starts at 1 to skip the leading dot, so ".docx" becomes "DOCX". An empty extension never
        // enters the loop and leaves the text empty.
        for (size_t i = 1; i < extension.size(); ++i) right += static_cast<wchar_t>(towupper(extension[i]));
    }

    // The left edge of the right-hand text. At W = 400 it is 208, so the left text spans 16 to
    // 192; at 800 it is 650 and the left text ends at 634; at 1000 it is 850 and the left text
    // ends at 400, where the centre begins. The limits of 16 keep the left text's box from turning
    // inside out in a very narrow window.
    const int g = W < 500 ? W / 2 + 8 : W - 150;
    const UINT single = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
    DrawTextIn(dc, left, RECT{16, H - kStatusHeight, std::max(16, W < 840 ? g - 16 : W / 2 - 100), H}, single | DT_LEFT,
               colors.statusLeft);
    // Narrower windows drop the centre text, and the left text takes its room.
    if (W >= 840)
        DrawTextIn(dc, centre, RECT{W / 2 - 100, H - kStatusHeight, W / 2 + 100, H}, single | DT_CENTER,
                   colors.statusCentre);
    DrawTextIn(dc, right, RECT{std::max(16, g), H - kStatusHeight, W - 16, H}, single | DT_RIGHT, colors.statusRight);
}

void PaintMediaPanel(HWND window, HDC dc, const ViewerState* state) {
    // PaintWindow also calls this for preview handlers and text controls, where there is nothing
    // to draw. While a file is still opening the panel appears without a player.
    if (!state || (!state->media.player && !state->media.opening)) return;
    const RECT view = ViewRect(window);
    const ThemeColors& colors = ColorsFor(state);
    FillSolid(dc, view, colors.mediaBackground);
    SetBkMode(dc, TRANSPARENT);
    const UINT centred = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;
    if (state->media.audioOnly) {
        FillRoundRegion(dc, view.left + 48, view.top + 48, view.right - 47, view.bottom - 95, 24, colors.audioCard);
        const LONG c = view.bottom - 96;
        // The artwork takes the upper two thirds of the card. With a view from 0 to 600, c is 504
        // and the artwork runs from 48 to 48 + 456 * 2 / 3 = 352, leaving the title its place from
        // 420 to 472.
        const RECT art = {view.left + 48, view.top + 48, view.right - 48, view.top + 48 + (c - view.top - 48) * 2 / 3};
        const LONG artWidth = art.right - art.left, artHeight = art.bottom - art.top;
        if (state->media.coverArt) {
            // The largest square that leaves margins in the artwork area: a height of 304 allows
            // 280 when the area is at least 328 wide. The minimum of 1 covers windows too small
            // for the margins.
            const LONG side = std::max<LONG>(1, std::min(artHeight - 24, artWidth - 48));
            int coverWidth = 0, coverHeight = 0;
            BITMAP info{};
            if (GetObjectW(state->media.coverArt, sizeof(info), &info)) {
                coverWidth = info.bmWidth;
                // GDI may describe a bitmap's height with a sign for row order; the copy needs the
                // plain size.
                coverHeight = std::abs(info.bmHeight);
            }
            const AutoDeleteDC source(CreateCompatibleDC(dc));
            if (source) {
                const ScopedSelectObject selectCover(source, state->media.coverArt);
                SetStretchBltMode(dc, HALFTONE);
                SetBrushOrgEx(dc, 0, 0, nullptr);
                StretchBlt(dc, art.left + (artWidth - side) / 2, art.top + (artHeight - side) / 2, side, side, source, 0,
                           0, coverWidth, coverHeight, SRCCOPY);
            }
        } else {
            const ScopedFont glyphFont(MakeFont(L"Segoe UI Symbol", 96, FW_NORMAL));
            const ScopedSelectObject selectGlyph(dc, glyphFont);
            DrawTextIn(dc, L"♫", art, centred, kAccent);
        }
        const ScopedFont titleFont(MakeFont(L"Segoe UI", 20, FW_SEMIBOLD));
        const ScopedSelectObject selectTitle(dc, titleFont);
        // Files without a title tag show their file name instead.
        const std::wstring title = !state->media.title.empty() ? state->media.title : PathFindFileNameW(state->file.path.c_str());
        DrawTextIn(dc, title, RECT{view.left + 72, c - 84, view.right - 72, c - 32}, centred | DT_END_ELLIPSIS,
                   colors.audioTitle);
    }
    FillRoundRegion(dc, view.left + 20, view.bottom - 62, view.right - 19, view.bottom - 11, 18, colors.mediaBar);
    const RECT track = {view.left + 78, view.bottom - 40, view.right - 40, view.bottom - 34};
    FillSolid(dc, track, colors.progressTrack);
    // There is no player to ask while the file is opening, so the duration is 0 and the track
    // stays empty.
    const int64_t duration = state->media.player ? PlayerTime(state->media.player, true) : 0;
    if (duration > 0) {
        // The duration was checked above, so the division is sound. A position of 30 seconds in
        // 120 gives 0.25 and fills a quarter of the track; the clamp keeps a position past the end
        // inside it.
        const double done = std::clamp(static_cast<double>(PlayerTime(state->media.player, false)) / duration, 0.0, 1.0);
        FillSolid(dc, RECT{track.left, track.top, track.left + static_cast<LONG>((track.right - track.left) * done), track.bottom},
                  kAccent);
    }
    const ScopedFont playFont(MakeFont(L"Segoe UI Symbol", 22, FW_BOLD));
    const ScopedSelectObject selectPlay(dc, playFont);
    const RECT button = MediaPlayButtonRectFor(view);
    // The glyph shows what a click would do: pause while playing, play otherwise.
    DrawTextIn(dc, state->media.playing ? L"Ⅱ" : L"▶", RECT{view.left + 30, button.top, view.left + 72, button.bottom}, centred,
               colors.playGlyph);
}

// The strips and panels are painted last because a zoomed or panned picture can reach beyond the
// view, and they cover what spills over. The page navigator is drawn for pictures but not over the
// no-preview message.
void PaintView(HWND window, HDC dc, const ViewerState* state) {
    FillSolid(dc, ClientRect(window), ColorsFor(state).windowBackground);
    if (state && state->picture.bitmap && state->picture.width > 0 && state->picture.height > 0) {
        PaintPicture(window, dc, state);
        PaintChrome(window, dc, state, true);
    } else {
        PaintNoPreview(window, dc, state);
        PaintChrome(window, dc, state, false);
    }
}

void PaintWindow(HWND window) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    // BeginPaint gave no DC, so there is no paint to end. From here on each route must reach
    // EndPaint, so no branch below may return early.
    if (!dc) return;
    const ViewerState* state = GetViewerState(window);
    const RECT client = ClientRect(window);
    const RECT& dirty = paint.rcPaint;
    // This test comes before the others so that a small band repaint does not redraw the picture.
    // In full-window mode there is no band, and the area belongs to the content.
    if (dirty.bottom <= kToolbarHeight && (!state || !state->fullWindow)) {
        // Hover changes and progress ticks repaint only the band.
        const bool done = PaintOffScreen(dc, client.right, kToolbarHeight, dirty, [&](HDC memory) {
            // A new bitmap's contents are undefined, so the background is filled before the band
            // is drawn.
            FillSolid(memory, RECT{0, 0, std::max<LONG>(1, client.right), kToolbarHeight},
                      ColorsFor(state).windowBackground);
            PaintBand(window, memory, state);
        });
        if (!done) PaintBand(window, dc, state);
    } else if (!state) {
        PaintView(window, dc, state);
    } else if (state->picture.bitmap) {
        // A bitmap takes precedence over a player or text control in the state. Composing off
        // screen avoids flicker between the backdrop and the blended picture.
        if (!PaintOffScreen(dc, client.right, client.bottom, dirty, [&](HDC memory) { PaintView(window, memory, state); }))
            PaintView(window, dc, state);
    } else if (state->previewHandler || state->media.player || state->media.opening || state->text.control) {
        // The content itself is drawn by other windows or by the media panel, so this route fills
        // the background and adds the surroundings without the no-preview text.
        FillSolid(dc, client, ColorsFor(state).windowBackground);
        PaintMediaPanel(window, dc, state);
        PaintBand(window, dc, state);
        PaintInfoPanel(window, dc, state);
        PaintStatusStrip(window, dc, state);
    } else {
        PaintView(window, dc, state);
    }
    EndPaint(window, &paint);
}
