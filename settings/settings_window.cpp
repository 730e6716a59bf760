/*
 * Runs a modal settings dialog assembled from plain Win32 controls, editing copies of the caller's
 * options and extension flags that live in a state object on RunSettingsWindow's stack. The window
 * procedure reaches that state through the window's user data, set at WM_NCCREATE and cleared at
 * WM_DESTROY, and passes commands, list notifications and owner drawing to helpers. Sorting,
 * category changes and the bulk buttons alter the state first and then rebuild the list from it.
 * Saving writes the settings before it destroys the window, and destruction sets the closed flag
 * that ends the modal loop.
 */
#include "settings/settings_window.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <string>

#include "base/plugin_module.h"
#include "settings/help.h"
#include "settings/localization.h"
#include "settings/modal_loop.h"
#include "settings/prompt.h"
#include "settings/settings_store.h"

namespace {

constexpr int kWidth = 684;
constexpr int kHeight = 728;
// Category i gets the id 5400 + i. The base is not zero because TrackPopupMenu returns 0 when
// nothing is chosen.
constexpr UINT kCategoryMenuFirst = 5400;
constexpr UINT kMenuClearOfficeCache = 5301;
constexpr UINT kMenuThumbnailGuide = 5302;

struct Palette {
    COLORREF background, editBackground, text, listBackground, listText, checked, unchecked;
};
constexpr Palette kDark = {RGB(0x17, 0x1A, 0x21), RGB(0x20, 0x24, 0x2D), RGB(0xE6, 0xEA, 0xF2), RGB(0x1C, 0x20, 0x28),
                           RGB(0xE6, 0xEA, 0xF2), RGB(0x2D, 0x7A, 0xD7), RGB(0x30, 0x36, 0x41)};
constexpr Palette kLight = {RGB(0xF4, 0xF7, 0xFC), RGB(0xFF, 0xFF, 0xFF), RGB(0x1E, 0x2B, 0x43), RGB(0xFF, 0xFF, 0xFF),
                            RGB(0x1C, 0x26, 0x39), RGB(0x2D, 0x7A, 0xD7), RGB(0xFF, 0xFF, 0xFF)};

// Outlives the window it serves: the window keeps a bare pointer to it, and RunSettingsWindow
// still reads it after the window is gone. The request is borrowed in the same way and must stay
// valid for the whole run.
struct SettingsWindowState {
    const SettingsWindowRequest* request = nullptr;
    // Set at WM_DESTROY. RunModalLoop gets its address, and code that has just run a menu or
    // prompt tests it before using the window again.
    bool closed = false;
    bool saved = false;
    // Fixed when the window opens. Ticking the dark theme box changes only the pending options, so
    // the open window keeps its colours.
    bool dark = true;
    int language = 1;  // of the window's own texts: the viewer's
    HBRUSH background = nullptr;
    HBRUSH editBrush = nullptr;
    HFONT titleFont = nullptr;
    HFONT font = nullptr;
    // The working copy that the check boxes and the language list change; it is dropped unless
    // Save runs.
    SettingsOptions pending;
    // True while the list is being rebuilt, so that OnListNotify does not take the program's own
    // changes for the user's clicks.
    bool filling = false;
    int sortColumn = 0;
    bool ascending = true;
    // Indexed like request->extensions, not by list row, so entries hidden by the filter keep
    // their flags.
    std::vector<bool> enabled;
    SettingsOptions result;
};

const Palette& PaletteOf(const SettingsWindowState* state) { return state->dark ? kDark : kLight; }

// Gives null before WM_NCCREATE has stored the pointer and again once WM_DESTROY has cleared it.
SettingsWindowState* StateOf(HWND window) {
    return reinterpret_cast<SettingsWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

const wchar_t* L10n(const SettingsWindowState* state, const wchar_t* romanian, const wchar_t* english) {
    return LocalizedTextFor(state->language, romanian, english);
}

// A null font selects the state's normal font, so the fonts must exist before the first call. The
// id travels in the menu-handle argument, as Win32 expects for child windows; labels that are
// never looked up share -1. A failed creation gives null, which callers that set the control up
// further have to test.
HWND AddControl(HWND window, SettingsWindowState* state, const wchar_t* className, const wchar_t* text, DWORD style,
                DWORD exStyle, int x, int y, int width, int height, int id, HFONT font) {
    HWND child = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), PluginModule(), nullptr);
    if (!child) return nullptr;
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : state->font), FALSE);
    SetWindowTheme(child, state->dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    return child;
}

