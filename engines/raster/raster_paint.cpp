/*
 * Turns a paint description into premultiplied pixel colours. Prepare runs first and settles what
 * holds for a whole drawing: it reduces degenerate paints to one flat colour, inverts the matrix,
 * and bakes a gradient's stops and opacity into a table. Shade then walks a row, carries each
 * pixel centre back through the inverse, and either blends four tile pixels or works out a
 * gradient parameter that ColorAt looks up. Both rely on the state Prepare left, so their results
 * count only after it returned true.
 */
#include "engines/raster/raster_paint.h"

#include <algorithm>
#include <cmath>

namespace {

// Folds a gradient parameter into 0…1 so that it can index the table. Reflect works over a period
// of 2: 1.25 gives 0.75, and -0.25 gives m = 1.75 and so 0.25. Repeat takes -0.25 to 0.75 and
// exactly 1 back to 0. A parameter that is not finite takes the colour at 0.
double Spread(double t, RasterSpread spread) {
    if (!std::isfinite(t)) return 0;
    switch (spread) {
        case RasterSpread::Pad: return std::clamp(t, 0.0, 1.0);
        case RasterSpread::Repeat: return t - std::floor(t);
        case RasterSpread::Reflect: {
            const double m = t - 2 * std::floor(t / 2);
            return m > 1 ? 2 - m : m;
        }
    }
    return 0;
}

}  // namespace

