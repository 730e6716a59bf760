// Text and source files in a rich-edit view.
#pragma once
#include <windows.h>

struct ViewerState;

// Creates the text view and fills it; false when the file cannot be shown as text.
bool LoadTextView(HWND window, ViewerState* state, const wchar_t* path);
void ShowFindBox(HWND window, ViewerState* state);
void ApplyTextViewTheme(HWND window, ViewerState* state);
// The find box changed: select the next match of its text.
void FindTextAsTyped(HWND window, ViewerState* state);
