/*
 * Places, paints and hit-tests the information panel at the right edge of the window and runs its
 * context menu. InfoPanelRectFor decides whether the panel shows; an empty rectangle means hidden,
 * and both painting and tab hits stop on it. TabCount feeds the painting and the hit test alike,
 * so their slots agree. PaintInfoPanel picks the histogram, the EXIF rows or the general rows from
 * the section in the state, and takes its rows from the Info...Rows builders, which do no drawing.
 */
#include "viewer/info_panel.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <memory>

#include "base/clipboard_text.h"
#include "base/drawing.h"
#include "base/gdi.h"
#include "formats/extensions.h"
#include "info/histogram.h"
#include "settings/localization.h"
#include "settings/prompt.h"
#include "viewer/file_info.h"
#include "viewer/viewer_state.h"

namespace {

// Both theme tables below fill these fields by position, so a field added or moved here needs the
// same change in each table.
struct PanelColors {
    COLORREF card, tabBar, selectedTab, selectedTabText, tabText, fileName, heading, label, value, dot;
};
constexpr PanelColors kDarkPanel = {RGB(0x1E, 0x21, 0x28), RGB(0x29, 0x2D, 0x37), RGB(0x2D, 0x4F, 0x8E),
                                    RGB(0xF2, 0xF5, 0xFC), RGB(0xBE, 0xC6, 0xD6), RGB(0xF2, 0xF4, 0xF9),
                                    RGB(0xE8, 0xEB, 0xF3), RGB(0x9E, 0xA6, 0xB8), RGB(0xE8, 0xEB, 0xF3),
                                    RGB(0x37, 0x7D, 0xF6)};
constexpr PanelColors kLightPanel = {RGB(0xF8, 0xFA, 0xFF), RGB(0xE7, 0xEE, 0xFB), RGB(0x26, 0x73, 0xF2),
                                     RGB(0xF2, 0xF5, 0xFC), RGB(0x2D, 0x44, 0x6C), RGB(0x14, 0x27, 0x48),
                                     RGB(0x1A, 0x30, 0x56), RGB(0x4E, 0x65, 0x8F), RGB(0x16, 0x2A, 0x4E),
                                     RGB(0x37, 0x7D, 0xF6)};
// Rows are 24 pixels high, so this step leaves 1 pixel between them and the EXIF step leaves 4.
constexpr int kRowStep = 25;
constexpr int kExifRowStep = 28;
constexpr wchar_t kDash[] = L"—";

const std::wstring& Extension(const ViewerState* state) { return state->file.extension; }
const FormatEntry* Format(const ViewerState* state) { return state->file.format; }

const wchar_t* L10n(const ViewerState* state, const wchar_t* romanian, const wchar_t* english) {
    return LocalizedText(state, romanian, english);
}
// Chooses by the state's flag alone, whereas L10n leaves the choice to LocalizedText.
const wchar_t* ByFlag(const ViewerState* state, const wchar_t* romanian, const wchar_t* english) {
    return state->notRomanian ? english : romanian;
}

// The slots are Info and Histogram for two tabs, and Info, EXIF and Histogram for three. With 0,
// painting skips the tabs and the hit test reports none.
int TabCount(const ViewerState* state) {
    if (!IsRasterFormat(Format(state))) return 0;
    return IsCameraImageFormat(Format(state)) ? 3 : 2;
}

// The reverse of the mapping at the end of InfoPanelTabAtFor; the two must change together. If the
// EXIF section is still selected when only two tabs exist, it falls back to slot 0, which matches
// the general rows that PaintInfoPanel then draws.
int SelectedSlot(int tabs, int section) {
    if (tabs == 3) return section == kInfoSectionHistogram ? 2 : section == kInfoSectionExif ? 1 : 0;
    return section == kInfoSectionHistogram ? 1 : 0;
}


// DT_NOPREFIX keeps an "&" in a file name from turning into an underline, and DT_VCENTER takes
// effect only together with DT_SINGLELINE.
void Text(HDC dc, const std::wstring& text, RECT box, UINT format, COLORREF color) {
    SetTextColor(dc, color);
    DrawTextW(dc, text.c_str(), -1, &box, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// Moves y on to the next free row, so the caller can place what follows. From y = 100, four rows
// with step 25 end at 200; a sub-heading there is drawn at 213 and the next row starts at 243.
// Labels have 135 pixels and values start at 140, which leaves a gap of 5.
void DrawRows(HDC dc, const std::vector<InfoRow>& rows, int x, int width, int& y, int step, const PanelColors& colors) {
    for (const InfoRow& row : rows) {
        if (row.heading) {
            y += 13;  // the sub-heading sits 13 pixels below the next free row position
            Text(dc, row.label, RECT{x, y, x + width, y + 26}, DT_LEFT, colors.heading);
            y += 30;
            continue;
        }
        Text(dc, row.label, RECT{x, y, x + 135, y + 24}, DT_LEFT, colors.label);
        Text(dc, row.value, RECT{x + 140, y, x + width, y + 24}, DT_LEFT | DT_END_ELLIPSIS, colors.value);
        y += step;
    }
}

// The negative height asks for the character height instead of the cell height. The caller owns
// the font and must delete it.
HFONT PanelFont(int height, int weight, const wchar_t* face = L"Segoe UI") {
    return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// A symbol and a word centred together in the box: the symbol in the symbol
// face (the text face need not have it), the word in the selected font.
void SymbolAndText(HDC dc, const wchar_t* symbol, HFONT symbolFont, const std::wstring& text, const RECT& box,
                   COLORREF color) {
    SIZE symbolSize{}, textSize{};
    {
        // The inner scope puts the previous font back before the word is measured; otherwise the
        // word would get the widths of the symbol face.
        const ScopedSelectObject selectSymbol(dc, symbolFont);
        GetTextExtentPoint32W(dc, symbol, static_cast<int>(wcslen(symbol)), &symbolSize);
    }
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &textSize);
    // A symbol of 16 and a word of 34 pixels in a box of 100 start at (100 - 50) / 2 = 25. When
    // both together are wider than the box, the start stays at its left edge and the word is cut
    // with an ellipsis.
    const LONG left = box.left + std::max<LONG>(0, (box.right - box.left - symbolSize.cx - textSize.cx) / 2);
    {
        const ScopedSelectObject selectSymbol(dc, symbolFont);
        Text(dc, symbol, RECT{left, box.top, box.right, box.bottom}, DT_LEFT, color);
    }
    Text(dc, text, RECT{left + symbolSize.cx, box.top, box.right, box.bottom}, DT_LEFT | DT_END_ELLIPSIS, color);
}

// The histogram is counted once per view bitmap; the cache is the one part of
// the state that painting fills.
const RgbHistogram* HistogramFor(const ViewerState* state) {
    if (!state->picture.bitmap) return nullptr;
    HistogramCache& cache = state->info.histogram;
    BITMAP info{};
    GetObjectW(state->picture.bitmap, sizeof(info), &info);
    // The handle alone does not identify a bitmap, because Windows can reuse the value after a
    // deletion; the pixel address and the size are compared as well.
    if (cache.counts && cache.bitmap == state->picture.bitmap && cache.bits == info.bmBits &&
        cache.width == info.bmWidth && cache.height == info.bmHeight)
        return cache.counts.get();
    auto counts = std::make_shared<RgbHistogram>();
    // A failed count leaves the cache as it was, so the next paint tries again.
    if (!ComputeHistogram(state->picture.bitmap, *counts)) return nullptr;
    cache = HistogramCache{counts, state->picture.bitmap, info.bmBits, info.bmWidth, info.bmHeight};
    // The cache keeps ownership: the pointer is good only until the cache is replaced, so callers
    // use it at once and do not store it.
    return cache.counts.get();
}

}  // namespace

RECT InfoPanelRectFor(const RECT& client, const ViewerState* state) {
    // A window narrower than 900 pixels shows no panel even when it is switched on. For a client
    // area of 1200 by 800 and a panel width of 320, the result is left 880, top 84, right 1200,
    // bottom 752.
    if (!state || state->fullWindow || !state->infoOpen || client.right < 900) return {};
    return {std::max<LONG>(0, client.right - state->infoPanelWidth), 84, client.right, client.bottom - 48};
}

RECT InfoPanelRect(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return InfoPanelRectFor(client, GetViewerState(window));
}

std::wstring FormatFileDate(uint64_t fileTime, bool notRomanian) {
    // FILETIME holds the 64-bit time as two halves: the first cast keeps the low 32 bits and the
    // shift yields the high ones.
    FILETIME utc{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)}, local{};
    SYSTEMTIME time{};
    // A time that cannot be converted shows as a dash.
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &time)) return kDash;
    wchar_t text[64];
    if (notRomanian) {
        swprintf(text, 64, L"%04u-%02u-%02u  %02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute);
    } else {
        swprintf(text, 64, L"%02u.%02u.%04u  %02u:%02u", time.wDay, time.wMonth, time.wYear, time.wHour, time.wMinute);
    }
    return text;
}

