#include "engines/raster/raster_thin.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace {

// Floor and ceiling of values already clamped to the int range: inline
// conversions (without SSE4.1 the library's are calls).
int Floor(double value) {
    const int whole = static_cast<int>(value);
    return whole - (value < whole);
}

int Ceiling(double value) {
    const int whole = static_cast<int>(value);
    return whole + (value > whole);
}

using Run = RasterThinPen::Run;

// Pixel centres x + 0.5 with lo <= x + 0.5 <= hi, as columns or rows inside
// [0, size); empty (first > last) when there are none. Bounds are clamped
// as doubles first, so no huge or NaN value is converted to int.
inline Run Centres(double lo, double hi, int size) {
    if (!(lo <= hi)) return {1, 0};
    lo = std::max(lo, -1.0);
    hi = std::min(hi, static_cast<double>(size) + 1);
    if (lo > hi) return {1, 0};
    return {std::max(0, Ceiling(lo - 0.5)), std::min(size - 1, Floor(hi - 0.5))};
}

bool Finite(RasterPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The share of a pixel lying within `half` of a straight line whose unit
// normal has the components `wide` >= `narrow` (in size), for a pixel centre
// at distance `s` from the line: the pixel's area projected on the normal is
// spread like the sum of two uniform variables of those widths (a
// trapezoid), so the share is a difference of its piecewise quadratic
// distribution function.
double BandShare(double wide, double narrow, double s, double half) {
    const auto below = [wide, narrow](double u) {
        const double outer = (wide + narrow) / 2, inner = (wide - narrow) / 2;
        if (u <= -outer) return 0.0;
        if (u >= outer) return 1.0;
        if (u < -inner) return (u + outer) * (u + outer) / (2 * wide * narrow);
        if (u > inner) return 1 - (outer - u) * (outer - u) / (2 * wide * narrow);
        return narrow / (2 * wide) + (u + inner) / wide;
    };
    return below(half - s) - below(-half - s);
}

}  // namespace

RasterThinPen::RasterThinPen(uint8_t* bits, int width, int height, double penWidth, uint32_t argb, RasterWork& work)
    : bits_(reinterpret_cast<uint32_t*>(bits)),
      width_(width),
      height_(height),
      rowFirst_(0),
      rowLast_(height - 1),
      half_(std::clamp(std::isfinite(penWidth) ? penWidth : 0.0, 0.0, kRasterThinPenMaxWidth) / 2),
      reach_(half_ + 0.5),
      work_(work) {
    for (int c = 0; c < 256; ++c) {
        uint32_t pixel = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const int ink = static_cast<int>((argb >> shift) & 0xFF);
            pixel |= static_cast<uint32_t>(255 - ((255 - ink) * c + 127) / 255) << shift;
        }
        ramp_[c] = pixel;
    }
    // Coverage by direction (the smaller component of the normal over the
    // larger, in steps) and distance (in steps of a pixel).
    distances_ = static_cast<int>(reach_ * kDistanceSteps) + 2;
    bands_.resize(static_cast<size_t>(kDirectionSteps + 1) * distances_);
    for (int d = 0; d <= kDirectionSteps; ++d) {
        const double ratio = static_cast<double>(d) / kDirectionSteps;
        const double wide = 1 / std::sqrt(1 + ratio * ratio), narrow = ratio * wide;
        for (int i = 0; i < distances_; ++i) {
            const double share = BandShare(wide, narrow, static_cast<double>(i) / kDistanceSteps, half_);
            bands_[static_cast<size_t>(d) * distances_ + i] = static_cast<uint8_t>(std::clamp(share, 0.0, 1.0) * 255 + 0.5);
        }
    }
}

const uint8_t* RasterThinPen::Band(double nx, double ny) const {
    nx = std::fabs(nx), ny = std::fabs(ny);
    const double wide = std::max(nx, ny), narrow = std::min(nx, ny);
    const int direction = wide > 0 ? static_cast<int>(narrow / wide * kDirectionSteps + 0.5) : 0;
    return bands_.data() + static_cast<size_t>(direction) * distances_;
}

void RasterThinPen::Put(uint32_t* pixel, int coverage) const {
    if (coverage <= 0) return;
    const uint32_t source = ramp_[coverage];
    if (coverage >= 255) {
        *pixel = source;  // full ink is the darkest every channel gets
        return;
    }
    // Along the ramp from white to the ink every channel only falls, so the
    // larger coverage is the smaller value channel by channel.
    const __m128i smaller = _mm_min_epu8(_mm_cvtsi32_si128(static_cast<int>(*pixel)), _mm_cvtsi32_si128(static_cast<int>(source)));
    *pixel = static_cast<uint32_t>(_mm_cvtsi128_si32(smaller));
}

