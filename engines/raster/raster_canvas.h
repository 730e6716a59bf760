// The anti-aliased canvas the vector engines draw on: fill and stroke paths
// with solid or gradient paints, clip to paths, group into layers with an
// opacity. Pixels are premultiplied BGRA rows (an engine bitmap's layout);
// nothing here calls GDI. Every step spends from a shared work budget.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engines/raster/raster_coverage.h"
#include "engines/raster/raster_paint.h"
#include "engines/raster/raster_path.h"
#include "engines/raster/raster_stroke.h"

// Layers and clips nest no deeper; deeper ones are drawn as if absent
// (layers) or refused (clips), so memory stays a few canvases.
constexpr int kRasterMaxLayers = 8;
constexpr int kRasterMaxClips = 8;
// Device points one primitive may have after flattening and stroking.
constexpr size_t kRasterMaxPrimitivePoints = 1 << 22;
// Curves are flattened to within this many pixels.
constexpr double kRasterTolerance = 0.05;
// Paint reaching further beyond the canvas than this many canvas sides is cut
// there: what lies beyond cannot change a pixel.
constexpr double kRasterGuardSides = 2;

class RasterCanvas {
public:
    // Draws into `bits` (width × height, rows of 4 × width bytes), which the
    // caller owns and keeps alive. `work` may be shared with other canvases.
    RasterCanvas(uint8_t* bits, int width, int height, RasterWork& work);
    ~RasterCanvas();
    RasterCanvas(const RasterCanvas&) = delete;
    RasterCanvas& operator=(const RasterCanvas&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // True once the work budget is spent: nothing more is drawn.
    bool Expired() const { return work_.exhausted; }

    // The path through `toCanvas` (user units → pixels). False when nothing
    // was drawn for a reason other than there being nothing to draw: budget
    // spent, a coordinate not finite, too many points.
    bool Fill(const RasterPath& path, const RasterMatrix& toCanvas, RasterFillRule rule, const RasterPaint& paint);
    // Strokes are built in user units, so a skewed matrix skews the pen. A
    // stroke thinner than a pixel is drawn one pixel wide at proportionally
    // less coverage.
    bool Stroke(const RasterPath& path, const RasterMatrix& toCanvas, const RasterStroke& stroke,
                const RasterPaint& paint);

    // Later drawing shows only inside the path (and inside earlier clips).
    // Every PushClip is matched by a PopClip, whether it returned true or not.
    bool PushClip(const RasterPath& path, const RasterMatrix& toCanvas, RasterFillRule rule);
    void PopClip();

    // Later drawing goes to a transparent layer that PopLayer blends onto
    // what lies below with `opacity`. Every PushLayer is matched by a PopLayer.
    void PushLayer();
    void PopLayer(double opacity);
    // Like PopLayer, after `filter` has rewritten the layer's pixels (the
    // whole canvas, premultiplied BGRA; it may paint anywhere on it). A layer
    // too deep to have been made is popped without it.
    using LayerFilter = void (*)(uint8_t* bits, int width, int height, void* context);
    void PopLayerFiltered(double opacity, LayerFilter filter, void* context);
    // Runs `filter` over the layer pushed last, which stays open (a group
    // filtered before it is masked).
    void FilterLayer(LayerFilter filter, void* context);
    // Keeps of the layer pushed last only what lies inside the clip pushed
    // last (pushed after the layer: a group filtered before it is clipped).
    void ClipLayer();

    // A mask over the layer pushed last: drawing between these two goes to a
    // mask layer, and PopMask blends the layer below it onto what lies below
    // that, each pixel scaled by the mask's luminance there (or its alpha
    // when `alpha` is set) and by `opacity`. Without room for the mask layer,
    // the mask's drawing is discarded and the masked layer shows unmasked.
    void PushMaskLayer();
    void PopMask(double opacity, bool alpha = false);

private:
    struct Layer;
    class Blender;
    // A stroke too long to hold as one set of polygons, drawn in runs.
    bool StrokeInRuns(const RasterContours& lines, const RasterStroke& pen, double tolerance,
                      const RasterMatrix& toCanvas, const RasterShader& shader, double coverage);
    bool Cover(const RasterContours& contours, RasterFillRule rule, const RasterShader& shader, double coverage);
    // Maps and cuts user-space polygons to the guard band in pixels.
    bool ToDevice(const RasterContours& user, const RasterMatrix& m, RasterContours& device);
    // Blends `layer`'s box (rows from `row(y)`, null for none) onto what lies below it.
    template <typename Rows>
    void Compose(const Layer& layer, Rows row, uint32_t alpha);

    uint8_t* bits_;
    int width_, height_;
    RasterWork& work_;
    std::vector<std::unique_ptr<Layer>> layers_;
    // Layers hold their rows apart, each taken from a pool when first drawn
    // on and given back cleared when the layer is popped: a drawing of many
    // groups touches fresh memory (a page fault per page on first touch)
    // only for the rows one group at a time needs.
    struct BlockFree {
        void operator()(uint32_t* block) const;
    };
    uint32_t* TakeRow();
    // The layer's row y, taken from the pool if it has none; null when
    // memory runs out.
    uint32_t* LayerRow(Layer& layer, int y);
    // Gives the layer's rows back to the pool, cleared, and empties its box.
    void ReleaseRows(Layer& layer);
    // Memory from calloc: zeroed, its pages touched only when written.
    using ZeroedBits = std::unique_ptr<uint32_t[], BlockFree>;
    // A copy of the layer in one canvas-sized buffer (for filters); null
    // when memory runs out.
    ZeroedBits WholeLayer(const Layer& layer) const;
    std::vector<ZeroedBits> rowBlocks_;
    std::vector<uint32_t*> freeRows_;  // zeroed
    int skippedLayers_ = 0;
    std::vector<std::vector<uint8_t>> clips_;  // coverage masks, each including the ones before
    int refusedClips_ = 0;  // pushed beyond the depth: everything inside them is hidden
    std::vector<bool> masks_;  // per open mask: whether it has a layer of its own
    RasterContours scratch_, scratch2_;
    RasterScratchLoan raster_;
    std::vector<RasterPoint> polygon_, clipScratch_;
};