// Rebuilds the rows from the choices VisibleChoices returns for the filter text, sort column and
// direction. Ticks are restored from state->enabled, so filtering or sorting loses none of them.
void FillExtensionList(HWND window, SettingsWindowState* state) {
    HWND list = GetDlgItem(window, kSettingsListId);
    if (!list) return;
    // Must come before the rows are touched. Inserting a row and setting its box raise
    // LVN_ITEMCHANGED at once, and a new row starts with the empty box, which would otherwise be
    // stored as a cleared flag before the real one is read.
    state->filling = true;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    wchar_t typed[128] = {};
    GetDlgItemTextW(window, kSettingsFilterId, typed, 128);
    std::wstring filter = typed;
    // Lower-cased so that "PDF" and "pdf" typed in the box give the same filter.
    for (wchar_t& c : filter) c = static_cast<wchar_t>(towlower(c));
    const auto& choices = state->request->extensions;
    int row = 0;
    for (int index : VisibleChoices(choices, filter, state->sortColumn, state->ascending)) {
        const ExtensionChoice& choice = choices[static_cast<size_t>(index)];
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = const_cast<wchar_t*>(choice.extension.c_str());
        // The row carries its index into the choices, because row numbers change with each filter
        // or sort. OnListNotify uses it to find the flag that belongs to a clicked box.
        item.lParam = index;
        const int at = ListView_InsertItem(list, &item);
        // A failed insertion does not advance the row, so the next entry takes the same position
        // and no gap appears.
        if (at < 0) continue;
        ListView_SetItemText(list, at, 1, const_cast<wchar_t*>(choice.category.c_str()));
        ListView_SetCheckState(list, at, state->enabled[static_cast<size_t>(index)] ? TRUE : FALSE);
        ++row;
    }
    // Drawing was off during the rebuild to avoid a repaint for each row, so the whole list is
    // invalidated once after it is turned on again.
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    state->filling = false;
}

