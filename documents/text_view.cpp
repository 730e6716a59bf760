#include "documents/text_view.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
bool LoadTextView(HWND, ViewerState*, const wchar_t*) { return false; }
void ShowFindBox(HWND, ViewerState*) {}
void ApplyTextViewTheme(HWND, ViewerState*) {}
void FindTextAsTyped(HWND, ViewerState*) {}
