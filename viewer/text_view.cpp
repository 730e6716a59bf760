#include "viewer/text_view.h"

#include <commctrl.h>
#include <richedit.h>
#include <uxtheme.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "base/wine_policy.h"
#include "documents/text/syntax_highlight.h"
#include "documents/text/text_file.h"
#include "formats/extensions.h"
#include "viewer/layout.h"
#include "viewer/timers.h"
#include "viewer/viewer_state.h"

// What the text view has still to take in.
struct TextFill {
    bool rtf = false;
    std::wstring plain;                // the displayed plain text (after the coloured part, if any)
    std::vector<size_t> plainStarts;   // starts of its pieces after the first
    HighlightedRtf coloured;
    size_t rtfPieces = 0;              // of a coloured fill: the pieces before the plain ones
    COLORREF plainColour = 0;          // of the plain text after coloured pieces
    size_t next = 1;                   // the piece to append next
    size_t count = 1;
};

namespace {

constexpr int kFindLimit = 512;
constexpr int kMargin = 12;
constexpr LPARAM kTextLimit = 16777216;
constexpr UINT kHighlightDelay = 180;
// Small enough to paint the first screen at once, large enough to fill it.
constexpr size_t kFirstPieceChars = 2048;
constexpr size_t kPieceChars = 8192;
constexpr UINT_PTR kKeysSubclass = 1;

bool RichEditLoaded() {
    // From the system folder only: a Msftedit.dll beside the file manager or
    // in the current folder must not be picked up.
    static const HMODULE module = [] {
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return static_cast<HMODULE>(nullptr);
        return LoadLibraryW((std::wstring(folder, length) + L"\\Msftedit.dll").c_str());
    }();
    return module != nullptr;
}

bool IsPlainExtension(const std::wstring& extension) { return !PlanTextLoad(extension, 0).colour; }

struct StreamSource {
    const char* data;
    size_t size;
    size_t at;
};

DWORD CALLBACK HandOut(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
    auto* source = reinterpret_cast<StreamSource*>(cookie);
    const size_t count = std::min(static_cast<size_t>(std::max<LONG>(wanted, 0)), source->size - source->at);
    std::copy_n(source->data + source->at, count, reinterpret_cast<char*>(buffer));
    source->at += count;
    *given = static_cast<LONG>(count);
    return 0;
}

// EM_STREAMIN: plain text goes in as UTF-16 text, so that the control never
// reads it as RTF (a text file starting with "{\rtf1" shows those characters)
// and embedded zeros are characters like any other.
bool StreamIn(HWND control, const void* data, size_t bytes, UINT format) {
    StreamSource source = {static_cast<const char*>(data), bytes, 0};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    stream.pfnCallback = HandOut;
    SendMessageW(control, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
    return stream.dwError == 0;
}

bool StreamPiece(HWND control, const TextFill& fill, size_t index, bool append) {
    const UINT selection = append ? SFF_SELECTION : 0;
    if (fill.rtf && index < fill.rtfPieces) {
        const std::string piece = RtfPiece(fill.coloured, index);
        return StreamIn(control, piece.data(), piece.size(), SF_RTF | selection);
    }
    if (fill.rtf) index -= fill.rtfPieces;
    const size_t start = index == 0 ? 0 : fill.plainStarts[index - 1];
    const size_t end = index < fill.plainStarts.size() ? fill.plainStarts[index] : fill.plain.size();
    return StreamIn(control, fill.plain.data() + start, (end - start) * sizeof(wchar_t),
                    SF_TEXT | SF_UNICODE | selection);
}

// Appends at the end without moving what the user sees or has selected.
void AppendPiece(HWND control, const TextFill& fill, size_t index) {
    CHARRANGE kept{};
    SendMessageW(control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    POINT scroll{};
    SendMessageW(control, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    SendMessageW(control, WM_SETREDRAW, FALSE, 0);
    CHARRANGE end = {-1, -1};
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    CHARRANGE added{};
    SendMessageW(control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&added));
    StreamPiece(control, fill, index, true);
    if (fill.rtf && index >= fill.rtfPieces) {
        // Plain text after the coloured part would take the colour of the
        // last coloured run: the piece just added gets the plain colour.
        added.cpMax = -1;
        SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&added));
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_COLOR;
        format.crTextColor = fill.plainColour;
        SendMessageW(control, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    SendMessageW(control, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    SendMessageW(control, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(control, nullptr, FALSE);
}

// Keeps the pieces after the first for the fill timer, or ends an earlier fill.
void StartFill(HWND window, ViewerState* state, std::shared_ptr<TextFill> fill, bool run = true) {
    if (fill && fill->count > 1) {
        state->text.fill = std::move(fill);
        if (run) SetTimer(window, kTimerTextFill, USER_TIMER_MINIMUM, nullptr);
    } else {
        state->text.fill.reset();
        KillTimer(window, kTimerTextFill);
    }
}

int SearchForward(HWND control, LONG from, const wchar_t* needle, CHARRANGE* found) {
    FINDTEXTEXW find{};
    find.chrg = {from, -1};
    find.lpstrText = needle;
    const LRESULT at = SendMessageW(control, EM_FINDTEXTEXW, FR_DOWN, reinterpret_cast<LPARAM>(&find));
    if (at >= 0) *found = find.chrgText;
    return static_cast<int>(at);
}

void Find(HWND window, ViewerState* state, bool afterSelection) {
    if (!state || !state->text.control || !state->text.findBox) return;
    wchar_t needle[kFindLimit + 1] = {};
    if (GetWindowTextW(state->text.findBox, needle, kFindLimit + 1) <= 0) return;
    CHARRANGE selection{};
    SendMessageW(state->text.control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    // Typing on extends the match in place; asking for the next one moves on.
    const LONG from = afterSelection ? selection.cpMax : selection.cpMin;
    CHARRANGE found{};
    int at = SearchForward(state->text.control, from, needle, &found);
    if (at < 0 && state->text.fill) {
        // The match may lie in the part not taken in yet.
        FinishTextFill(window, state);
        at = SearchForward(state->text.control, from, needle, &found);
    }
    if (at < 0) at = SearchForward(state->text.control, 0, needle, &found);
    if (at < 0) return;
    SendMessageW(state->text.control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&found));
    SendMessageW(state->text.control, EM_SCROLLCARET, 0, 0);
}

// Keys that the children would swallow but that belong to the viewer.
LRESULT CALLBACK ChildKeys(HWND child, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    const bool findBox = GetDlgCtrlID(child) == kFindBoxId;
    HWND window = GetParent(child);
    switch (message) {
        case WM_KEYDOWN: {
            const bool control = GetKeyState(VK_CONTROL) < 0;
            if (wParam == VK_ESCAPE || (control && wParam == 'F')) {
                SendMessageW(window, WM_KEYDOWN, wParam, lParam);
                return 0;
            }
            if (wParam == VK_F3 || (findBox && wParam == VK_RETURN)) {
                ViewerState* state = GetViewerState(window);
                if (state && state->text.findBox && IsWindowVisible(state->text.findBox)) FindNextText(window, state);
                return 0;
            }
            break;
        }
        case WM_CHAR:
            // A single-line edit beeps at these.
            if (findBox && (wParam == L'\r' || wParam == 27 || wParam == 6)) return 0;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(child, ChildKeys, id);
            break;
        default:
            break;
    }
    return DefSubclassProc(child, message, wParam, lParam);
}

void SetTextFormat(HWND control, const ViewerState* state) {
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_COLOR | CFM_SIZE;
    format.yHeight = state->textFontSize * 20;
    format.crTextColor = ColorsFor(state).editText;
    // The default format is what text streamed in over the whole content
    // takes; the rest is where appended text takes its format from.
    SendMessageW(control, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    SendMessageW(control, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
}

HWND CreateTextControl(HWND window, ViewerState* state, bool visible, const RECT& place) {
    const DWORD style = WS_CHILD | (visible ? WS_VISIBLE : 0) | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE |
                        ES_AUTOVSCROLL | ES_NOHIDESEL | ES_READONLY | ES_WANTRETURN;
    HWND control = CreateWindowExW(0, L"RICHEDIT50W", L"", style, place.left, place.top, place.right - place.left,
                                   place.bottom - place.top, window, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!control) return nullptr;
    SendMessageW(control, EM_EXLIMITTEXT, 0, kTextLimit);
    // Read-only: nothing to undo, yet every streamed paragraph would be kept
    // as an undo record (about as large as the paragraph itself).
    SendMessageW(control, EM_SETUNDOLIMIT, 0, 0);
    SendMessageW(control, EM_SETTARGETDEVICE, 0, state->wordWrap ? 0 : 1);
    if (state->text.font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->text.font), FALSE);
    SendMessageW(control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(kMargin, kMargin));
    SendMessageW(control, EM_SETBKGNDCOLOR, 0, ColorsFor(state).editBackground);
    // Set before the text arrives, so that every piece takes it.
    SetTextFormat(control, state);
    SetWindowTheme(control, state->darkTheme ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    SetWindowSubclass(control, ChildKeys, kKeysSubclass, 0);
    return control;
}

HFONT CreateTextFont(int size) {
    return CreateFontW(-size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Cascadia Mono");
}

RECT ChildRect(HWND child) {
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

std::shared_ptr<TextFill> PlainFill(const std::wstring& text) {
    auto fill = std::make_shared<TextFill>();
    fill->plain = SplitLongLinesForDisplay(text, LongestParagraphFor(UseWineWorkarounds()));
    fill->plainStarts = TextPieceStarts(fill->plain, kFirstPieceChars, kPieceChars);
    fill->count = fill->plainStarts.size() + 1;
    return fill;
}

// Replacing or recolouring a long text in place makes this Wine's control
// work for a time that grows with the square of its length (minutes for
// 700 K characters); a fresh control takes a new text in linear time. The
// fresh one takes the first piece hidden, then stands in for the old one,
// and the fill timer brings the rest. False when it refuses the text.
bool ReplaceTextControl(HWND window, ViewerState* state, std::shared_ptr<TextFill> fill) {
    HWND old = state->text.control;
    HWND fresh = CreateTextControl(window, state, false, ChildRect(old));
    if (!fresh) return false;
    if (!StreamPiece(fresh, *fill, 0, false)) {
        DestroyWindow(fresh);
        return false;
    }
    CHARRANGE kept{};
    SendMessageW(old, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    SendMessageW(fresh, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    const bool focused = GetFocus() == old;
    SetWindowPos(fresh, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    state->text.control = fresh;
    DestroyWindow(old);
    if (focused) SetFocus(fresh);
    StartFill(window, state, std::move(fill));
    return true;
}

// Puts new content (colours, size) over the whole text: streamed over the old
// content in place, the rest appended by the fill timer; under Wine into a
// fresh control instead. False when the control refuses the text.
bool ReplaceTextContent(HWND window, ViewerState* state, std::shared_ptr<TextFill> fill) {
    if (UseWineWorkarounds()) return ReplaceTextControl(window, state, std::move(fill));
    HWND control = state->text.control;
    CHARRANGE kept{};
    SendMessageW(control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    SendMessageW(control, WM_SETREDRAW, FALSE, 0);
    const bool taken = StreamPiece(control, *fill, 0, false);
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    SendMessageW(control, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(control, nullptr, FALSE);
    if (!taken) return false;
    StartFill(window, state, std::move(fill));
    return true;
}

LONG TextLength(HWND control) {
    GETTEXTLENGTHEX request = {GTL_NUMCHARS, 1200};
    return static_cast<LONG>(SendMessageW(control, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&request), 0));
}

// The character at the top left of the view.
LONG TopCharacter(HWND control) {
    POINTL corner = {1, 1};
    return static_cast<LONG>(SendMessageW(control, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&corner)));
}

// After a rebuild: brings in the text up to `character` at once and scrolls
// it back to the top of the view.
void ScrollBackTo(HWND window, ViewerState* state, LONG character) {
    if (character <= 0) return;
    while (state->text.fill && TextLength(state->text.control) <= character) ContinueTextFill(window, state);
    const LRESULT line = SendMessageW(state->text.control, EM_EXLINEFROMCHAR, 0, character);
    const LRESULT first = SendMessageW(state->text.control, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageW(state->text.control, EM_LINESCROLL, 0, line - first);
}

// The coloured document of the view's text: all of it, or under Wine about
// its first kWineColouredChars characters and the rest as plain pieces.
std::shared_ptr<TextFill> ColouredFill(const ViewerState* state, int halfPoints) {
    const std::wstring& text = state->text.toHighlight;
    const size_t longest = LongestParagraphFor(UseWineWorkarounds());
    const size_t end = UseWineWorkarounds() ? ColouredPrefixEnd(text, kWineColouredChars, longest) : text.size();
    auto fill = std::make_shared<TextFill>();
    fill->rtf = true;
    fill->coloured = BuildHighlightedRtfPieces(end == text.size() ? text : text.substr(0, end),
                                               state->text.highlightExtension, state->darkTheme, kFirstPieceChars,
                                               kPieceChars, halfPoints, longest);
    fill->rtfPieces = RtfPieceCount(fill->coloured);
    fill->count = fill->rtfPieces;
    if (end < text.size()) {
        fill->plain = SplitLongLinesForDisplay(text.substr(end), longest);
        fill->plainStarts = TextPieceStarts(fill->plain, kPieceChars, kPieceChars);
        fill->plainColour = ColorsFor(state).editText;
        fill->count += fill->plainStarts.size() + 1;
    }
    return fill;
}

bool IsColouredView(const ViewerState* state) {
    return !state->text.highlightPending && !state->text.fastMode && !IsPlainExtension(state->text.highlightExtension) &&
           !state->text.toHighlight.empty();
}


bool LoadTextViewUnguarded(HWND window, ViewerState* state) {
    const wchar_t* path = state->file.path.c_str();
    const std::wstring& extension = state->file.extension;
    const TextLoadPlan plan = PlanTextLoad(extension, state->file.found ? state->file.size : 0);
    TextFileFacts facts;
    std::wstring text = ReadTextFile(path, plan.limit, &facts);
    if (text.empty()) return false;
    const bool notRomanian = state->languageIndex != 0;
    state->text.lineCount = CountTextLines(text);
    state->text.encoding = EncodingLabel(facts.encoding);
    state->text.truncated = plan.limit < facts.fileSize;
    state->text.fastMode = plan.fastMode;
    if (plan.fastMode) text = ShortenLongLines(text, notRomanian);
    bool linesCut = false;
    if (UseWineWorkarounds()) text = BoundTextForControl(text, kWineMostLines, kWineMostTabs, &linesCut);
    if (linesCut) {
        state->text.truncated = true;
        text += LineLimitNotice(kWineMostLines, notRomanian);
    } else if (state->text.truncated) {
        text += TruncationNotice(plan, notRomanian);
    }

    if (!RichEditLoaded()) return false;
    if (state->text.font) DeleteObject(state->text.font);
    state->text.font = CreateTextFont(state->textFontSize);
    // Born at its place: resizing it later costs this Wine's control tens of milliseconds.
    HWND control = CreateTextControl(window, state, true, ViewRect(window));
    if (!control) return false;
    HWND findBox = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", notRomanian ? L"Find…" : L"Caută…",
                                   WS_CHILD | ES_AUTOHSCROLL, 0, 0, 1, 1, window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFindBoxId)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (findBox) {
        SendMessageW(findBox, EM_SETLIMITTEXT, kFindLimit, 0);
        if (state->text.font) SendMessageW(findBox, WM_SETFONT, reinterpret_cast<WPARAM>(state->text.font), FALSE);
        SetWindowSubclass(findBox, ChildKeys, kKeysSubclass, 0);
    }
    state->text.control = control;
    state->text.findBox = findBox;
    LayoutTextView(window, state);

    std::shared_ptr<TextFill> fill = PlainFill(text);
    StreamPiece(control, *fill, 0, false);
    CHARRANGE start = {0, 0};
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
    state->text.toHighlight = std::move(text);
    state->text.highlightExtension = extension;
    state->text.highlightPending = plan.colour && !plan.fastMode;
    // Text about to be coloured is replaced as a whole: the rest of the plain
    // text is only taken in if the colouring cannot be.
    StartFill(window, state, std::move(fill), !state->text.highlightPending);
    if (state->text.highlightPending) {
        state->info.engineDetail = L"Highlighting…";
        SetTimer(window, kTimerHighlight, kHighlightDelay, nullptr);
    }
    ApplyTextViewTheme(window, state);
    LayoutTextView(window, state);
    return true;
}

}  // namespace

bool LoadTextView(HWND window, ViewerState* state) {
    if (!window || !state) return false;
    try {
        return LoadTextViewUnguarded(window, state);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void ShowFindBox(HWND window, ViewerState* state) {
    if (!state || !state->text.findBox) return;
    ShowWindow(state->text.findBox, SW_SHOW);
    SendMessageW(state->text.findBox, EM_SETSEL, 0, -1);
    SetFocus(state->text.findBox);
    LayoutTextView(window, state);
}

void ApplyTextViewTheme(HWND window, ViewerState* state) {
    if (!state || !state->text.control) return;
    const ThemeColors& colors = ColorsFor(state);
    SetWindowTheme(state->text.control, state->darkTheme ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    SendMessageW(state->text.control, EM_SETBKGNDCOLOR, 0, colors.editBackground);
    if (HBRUSH brush = CreateSolidBrush(colors.editBackground)) {
        if (state->text.editBrush) DeleteObject(state->text.editBrush);
        state->text.editBrush = brush;
    }
    if (state->text.fastMode || IsPlainExtension(state->text.highlightExtension)) {
        // Under Wine a long text is taken in again by a control made in the
        // new colours; recolouring it in place would take minutes there.
        if (UseWineWorkarounds() && TextLength(state->text.control) > static_cast<LONG>(2 * kPieceChars) &&
            !state->text.toHighlight.empty()) {
            try {
                const LONG top = TopCharacter(state->text.control);
                if (ReplaceTextControl(window, state, PlainFill(state->text.toHighlight))) {
                    ScrollBackTo(window, state, top);
                    return;
                }
            } catch (const std::bad_alloc&) {
            }
        }
        // The whole text and the end where pieces still to come take their format.
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_COLOR;
        format.crTextColor = colors.editText;
        SendMessageW(state->text.control, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    }
    RedrawWindow(state->text.control, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void ChangeTextViewSize(HWND window, ViewerState* state) {
    if (!state || !state->text.control) return;
    // Coloured pieces carry their size; under Wine a long plain text is laid
    // out again faster by a fresh control than in place.
    const bool coloured = IsColouredView(state);
    if (coloured || (UseWineWorkarounds() && TextLength(state->text.control) > static_cast<LONG>(2 * kPieceChars))) {
        try {
            const LONG top = TopCharacter(state->text.control);
            std::shared_ptr<TextFill> fill;
            if (coloured) {
                fill = ColouredFill(state, state->textFontSize * 2);
            } else {
                fill = PlainFill(state->text.toHighlight);
            }
            if (ReplaceTextContent(window, state, std::move(fill))) {
                ScrollBackTo(window, state, top);
                return;
            }
        } catch (const std::bad_alloc&) {
        }
    }
    CHARRANGE kept{};
    SendMessageW(state->text.control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    CHARRANGE all = {0, -1};
    SendMessageW(state->text.control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_SIZE;
    format.yHeight = state->textFontSize * 20;
    SendMessageW(state->text.control, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SendMessageW(state->text.control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&kept));
}

void FindTextAsTyped(HWND window, ViewerState* state) { Find(window, state, false); }

void FindNextText(HWND window, ViewerState* state) { Find(window, state, true); }

void ApplyHighlighting(HWND window, ViewerState* state) {
    KillTimer(window, kTimerHighlight);
    if (!state || !state->text.highlightPending || !state->text.control || state->text.toHighlight.empty()) return;
    state->text.highlightPending = false;
    try {
        std::shared_ptr<TextFill> fill = ColouredFill(state, kRtfDefaultHalfPoints);
        if (!ReplaceTextContent(window, state, std::move(fill)) && state->text.fill) {
            // Refused: the plain text stays, and the rest of it comes in.
            SetTimer(window, kTimerTextFill, USER_TIMER_MINIMUM, nullptr);
        }
    } catch (const std::bad_alloc&) {
        if (state->text.fill) SetTimer(window, kTimerTextFill, USER_TIMER_MINIMUM, nullptr);
    }
    state->info.engineDetail = L"Internal text renderer";
    InvalidateRect(window, nullptr, FALSE);
}

void ContinueTextFill(HWND window, ViewerState* state) {
    if (!state || !state->text.control || !state->text.fill || state->text.fill->next >= state->text.fill->count) {
        if (state) state->text.fill.reset();
        KillTimer(window, kTimerTextFill);
        return;
    }
    // The piece is appended before the record can go away with a new load.
    const std::shared_ptr<TextFill> fill = state->text.fill;
    AppendPiece(state->text.control, *fill, fill->next++);
    if (fill->next >= fill->count) {
        state->text.fill.reset();
        KillTimer(window, kTimerTextFill);
    }
}

void FinishTextFill(HWND window, ViewerState* state) {
    while (state && state->text.fill) ContinueTextFill(window, state);
}
