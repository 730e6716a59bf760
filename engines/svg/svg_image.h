// Pictures embedded in an SVG drawing, decoded through WIC.
#pragma once
#include "engines/svg/svg_parse.h"

// Decodes each embedded picture of the drawing into premultiplied BGRA
// pixels. The parser has read every picture's size from its header and kept
// those beyond kSvgMaxImageSide / kSvgMaxImagePixels out; a picture whose
// decoded size differs from its header's, or that no codec reads, keeps no
// pixels and is not drawn.
void DecodeSvgImages(SvgDrawing& drawing);
