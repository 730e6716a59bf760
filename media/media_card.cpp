#include "media/media_card.h"

// This engine is not part of the build yet: it reports that it cannot show the file.
HBITMAP RenderMediaCard(const wchar_t*, int, int, int*, int*) { return nullptr; }