uint32_t PremultiplyArgb(uint32_t argb, double opacity) {
    const double alpha = std::clamp((argb >> 24) / 255.0 * (std::isfinite(opacity) ? opacity : 0), 0.0, 1.0);
    // Alpha and channels are scaled by the same unrounded factor and rounded alike, so no channel
    // can exceed alpha, as premultiplied pixels require: 0x80FF0000 at opacity 0.5 becomes
    // 0x40400000.
    const uint32_t a = static_cast<uint32_t>(alpha * 255 + 0.5);
    auto channel = [&](int shift) { return static_cast<uint32_t>(((argb >> shift) & 0xFF) * alpha + 0.5); };
    return a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

bool RasterShader::Prepare(const RasterPaint& paint) {
    const double opacity = std::clamp(std::isfinite(paint.opacity) ? paint.opacity : 0.0, 0.0, 1.0);
    kind_ = paint.kind;
    spread_ = paint.spread;
    table_.clear();
    if (paint.kind != RasterPaintKind::Pattern && (paint.kind == RasterPaintKind::Solid || paint.stops.size() < 2)) {
        // A gradient of one stop is that stop's colour; of none, nothing.
        if (paint.kind != RasterPaintKind::Solid && paint.stops.empty()) return false;
        const uint32_t argb = paint.kind == RasterPaintKind::Solid ? paint.argb : paint.stops[0].argb;
        solid_ = true;
        color_ = PremultiplyArgb(argb, opacity);
        return (color_ >> 24) != 0;
    }
    // Cleared because an earlier Prepare may have set it. The inverse is needed only from here on,
    // so a singular matrix stops gradients and patterns but not a flat colour.
    solid_ = false;
    if (!Invert(paint.toCanvas, inverse_)) return false;
    if (kind_ == RasterPaintKind::Pattern) {
        tile_ = paint.tile;
        tileWidth_ = paint.tileWidth, tileHeight_ = paint.tileHeight;
        tileRepeat_ = paint.tileRepeat;
        // Fixed point with 256 as full opacity: 0.5 becomes 128, and anything below 1/512 rounds
        // to 0 and counts as nothing to paint.
        tileOpacity_ = static_cast<uint32_t>(opacity * 256 + 0.5);
        return tile_ && tileWidth_ > 0 && tileHeight_ > 0 && tileOpacity_ > 0;
    }
    if (kind_ == RasterPaintKind::Linear) {
        x1_ = paint.x1, y1_ = paint.y1, dx_ = paint.x2 - paint.x1, dy_ = paint.y2 - paint.y1;
        lengthSquared_ = dx_ * dx_ + dy_ * dy_;
        if (!(lengthSquared_ > 0) || !std::isfinite(lengthSquared_)) {
            // A gradient of no length paints its last stop.
            solid_ = true;
            color_ = PremultiplyArgb(paint.stops.back().argb, opacity);
            return (color_ >> 24) != 0;
        }
    } else {
        r_ = paint.r;
        if (!(r_ > 0) || !std::isfinite(r_)) {
            solid_ = true;
            color_ = PremultiplyArgb(paint.stops.back().argb, opacity);
            return (color_ >> 24) != 0;
        }
        // A focus on or outside the circle is moved just inside it.
        double fx = paint.fx - paint.cx, fy = paint.fy - paint.cy;
        const double distance = std::sqrt(fx * fx + fy * fy), inside = r_ * 0.999;
        if (distance > inside) fx *= inside / distance, fy *= inside / distance;
        fx_ = paint.cx + fx, fy_ = paint.cy + fy;
        cdx_ = paint.cx - fx_, cdy_ = paint.cy - fy_;
        // The focus lies at most 0.999 r from the centre, so this is at most about -0.002 r² and
        // Shade can divide by it.
        a_ = cdx_ * cdx_ + cdy_ * cdy_ - r_ * r_;  // negative: the focus is inside
    }
    // The table over 0…1: colours interpolated straight, then premultiplied.
    table_.resize(kTableSize);
    // The last stop at or before t. It only moves forward, which relies on offsets that do not
    // decrease. Where two stops share an offset the loop passes the first of them at once, which
    // gives a hard change of colour.
    size_t stop = 0;
    const std::vector<RasterStop>& stops = paint.stops;
    for (int i = 0; i < kTableSize; ++i) {
        const double t = static_cast<double>(i) / (kTableSize - 1);
        while (stop + 1 < stops.size() && stops[stop + 1].offset <= t) ++stop;
        uint32_t argb;
        if (t <= stops.front().offset) argb = stops.front().argb;
        else if (stop + 1 >= stops.size()) argb = stops.back().argb;
        else {
            const RasterStop& l = stops[stop];
            const RasterStop& r = stops[stop + 1];
            const double span = r.offset - l.offset;
            const double w = span > 0 ? std::clamp((t - l.offset) / span, 0.0, 1.0) : 1.0;
            argb = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const double value = ((l.argb >> shift) & 0xFF) * (1 - w) + ((r.argb >> shift) & 0xFF) * w;
                argb |= static_cast<uint32_t>(value + 0.5) << shift;
            }
        }
        table_[static_cast<size_t>(i)] = PremultiplyArgb(argb, opacity);
    }
    return true;
}

// Takes the nearest table entry: s = 0.5 gives index 512, and s within 0…1 keeps the index within
// 0…1023. A pattern leaves the table empty, so this serves solid and gradient paints only.
uint32_t RasterShader::ColorAt(double t) const {
    if (solid_) return color_;
    const double s = Spread(t, spread_);
    return table_[static_cast<size_t>(s * (kTableSize - 1) + 0.5)];
}

namespace {

// Weighted sum of four premultiplied colours; weights in 1/65536, summing to 65536.
inline uint32_t Mix4(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t w00, uint32_t w10, uint32_t w01,
                     uint32_t w11) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint64_t sum = uint64_t{(c00 >> shift) & 0xFF} * w00 + uint64_t{(c10 >> shift) & 0xFF} * w10 +
                             uint64_t{(c01 >> shift) & 0xFF} * w01 + uint64_t{(c11 >> shift) & 0xFF} * w11;
        out |= static_cast<uint32_t>(std::min<uint64_t>((sum + 32768) >> 16, 255)) << shift;
    }
    return out;
}

