#include "viewer/paint.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "host/extensions.h"
#include "settings/localization.h"
#include "viewer/viewer_state.h"

namespace {

constexpr ThemeColors kDark = {
    RGB(17, 19, 24), RGB(24, 26, 32), RGB(52, 56, 66), RGB(210, 213, 220),
    RGB(196, 202, 216), RGB(156, 164, 182), RGB(128, 136, 153),
};
constexpr ThemeColors kLight = {
    RGB(232, 237, 246), RGB(248, 250, 255), RGB(218, 226, 240), RGB(40, 61, 98),
    RGB(55, 78, 118), RGB(75, 96, 132), RGB(105, 119, 145),
};

constexpr int kInfoPanelMinWindow = 900;
constexpr int kInfoPanelGap = 12;

// GDI objects made for one paint and gone when it ends.
class ScopedGdiObject {
public:
    explicit ScopedGdiObject(HGDIOBJ object) : object_(object) {}
    ~ScopedGdiObject() {
        if (object_) DeleteObject(object_);
    }
    ScopedGdiObject(const ScopedGdiObject&) = delete;
    ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;
    HGDIOBJ get() const { return object_; }

private:
    HGDIOBJ object_;
};

class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), old_(object ? SelectObject(dc, object) : nullptr) {}
    ~ScopedSelect() {
        if (old_) SelectObject(dc_, old_);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
    ScopedGdiObject brush(CreateSolidBrush(color));
    FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
}

