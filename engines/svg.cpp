#include "engines/svg.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
HBITMAP RenderSvgFile(const wchar_t*, int, int, int*, int*, bool*) { return nullptr; }
