// Commands whose feature this version does not have yet tell the user so,
// instead of doing nothing or claiming success.
#pragma once
#include <windows.h>

// A message box titled "Quorva2" with the Romanian text for language 0 and the
// English text for every other language.
void ShowNotAvailable(HWND window, int languageIndex, const wchar_t* romanian, const wchar_t* english);
