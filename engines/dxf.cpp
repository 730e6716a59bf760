#include "engines/dxf.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
HBITMAP RenderDxfFile(const wchar_t*, int, int, int*, int*) { return nullptr; }