// An empty result is meaningful: PaintInfoPanel then leaves out this heading and the kind rows and
// moves the file section up into their place.
std::wstring InfoKindHeading(const ViewerState* state) {
    const std::wstring& extension = Extension(state);
    if (IsRasterFormat(Format(state))) return L10n(state, L"Imagine", L"Image");
    if (IsTextFormat(Format(state))) return L10n(state, L"Text / cod sursă", L"Text / source code");
    if (IsVectorFormat(Format(state))) return L10n(state, L"Document vectorial", L"Vector document");
    if (IsOfficeFormat(Format(state))) return L10n(state, L"Document Office", L"Office document");
    if (IsFontFormat(Format(state))) return L"Font";
    if (IsMediaFormat(Format(state))) return IsAudioFormat(Format(state)) ? L"Audio" : L"Video";
    if (extension == L".pdf") return L"PDF";
    return {};
}

std::vector<InfoRow> InfoKindRows(const ViewerState* state) {
    const std::wstring& extension = Extension(state);
    std::vector<InfoRow> rows;
    auto add = [&](const std::wstring& label, const std::wstring& value) { rows.push_back({label, value}); };
    if (IsRasterFormat(Format(state))) {
        const int width = state->picture.sourceWidth >= 1 ? state->picture.sourceWidth : state->picture.width;
        const int height = state->picture.sourceHeight >= 1 ? state->picture.sourceHeight : state->picture.height;
        wchar_t text[96];
        // The width alone decides for dimensions, megapixels and orientation, so these three rows
        // show values or dashes together.
        const bool known = width >= 1;
        add(L10n(state, L"Dimensiuni", L"Dimensions"),
            known ? std::to_wstring(width) + L" × " + std::to_wstring(height) + L" px" : kDash);
        // The cast comes before the multiplication, so the product is computed as a double: 50000
        // x 50000 would exceed an int. 4000 x 3000 gives 12.00 MP.
        swprintf(text, 96, L"%.2f MP", static_cast<double>(width) * height / 1000000.0);
        add(L10n(state, L"Megapixeli", L"Megapixels"), known ? text : kDash);
        add(L10n(state, L"Orientare", L"Orientation"),
            !known ? kDash
            : width == height ? L10n(state, L"Pătrat", L"Square")
            : height < width  ? L10n(state, L"Peisaj", L"Landscape")
                              : L10n(state, L"Portret", L"Portrait"));
        // The buffer can be reused because the row added above already holds its own copy of the
        // text.
        swprintf(text, 96, L"%.0f × %.0f", state->info.dpiX, state->info.dpiY);
        add(L10n(state, L"Rezoluție (DPI)", L"Resolution (DPI)"), state->info.dpiX > 0 ? text : kDash);
        rows.push_back({L10n(state, L"Culoare", L"Color"), L"", true});
        add(L10n(state, L"Spațiu culoare", L"Color space"),
            state->info.colorSpace.empty() ? L10n(state, L"Nespecificat", L"Not reported") : state->info.colorSpace);
        if (!state->info.bitDepth.empty()) add(L10n(state, L"Adâncime culoare", L"Bit depth"), state->info.bitDepth);
    } else if (IsTextFormat(Format(state))) {
        add(L10n(state, L"Afișare", L"Display"),
            state->wordWrap ? L10n(state, L"Text încadrat", L"Wrapped text") : L10n(state, L"Fără încadrare", L"No wrap"));
        const bool plain = extension == L".txt" || extension == L".md" || extension == L".log" || extension == L".csv";
        // Fast mode is tested first, so even a source file counts as plain there; the extension
        // matters only after that.
        add(L10n(state, L"Sintaxă", L"Syntax"),
            state->text.fastMode ? L10n(state, L"Mod text rapid", L"Fast plain-text mode")
            : plain             ? L10n(state, L"Text simplu", L"Plain text")
                                : L10n(state, L"Colorată", L"Highlighted"));
        add(L10n(state, L"Codificare", L"Encoding"), state->text.encoding.empty() ? kDash : state->text.encoding);
        add(L10n(state, L"Linii", L"Lines"), std::to_wstring(state->text.lineCount));
        if (state->text.truncated)
            add(L10n(state, L"Previzualizare", L"Preview"),
                ByFlag(state, L"Limitată pentru afișare rapidă", L"Truncated for fast display"));
    } else if (IsVectorFormat(Format(state))) {
        add(L10n(state, L"Previzualizare", L"Preview"),
            state->info.previewEngine.empty() ? L"Windows / Quorva2" : state->info.previewEngine);
        if (!state->info.corelVersion.empty()) add(L10n(state, L"Versiune CorelDRAW", L"CorelDRAW version"), state->info.corelVersion);
        if (!state->info.creator.empty()) add(L10n(state, L"Creator", L"Creator"), state->info.creator);
        if (!state->info.pages.empty()) add(L10n(state, L"Pagini", L"Pages"), state->info.pages);
    } else if (IsOfficeFormat(Format(state))) {
        // The order sets the priority: a running render hides the other states, and a full preview
        // already on show wins over the password notice.
        add(L10n(state, L"Previzualizare", L"Preview"),
            state->office.busy  ? L10n(state, L"Se randează documentul…", L"Rendering document…")
            : state->office.fullShown ? L10n(state, L"Preview complet", L"Full preview")
            : state->office.passwordProtected ? L10n(state, L"Protejat cu parolă", L"Password-protected")
                                     : L10n(state, L"Preview rapid", L"Fast preview"));
        if (state->document.pageCount > 0) add(L10n(state, L"Pagini", L"Pages"), std::to_wstring(state->document.pageCount));
    } else if (IsFontFormat(Format(state))) {
        add(ByFlag(state, L"Previzualizare", L"Preview"), ByFlag(state, L"Specimen caractere", L"Glyph specimen"));
    } else if (IsMediaFormat(Format(state))) {
        const std::pair<const wchar_t*, const wchar_t*> labels[] = {
            {L"Titlu", L"Title"},         {L"Artist", L"Artist"},         {L"Album", L"Album"},
            {L"Durată", L"Duration"},     {L"Codec video", L"Video codec"}, {L"Flux video", L"Video stream"},
            {L"Codec audio", L"Audio codec"}, {L"Flux audio", L"Audio stream"}};
        // Paired with the labels by index, so both arrays must keep the same order and length.
        // Tags without a value get no row.
        const std::wstring* values[] = {&state->media.title,      &state->media.artist,     &state->media.album,      &state->media.duration,
                                        &state->media.videoCodec, &state->media.videoFormat, &state->media.audioCodec, &state->media.audioFormat};
        for (size_t i = 0; i < std::size(values); ++i)
            if (!values[i]->empty()) add(ByFlag(state, labels[i].first, labels[i].second), *values[i]);
    } else if (extension == L".pdf") {
        if (state->document.pageCount >= 1) add(L10n(state, L"Pagini", L"Pages"), std::to_wstring(state->document.pageCount));
    }
    return rows;
}

