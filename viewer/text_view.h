// Text and source files in a rich-edit view.
#pragma once
#include <windows.h>

struct ViewerState;

// Control id of the find box, a child of the viewer window; its changes arrive
// there as WM_COMMAND.
constexpr int kFindBoxId = 4101;

// Creates the text view and fills it; false when the file cannot be shown as text.
bool LoadTextView(HWND window, ViewerState* state);
void ShowFindBox(HWND window, ViewerState* state);
void ApplyTextViewTheme(HWND window, ViewerState* state);
// The find box changed: select the match of its text at or after the selection.
void FindTextAsTyped(HWND window, ViewerState* state);
// Enter or F3: the next match after the selection.
void FindNextText(HWND window, ViewerState* state);

// The font size changed (state->textFontSize): sets it on the whole text.
void ChangeTextViewSize(HWND window, ViewerState* state);

// Timer 4: colours the text once.
void ApplyHighlighting(HWND window, ViewerState* state);

// The view takes a long text in pieces, one per tick of timer 7, so that it
// paints and answers while the rest arrives.
void ContinueTextFill(HWND window, ViewerState* state);
// Takes in everything still waiting (before an action on the whole text).
void FinishTextFill(HWND window, ViewerState* state);