// A tile coordinate (in pixels, centres at whole numbers) split into the two
// pixels around it and the weight of the second.
inline void Neighbours(double u, int size, bool repeat, int& i0, int& i1, uint32_t& weight) {
    if (!std::isfinite(u)) u = 0;
    if (repeat) {
        // With a size of 4, -0.5 becomes 3.5, which blends pixels 3 and 0 at weight 128 each, so
        // the seam between tiles is smooth.
        u -= std::floor(u / size) * size;  // 0 ≤ u < size
        const double floor = std::floor(u);
        i0 = std::min(static_cast<int>(floor), size - 1);
        i1 = i0 + 1 == size ? 0 : i0 + 1;
        weight = static_cast<uint32_t>((u - floor) * 256);
        return;
    }
    u = std::clamp(u, 0.0, static_cast<double>(size - 1));
    const double floor = std::floor(u);
    i0 = static_cast<int>(floor);
    i1 = std::min(i0 + 1, size - 1);
    weight = static_cast<uint32_t>((u - floor) * 256);
}

}  // namespace

void RasterShader::Shade(int x, int y, int count, uint32_t* out) const {
    if (solid_) {
        std::fill(out, out + count, color_);
        return;
    }
    const RasterMatrix& m = inverse_;
    const double py = y + 0.5;
    if (kind_ == RasterPaintKind::Pattern) {
        for (int i = 0; i < count; ++i) {
            const double px = x + i + 0.5;
            // Tile pixels have their centres at halves; taking off 0.5 puts them at whole numbers,
            // as Neighbours expects. Under an identity matrix column 3 gives u = 3 with weight 0,
            // so the tile is copied unblended.
            const double u = m.a * px + m.c * py + m.e - 0.5, v = m.b * px + m.d * py + m.f - 0.5;
            int x0, x1, y0, y1;
            uint32_t wx, wy;
            Neighbours(u, tileWidth_, tileRepeat_, x0, x1, wx);
            Neighbours(v, tileHeight_, tileRepeat_, y0, y1, wy);
            const uint32_t* row0 = tile_ + static_cast<size_t>(y0) * tileWidth_;
            const uint32_t* row1 = tile_ + static_cast<size_t>(y1) * tileWidth_;
            const uint32_t color = Mix4(row0[x0], row0[x1], row1[x0], row1[x1], (256 - wx) * (256 - wy), wx * (256 - wy),
                                        (256 - wx) * wy, wx * wy);
            if (tileOpacity_ >= 256) {
                out[i] = color;
                continue;
            }
            // Alpha is scaled by the same factor as the colours, so the pixel stays premultiplied:
            // 200 at opacity 128 gives 100.
            uint32_t scaled = 0;
            for (int shift = 0; shift < 32; shift += 8)
                scaled |= ((((color >> shift) & 0xFF) * tileOpacity_ + 128) >> 8) << shift;
            out[i] = scaled;
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Worked out from the column itself rather than by adding steps, so a row shaded in
        // several pieces gets the same colours as one shaded whole.
        const double px = x + i + 0.5;
        const double gx = m.a * px + m.c * py + m.e, gy = m.b * px + m.d * py + m.f;
        double t;
        if (kind_ == RasterPaintKind::Linear) {
            t = ((gx - x1_) * dx_ + (gy - y1_) * dy_) / lengthSquared_;
        } else {
            // The circle through this point among those from the focus (radius 0)
            // to the end circle: |q - t·d| = t·r, the positive root.
            const double qx = gx - fx_, qy = gy - fy_;
            const double qd = qx * cdx_ + qy * cdy_, qq = qx * qx + qy * qy;
            const double discriminant = qd * qd - a_ * qq;
            // Since a_ is negative, the square root is at least |qd| and t cannot fall below 0.
            // With the focus at the centre, r = 0.5 and a point 0.25 away, a_ is -0.25, the root
            // 0.125 and t 0.5.
            t = (qd - std::sqrt(std::max(0.0, discriminant))) / a_;
        }
        out[i] = ColorAt(t);
    }
}
