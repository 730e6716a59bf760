#include "engines/raster/raster_coverage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <mutex>

namespace {

// floor() for values the callers have clamped to the grid: without SSE4.1
// std::floor is a library call, and it runs once per cell.
inline int FloorToInt(double value) {
    const int truncated = static_cast<int>(value);
    return truncated - (value < truncated);
}

// Sums the cells of the rows [top, bottom) and the columns [left, left +
// stride) of a width-wide grid in the scratch's dense arrays.
class CellAccumulator {
public:
    CellAccumulator(RasterScratch& scratch, int width, int left, int stride, int top, int bottom, RasterWork& work)
        : cells_(scratch.cells.data()), touched_(scratch.touched.data()), width_(width),
          left_(left), stride_(stride), words_((stride + 63) / 64), top_(top), bottom_(bottom), work_(work) {}

    bool Failed() const { return work_.exhausted; }

    void AddEdge(RasterPoint a, RasterPoint b) {
        if (a.y == b.y || Failed()) return;
        // Only rows of the band matter: coverage of a row comes from its own edges.
        double y0 = a.y, y1 = b.y;
        const double top = top_, bottom = bottom_;
        if (std::max(y0, y1) <= top || std::min(y0, y1) >= bottom) return;
        const double dxdy = (b.x - a.x) / (b.y - a.y);
        auto xAt = [&](double y) { return a.x + (y - a.y) * dxdy; };
        double x0 = a.x, x1 = b.x;
        if (y0 < top) y0 = top, x0 = xAt(top);
        else if (y0 > bottom) y0 = bottom, x0 = xAt(bottom);
        if (y1 < top) y1 = top, x1 = xAt(top);
        else if (y1 > bottom) y1 = bottom, x1 = xAt(bottom);
        // Left of the grid an edge still covers every pixel to its right: it
        // becomes a vertical edge on the left side. Right of it, it covers nothing
        // visible. Split where it crosses either side so each part keeps its slope.
        const double sides[2] = {0.0, static_cast<double>(width_)};
        double cuts[2];
        int cutCount = 0;
        for (double side : sides)
            if ((x0 < side && x1 > side) || (x0 > side && x1 < side)) {
                const double t = (side - x0) / (x1 - x0);
                cuts[cutCount++] = t;
            }
        if (cutCount == 2 && cuts[0] > cuts[1]) std::swap(cuts[0], cuts[1]);
        double prevX = x0, prevY = y0;
        for (int i = 0; i <= cutCount; ++i) {
            const double t = i < cutCount ? cuts[i] : 1.0;
            const double x = i < cutCount ? x0 + (x1 - x0) * t : x1;
            const double y = i < cutCount ? y0 + (y1 - y0) * t : y1;
            Line(std::clamp(prevX, 0.0, double(width_)), prevY, std::clamp(x, 0.0, double(width_)), y);
            prevX = x, prevY = y;
        }
    }

private:
    void Add(int x, int y, double cover, double area) {
        if (x >= width_) return;  // right of the grid: nothing visible
        const size_t column = static_cast<size_t>(x - left_), row = static_cast<size_t>(y - top_);
        if (column >= stride_) return;  // never, but rounding must not write outside the box
        const size_t index = row * stride_ + column;
        // Work is counted per crossing, not per distinct cell: many edges
        // through the same cells cost their time all the same.
        if (index != last_) {
            if (!work_.Spend(1)) return;
            last_ = index;
            touched_[row * words_ + column / 64] |= uint64_t{1} << (column % 64);
        }
        double* cell = cells_ + 2 * index;
        cell[0] += cover;
        cell[1] += area;
    }

    // The edge within one row: walks the cells it crosses along x.
    void RowSegment(int row, double xa, double ya, double xb, double yb) {
        const double dy = yb - ya;
        if (dy == 0) return;
        int cell = FloorToInt(std::min(xa, xb));
        const int last = FloorToInt(std::max(xa, xb));
        if (cell == last || xa == xb) {
            const int column = FloorToInt(xa == xb ? xa : std::min(xa, xb));
            const double mean = (xa + xb) / 2 - column;
            Add(column, row, dy, dy * mean);
            return;
        }
        // Step through the columns from left to right. The cells of one row
        // are few (the grid's width at most), so they are paid for together.
        const double dydx = (yb - ya) / (xb - xa);
        double x = std::min(xa, xb);
        double y = xa < xb ? ya : yb;
        const double xEnd = std::max(xa, xb);
        const double sign = xa < xb ? 1 : -1;  // edges walked backwards keep their direction's sign
        const size_t rowIndex = static_cast<size_t>(row - top_);
        double* cells = cells_ + 2 * rowIndex * stride_;
        uint64_t* touched = touched_ + rowIndex * words_;
        const int end = std::min(last, width_ - 1);  // right of the grid: nothing visible
        uint64_t crossings = 0;
        for (; cell <= end; ++cell) {
            const double next = std::min(xEnd, static_cast<double>(cell + 1));
            const double yNext = (next == xEnd) ? (xa < xb ? yb : ya) : y + (next - x) * dydx;
            const double h = (yNext - y) * sign;
            const size_t column = static_cast<size_t>(cell - left_);
            if (h != 0 && column < stride_) {
                cells[2 * column] += h;
                cells[2 * column + 1] += h * ((x + next) / 2 - cell);
                touched[column / 64] |= uint64_t{1} << (column % 64);
                ++crossings;
                last_ = rowIndex * stride_ + column;
            }
            x = next, y = yNext;
            if (next >= xEnd) break;
        }
        work_.Spend(crossings);
    }