std::vector<InfoRow> InfoFileRows(const ViewerState* state) {
    const std::wstring& extension = Extension(state);
    std::wstring format;
    // Starts at 1 to drop the dot: ".jpg" becomes "JPG". An empty extension gives an empty text.
    for (size_t i = 1; i < extension.size(); ++i) format += static_cast<wchar_t>(towupper(extension[i]));
    return {{L"Format", format},
            {L10n(state, L"Mărime", L"Size"), FormatByteSize(state->fileSize)},
            {L10n(state, L"Modificat", L"Modified"), FormatFileDate(state->modified, state->notRomanian)}};
}

// Camera, capture time and software appear in every case, with a dash when unknown; the rows after
// them are added only when they have a value.
std::vector<InfoRow> InfoExifRows(const ViewerState* state) {
    auto orDash = [](const std::wstring& value) { return value.empty() ? std::wstring(kDash) : value; };
    std::vector<InfoRow> rows = {{L10n(state, L"Cameră", L"Camera"), orDash(state->info.camera)},
                                 {L10n(state, L"Realizată", L"Captured"), orDash(state->info.captured)},
                                 {L"Software", orDash(state->info.software)}};
    if (!state->info.lens.empty()) rows.push_back({L10n(state, L"Obiectiv", L"Lens"), state->info.lens});
    if (!state->info.isoSpeed.empty()) rows.push_back({L"ISO", state->info.isoSpeed});
    if (!state->info.exposureTime.empty()) rows.push_back({L10n(state, L"Expunere", L"Exposure"), state->info.exposureTime});
    if (!state->info.colorSpace.empty()) rows.push_back({L10n(state, L"Spațiu culoare", L"Color space"), state->info.colorSpace});
    if (!state->info.bitDepth.empty()) rows.push_back({L10n(state, L"Adâncime culoare", L"Bit depth"), state->info.bitDepth});
    return rows;
}

