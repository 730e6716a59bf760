// A modal window showing one of the text guides beside the DLL, with a search box.
#pragma once
#include <windows.h>

constexpr int kReferenceSearchBoxId = 6301;
constexpr int kReferenceSearchButtonId = 6302;
constexpr int kReferenceTextId = 6303;
constexpr LRESULT kReferenceWindowSignature = 0x51524546;  // answer to WM_USER: "QREF"

// Shows `fileName` from the plug-in folder under `title`, owned and disabled
// meanwhile by `owner`; returns when the window closes. A missing, empty,
// oversized or non-UTF-8 guide is answered with a message box instead.
void ShowReferenceWindow(HWND owner, int languageIndex, bool dark, const wchar_t* fileName, const wchar_t* title);
