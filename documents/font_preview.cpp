#include "documents/font_preview.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
HBITMAP RenderFontSample(const wchar_t*, int, int, int*, int*) { return nullptr; }
