#include "media/media_card.h"

// Not implemented: every call answers "cannot show", so the caller tries its next engine.
HBITMAP RenderMediaCard(const wchar_t*, int, int, int*, int*) { return nullptr; }