HFONT MakeUiFont(int pixelHeight, int weight) {
    return CreateFontW(-pixelHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

void PaintNoPreview(HWND window, HDC dc, const ViewerState* state) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorsFor(state).noPreviewText);
    std::wstring text = LocalizedText(state, L"Nu este disponibilă o previzualizare pentru acest fișier.",
                                      L"No preview is available for this file.");
    if (state && !state->engineDetail.empty()) text += L"\r\n\r\n" + state->engineDetail;
    text += L"\r\n\r\n";
    text += LocalizedText(state, L"Ajutor > Formate și metode de afișare explică metodele disponibile și cerințele lor.",
                          L"Help > Formats and viewing methods explains the available renderers and requirements.");
    const RECT view = ViewRect(window);
    RECT box = {view.left + 24, view.top, view.right - 24, view.bottom};
    RECT measure = box;
    DrawTextW(dc, text.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    const int textHeight = measure.bottom - measure.top;
    box.top = std::max<LONG>(view.top + 12, (view.top + view.bottom - textHeight) / 2);
    DrawTextW(dc, text.c_str(), -1, &box, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
}

}  // namespace

const ThemeColors& ColorsFor(const ViewerState* state) { return !state || state->darkTheme ? kDark : kLight; }

RECT ViewRectFor(const RECT& client, const ViewerState* state) {
    const LONG width = client.right - client.left;
    const LONG height = client.bottom - client.top;
    if (state && state->fullWindow) return client;
    RECT view{};
    view.top = std::min<LONG>(height, kToolbarHeight);
    view.bottom = std::max<LONG>(view.top, height - kStatusHeight);
    view.left = 0;
    view.right = width;
    if (state && state->infoOpen && width >= kInfoPanelMinWindow)
        view.right = std::max<LONG>(view.left, width - (state->infoPanelWidth + kInfoPanelGap));
    return view;
}

RECT ViewRect(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return ViewRectFor(client, GetViewerState(window));
}

std::wstring FormatByteSize(uint64_t bytes) {
    const wchar_t* unit = L"B";
    double value = static_cast<double>(bytes);
    if (bytes >= 1073741824ull) {
        unit = L"GB";
        value /= 1073741824.0;
    } else if (bytes >= 1048576ull) {
        unit = L"MB";
        value /= 1048576.0;
    } else if (bytes >= 1024ull) {
        unit = L"KB";
        value /= 1024.0;
    }
    wchar_t text[64];
    swprintf(text, 64, L"%.2f %ls", value, unit);
    return text;
}

void PaintToolbarBand(HWND window, HDC dc, const ViewerState* state) {
    if (state && state->fullWindow) return;
    RECT client{};
    GetClientRect(window, &client);
    const ThemeColors& colors = ColorsFor(state);
    const RECT band = {0, 0, client.right, std::min<LONG>(client.bottom, kToolbarHeight)};
    FillSolid(dc, band, colors.band);
    if (band.bottom >= kToolbarHeight) FillSolid(dc, RECT{0, kToolbarHeight - 1, client.right, kToolbarHeight}, colors.divider);
}

void PaintStatusStrip(HWND window, HDC dc, const ViewerState* state) {
    if (state && state->fullWindow) return;
    RECT client{};
    GetClientRect(window, &client);
    const int W = client.right;
    const int H = client.bottom;
    const ThemeColors& colors = ColorsFor(state);
    FillSolid(dc, RECT{0, H - kStatusHeight, W, H}, colors.band);
    if (!state) return;

    ScopedGdiObject font(MakeUiFont(14, FW_NORMAL));
    ScopedSelect selectFont(dc, font.get());
    SetBkMode(dc, TRANSPARENT);

    std::wstring left = PathFindFileNameW(state->filePath.c_str());
    left += L"  ·  " + FormatByteSize(state->fileSize);
    const std::wstring extension = FileExtension(state->filePath.c_str());
    if (IsRasterExtension(extension)) {
        const int width = state->pixelWidth >= 1 ? state->pixelWidth : state->bitmapWidth;
        const int height = state->pixelHeight >= 1 ? state->pixelHeight : state->bitmapHeight;
        if (width >= 1) left += L"  ·  " + std::to_wstring(width) + L" × " + std::to_wstring(height) + L" px";
    }
    std::wstring centre;
    if (state->officeRenderBusy) {
        centre = LocalizedText(state, L"Se randează documentul…", L"Rendering document…");
    } else if (IsOfficeExtension(extension) && !state->officeFullShown) {
        centre = LocalizedText(state, L"Preview rapid", L"Fast preview");
    } else if (state->folderCount > 0) {
        centre = std::wstring(LocalizedText(state, L"Fișier", L"File")) + L" " + std::to_wstring(state->folderPosition) +
                 L" / " + std::to_wstring(state->folderCount);
    }
    std::wstring right;
    if (extension == L".ps1") {
        right = L"PowerShell";
    } else if (!extension.empty()) {
        for (size_t i = 1; i < extension.size(); ++i) right += static_cast<wchar_t>(towupper(extension[i]));
    }

    const int g = W < 500 ? W / 2 + 8 : W - 150;
    const UINT single = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
    RECT leftBox = {16, H - kStatusHeight, std::max(16, W < 840 ? g - 16 : W / 2 - 100), H};
    SetTextColor(dc, colors.statusLeft);
    DrawTextW(dc, left.c_str(), -1, &leftBox, single | DT_LEFT);
    if (W >= 840 && !centre.empty()) {
        RECT centreBox = {W / 2 - 100, H - kStatusHeight, W / 2 + 100, H};
        SetTextColor(dc, colors.statusCentre);
        DrawTextW(dc, centre.c_str(), -1, &centreBox, single | DT_CENTER);
    }
    RECT rightBox = {std::max(16, g), H - kStatusHeight, W - 16, H};
    SetTextColor(dc, colors.statusRight);
    DrawTextW(dc, right.c_str(), -1, &rightBox, single | DT_RIGHT);
}

void PaintView(HWND window, HDC dc, const ViewerState* state) {
    RECT client{};
    GetClientRect(window, &client);
    FillSolid(dc, client, ColorsFor(state).windowBackground);
    PaintNoPreview(window, dc, state);
    PaintToolbarBand(window, dc, state);
    PaintStatusStrip(window, dc, state);
}

void PaintWindow(HWND window) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    const ViewerState* state = GetViewerState(window);
    RECT client{};
    GetClientRect(window, &client);
    const int width = std::max<LONG>(1, client.right);
    const int height = std::max<LONG>(1, client.bottom);
    // Compose off-screen and copy once, so nothing flickers.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP canvas = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (memory && canvas) {
        HGDIOBJ old = SelectObject(memory, canvas);
        PaintView(window, memory, state);
        const RECT& dirty = paint.rcPaint;
        BitBlt(dc, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, memory, dirty.left,
               dirty.top, SRCCOPY);
        SelectObject(memory, old);
    } else {
        PaintView(window, dc, state);
    }
    if (canvas) DeleteObject(canvas);
    if (memory) DeleteDC(memory);
    EndPaint(window, &paint);
}
