// Message boxes of the plug-in, in one place: tests answer them either through
// the test host (which finds and clicks the box) or, in-process, by setting an
// answerer that replaces the box.
#pragma once
#include <windows.h>

#include <string>

// MessageBoxW(owner, text, title, type) unless a test answerer is set.
int ShowPrompt(HWND owner, const std::wstring& text, const wchar_t* title, UINT type);

// A function that answers instead of the box (null restores the real box).
using PromptAnswerer = int (*)(const std::wstring& text, const wchar_t* title, UINT type);
void SetPromptAnswererForTesting(PromptAnswerer answerer);
