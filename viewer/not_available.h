// Commands whose feature this version does not have yet tell the user so,
// instead of doing nothing or claiming success.
#pragma once
#include <windows.h>

struct ViewerState;

// A message box titled "Quorva2" with the Romanian or English text, by the
// window's language.
void ShowNotAvailable(HWND window, const ViewerState* state, const wchar_t* romanian, const wchar_t* english);