// Runs inside WM_CREATE. Brushes and fonts come first because AddControl hands the font to each
// child, and WM_DESTROY frees them. The pending options must also be copied before the language
// list and the check boxes read them.
void CreateControls(HWND window, SettingsWindowState* state) {
    const Palette& palette = PaletteOf(state);
    state->background = CreateSolidBrush(palette.background);
    state->editBrush = CreateSolidBrush(palette.editBackground);
    // A negative height asks for 24 units of character height rather than cell height.
    state->titleFont = CreateFontW(-24, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
    state->font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
    state->pending = state->request->options;

    AddControl(window, state, L"STATIC", L10n(state, L"Setări Quorva2", L"Quorva2 settings"), 0, 0, 28, 22, 610, 32, -1,
               state->titleFont);
    AddControl(window, state, L"STATIC",
               L10n(state, L"Alege cum sunt deschise și afișate fișierele. Modificările se salvează în quorva2.ini.",
                    L"Choose how files are opened and displayed. Changes are saved in quorva2.ini."),
               0, 0, 28, 58, 610, 40, -1, nullptr);
    // Owner-drawn buttons keep no tick of their own. DrawCheckItem reads it from the pending
    // options and OnCommand flips it there.
    AddControl(window, state, L"BUTTON",
               L10n(state, L"Randează automat previzualizarea Office completă", L"Render full Office preview automatically"),
               BS_OWNERDRAW | WS_TABSTOP, 0, 36, 104, 590, 28, kSettingsOfficeCheckId, nullptr);
    AddControl(window, state, L"BUTTON", L10n(state, L"Încadrează liniile lungi de text", L"Wrap long text lines"),
               BS_OWNERDRAW | WS_TABSTOP, 0, 36, 142, 590, 28, kSettingsWrapCheckId, nullptr);
    AddControl(window, state, L"BUTTON", L10n(state, L"Folosește tema întunecată", L"Use dark theme"),
               BS_OWNERDRAW | WS_TABSTOP, 0, 36, 180, 330, 28, kSettingsDarkCheckId, nullptr);
    AddControl(window, state, L"STATIC", L10n(state, L"Limbă", L"Language"), 0, 0, 390, 183, 82, 24, -1, nullptr);
    // For a drop-down list the height of 220 includes the opened list, not just the closed field.
    if (HWND combo = AddControl(window, state, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 470,
                                178, 156, 220, kSettingsLanguageId, nullptr)) {
        // Added in index order to an unsorted list, so an item's position is its language index;
        // OnCommand relies on that when it stores the selection.
        for (int index = 0; index < kLanguageCount; ++index)
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LanguageName(index)));
        // An index outside the list would leave nothing selected. Only the shown selection is
        // limited here; the pending value stays as it came until the user picks a language or Save
        // limits it.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(state->pending.languageIndex, 0, kLanguageCount - 1)), 0);
    }
    AddControl(window, state, L"STATIC", L10n(state, L"Tipuri de fișiere deschise de Quorva2", L"File types opened by Quorva2"),
               0, 0, 28, 230, 360, 24, -1, nullptr);
    AddControl(window, state, L"BUTTON", L10n(state, L"Categorii", L"Categories"), 0, 0, 330, 222, 98, 30,
               kSettingsCategoriesId, nullptr);
    AddControl(window, state, L"BUTTON", L10n(state, L"Selectează toate", L"Select all"), 0, 0, 438, 222, 94, 30,
               kSettingsSelectAllId, nullptr);
    AddControl(window, state, L"BUTTON", L10n(state, L"Debifează", L"Clear"), 0, 0, 542, 222, 94, 30, kSettingsClearId,
               nullptr);
    if (HWND filter = AddControl(window, state, L"EDIT", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 28, 262, 608,
                                 28, kSettingsFilterId, nullptr)) {
        SendMessageW(filter, EM_SETCUEBANNER, TRUE,
                     reinterpret_cast<LPARAM>(L10n(state, L"Filtrează după extensie sau categorie",
                                                   L"Filter by extension or category")));
    }
    if (HWND list = AddControl(window, state, WC_LISTVIEWW, L"", LVS_REPORT | WS_BORDER | WS_TABSTOP, 0, 28, 302, 608,
                               250, kSettingsListId, nullptr)) {
        // The check box style has to be on before rows are added, since FillExtensionList sets
        // each row's tick through the state images it brings.
        ListView_SetExtendedListViewStyle(list, LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
        ListView_SetBkColor(list, palette.listBackground);
        ListView_SetTextBkColor(list, palette.listBackground);
        ListView_SetTextColor(list, palette.listText);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = 190;
        column.pszText = const_cast<wchar_t*>(L10n(state, L"Extensie", L"Extension"));
        ListView_InsertColumn(list, 0, &column);
        column.cx = 380;
        column.pszText = const_cast<wchar_t*>(L10n(state, L"Categorie", L"Category"));
        ListView_InsertColumn(list, 1, &column);
    }
    AddControl(window, state, L"STATIC",
               L10n(state, L"Debifează pentru a lăsa formatul altui plugin. Unele previzualizări necesită codecuri Windows sau Office.",
                    L"Uncheck to leave a format to another plugin. Some previews need Windows codecs or Office."),
               0, 0, 28, 564, 608, 56, -1, nullptr);
    AddControl(window, state, L"BUTTON", L10n(state, L"Întreținere", L"Maintenance"), WS_TABSTOP, 0, 28, 636, 176, 36,
               kSettingsMaintenanceId, nullptr);
    AddControl(window, state, L"BUTTON", L10n(state, L"Salvează", L"Save"), BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 430, 636,
               98, 36, IDOK, nullptr);
    AddControl(window, state, L"BUTTON", L10n(state, L"Anulează", L"Cancel"), WS_TABSTOP, 0, 538, 636, 98, 36, IDCANCEL,
               nullptr);
    // Comes last because it reads the filter box and needs both list columns in place.
    FillExtensionList(window, state);
}