int InfoPanelTabAtFor(const RECT& panel, const ViewerState* state, POINT point) {
    if (!state || IsRectEmpty(&panel)) return -1;
    const int tabs = TabCount(state);
    if (tabs == 0) return -1;
    // The same bar that PaintInfoPanel draws: 12 pixels in from the sides and the top, and 42
    // high.
    const RECT bar = {panel.left + 12, panel.top + 12, panel.right - 12, panel.top + 54};
    if (!PtInRect(&bar, point)) return -1;
    const int slotWidth = std::max<LONG>(1, (bar.right - bar.left) / tabs);
    // The division leaves a remainder that belongs to the last tab. A bar of 296 pixels with 3
    // tabs has slots of 98; offset 295 gives 295 / 98 = 3, which the clamp turns into 2.
    const int slot = std::clamp<int>((point.x - bar.left) / slotWidth, 0, tabs - 1);
    if (tabs == 3) return slot == 0 ? kInfoSectionInfo : slot == 1 ? kInfoSectionExif : kInfoSectionHistogram;
    return slot == 0 ? kInfoSectionInfo : kInfoSectionHistogram;
}

int InfoPanelTabAt(HWND window, const ViewerState* state, POINT point) {
    return InfoPanelTabAtFor(InfoPanelRect(window), state, point);
}

