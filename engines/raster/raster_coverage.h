// Anti-aliased scan conversion by exact area coverage: every edge adds, to
// each pixel cell it crosses, the signed height it covers there and the area
// to its right (as font rasterisers do); a sweep along each row turns the
// running sum into coverage. Work grows with the cells the edges cross and
// the spans produced, never with the bounding box.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <memory>
#include <vector>

#include "engines/raster/raster_path.h"

enum class RasterFillRule : uint8_t { NonZero, EvenOdd };

// A budget of work units (cells, span pixels, points) shared by everything a
// drawing does. Once spent, every later step stops at its next check, so no
// primitive can run past it. An optional `stop` callback is asked every
// `kCheckInterval` units too (the engine's clock lives there, not here).
struct RasterWork {
    static constexpr uint64_t kCheckInterval = 1 << 16;
    uint64_t limit = UINT64_MAX;
    uint64_t spent = 0;
    bool (*stop)(void* context) = nullptr;
    void* stopContext = nullptr;
    bool exhausted = false;

    // Adds `units`; false once the budget is spent.
    bool Spend(uint64_t units) {
        if (exhausted) return false;
        const uint64_t before = spent;
        spent += units;
        if (spent > limit) exhausted = true;
        else if (stop && before / kCheckInterval != spent / kCheckInterval && stop(stopContext))
            exhausted = true;
        return !exhausted;
    }
};

// One run of a row with the same coverage (0…255 as `coverage`) when
// `length` > 1, or a single edge pixel.
struct RasterSpan {
    int x;
    int length;
    uint8_t coverage;
};

// Receives the spans of one row, left to right.
class RasterSpanSink {
public:
    virtual ~RasterSpanSink() = default;
    virtual void Row(int y, const RasterSpan* spans, size_t count) = 0;
};

// Cells held at once: a figure whose rows hold more is swept in horizontal
// bands, so memory stays bounded whatever the figure.
constexpr size_t kRasterMaxCells = 1 << 15;

// Working memory of the scan converter, kept between calls by its owner:
// large buffers allocated afresh for every primitive cost more than the
// primitive itself. Cells are summed in place over the band's rows and the
// columns of the figure's box, with a bit per cell marking those an edge
// crossed, so a row's cells come out in column order without a sort; the
// sweep leaves every cell and bit at zero again.
struct RasterScratch {
    // Per cell: the signed height of the edges crossing it, and that height
    // times the mean distance from the cell's left side.
    std::vector<double> cells;  // doubles: thousands of edges through one cell must still cancel exactly enough
    std::vector<uint64_t> touched;
    std::vector<std::pair<double, double>> figureRows;  // each figure's lowest and highest y
    std::vector<RasterSpan> spans;
};

// Scratch lent from a pool for as long as the loan lives, then given back
// for the next borrower (on any thread): fresh memory costs a page fault per
// page on first touch, and a small picture would otherwise pay more for the
// scan converter's cells than for its own pixels. The pool keeps a few
// scratches of modest size and none left behind by an exception.
class RasterScratchLoan {
public:
    RasterScratchLoan();
    ~RasterScratchLoan();
    RasterScratchLoan(const RasterScratchLoan&) = delete;
    RasterScratchLoan& operator=(const RasterScratchLoan&) = delete;
    RasterScratch* get() const { return scratch_.get(); }

private:
    std::unique_ptr<RasterScratch> scratch_;
    int exceptions_;  // in flight when the loan was made
};

// Scan-converts the closed polygons (each contour is closed implicitly) onto
// a width × height grid and hands each row's spans to `sink`. False when the
// work budget ran out (rows after that point were not produced).
bool RasterizeContours(const RasterContours& contours, int width, int height, RasterFillRule rule, RasterWork& work,
                       RasterSpanSink& sink, size_t maxCells = kRasterMaxCells, RasterScratch* scratch = nullptr);