// The single mapping from check box id to option, shared by drawing and clicking so that both work
// on the same field. Other ids give null, which makes DrawCheckItem leave them alone.
bool* PendingOption(SettingsWindowState* state, int id) {
    switch (id) {
        case kSettingsOfficeCheckId: return &state->pending.officeFullPreview;
        case kSettingsWrapCheckId: return &state->pending.wordWrap;
        case kSettingsDarkCheckId: return &state->pending.darkTheme;
        default: return nullptr;
    }
}

// Paints one check box entirely from the pending option: background, box, tick, label and then
// focus frame. The button supplies only its caption and focus state.
void DrawCheckItem(SettingsWindowState* state, const DRAWITEMSTRUCT* item) {
    const bool* option = PendingOption(state, static_cast<int>(item->CtlID));
    if (!option) return;
    const Palette& palette = PaletteOf(state);
    const HDC dc = item->hDC;
    FillRect(dc, &item->rcItem, state->background);
    // An 18 by 18 box: in a 28 high item it runs from 5 to 23, leaving 5 above and below. The
    // label starts at 29, which is 10 to the right of the box.
    RECT box = {item->rcItem.left + 1, item->rcItem.top + 5, item->rcItem.left + 19, item->rcItem.top + 23};
    HBRUSH fill = CreateSolidBrush(*option ? palette.checked : palette.unchecked);
    FillRect(dc, &box, fill);
    DeleteObject(fill);
    FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    const HGDIOBJ oldFont = SelectObject(dc, state->font);
    SetBkMode(dc, TRANSPARENT);
    if (*option) {
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, L"\u2713", 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    wchar_t text[256] = {};
    GetWindowTextW(item->hwndItem, text, 256);
    RECT label = item->rcItem;
    label.left += 29;
    SetTextColor(dc, palette.text);
    DrawTextW(dc, text, -1, &label, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The device context must not keep the state's font selected, because that font is deleted
    // with the window.
    SelectObject(dc, oldFont);
    // Drawn last, since the focus frame inverts the pixels beneath it and needs the finished item
    // under it.
    if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &item->rcItem);
}

POINT CursorPoint() {
    POINT at{};
    GetCursorPos(&at);
    return at;
}

// Lists the categories at the cursor, ticked where CategoryAllEnabled reports true, then toggles
// the chosen one in the flags and rebuilds the list. The toggle works on the full set of choices,
// so the filter does not limit it.
void CategoryMenu(HWND window, SettingsWindowState* state) {
    const auto& choices = state->request->extensions;
    const std::vector<std::wstring> categories = CategoriesInOrder(choices);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (size_t i = 0; i < categories.size(); ++i)
        AppendMenuW(menu, MF_STRING | (CategoryAllEnabled(choices, categories[i], state->enabled) ? MF_CHECKED : 0),
                    kCategoryMenuFirst + i, categories[i].c_str());
    const POINT at = CursorPoint();
    // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND. A dismissed
    // menu returns 0, which the range check below turns away.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
    DestroyMenu(menu);
    // The menu's own loop may have seen the window destroyed.
    if (state->closed || chosen < kCategoryMenuFirst || chosen >= kCategoryMenuFirst + categories.size()) return;
    // An id of 5402, for example, selects categories[2].
    ToggleCategory(choices, categories[chosen - kCategoryMenuFirst], state->enabled);
    FillExtensionList(window, state);
}

// Offers the cache clean-up and the thumbnail guide. These act at once and are independent of
// Save, so cancelling the window afterwards does not undo a clean-up.
void MaintenanceMenu(HWND window, SettingsWindowState* state) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, kMenuClearOfficeCache, L10n(state, L"Golește cache-ul Office", L"Clear Office preview cache"));
    AppendMenuW(menu, MF_STRING, kMenuThumbnailGuide,
                L10n(state, L"Ghid pentru cache-ul miniaturilor Total Commander", L"Total Commander thumbnail cache guide"));
    const POINT at = CursorPoint();
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
    DestroyMenu(menu);
    // Reading the flag is valid even if the window went away under the menu, because the state
    // belongs to RunSettingsWindow and not to the window.
    if (state->closed) return;
    if (chosen == kMenuClearOfficeCache) {
        const int answer = ShowPrompt(window,
                                      L10n(state, L"Ștergi PDF-urile din cache-ul Office? Documentele originale și miniaturile Total Commander nu sunt modificate.",
                                           L"Clear cached Office preview PDFs? Original documents and Total Commander thumbnails are not changed."),
                                      L"Quorva2", MB_YESNO | MB_ICONQUESTION);
        // The flag is tested again after the prompt and after the callback, as either may let the
        // window be destroyed; a further prompt would then have no owner.
        if (answer != IDYES || state->closed) return;
        if (state->request->clearOfficeCache) state->request->clearOfficeCache();
        if (state->closed) return;
        ShowPrompt(window,
                   L10n(state, L"Curățarea cache-ului Office s-a încheiat. Fișierele blocate pot rămâne până la închiderea viewerului.",
                        L"Office cache cleanup completed. Locked files may remain until their viewer is closed."),
                   L"Quorva2", MB_ICONINFORMATION);
    } else if (chosen == kMenuThumbnailGuide) {
        ShowThumbnailCacheGuide(window, state->language, state->dark);
    }
}