int RasterThinPen::Round(double distance) const {
    // The round end: how far the pixel centre lies inside the pen's reach.
    const double inside = reach_ - distance;
    return inside >= 1 ? 255 : inside <= 0 ? 0 : static_cast<int>(inside * 255 + 0.5);
}

void RasterThinPen::Segment(RasterPoint a, RasterPoint b) {
    if (!Finite(a) || !Finite(b)) return;
    const double reach = reach_, reach2 = reach * reach;
    const Run rows = Rows(std::min(a.y, b.y) - reach, std::max(a.y, b.y) + reach);
    if (rows.first > rows.last) return;
    const double left = std::min(a.x, b.x) - reach, right = std::max(a.x, b.x) + reach;
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const double length = std::sqrt(length2);
    // Beside the segment a pixel is covered like by an endless band of the
    // pen's width; beyond its ends by the round end.
    const bool hasBody = length > 1e-9;
    const double inverse2 = hasBody ? 1 / length2 : 0, inverse = hasBody ? 1 / length : 0;
    const uint8_t* band = Band(dy, dx);
    const double limit = distances_ - 1;
    // Per column to the right: how far along (0 at a, 1 at b) and how far across.
    const double alongStep = dx * inverse2, acrossStep = dy * inverse * kDistanceSteps;
    // On a row, the pen reaches the pixel centres whose distance from the
    // segment's line is below `reach`: an interval when the line is not level.
    const bool slanted = std::fabs(dy) > 1e-9;
    const double slope = slanted ? dx / dy : 0, across = slanted ? reach * length / std::fabs(dy) : 0;
    for (int y = rows.first; y <= rows.last; ++y) {
        const double ey0 = y + 0.5 - a.y;
        double lo = left, hi = right;
        if (slanted) {
            const double middle = a.x + slope * ey0;
            lo = std::max(lo, middle - across);
            hi = std::min(hi, middle + across);
        }
        const Run columns = Centres(lo, hi, width_);
        if (columns.first > columns.last) continue;
        if (!work_.Spend(static_cast<uint64_t>(columns.last - columns.first) / 4 + 1)) return;
        uint32_t* row = bits_ + static_cast<size_t>(y) * static_cast<size_t>(width_);
        const double ex0 = columns.first + 0.5 - a.x;
        double along = (ex0 * dx + ey0 * dy) * inverse2;
        double distance = (ex0 * dy - ey0 * dx) * inverse * kDistanceSteps;
        for (int x = columns.first; x <= columns.last; ++x, along += alongStep, distance += acrossStep) {
            if (hasBody && along >= 0 && along <= 1) {
                const double steps = std::fabs(distance);
                if (steps < limit) Put(row + x, band[static_cast<int>(steps + 0.5)]);
                continue;
            }
            const double ex = x + 0.5 - (along > 0 && hasBody ? b.x : a.x);
            const double ey = y + 0.5 - (along > 0 && hasBody ? b.y : a.y);
            const double end2 = ex * ex + ey * ey;
            if (end2 < reach2) Put(row + x, Round(std::sqrt(end2)));
        }
    }
}

void RasterThinPen::ClipRows(int first, int last) {
    rowFirst_ = std::max(first, 0);
    rowLast_ = std::min(last, height_ - 1);
}

RasterThinPen::Run RasterThinPen::Rows(double lo, double hi) const {
    const Run rows = Centres(lo, hi, height_);
    return {std::max(rows.first, rowFirst_), std::min(rows.last, rowLast_)};
}

bool RasterThinPen::Polyline(const RasterPoint* points, size_t count) {
    for (size_t i = 1; i < count && !work_.exhausted; ++i) Segment(points[i - 1], points[i]);
    return !work_.exhausted;
}

bool RasterThinPen::Lines(const RasterContours& lines) {
    for (size_t figure = 0; figure < lines.Count() && !work_.exhausted; ++figure) {
        const uint32_t begin = lines.Begin(figure), end = lines.ends[figure];
        if (begin >= end || end > lines.points.size()) continue;
        Polyline(lines.points.data() + begin, end - begin);
        if (figure < lines.closed.size() && lines.closed[figure] && end - begin > 2 && !work_.exhausted)
            Segment(lines.points[end - 1], lines.points[begin]);
    }
    return !work_.exhausted;
}

