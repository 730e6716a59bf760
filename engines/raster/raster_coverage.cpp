#include "engines/raster/raster_coverage.h"

#include <algorithm>
#include <cmath>

namespace {

using Cell = RasterScratch::Cell;

// Collects cells for the rows [top, bottom) of a width-wide grid.
class CellCollector {
public:
    CellCollector(int width, int top, int bottom, size_t maxCells, RasterWork& work)
        : width_(width), top_(top), bottom_(bottom), maxCells_(maxCells), work_(work) {}

    std::vector<Cell> cells;
    bool overflow = false;

    bool Failed() const { return overflow || work_.exhausted; }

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
        double prevT = 0, prevX = x0, prevY = y0;
        for (int i = 0; i <= cutCount; ++i) {
            const double t = i < cutCount ? cuts[i] : 1.0;
            const double x = i < cutCount ? x0 + (x1 - x0) * t : x1;
            const double y = i < cutCount ? y0 + (y1 - y0) * t : y1;
            Line(std::clamp(prevX, 0.0, double(width_)), prevY, std::clamp(x, 0.0, double(width_)), y);
            prevT = t, prevX = x, prevY = y;
        }
        (void)prevT;
    }

private:
    void Add(int x, int y, double cover, double area) {
        if (x >= width_) return;  // right of the grid: nothing visible
        if (!cells.empty() && cells.back().x == x && cells.back().y == y) {
            cells.back().cover += static_cast<float>(cover);
            cells.back().area += static_cast<float>(area);
            return;
        }
        if (cells.size() >= maxCells_) {
            overflow = true;
            return;
        }
        if (!work_.Spend(1)) return;
        cells.push_back({y, x, static_cast<float>(cover), static_cast<float>(area)});
    }

    // The edge within one row: walks the cells it crosses along x.
    void RowSegment(int row, double xa, double ya, double xb, double yb) {
        const double dy = yb - ya;
        if (dy == 0) return;
        int cell = static_cast<int>(std::floor(std::min(xa, xb)));
        const int last = static_cast<int>(std::floor(std::max(xa, xb)));
        if (cell == last || xa == xb) {
            const int column = static_cast<int>(std::floor(xa == xb ? xa : std::min(xa, xb)));
            const double mean = (xa + xb) / 2 - column;
            Add(column, row, dy, dy * mean);
            return;
        }
        // Step through the columns from left to right.
        const double dydx = (yb - ya) / (xb - xa);
        double x = std::min(xa, xb);
        double y = xa < xb ? ya : yb;
        const double xEnd = std::max(xa, xb);
        const double sign = xa < xb ? 1 : -1;  // edges walked backwards keep their direction's sign
        for (; cell <= last && !Failed(); ++cell) {
            const double next = std::min(xEnd, static_cast<double>(cell + 1));
            const double yNext = (next == xEnd) ? (xa < xb ? yb : ya) : y + (next - x) * dydx;
            const double h = (yNext - y) * sign;
            if (h != 0) Add(cell, row, h, h * ((x + next) / 2 - cell));
            x = next, y = yNext;
            if (next >= xEnd) break;
        }
    }