// Copies the pending options into the result, writes each key, and closes the window. The result
// is kept apart from the window so that RunSettingsWindow can hand it over after destruction.
void Save(HWND window, SettingsWindowState* state) {
    SettingsOptions& result = state->result;
    result = state->pending;
    // The caller's index may still be out of range if the user never touched the list. The same
    // limit was used for the shown selection, so the saved language matches what was on screen.
    result.languageIndex = std::clamp(state->pending.languageIndex, 0, kLanguageCount - 1);
    WriteSettingInt(L"OfficeFullPreview", result.officeFullPreview ? 1 : 0);
    WriteSettingInt(L"TextWrap", result.wordWrap ? 1 : 0);
    WriteSettingInt(L"DarkTheme", result.darkTheme ? 1 : 0);
    // Derived from the theme choice so that both keys are written in step: 1 with dark, 2 with
    // light.
    WriteSettingInt(L"BackgroundStyle", result.darkTheme ? 1 : 2);
    WriteSettingInt(L"Language", static_cast<unsigned>(result.languageIndex));
    // Follows from the language as well: 0 for Romanian, 1 for any other index.
    WriteSettingInt(L"English", result.languageIndex != kLanguageRomanian ? 1 : 0);
    // Entries this version does not list are someone's choice too: keep them.
    const std::wstring previous = ReadSettingString(L"DisabledExtensions", L"");
    // The old value has to be fetched before this write replaces it, since entries outside the
    // list exist only there.
    WriteSettingString(L"DisabledExtensions",
                       DisabledExtensionsValue(state->request->extensions, state->enabled, previous).c_str());
    // Set nowhere else, which is how RunSettingsWindow tells Save from every other way of closing.
    // DestroyWindow handles WM_DESTROY before it returns, so nothing here may use the window
    // afterwards.
    state->saved = true;
    DestroyWindow(window);
}

