#include "documents/font_preview.h"

// Not implemented: every call answers "cannot show", so the caller tries its next engine.
HBITMAP RenderFontSample(const wchar_t*, int, int, int*, int*) { return nullptr; }