    void Line(double x0, double y0, double x1, double y1) {
        if (y0 == y1) return;
        const double dxdy = (x1 - x0) / (y1 - y0);
        const double yLow = std::min(y0, y1), yHigh = std::max(y0, y1);
        int row = static_cast<int>(std::floor(yLow));
        const int lastRow = std::min(static_cast<int>(std::ceil(yHigh)) - 1, bottom_ - 1);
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

    int width_, top_, bottom_;
    size_t maxCells_;
    RasterWork& work_;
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

// Turns one row's cells, in any order, into spans. A row with many cells is
// summed in dense arrays (no sort; its cost is the row's width, which its
// cells already exceed an eighth of); a sparse row is sorted by column.
class RowSweeper {
public:
    RowSweeper(int width, RasterFillRule rule, std::vector<double>& cover, std::vector<double>& area)
        : width_(width), rule_(rule), cover_(cover), area_(area) {}

    void Row(Cell* cells, size_t count, std::vector<RasterSpan>& spans) {
        spans.clear();
        if (count > static_cast<size_t>(width_) / 8) return Dense(cells, count, spans);
        std::sort(cells, cells + count, [](const Cell& l, const Cell& r) { return l.x < r.x; });
        double accumulated = 0;
        int x = 0;
        size_t i = 0;
        while (i < count) {
            const int column = cells[i].x;
            double cover = 0, area = 0;
            for (; i < count && cells[i].x == column; ++i) cover += cells[i].cover, area += cells[i].area;
            Emit(x, column, accumulated, cover, area, spans);
            accumulated += cover;
            x = column + 1;
        }
        Finish(x, accumulated, spans);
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
    void Dense(const Cell* cells, size_t count, std::vector<RasterSpan>& spans) {
        if (cover_.size() != static_cast<size_t>(width_)) cover_.assign(width_, 0), area_.assign(width_, 0);
        int low = width_, high = -1;
        for (size_t i = 0; i < count; ++i) {
            cover_[cells[i].x] += cells[i].cover;
            area_[cells[i].x] += cells[i].area;
            low = std::min(low, cells[i].x), high = std::max(high, cells[i].x);
        }
        double accumulated = 0;
        int x = 0;
        for (int column = low; column <= high; ++column) {
            if (cover_[column] == 0 && area_[column] == 0) continue;
            Emit(x, column, accumulated, cover_[column], area_[column], spans);
            accumulated += cover_[column];
            cover_[column] = area_[column] = 0;
            x = column + 1;
        }
        Finish(x, accumulated, spans);
    }

    int width_;
    RasterFillRule rule_;
    std::vector<double>& cover_;
    std::vector<double>& area_;
};

// Orders the band's cells by row (a counting sort) and hands each row's spans to the sink.
bool Sweep(std::vector<Cell>& cells, RasterScratch& scratch, int top, int bottom, int width, RasterFillRule rule,
           RasterWork& work, RasterSpanSink& sink) {
    const size_t rows = static_cast<size_t>(bottom - top);
    std::vector<Cell>& byRow = scratch.byRow;
    std::vector<uint32_t>& starts = scratch.starts;
    starts.assign(rows + 1, 0);
    for (const Cell& cell : cells) ++starts[static_cast<size_t>(cell.y - top) + 1];
    for (size_t row = 0; row < rows; ++row) starts[row + 1] += starts[row];
    byRow.resize(cells.size());
    scratch.next.assign(starts.begin(), starts.end() - 1);
    for (const Cell& cell : cells) byRow[scratch.next[static_cast<size_t>(cell.y - top)]++] = cell;
    RowSweeper sweeper(width, rule, scratch.cover, scratch.area);
    std::vector<RasterSpan>& spans = scratch.spans;
    for (size_t row = 0; row < rows; ++row) {
        const uint32_t begin = starts[row], end = starts[row + 1];
        if (begin == end) continue;
        sweeper.Row(byRow.data() + begin, end - begin, spans);
        uint64_t pixels = 0;
        for (const RasterSpan& span : spans) pixels += static_cast<uint64_t>(span.length);
        if (!work.Spend(pixels / 4 + 1)) return false;
        if (!spans.empty()) sink.Row(top + static_cast<int>(row), spans.data(), spans.size());
    }
    return true;
}

}  // namespace

bool RasterizeContours(const RasterContours& contours, int width, int height, RasterFillRule rule, RasterWork& work,
                       RasterSpanSink& sink, size_t maxCells, RasterScratch* scratch) {
    RasterScratch local;
    RasterScratch& memory = scratch ? *scratch : local;
    if (width < 1 || height < 1 || contours.points.empty()) return !work.exhausted;
    // Rows of the figure, to start with one band over them only.
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (const RasterPoint& p : contours.points) low = std::min(low, p.y), high = std::max(high, p.y);
    const int first = std::clamp(static_cast<int>(std::floor(low)), 0, height);
    const int end = std::clamp(static_cast<int>(std::ceil(high)), 0, height);
    if (first >= end) return !work.exhausted;
    // Cells the edges will make, about: bands are cut so that each should
    // fit, since cells made before an overflow are thrown away.
    double estimate = 0;
    for (size_t figure = 0; figure < contours.Count(); ++figure) {
        const uint32_t begin = contours.Begin(figure), stop = contours.ends[figure];
        for (uint32_t k = begin; k < stop; ++k) {
            const RasterPoint& a = contours.points[k];
            const RasterPoint& b = contours.points[k + 1 < stop ? k + 1 : begin];
            const double top = std::max(std::min(a.y, b.y), double(first)), bottom = std::min(std::max(a.y, b.y), double(end));
            if (bottom <= top) continue;
            const double dx = std::min(std::fabs(b.x - a.x), double(width)) * (bottom - top) / std::max(std::fabs(b.y - a.y), 1e-9);
            estimate += dx + (bottom - top) + 2;
        }
    }
    const double perBand = static_cast<double>(maxCells) / 2;
    const int rows = end - first;
    const int bandCount = std::clamp(static_cast<int>(std::ceil(estimate / perBand)), 1, rows);
    std::vector<Cell>& cells = memory.cells;
    std::vector<std::pair<int, int>> bands;
    for (int band = bandCount - 1; band >= 0; --band)  // taken from the back: top first
        bands.push_back({first + static_cast<int>(int64_t{rows} * band / bandCount),
                         first + static_cast<int>(int64_t{rows} * (band + 1) / bandCount)});
    while (!bands.empty()) {
        const auto [top, bottom] = bands.back();
        bands.pop_back();
        CellCollector collector(width, top, bottom, maxCells, work);
        cells.clear();
        collector.cells.swap(cells);  // keeps the memory of the band before
        for (size_t figure = 0; figure < contours.Count() && !collector.Failed(); ++figure) {
            const uint32_t begin = contours.Begin(figure), stop = contours.ends[figure];
            if (stop - begin < 2) continue;
            // Paid a slice at a time: one outline may hold a whole long stroke.
            constexpr uint32_t kSlice = 4096;
            for (uint32_t k = begin; k < stop && !collector.Failed(); ++k) {
                if ((k - begin) % kSlice == 0 && !work.Spend(std::min(kSlice, stop - k) / 8 + 1)) break;
                collector.AddEdge(contours.points[k], contours.points[k + 1 < stop ? k + 1 : begin]);
            }
        }
        if (work.exhausted) return false;
        if (collector.overflow) {
            collector.cells.swap(cells);
            if (bottom - top <= 1) return false;  // a single row with more cells than the grid has is impossible
            const int middle = top + (bottom - top) / 2;
            bands.push_back({middle, bottom});  // taken after the upper half
            bands.push_back({top, middle});
            continue;
        }
        const bool swept = Sweep(collector.cells, memory, top, bottom, width, rule, work, sink);
        collector.cells.swap(cells);
        if (!swept) return false;
    }
    return true;
}