// The low word of wParam is the control id and the high word its notification code. Check boxes,
// language and filter react to one code each; the buttons act without looking at it.
void OnCommand(HWND window, SettingsWindowState* state, WPARAM wParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    switch (id) {
        case kSettingsOfficeCheckId:
        case kSettingsWrapCheckId:
        case kSettingsDarkCheckId:
            if (code == BN_CLICKED) {
                // Not null here: these three ids are exactly the ones PendingOption maps.
                bool* option = PendingOption(state, id);
                *option = !*option;
                // The button does not know its tick has changed, so it must be told to repaint.
                // Erasing is unnecessary because DrawCheckItem fills the whole item.
                InvalidateRect(GetDlgItem(window, id), nullptr, FALSE);
            }
            return;
        case kSettingsLanguageId:
            if (code == CBN_SELCHANGE) {
                const LRESULT selected = SendDlgItemMessageW(window, kSettingsLanguageId, CB_GETCURSEL, 0, 0);
                if (selected != CB_ERR) state->pending.languageIndex = static_cast<int>(selected);
            }
            return;
        case kSettingsFilterId:
            if (code == EN_CHANGE) FillExtensionList(window, state);
            return;
        case kSettingsSelectAllId:
        case kSettingsClearId:
            // Applies to the full list, including entries the filter hides. The comparison gives
            // true for "Select all" and false for "Clear".
            std::fill(state->enabled.begin(), state->enabled.end(), id == kSettingsSelectAllId);
            return FillExtensionList(window, state);
        case kSettingsCategoriesId:
            return CategoryMenu(window, state);
        case kSettingsMaintenanceId:
            return MaintenanceMenu(window, state);
        case IDOK:
            return Save(window, state);
        case IDCANCEL:
            // Closes with the saved flag still false, so the pending changes are dropped.
            DestroyWindow(window);
            return;
        default:
            return;
    }
}

// Handles header clicks, which change the order, and box clicks, which change the flags.
// Notifications raised during a rebuild are ignored.
void OnListNotify(HWND window, SettingsWindowState* state, const NMHDR* header) {
    if (state->filling || header->idFrom != kSettingsListId) return;
    if (header->code == LVN_COLUMNCLICK) {
        const int column = reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem;
        // The list opens on column 0 ascending, so a first click on that header turns it to
        // descending. A click on the category header then selects column 1, ascending again.
        if (column == state->sortColumn) {
            state->ascending = !state->ascending;
        } else {
            state->sortColumn = column == 1 ? 1 : 0;
            state->ascending = true;
        }
        FillExtensionList(window, state);
    } else if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        // Selection and focus changes arrive under the same code. Only a change in the state image
        // bits concerns the box: going from image 1 to image 2 leaves bits set after the XOR,
        // while a plain selection change leaves none.
        if (!(change->uChanged & LVIF_STATE) || !((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK)) return;
        const LPARAM index = change->lParam;
        // Guards the vector access, as the index comes from the row's stored value.
        if (index < 0 || static_cast<size_t>(index) >= state->enabled.size()) return;
        // State image 1 is the empty box, 2 the ticked one.
        state->enabled[static_cast<size_t>(index)] = (change->uNewState & LVIS_STATEIMAGEMASK) != INDEXTOSTATEIMAGEMASK(1);
    }
}

