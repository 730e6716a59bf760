// What a rich-edit control holds, read through its messages: shared by the
// test host's text-view actions and the text-view window tests.
#pragma once
#include <windows.h>
#include <richedit.h>

#include <string>

// All characters of the control (paragraphs end in "\r"), or empty.
std::wstring RichEditText(HWND control);
// The current selection in characters.
CHARRANGE RichEditSelection(HWND control);
// The number of characters, as EM_GETTEXTLENGTHEX counts them precisely.
LRESULT RichEditLength(HWND control);