void PaintInfoPanel(HWND window, HDC dc, const ViewerState* state) {
    const RECT panel = InfoPanelRect(window);
    if (IsRectEmpty(&panel) || !state) return;
    const PanelColors& colors = state->darkTheme ? kDarkPanel : kLightPanel;
    const LONG L = panel.left, T = panel.top, R = panel.right, B = panel.bottom;
    FillRoundRegion(dc, L, T, R + 1, B + 1, 22, colors.card);
    // The far edges are the bar's own, R - 12 and T + 54, plus 1, as with the card above and the
    // selected tab below.
    FillRoundRegion(dc, L + 12, T + 12, R - 11, T + 55, 20, colors.tabBar);
    SetBkMode(dc, TRANSPARENT);
    // The fonts are declared before the selection that uses them. Destruction runs in reverse, so
    // the normal font leaves the device context before it is deleted; GDI does not delete a font
    // that is still selected.
    const ScopedFont normal(PanelFont(16, FW_NORMAL));
    const ScopedFont title(PanelFont(18, FW_SEMIBOLD));
    const ScopedFont symbols(PanelFont(16, FW_NORMAL, L"Segoe UI Symbol"));
    const ScopedSelectObject selectNormal(dc, normal);

    const int tabs = TabCount(state);
    if (tabs > 0) {
        const int slotWidth = (R - 12 - (L + 12)) / tabs;
        const int selected = SelectedSlot(tabs, state->info.section);
        // The last slot runs to the bar's right edge and so takes up the pixels lost in the
        // division, as the hit test assumes.
        const LONG selectedEnd = selected == tabs - 1 ? R - 12 : L + 12 + slotWidth * (selected + 1);
        FillRoundRegion(dc, L + 12 + slotWidth * selected, T + 12, selectedEnd + 1, T + 55, 20, colors.selectedTab);
        // With two tabs the second entry is the histogram and the third goes unused. The space
        // before "Info" separates the word from its symbol.
        const std::wstring labels[3] = {L" Info", tabs == 3 ? L"EXIF" : L10n(state, L"Histogramă", L"Histogram"),
                                        L10n(state, L"Histogramă", L"Histogram")};
        for (int slot = 0; slot < tabs; ++slot) {
            const LONG end = slot == tabs - 1 ? R - 12 : L + 12 + slotWidth * (slot + 1);
            const RECT box{L + 12 + slotWidth * slot, T + 12, end, T + 54};
            const COLORREF color = slot == selected ? colors.selectedTabText : colors.tabText;
            if (slot == 0)
                SymbolAndText(dc, L"ⓘ", symbols, labels[slot], box, color);
            else
                Text(dc, labels[slot], box, DT_CENTER | DT_END_ELLIPSIS, color);
        }
    }
    // With tabs, the file name starts 22 pixels below the bar's lower edge at T + 54; without them
    // it moves up.
    const LONG Y = tabs > 0 ? T + 76 : T + 24;
    {
        const ScopedSelectObject selectTitle(dc, title);
        Text(dc, PathFindFileNameW(state->file.path.c_str()), RECT{L + 24, Y, R - 24, Y + 28},
             DT_LEFT | DT_END_ELLIPSIS, colors.fileName);
    }
    const LONG S = Y + 42;
    const int W = R - L - 48;
    const int x = L + 24;

    // The section outlives a change of file, so the tab count is tested too: a histogram selected
    // earlier must not replace the rows of a file that has no tabs.
    if (tabs > 0 && state->info.section == kInfoSectionHistogram) {
        Text(dc, L10n(state, L"Histogramă RGB", L"RGB histogram"), RECT{x, S, R - 24, S + 26}, DT_LEFT, colors.heading);
        // The chart is up to 234 pixels high, and less in a low window so that it ends 28 pixels
        // above the panel's lower edge.
        DrawRgbHistogram(dc, RECT{x, S + 36, R - 24, std::min(S + 270, B - 28)}, HistogramFor(state), state->darkTheme);
    } else if (tabs == 3 && state->info.section == kInfoSectionExif) {
        Text(dc, L"EXIF", RECT{x, S, R - 24, S + 26}, DT_LEFT, colors.heading);
        int y = S + 34;
        DrawRows(dc, InfoExifRows(state), x, W, y, kExifRowStep, colors);
    } else {
        {
            // Declared before its selection for the same reason as the fonts: it must be out of
            // the device context when it is deleted.
            const ScopedBrush dot(CreateSolidBrush(colors.dot));
            const ScopedSelectObject selectDot(dc, dot);
            const ScopedSelectObject selectPen(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, x, S + 6, x + 15, S + 21);  // null pen: the ellipse stops one pixel short
        }
        const std::wstring heading = InfoKindHeading(state);
        LONG fileTop = S;
        if (!heading.empty()) {
            Text(dc, heading, RECT{L + 46, S, R - 24, S + 26}, DT_LEFT, colors.heading);
            int y = S + 30;
            DrawRows(dc, InfoKindRows(state), x, W, y, kRowStep, colors);
            // Text files get a fixed position. Their rows start at S + 30, and five of them end at
            // S + 155, which plus 13 is S + 168; with the preview row absent there are four, and
            // the file section still does not move. For other kinds it follows the last row.
            fileTop = IsTextFormat(Format(state)) ? S + 168 : y + 13;
        }
        Text(dc, L10n(state, L"Fișier", L"File"), RECT{x, fileTop, R - 24, fileTop + 26}, DT_LEFT, colors.heading);
        const std::vector<InfoRow> fileRows = InfoFileRows(state);
        for (size_t i = 0; i < fileRows.size(); ++i) {
            // Uses the same columns and step as DrawRows: with fileTop at 200 the rows start at
            // 230, 255 and 280.
            const int y = fileTop + 30 + static_cast<int>(i) * kRowStep;
            Text(dc, fileRows[i].label, RECT{x, y, x + 135, y + 24}, DT_LEFT, colors.label);
            Text(dc, fileRows[i].value, RECT{x + 140, y, x + W, y + 24}, DT_LEFT | DT_END_ELLIPSIS, colors.value);
        }
    }
}

