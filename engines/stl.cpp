#include "engines/stl.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
HBITMAP RenderStlFile(const wchar_t*, int, int, int*, int*) { return nullptr; }
