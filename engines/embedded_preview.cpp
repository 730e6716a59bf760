#include "engines/embedded_preview.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
HBITMAP RenderEmbeddedCorelPreview(const wchar_t*, int, int, int*, int*) { return nullptr; }
HBITMAP RenderEpsPreview(const wchar_t*, int, int, int*, int*) { return nullptr; }
HBITMAP DecodePsdFile(const wchar_t*, int, int, int*, int*) { return nullptr; }
