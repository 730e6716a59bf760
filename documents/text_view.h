// Text and source files in a rich-edit view.
#pragma once
#include <windows.h>

struct ViewerState;

// Creates the text view and fills it; false when the file cannot be shown as text.
bool LoadTextView(HWND window, ViewerState* state, const wchar_t* path);