template <typename Keep, typename End>
void RasterThinPen::Ring(double x, double y, double radius, const double* box, Keep keep, End end) {
    const double reach = reach_, full = reach - 1;
    const double outer = radius + reach, outer2 = outer * outer;
    const double inner = radius - reach, inner2 = inner > 0 ? inner * inner : -1;
    const double limit = distances_ - 1;
    const Run rows = Rows(std::max(y - outer, box[1]), std::min(y + outer, box[3]));
    for (int row = rows.first; row <= rows.last && !work_.exhausted; ++row) {
        const double ey = row + 0.5 - y, ey2 = ey * ey;
        if (ey2 >= outer2) continue;
        const double far = std::sqrt(outer2 - ey2);
        // The ring's row: one piece across, or two beside the hole.
        const bool hole = ey2 < inner2;
        const double near = hole ? std::sqrt(inner2 - ey2) : 0;
        const Run pieces[2] = {
            Centres(std::max(x - far, box[0]), std::min(hole ? x - near : x + far, box[2]), width_),
            hole ? Centres(std::max(x + near, box[0]), std::min(x + far, box[2]), width_) : Run{1, 0}};
        uint32_t* pixels = bits_ + static_cast<size_t>(row) * static_cast<size_t>(width_);
        for (const Run& piece : pieces) {
            if (piece.first > piece.last) continue;
            if (!work_.Spend(static_cast<uint64_t>(piece.last - piece.first) / 4 + 1)) break;
            for (int column = piece.first; column <= piece.last; ++column) {
                const double ex = column + 0.5 - x;
                if (!keep(ex, ey)) {
                    Put(pixels + column, end(column, row));
                    continue;
                }
                const double centre = std::sqrt(ex * ex + ey2);
                const double distance = std::fabs(centre - radius);
                if (distance >= reach) continue;
                if (distance <= full) {
                    Put(pixels + column, 255);
                } else if (centre > 1e-9) {
                    // Locally the ring is a band across the radius.
                    const double steps = distance * kDistanceSteps;
                    if (steps < limit) Put(pixels + column, Band(ex, ey)[static_cast<int>(steps + 0.5)]);
                }
            }
        }
    }
}

bool RasterThinPen::Circle(double x, double y, double radius) {
    if (!std::isfinite(x) || !std::isfinite(y) || !(radius >= 0) || !std::isfinite(radius)) return !work_.exhausted;
    const double everywhere[4] = {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
    Ring(x, y, radius, everywhere, [](double, double) { return true; }, [](int, int) { return 0; });
    return !work_.exhausted;
}

bool RasterThinPen::Arc(double x, double y, double radius, double start, double sweep) {
    constexpr double kTurn = 6.283185307179586;
    if (!std::isfinite(x) || !std::isfinite(y) || !(radius >= 0) || !std::isfinite(radius) || !std::isfinite(start) ||
        !(sweep > 0) || !std::isfinite(sweep))
        return !work_.exhausted;
    if (sweep >= kTurn) return Circle(x, y, radius);
    // Directions of the ends in pixel space (y down the rows).
    const double c0 = std::cos(start), s0 = -std::sin(start), c1 = std::cos(start + sweep), s1 = -std::sin(start + sweep);
    const RasterPoint first{x + radius * c0, y + radius * s0}, last{x + radius * c1, y + radius * s1};
    // The box: both ends and every axis direction the arc passes, grown by the pen's reach.
    double box[4] = {std::min(first.x, last.x), std::min(first.y, last.y), std::max(first.x, last.x),
                     std::max(first.y, last.y)};
    for (int quarter = 0; quarter < 4; ++quarter) {
        double past = std::fmod(quarter * kTurn / 4 - start, kTurn);
        if (past < 0) past += kTurn;
        if (past > sweep) continue;
        const double px = x + radius * (quarter == 0 ? 1 : quarter == 2 ? -1 : 0);
        const double py = y - radius * (quarter == 1 ? 1 : quarter == 3 ? -1 : 0);
        box[0] = std::min(box[0], px), box[1] = std::min(box[1], py);
        box[2] = std::max(box[2], px), box[3] = std::max(box[3], py);
    }
    box[0] -= reach_, box[1] -= reach_, box[2] += reach_, box[3] += reach_;
    // On the arc: turning from the start direction towards the end one
    // (clockwise on the rows, where y points down) by no more than the sweep.
    const bool wide = sweep > kTurn / 2;
    const auto keep = [=](double dx, double dy) {
        const double fromStart = c0 * dy - s0 * dx;  // < 0: turned the arc's way from the start
        const double toEnd = dx * s1 - dy * c1;      // < 0: not yet past the end
        return wide ? !(fromStart > 0 && toEnd > 0) : fromStart <= 0 && toEnd <= 0;
    };
    const double reach2 = reach_ * reach_;
    const auto end = [&](int column, int row) {
        // Most pixels off the arc are far from both ends: no root for those.
        const double px = column + 0.5, py = row + 0.5;
        const double x0 = px - first.x, y0 = py - first.y, x1 = px - last.x, y1 = py - last.y;
        const double nearest2 = std::min(x0 * x0 + y0 * y0, x1 * x1 + y1 * y1);
        return nearest2 >= reach2 ? 0 : Round(std::sqrt(nearest2));
    };
    Ring(x, y, radius, box, keep, end);
    return !work_.exhausted;
}
