// The software path's drawing: a parsed SVG drawing painted on our canvas.
#pragma once
#include <cstdint>

#include "engines/raster/raster_coverage.h"
#include "engines/svg/svg_parse.h"

// Work units a drawing may spend on the canvas: about ten seconds of
// drawing on a slow machine. A drawing past it is shown as far as it got.
constexpr uint64_t kSvgDrawWorkLimit = 600000000;

// Paints the drawing's shapes through `toPixels` onto the premultiplied BGRA
// pixels (width × height, cleared by the caller). Stops where `work` runs
// out; what was drawn by then stays.
void DrawSvgOnCanvas(const SvgDrawing& drawing, const SvgMatrix& toPixels, uint8_t* bits, int width, int height,
                     RasterWork& work);