void ShowInfoPanelMenu(HWND window, ViewerState* state, POINT point) {
    if (!state) return;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, kMenuCopyInfo, L10n(state, L"Copiază informațiile fișierului", L"Copy file information"));
    AppendMenuW(menu, MF_STRING, kMenuTechnicalDetails, L10n(state, L"Detalii tehnice", L"Technical details"));
    AppendMenuW(menu, MF_STRING, kMenuCopyPath, ByFlag(state, L"Copiază calea completă", L"Copy full path"));
    AppendMenuW(menu, MF_STRING, kMenuCopyName, ByFlag(state, L"Copiază numele fișierului", L"Copy file name"));
    POINT screen = point;
    // The point arrives in client coordinates, but TrackPopupMenu expects screen coordinates.
    ClientToScreen(window, &screen);
    // TPM_RETURNCMD makes the call return the chosen id instead of posting a command message; 0
    // means the menu was dismissed and ends in the default case.
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, window, nullptr));
    DestroyMenu(menu);
    // The menu runs its own message loop, during which the viewer may be closed. This check must
    // stay ahead of every later use of the state; the menu is destroyed before it so that both
    // paths free it.
    if (!ViewerStillOpen(window, state)) return;
    switch (chosen) {
        case kMenuCopyInfo:
            CopyTextToClipboard(window, BuildFileInfoText(state));
            break;
        case kMenuTechnicalDetails:
            ShowPrompt(window, BuildTechnicalDetailsText(state),
                        L10n(state, L"Detalii tehnice", L"Technical details"), MB_ICONINFORMATION);
            break;
        case kMenuCopyPath:
            CopyTextToClipboard(window, state->file.path);
            break;
        case kMenuCopyName:
            CopyTextToClipboard(window, PathFindFileNameW(state->file.path.c_str()));
            break;
        default:
            break;
    }
}
