// Filter effects of the software SVG path (blur, offset, flood, merge,
// composite, colour matrix, blend) over a group's layer: pure pixel work on
// premultiplied BGRA, bounded by the canvas and counted on the work budget.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engines/raster/raster_coverage.h"

class RasterCanvas;
#include "engines/svg/svg_parse.h"

// Pixels of working memory one filter may hold at once (all its live
// results together); a filter needing more leaves its layer unfiltered.
constexpr uint64_t kSvgMaxFilterPixels = uint64_t{1} << 26;  // 256 MB
// A blur's box (or kernel) is never wider than this many pixels: beyond it
// every pixel of a canvas-sized region would be averaged into near nothing.
constexpr int kSvgMaxBlurBox = 1 << 14;

// A rectangle in user units (x, y, width, height); width or height 0 when the
// group has no geometry.
struct SvgBox {
    double x = 0, y = 0, width = 0, height = 0;
};

// Where the filter's numbers land on the canvas: the filter region in pixels
// (clamped to the canvas, rounded outward) and the scale of its user units.
struct SvgFilterFrame {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    double a = 1, b = 0, c = 0, d = 1;             // user units → pixels, linear part
    double boxWidth = 1, boxHeight = 1;            // primitive numbers' unit for objectBoundingBox
};

// The frame of `filter` for a group whose bounding box is `box`, drawn
// through `toPixels` (drawing units → pixels) on a width × height canvas.
// False when the region is empty or not finite (the group shows nothing).
bool FrameSvgFilter(const SvgFilter& filter, const SvgBox& box, const SvgMatrix& toPixels, int width, int height,
                    SvgFilterFrame& frame);

// Runs the filter's primitives over `bits` (the group's layer, width ×
// height) and leaves their result in it, transparent outside the region.
// False when the filter could not be run (memory, budget, broken records):
// the layer is then left as it was.
bool ApplySvgFilter(const SvgDrawing& drawing, const SvgFilter& filter, const SvgFilterFrame& frame, uint8_t* bits,
                    int width, int height, RasterWork& work);

// One Gaussian blur of a premultiplied BGRA picture in place (rows of
// 4 × width bytes), by box blurs as browsers approximate it from a standard
// deviation of 2 pixels up, by its kernel below. Transparent beyond the edges.
bool BlurPixels(uint8_t* bits, int width, int height, double deviationX, double deviationY, RasterWork& work);

// Closes the layer of the group whose shapes are `shapes` (`shapeCount` of
// them, their points in the drawing's points): through the drawing's filter
// `filterIndex` when there is one (-1: none), then blended with `opacity`. A
// filter that cannot run leaves the group unfiltered; one whose region is
// empty leaves nothing of it.
void PopSvgGroupLayer(const SvgDrawing& drawing, int32_t filterIndex, const SvgShape* shapes, size_t shapeCount,
                      const SvgMatrix& toPixels, float opacity, RasterCanvas& canvas, RasterWork& work);
// The same filter over the group's layer, which stays open: for a group that
// is masked too (a filter comes before the mask).
void FilterSvgGroupLayer(const SvgDrawing& drawing, int32_t filterIndex, const SvgShape* shapes, size_t shapeCount,
                         const SvgMatrix& toPixels, RasterCanvas& canvas, RasterWork& work);
