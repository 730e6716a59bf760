/*
 * One global pointer decides each call: while it is set, its return value stands in for the button
 * code from MessageBoxW.
 */
#include "settings/prompt.h"

namespace {
PromptAnswerer g_answerer = nullptr;
}

int ShowPrompt(HWND owner, const std::wstring& text, const wchar_t* title, UINT type) {
    if (g_answerer) return g_answerer(text, title, type);
    return MessageBoxW(owner, text.c_str(), title, type);
}

void SetPromptAnswererForTesting(PromptAnswerer answerer) { g_answerer = answerer; }