    void Line(double x0, double y0, double x1, double y1) {
        if (y0 == y1) return;
        const double dxdy = (x1 - x0) / (y1 - y0);
        const double yLow = std::min(y0, y1), yHigh = std::max(y0, y1);
        int row = FloorToInt(yLow);
        const int lastRow = std::min(-FloorToInt(-yHigh) - 1, bottom_ - 1);
        row = std::max(row, top_);
        for (; row <= lastRow && !Failed(); ++row) {
            const double ra = std::max(yLow, static_cast<double>(row)), rb = std::min(yHigh, static_cast<double>(row + 1));
            if (rb <= ra) continue;
            // Keep the edge's direction: its sign is the winding it adds.
            const double ya = y0 < y1 ? ra : rb, yb = y0 < y1 ? rb : ra;
            const double xa = x0 + (ya - y0) * dxdy, xb = x0 + (yb - y0) * dxdy;
            RowSegment(row, std::clamp(xa, 0.0, double(width_)), ya - row, std::clamp(xb, 0.0, double(width_)),
                       yb - row);
        }
    }

    double* cells_;
    uint64_t* touched_;
    int width_, left_;
    size_t stride_, words_;
    int top_, bottom_;
    RasterWork& work_;
    size_t last_ = SIZE_MAX;  // the cell added to last
};

uint8_t CoverageByte(double accumulated, RasterFillRule rule) {
    double c = std::fabs(accumulated);
    if (rule == RasterFillRule::EvenOdd) {
        c = std::fmod(c, 2.0);
        if (c > 1) c = 2 - c;
    } else if (c > 1) {
        c = 1;
    }
    return static_cast<uint8_t>(c * 255 + 0.5);
}

// Turns the band's cells, row by row in column order, into spans.
class RowSweeper {
public:
    RowSweeper(int width, RasterFillRule rule) : width_(width), rule_(rule) {}

    // Takes the cells of one row (leaving them and their bits zero) and
    // writes its spans; false when the row has no cell.
    bool Row(double* cells, uint64_t* touched, size_t words, int left, std::vector<RasterSpan>& spans) {
        spans.clear();
        double accumulated = 0;
        int x = left;
        bool any = false;
        for (size_t word = 0; word < words; ++word) {
            uint64_t bits = touched[word];
            if (!bits) continue;
            touched[word] = 0;
            any = true;
            do {
                const size_t index = word * 64 + static_cast<size_t>(std::countr_zero(bits));
                bits &= bits - 1;
                const int column = left + static_cast<int>(index);
                double* cell = cells + 2 * index;
                const double c = cell[0], a = cell[1];
                cell[0] = cell[1] = 0;
                Emit(x, column, accumulated, c, a, spans);
                accumulated += c;
                x = column + 1;
            } while (bits);
        }
        if (any) Finish(x, accumulated, spans);
        return any;
    }

private:
    void Emit(int from, int column, double accumulated, double cover, double area, std::vector<RasterSpan>& spans) {
        if (column > from) {
            const uint8_t between = CoverageByte(accumulated, rule_);
            if (between) Push(spans, from, column - from, between);
        }
        const uint8_t here = CoverageByte(accumulated + cover - area, rule_);
        if (here) Push(spans, column, 1, here);
    }
    void Finish(int x, double accumulated, std::vector<RasterSpan>& spans) {
        if (x >= width_) return;
        const uint8_t rest = CoverageByte(accumulated, rule_);
        if (rest) Push(spans, x, width_ - x, rest);
    }
    // Adjacent pixels of equal coverage join one span.
    static void Push(std::vector<RasterSpan>& spans, int x, int length, uint8_t coverage) {
        if (!spans.empty() && spans.back().coverage == coverage && spans.back().x + spans.back().length == x)
            spans.back().length += length;
        else
            spans.push_back({x, length, coverage});
    }

    int width_;
    RasterFillRule rule_;
};

}  // namespace