LRESULT CALLBACK SettingsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // Stored this early because WM_CREATE, which follows, already needs the state to build the
        // controls.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    SettingsWindowState* state = StateOf(window);
    // Covers messages that arrive before WM_NCCREATE and those after WM_DESTROY, when there is no
    // state to work with.
    if (!state) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case WM_CREATE:
            CreateControls(window, state);
            return 0;
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, state->background);
            // A nonzero answer says the background is done, so the class brush is not painted over
            // the theme colour.
            return 1;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, PaletteOf(state).text);
            // Windows paints the control's background with the returned brush but does not take
            // ownership; it stays valid until WM_DESTROY frees it.
            return reinterpret_cast<LRESULT>(state->background);
        }
        case WM_CTLCOLOREDIT: {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, PaletteOf(state).text);
            // The edit box draws its text on a solid background, so this colour must match the
            // brush returned for the rest of the field.
            SetBkColor(dc, PaletteOf(state).editBackground);
            return reinterpret_cast<LRESULT>(state->editBrush);
        }
        case WM_DRAWITEM:
            DrawCheckItem(state, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_COMMAND:
            OnCommand(window, state, wParam);
            return 0;
        case WM_NOTIFY:
            OnListNotify(window, state, reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            // Whoever destroys the window (Cancel, Save, the owner going away)
            // ends the modal loop.
            state->closed = true;
            // The brushes and fonts were made in CreateControls and are freed once here; handles
            // that failed to be created are null and skipped.
            for (HGDIOBJ object : {static_cast<HGDIOBJ>(state->background), static_cast<HGDIOBJ>(state->editBrush),
                                   static_cast<HGDIOBJ>(state->titleFont), static_cast<HGDIOBJ>(state->font)})
                if (object) DeleteObject(object);
            state->background = state->editBrush = nullptr;
            state->titleFont = state->font = nullptr;
            // Children are still alive at this point and may send further messages. Without the
            // pointer these go to default handling instead of using deleted brushes.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The class stays registered after the window closes, so on a later opening the "already exists"
// error counts as success.
bool RegisterSettingsClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = SettingsWindowProc;
    windowClass.hInstance = PluginModule();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kSettingsClassName;
    return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// Centres by half the spare space on each axis. An owner at 0,0 measuring 1000 by 800 gives
// offsets 158 and 36, so the window spans 158,36 to 842,764. When the owner is smaller, the offset
// stops at 0 and the window starts at the owner's top left corner.
RECT SettingsWindowRect(const RECT& owner) {
    const int halfWidth = std::max(0, static_cast<int>((owner.right - owner.left) - kWidth) / 2);
    const int halfHeight = std::max(0, static_cast<int>((owner.bottom - owner.top) - kHeight) / 2);
    const int left = owner.left + halfWidth;
    const int top = owner.top + halfHeight;
    return RECT{left, top, left + kWidth, top + kHeight};
}

bool RunSettingsWindow(HWND owner, const SettingsWindowRequest& request, SettingsOptions* saved) {
    // The list view class must be registered before CreateControls asks for one.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    if (!RegisterSettingsClass()) return false;
    SettingsWindowState state;
    state.request = &request;
    state.dark = request.options.darkTheme;
    state.language = std::clamp(request.options.languageIndex, 0, kLanguageCount - 1);
    state.enabled = request.enabled;
    // Makes the flags match the extensions one to one, as FillExtensionList indexes them without a
    // check. Missing flags count as enabled and surplus ones are cut.
    state.enabled.resize(request.extensions.size(), true);
    // Stays all zero if the owner's rectangle cannot be read, which places the window at 0,0.
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    const RECT place = SettingsWindowRect(ownerRect);
    // WM_NCCREATE and WM_CREATE run inside this call, so the state must be complete before it. Its
    // address travels as the creation parameter.
    HWND window = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, kSettingsClassName,
                                  LocalizedTextFor(state.language, L"Setări Quorva2", L"Quorva2 Settings"),
                                  WS_POPUPWINDOW | WS_DLGFRAME, place.left, place.top, kWidth, kHeight, owner, nullptr,
                                  PluginModule(), &state);
    if (!window) return false;
    RunModalLoop(owner, window, &state.closed);
    if (!state.saved) return false;
    // The caller may pass null if it only needs to know whether settings were saved.
    if (saved) *saved = state.result;
    return true;
}