bool RasterizeContours(const RasterContours& contours, int width, int height, RasterFillRule rule, RasterWork& work,
                       RasterSpanSink& sink, size_t maxCells, RasterScratch* scratch) {
    RasterScratch local;
    RasterScratch& memory = scratch ? *scratch : local;
    if (width < 1 || height < 1 || contours.points.empty()) return !work.exhausted;
    // The figure's box: rows and columns of the grid its cells can fall in.
    double low = HUGE_VAL, high = -HUGE_VAL, leftmost = HUGE_VAL, rightmost = -HUGE_VAL;
    std::vector<std::pair<double, double>>& figureRows = memory.figureRows;
    figureRows.resize(contours.Count());
    for (size_t figure = 0; figure < contours.Count(); ++figure) {
        double figureLow = HUGE_VAL, figureHigh = -HUGE_VAL;
        for (uint32_t k = contours.Begin(figure); k < contours.ends[figure]; ++k) {
            const RasterPoint& p = contours.points[k];
            figureLow = std::min(figureLow, p.y), figureHigh = std::max(figureHigh, p.y);
            leftmost = std::min(leftmost, p.x), rightmost = std::max(rightmost, p.x);
        }
        figureRows[figure] = {figureLow, figureHigh};
        low = std::min(low, figureLow), high = std::max(high, figureHigh);
    }
    const int first = std::clamp(static_cast<int>(std::floor(std::max(low, -1.0))), 0, height);
    const int end = std::clamp(static_cast<int>(std::ceil(std::min(high, double(height) + 1))), 0, height);
    if (first >= end) return !work.exhausted;
    // Edges are clamped to the grid's sides before their cells are found; a
    // column to spare on either side takes the rounding of cut edges.
    const int left = std::clamp(static_cast<int>(std::floor(std::max(leftmost, -2.0))) - 1, 0, width - 1);
    const int right = std::clamp(static_cast<int>(std::floor(std::min(rightmost, double(width)))) + 1, left, width - 1);
    const size_t stride = static_cast<size_t>(right - left + 1);
    const size_t words = (stride + 63) / 64;
    const int bandRows = static_cast<int>(std::clamp<size_t>(maxCells / stride, 1, static_cast<size_t>(end - first)));
    const size_t cells = stride * static_cast<size_t>(bandRows);
    if (memory.cells.size() < 2 * cells) memory.cells.resize(2 * cells, 0);
    if (memory.touched.size() < words * bandRows) memory.touched.resize(words * bandRows, 0);
    RowSweeper sweeper(width, rule);
    std::vector<RasterSpan>& spans = memory.spans;
    bool finished = true;
    for (int top = first; top < end && finished; top += bandRows) {
        const int bottom = std::min(end, top + bandRows);
        CellAccumulator accumulator(memory, width, left, static_cast<int>(stride), top, bottom, work);
        for (size_t figure = 0; figure < contours.Count() && !accumulator.Failed(); ++figure) {
            const uint32_t begin = contours.Begin(figure), stop = contours.ends[figure];
            if (stop - begin < 2 || figureRows[figure].second <= top || figureRows[figure].first >= bottom) continue;
            // Paid a slice at a time: one outline may hold a whole long stroke.
            constexpr uint32_t kSlice = 4096;
            for (uint32_t k = begin; k < stop && !accumulator.Failed(); ++k) {
                if ((k - begin) % kSlice == 0 && !work.Spend(std::min(kSlice, stop - k) / 8 + 1)) break;
                accumulator.AddEdge(contours.points[k], contours.points[k + 1 < stop ? k + 1 : begin]);
            }
        }
        // The band's cells are swept even when the budget ran out among them,
        // which leaves the scratch clear for the next call.
        finished = !work.exhausted;
        for (int y = top; y < bottom; ++y) {
            const size_t row = static_cast<size_t>(y - top);
            if (!sweeper.Row(memory.cells.data() + 2 * row * stride, memory.touched.data() + row * words, words, left, spans))
                continue;
            if (!finished) continue;
            uint64_t pixels = 0;
            for (const RasterSpan& span : spans) pixels += static_cast<uint64_t>(span.length);
            if (!work.Spend(pixels / 4 + 1)) {
                finished = false;
                continue;
            }
            if (!spans.empty()) sink.Row(y, spans.data(), spans.size());
        }
    }
    return finished;
}

namespace {

constexpr size_t kPooledScratches = 4;
constexpr size_t kPooledScratchBytes = 2 << 20;

struct ScratchPool {
    std::mutex lock;
    std::vector<std::unique_ptr<RasterScratch>> spare;
};

ScratchPool& Pool() {
    static ScratchPool pool;
    return pool;
}

size_t HeldBytes(const RasterScratch& scratch) {
    return scratch.cells.capacity() * sizeof(double) + scratch.touched.capacity() * sizeof(uint64_t) +
           scratch.figureRows.capacity() * sizeof(std::pair<double, double>) +
           scratch.spans.capacity() * sizeof(RasterSpan);
}

}  // namespace

RasterScratchLoan::RasterScratchLoan() : exceptions_(std::uncaught_exceptions()) {
    ScratchPool& pool = Pool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        if (!pool.spare.empty()) {
            scratch_ = std::move(pool.spare.back());
            pool.spare.pop_back();
        }
    }
    if (!scratch_) scratch_ = std::make_unique<RasterScratch>();
}

RasterScratchLoan::~RasterScratchLoan() {
    // A scan conversion cut short by an exception may leave cells set.
    if (!scratch_ || std::uncaught_exceptions() > exceptions_ || HeldBytes(*scratch_) > kPooledScratchBytes) return;
    ScratchPool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.spare.size() < kPooledScratches) pool.spare.push_back(std::move(scratch_));
}
