/*
 * Filters a group's canvas layer as SVG filter primitives ask, and offers the blur they use to
 * other callers. The two group functions at the end go through WithGroupFilter, which turns the
 * group's bounding box into a pixel region and gives the canvas RunFilter as a callback. That
 * leads to ApplySvgFilter, which checks ranges and memory, has Runner evaluate the primitives in
 * order on copies of the region, and writes the layer only once the last one has succeeded. Each
 * intermediate picture carries a flag for its light space and is converted when it is read as an
 * input. One RasterWork budget runs through the steps, and a filter that exhausts it midway fails
 * as a whole.
 */
#include "engines/svg/svg_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engines/raster/raster_canvas.h"

namespace {

// A picture of the filter region: premultiplied BGRA, in linear or sRGB light.
struct Image {
    // Tightly packed rows of the region's width, four bytes a pixel, with no padding.
    std::vector<uint8_t> pixels;
    // Must change together with the pixels: ToSpace trusts this flag to decide whether a
    // conversion is due.
    bool linear = false;
    // False until a primitive fills the picture and again once Run has freed it; Input reads such
    // a result as transparent black.
    bool valid = false;
};

// sRGB to linear light, rounded to 8 bits, so dark values merge: 0 to 6 all become 0 and 7 becomes
// 1. The table is built on first use and shared from then on.
const std::array<uint8_t, 256>& ToLinearTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            t[i] = static_cast<uint8_t>(std::lround(l * 255));
        }
        return t;
    }();
    return table;
}

// The reverse of ToLinearTable, but not an exact inverse after rounding: linear 1 becomes sRGB 13,
// and the values between are not reached from linear input.
const std::array<uint8_t, 256>& ToSrgbTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double l = i / 255.0;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            t[i] = static_cast<uint8_t>(std::lround(c * 255));
        }
        return t;
    }();
    return table;
}

// Rounds before clamping, so 254.6 gives 255 and -3 gives 0. The argument must be finite and fit
// in a long, which callers ensure by clamping or by using normalised weights.
uint8_t Clamp255(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// Converts the colour channels through `table` on straight colours.
void Convert(std::vector<uint8_t>& pixels, const std::array<uint8_t, 256>& table) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const uint8_t alpha = pixels[i + 3];
        // A fully transparent pixel has no straight colour to recover, and dividing by its alpha
        // would be a division by zero.
        if (alpha == 0) continue;
        for (int c = 0; c < 3; ++c) {
            // The curve is not linear, so it has to act on straight colour, not on premultiplied
            // values. With alpha 128 and channel 64, straight is (16320 + 64) / 128 = 128; the
            // linear table gives 55, and premultiplying again gives (7040 + 127) / 255 = 28.
            const uint8_t straight = static_cast<uint8_t>(std::min(255, (pixels[i + c] * 255 + alpha / 2) / alpha));
            pixels[i + c] = static_cast<uint8_t>((table[straight] * alpha + 127) / 255);
        }
    }
}

void ToSpace(Image& image, bool linear) {
    // Skipping a needless conversion also keeps precision, as each trip through an 8-bit table
    // loses some.
    if (image.linear == linear) return;
    Convert(image.pixels, linear ? ToLinearTable() : ToSrgbTable());
    image.linear = linear;
}

// One box of `size` over a line of `count` values `stride` apart, the box
// reaching `before` values back: running sums, so the cost is the line's.
void BoxLine(uint8_t* line, int count, size_t stride, int size, int before, std::vector<uint32_t>& scratch) {
    // Results go to scratch first: the running sum still has to subtract original values up to
    // `before` places back, which writing in place would have overwritten.
    scratch.resize(static_cast<size_t>(count) * 4);
    // The window holds `before` values, the centre and `after` values. Size 4 with before 2 leaves
    // after 1, so output i averages i - 2 to i + 1.
    const int after = size - 1 - before;
    uint64_t sum[4] = {};
    // The window of output i is [i - before, i + after].
    for (int j = 0; j <= std::min(after, count - 1); ++j)
        for (int c = 0; c < 4; ++c) sum[c] += line[static_cast<size_t>(j) * stride + c];
    // Divides by the full size even where the window hangs over an end, so what lies outside
    // counts as transparent and edges fade. With size 3, before 1 and a line of 255s, output 0 is
    // (510 + 1) / 3 = 170.
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c)
            scratch[static_cast<size_t>(i) * 4 + c] = static_cast<uint32_t>((sum[c] + size / 2) / static_cast<uint64_t>(size));
        const int enter = i + after + 1, leave = i - before;
        if (enter < count)
            for (int c = 0; c < 4; ++c) sum[c] += line[static_cast<size_t>(enter) * stride + c];
        if (leave >= 0)
            for (int c = 0; c < 4; ++c) sum[c] -= line[static_cast<size_t>(leave) * stride + c];
    }
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c) line[static_cast<size_t>(i) * stride + c] = static_cast<uint8_t>(scratch[static_cast<size_t>(i) * 4 + c]);
}

// Weighted sum for small blurs, where a box would be too coarse. The kernel needs an odd length,
// with its centre at index size / 2. As in BoxLine, the line is rewritten only after every output
// has been computed from the original values.
void KernelLine(uint8_t* line, int count, size_t stride, const std::vector<double>& kernel,
                std::vector<uint32_t>& scratch) {
    scratch.resize(static_cast<size_t>(count) * 4);
    const int radius = static_cast<int>(kernel.size() / 2);
    for (int i = 0; i < count; ++i) {
        double sum[4] = {};
        for (int k = -radius; k <= radius; ++k) {
            const int j = i + k;
            // Values outside the line are skipped without rescaling the other weights, so they
            // count as transparent, the same edge rule as BoxLine.
            if (j < 0 || j >= count) continue;
            const double weight = kernel[static_cast<size_t>(k + radius)];
            for (int c = 0; c < 4; ++c) sum[c] += weight * line[static_cast<size_t>(j) * stride + c];
        }
        for (int c = 0; c < 4; ++c) scratch[static_cast<size_t>(i) * 4 + c] = Clamp255(sum[c]);
    }
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c) line[static_cast<size_t>(i) * stride + c] = static_cast<uint8_t>(scratch[static_cast<size_t>(i) * 4 + c]);
}

// Blurs every line of one direction; false when the budget ran out.
bool BlurDirection(uint8_t* bits, int width, int height, bool horizontal, double deviation, RasterWork& work) {
    // Written as a negation so that NaN also means no blur. Too small a deviation counts as
    // success and leaves the pixels alone.
    if (!(deviation > 0.05)) return true;
    // A line is a row or a column: stride steps along it from value to value, lineStep from one
    // line to the next. This lets the same line functions serve both directions.
    const int lines = horizontal ? height : width, count = horizontal ? width : height;
    const size_t stride = horizontal ? 4 : static_cast<size_t>(width) * 4;
    const size_t lineStep = horizontal ? static_cast<size_t>(width) * 4 : 4;
    std::vector<uint32_t> scratch;
    if (deviation < 2.0) {
        // Three deviations to each side hold nearly all of the weight. A deviation of 0.5 gives
        // radius 2 and five weights; below 2.0 the radius is at most 6, so the kernel stays at 13
        // weights or fewer.
        const int radius = std::max(1, static_cast<int>(std::ceil(deviation * 3)));
        std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
        double total = 0;
        for (int k = -radius; k <= radius; ++k) total += kernel[static_cast<size_t>(k + radius)] = std::exp(-k * k / (2 * deviation * deviation));
        // Scales the weights to sum to 1, so flat areas keep their value. For deviation 0.5 the
        // raw weights add up to about 1.271 and the centre becomes about 0.787.
        for (double& weight : kernel) weight /= total;
        for (int line = 0; line < lines; ++line) {
            // Paid before the line is touched. When the budget runs out, earlier lines are already
            // blurred and later ones are not, so after false the buffer is only partly done.
            if (!work.Spend(static_cast<uint64_t>(count) * kernel.size() / 4 + 1)) return false;
            KernelLine(bits + line * lineStep, count, stride, kernel, scratch);
        }
        return true;
    }
    // Three box passes come close to a Gaussian, and this is the box width that matches the
    // deviation. For 2.0 it is floor(3.76 + 0.5) = 4, the smallest size this branch meets.
    const double exact = std::floor(deviation * 3 * std::sqrt(2 * 3.14159265358979323846) / 4 + 0.5);
    // The cap is applied while the value is still a double, because a huge deviation would not fit
    // in an int.
    const int size = static_cast<int>(std::min<double>(exact, kSvgMaxBlurBox));
    for (int line = 0; line < lines; ++line) {
        // The price is three passes over the line whatever the box size, since the running sums
        // make a wide box cost the same as a narrow one.
        if (!work.Spend(static_cast<uint64_t>(count) * 3 + 1)) return false;
        uint8_t* start = bits + line * lineStep;
        if (size % 2) {
            for (int pass = 0; pass < 3; ++pass) BoxLine(start, count, stride, size, size / 2, scratch);
        } else {
            // An even box has no centre: one leans left, one right, and a third one wider is centred.
            BoxLine(start, count, stride, size, size / 2, scratch);
            BoxLine(start, count, stride, size, size / 2 - 1, scratch);
            BoxLine(start, count, stride, size + 1, size / 2, scratch);
        }
    }
    return true;
}

// One pixel as premultiplied fractions from 0 to 1, in the byte order of the pixels.
struct Channels {
    double b, g, r, a;
};
Channels Read(const uint8_t* p) { return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0}; }
void Write(uint8_t* p, const Channels& c) {
    // Alpha is settled first and then caps the colours, because arithmetic results can leave the
    // range and a premultiplied colour may not exceed its alpha. Red 0.8 with alpha 0.5 is stored
    // as 128 and 128.
    const double a = std::clamp(c.a, 0.0, 1.0);
    p[3] = Clamp255(a * 255);
    p[0] = Clamp255(std::clamp(c.b, 0.0, a) * 255);
    p[1] = Clamp255(std::clamp(c.g, 0.0, a) * 255);
    p[2] = Clamp255(std::clamp(c.r, 0.0, a) * 255);
}

// Blends one premultiplied channel, so each formula carries the parts where only one layer covers
// the pixel. With Multiply, two opaque values of 0.5 give 0.25, while a transparent top (0 with
// alpha 0) leaves the bottom as it was. The caller works out the result's alpha, which is the same
// for every mode.
double BlendChannel(SvgBlendMode mode, double top, double topAlpha, double bottom, double bottomAlpha) {
    switch (mode) {
        case SvgBlendMode::Normal: return top + bottom * (1 - topAlpha);
        case SvgBlendMode::Multiply: return (1 - topAlpha) * bottom + (1 - bottomAlpha) * top + top * bottom;
        case SvgBlendMode::Screen: return top + bottom - top * bottom;
        case SvgBlendMode::Darken: return std::min((1 - topAlpha) * bottom + top, (1 - bottomAlpha) * top + bottom);
        case SvgBlendMode::Lighten: return std::max((1 - topAlpha) * bottom + top, (1 - bottomAlpha) * top + bottom);
    }
    return top;
}

Channels Composite(SvgCompositeOp op, const Channels& a, const Channels& b, const SvgFilterPrimitive& p) {
    // Applies one formula to the three colours and to alpha alike, which works because the colours
    // are premultiplied.
    auto each = [&](auto f) { return Channels{f(a.b, b.b), f(a.g, b.g), f(a.r, b.r), f(a.a, b.a)}; };
    switch (op) {
        case SvgCompositeOp::Over: return each([&](double x, double y) { return x + y * (1 - a.a); });
        case SvgCompositeOp::In: return each([&](double x, double) { return x * b.a; });
        case SvgCompositeOp::Out: return each([&](double x, double) { return x * (1 - b.a); });
        case SvgCompositeOp::Atop:
            // The colour formula used on alpha would give a.a * b.a + b.a * (1 - a.a), which is
            // just b.a, so alpha is written directly.
            return {a.b * b.a + b.b * (1 - a.a), a.g * b.a + b.g * (1 - a.a), a.r * b.a + b.r * (1 - a.a), b.a};
        case SvgCompositeOp::Xor: return each([&](double x, double y) { return x * (1 - b.a) + y * (1 - a.a); });
        case SvgCompositeOp::Arithmetic:
            // The constants may push a channel below 0 or above its alpha; Write brings the result
            // back into range.
            return each([&](double x, double y) { return p.k1 * x * y + p.k2 * x + p.k3 * y + p.k4; });
    }
    return a;
}

// Evaluates one filter over one region. It keeps references to its arguments, so they must outlive
// it, and it only reads the canvas pixels: each use of the source sees the unfiltered layer, and a
// failure leaves the layer intact.
class Runner {
public:
    Runner(const SvgDrawing& drawing, const SvgFilter& filter, const SvgFilterFrame& frame, uint8_t* bits, int width,
           RasterWork& work)
        : drawing_(drawing), filter_(filter), frame_(frame), bits_(bits), canvasWidth_(width), work_(work),
          width_(frame.right - frame.left), height_(frame.bottom - frame.top) {}

    // Fills `out` with the last primitive's picture. `lastUse` must come from LastUses for the
    // same filter, with one entry for each primitive. On false `out` is not set.
    bool Run(const std::vector<size_t>& lastUse, std::vector<uint8_t>& out) {
        const size_t count = filter_.primitiveCount;
        const SvgFilterPrimitive* primitives = drawing_.filterPrimitives.data() + filter_.firstPrimitive;
        results_.assign(count, Image{});
        for (size_t i = 0; i < count; ++i) {
            if (work_.exhausted) return false;
            if (!Primitive(primitives[i], results_[i])) return false;
            // Frees results that no later primitive reads, after primitive i has finished with
            // them. Swapping with an empty vector gives the memory back, where clear() would keep
            // it. The last result's entry is `count`, which i never reaches, so it survives the
            // loop.
            for (size_t k = 0; k < i; ++k)
                if (lastUse[k] <= i) std::vector<uint8_t>().swap(results_[k].pixels), results_[k].valid = false;
        }
        if (count == 0 || !results_[count - 1].valid) return false;
        // The canvas holds sRGB pixels, so the last result is converted back if it was made in
        // linear light.
        ToSpace(results_[count - 1], false);
        out = std::move(results_[count - 1].pixels);
        return true;
    }

private:
    size_t Bytes() const { return static_cast<size_t>(width_) * height_ * 4; }

    // The input as a fresh image in the primitive's colour space.
    bool Input(int32_t input, bool linear, Image& image) {
        // Always hands out a copy: one result may feed several primitives with different colour
        // spaces, and some of them write into what they receive.
        image.valid = true;
        image.linear = false;
        if (input == kSvgFilterSourceGraphic || input == kSvgFilterSourceAlpha) {
            image.pixels.resize(Bytes());
            // Copies row by row because a canvas row is canvasWidth_ pixels long and a region row
            // only width_.
            for (int y = 0; y < height_; ++y)
                std::memcpy(image.pixels.data() + static_cast<size_t>(y) * width_ * 4,
                            bits_ + (static_cast<size_t>(frame_.top + y) * canvasWidth_ + frame_.left) * 4,
                            static_cast<size_t>(width_) * 4);
            if (input == kSvgFilterSourceAlpha)
                for (size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 0;
        } else if (input >= 0 && static_cast<size_t>(input) < results_.size() && results_[static_cast<size_t>(input)].valid) {
            image = results_[static_cast<size_t>(input)];
        } else {
            // A later, out-of-range or already freed result reads as transparent black, not as an
            // error.
            image.pixels.assign(Bytes(), 0);
        }
        ToSpace(image, linear);
        return work_.Spend(Bytes() / 16 + 1);
    }

    bool Primitive(const SvgFilterPrimitive& p, Image& out) {
        const bool linear = p.linearRgb;
        switch (p.kind) {
            case SvgFilterKind::Blur: {
                if (!Input(p.in, linear, out)) return false;
                const double sx = p.stdDeviationX * frame_.boxWidth, sy = p.stdDeviationY * frame_.boxHeight;
                // The deviation in pixels is the length of the mapped user axis: with a scale of
                // 2, a deviation of 3 becomes 6. Only the length counts under rotation, since
                // BlurPixels works along rows and columns.
                const double dx = std::hypot(frame_.a * sx, frame_.b * sx), dy = std::hypot(frame_.c * sy, frame_.d * sy);
                return BlurPixels(out.pixels.data(), width_, height_, dx, dy, work_);
            }
            case SvgFilterKind::Offset: {
                Image source;
                if (!Input(p.in, linear, source)) return false;
                const double ux = p.dx * frame_.boxWidth, uy = p.dy * frame_.boxHeight;
                // An offset is a direction, so only the matrix's linear part applies and the
                // translation stays out.
                const double px = frame_.a * ux + frame_.c * uy, py = frame_.b * ux + frame_.d * uy;
                if (!std::isfinite(px) || !std::isfinite(py)) return false;
                // Clamped before rounding so that the shift fits a 32-bit long and the sums below
                // cannot overflow. A shift that large moves the content out of the region anyway.
                const long shiftX = std::lround(std::clamp(px, -1e7, 1e7)), shiftY = std::lround(std::clamp(py, -1e7, 1e7));
                // Takes over the size and flags of the source; the pixels are then cleared, so
                // places that nothing is moved into stay transparent.
                out = source;
                std::fill(out.pixels.begin(), out.pixels.end(), 0);
                for (int y = 0; y < height_; ++y) {
                    const long from = y - shiftY;
                    if (from < 0 || from >= height_) continue;
                    // Target columns that have a source inside the region. For width 10, a shift
                    // of 3 gives 3 to 9 fed from 0 to 6, and a shift of -3 gives 0 to 6 fed from 3
                    // to 9.
                    const long x0 = std::max<long>(0, shiftX), x1 = std::min<long>(width_, width_ + shiftX);
                    if (x1 <= x0) continue;
                    std::memcpy(out.pixels.data() + (static_cast<size_t>(y) * width_ + x0) * 4,
                                source.pixels.data() + (static_cast<size_t>(from) * width_ + (x0 - shiftX)) * 4,
                                static_cast<size_t>(x1 - x0) * 4);
                }
                return true;
            }
            case SvgFilterKind::Flood: {
                out.valid = true;
                out.linear = linear;
                out.pixels.resize(Bytes());
                const double alpha = (p.flood >> 24) / 255.0;
                const auto& table = linear ? ToLinearTable() : ToSrgbTable();
                auto channel = [&](int shift) {
                    const uint8_t value = static_cast<uint8_t>(p.flood >> shift);
                    // The flood colour is straight 0xAARRGGBB, so it is converted first and
                    // premultiplied afterwards. 0x80FF0000 gives the bytes 0, 0, 128, 128.
                    return Clamp255((linear ? table[value] : value) * alpha);
                };
                const uint8_t pixel[4] = {channel(0), channel(8), channel(16), Clamp255(alpha * 255)};
                for (size_t i = 0; i < out.pixels.size(); i += 4) std::memcpy(out.pixels.data() + i, pixel, 4);
                return work_.Spend(Bytes() / 16 + 1);
            }
            case SvgFilterKind::Merge: {
                out.valid = true;
                out.linear = linear;
                out.pixels.assign(Bytes(), 0);
                // Layers are painted in input order, the first one at the bottom. No inputs leave
                // a transparent picture.
                for (uint32_t k = 0; k < p.inputCount; ++k) {
                    Image layer;
                    if (!Input(drawing_.filterInputs[p.firstInput + k], linear, layer)) return false;
                    for (size_t i = 0; i < out.pixels.size(); i += 4) {
                        // The share of the picture below that shows through. A layer value of 100
                        // with alpha 128 over 200 gives 100 + (200 * 127 + 127) / 255 = 200.
                        const uint32_t inverse = 255 - layer.pixels[i + 3];
                        for (int c = 0; c < 4; ++c)
                            out.pixels[i + c] = static_cast<uint8_t>(layer.pixels[i + c] + (out.pixels[i + c] * inverse + 127) / 255);
                    }
                }
                return true;
            }
            case SvgFilterKind::Composite:
            case SvgFilterKind::Blend: {
                Image top, bottom;
                // `in` is the upper layer and `in2` the lower one. Both are in the same light
                // space and of equal size, so one index serves both.
                if (!Input(p.in, linear, top) || !Input(p.in2, linear, bottom)) return false;
                if (!work_.Spend(Bytes() / 4 + 1)) return false;
                for (size_t i = 0; i < top.pixels.size(); i += 4) {
                    const Channels a = Read(&top.pixels[i]), b = Read(&bottom.pixels[i]);
                    Channels result;
                    if (p.kind == SvgFilterKind::Composite) {
                        result = Composite(p.op, a, b, p);
                    } else {
                        // The result's alpha is the union of both coverages: two layers at 0.5
                        // give 0.75.
                        result = {BlendChannel(p.mode, a.b, a.a, b.b, b.a), BlendChannel(p.mode, a.g, a.a, b.g, b.a),
                                  BlendChannel(p.mode, a.r, a.a, b.r, b.a), a.a + b.a - a.a * b.a};
                    }
                    Write(&top.pixels[i], result);
                }
                out = std::move(top);
                return true;
            }
            case SvgFilterKind::ColorMatrix: {
                if (!Input(p.in, linear, out)) return false;
                if (!work_.Spend(Bytes() / 4 + 1)) return false;
                const float* m = p.values;
                for (size_t i = 0; i < out.pixels.size(); i += 4) {
                    uint8_t* px = &out.pixels[i];
                    const double a = px[3] / 255.0;
                    // The matrix works on straight colours, so alpha is divided out: red 64 with
                    // alpha 128 gives 0.5. A transparent pixel counts as black and can still
                    // become visible through the constant in the fifth column.
                    const double r = a > 0 ? px[2] / 255.0 / a : 0, g = a > 0 ? px[1] / 255.0 / a : 0,
                                 b = a > 0 ? px[0] / 255.0 / a : 0;
                    const double nr = std::clamp(m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4], 0.0, 1.0);
                    const double ng = std::clamp(m[5] * r + m[6] * g + m[7] * b + m[8] * a + m[9], 0.0, 1.0);
                    const double nb = std::clamp(m[10] * r + m[11] * g + m[12] * b + m[13] * a + m[14], 0.0, 1.0);
                    const double na = std::clamp(m[15] * r + m[16] * g + m[17] * b + m[18] * a + m[19], 0.0, 1.0);
                    px[0] = Clamp255(nb * na * 255), px[1] = Clamp255(ng * na * 255), px[2] = Clamp255(nr * na * 255);
                    px[3] = Clamp255(na * 255);
                }
                return true;
            }
        }
        // Reached only for a kind outside the cases above; the whole filter then fails.
        return false;
    }

    const SvgDrawing& drawing_;
    const SvgFilter& filter_;
    const SvgFilterFrame& frame_;
    uint8_t* bits_;
    // Row length of bits_ in pixels, unlike width_, which is the region's.
    int canvasWidth_;
    RasterWork& work_;
    int width_, height_;
    std::vector<Image> results_;
};

// When each result is last needed (the final one: after the end), so that
// it can be freed then.
std::vector<size_t> LastUses(const SvgDrawing& drawing, const SvgFilter& filter) {
    const size_t count = filter.primitiveCount;
    const SvgFilterPrimitive* primitives = drawing.filterPrimitives.data() + filter.firstPrimitive;
    std::vector<size_t> lastUse(count, 0);
    // Only results made before `at` count. As i rises, the last assignment is the latest use. A
    // result nobody reads keeps 0 and is freed after the next primitive.
    auto uses = [&](int32_t input, size_t at) {
        if (input >= 0 && static_cast<size_t>(input) < at) lastUse[static_cast<size_t>(input)] = at;
    };
    for (size_t i = 0; i < count; ++i) {
        const SvgFilterPrimitive& p = primitives[i];
        // These calls must cover each input that Runner::Primitive reads. If one were left out,
        // its result could be freed too early and would then read as transparent black.
        uses(p.in, i);
        if (p.kind == SvgFilterKind::Composite || p.kind == SvgFilterKind::Blend) uses(p.in2, i);
        if (p.kind == SvgFilterKind::Merge)
            for (uint32_t k = 0; k < p.inputCount; ++k) uses(drawing.filterInputs[p.firstInput + k], i);
    }
    if (count) lastUse[count - 1] = count;
    return lastUse;
}

// Most pictures of the region held at once: the results still wanted, the
// one being made and up to two input copies.
size_t PeakPictures(const std::vector<size_t>& lastUse) {
    size_t peak = 0;
    for (size_t i = 0; i < lastUse.size(); ++i) {
        // Three stands for the picture being made and two input copies. With lastUse {1, 2, 3} the
        // counts are 3, 4 and 4, so the peak is 4.
        size_t live = 3;
        for (size_t k = 0; k < i; ++k) live += lastUse[k] >= i;
        peak = std::max(peak, live);
    }
    return peak;
}

}  // namespace

// Blurs in place, rows first and then columns, with deviations in pixels. False means bad
// arguments or a spent budget; in the second case the pixels may be partly blurred.
bool BlurPixels(uint8_t* bits, int width, int height, double deviationX, double deviationY, RasterWork& work) {
    if (!bits || width <= 0 || height <= 0) return false;
    if (!std::isfinite(deviationX) || !std::isfinite(deviationY)) {
        // Stands in for infinity and NaN, so they give the widest blur the cap allows. Left as it
        // was, NaN would count as no blur.
        deviationX = std::isfinite(deviationX) ? deviationX : 1e9;
        deviationY = std::isfinite(deviationY) ? deviationY : 1e9;
    }
    return BlurDirection(bits, width, height, true, deviationX, work) &&
           BlurDirection(bits, width, height, false, deviationY, work);
}

// Works out the pixel rectangle the filter covers and the matrix its lengths go through. False
// means there is nothing to cover, and the frame may then be only partly filled or not at all, so
// callers must not use it.
bool FrameSvgFilter(const SvgFilter& filter, const SvgBox& box, const SvgMatrix& toPixels, int width, int height,
                    SvgFilterFrame& frame) {
    const SvgMatrix& u = filter.toDrawing;
    const SvgMatrix& p = toPixels;
    // User units → pixels.
    const double a = p.a * u.a + p.c * u.b, b = p.b * u.a + p.d * u.b;
    const double c = p.a * u.c + p.c * u.d, d = p.b * u.c + p.d * u.d;
    const double e = p.a * u.e + p.c * u.f + p.e, f = p.b * u.e + p.d * u.f + p.f;
    double x = filter.x, y = filter.y, w = filter.width, h = filter.height;
    // The region is given in fractions of the bounding box. With a box at x 10 and width 100, x
    // -0.1 and width 1.2 become 0 and 120. A box without area gives no region.
    if (!filter.userSpaceRegion) {
        if (!(box.width > 0) || !(box.height > 0)) return false;
        x = box.x + x * box.width, y = box.y + y * box.height, w *= box.width, h *= box.height;
    }
    if (!(w > 0) || !(h > 0)) return false;
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    // The transform may rotate or skew, so the extent is taken over all four corners: bit 0 of the
    // counter picks the right side, bit 1 the bottom.
    for (int corner = 0; corner < 4; ++corner) {
        const double ux = x + (corner & 1 ? w : 0), uy = y + (corner & 2 ? h : 0);
        const double px = a * ux + c * uy + e, py = b * ux + d * uy + f;
        left = std::min(left, px), right = std::max(right, px), top = std::min(top, py), bottom = std::max(bottom, py);
    }
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return false;
    // Rounded outwards so that partly covered pixels are included, and clamped as doubles because
    // a far-off edge would not fit in an int.
    frame.left = static_cast<int>(std::clamp(std::floor(left), 0.0, double(width)));
    frame.right = static_cast<int>(std::clamp(std::ceil(right), 0.0, double(width)));
    frame.top = static_cast<int>(std::clamp(std::floor(top), 0.0, double(height)));
    frame.bottom = static_cast<int>(std::clamp(std::ceil(bottom), 0.0, double(height)));
    frame.a = a, frame.b = b, frame.c = c, frame.d = d;
    // Primitive lengths are multiplied by these: fractions of the box when the filter asks for
    // that, plain user units with a factor of 1 otherwise.
    frame.boxWidth = filter.boundingBoxPrimitives ? box.width : 1;
    frame.boxHeight = filter.boundingBoxPrimitives ? box.height : 1;
    return frame.right > frame.left && frame.bottom > frame.top && std::isfinite(a + b + c + d);
}

// Replaces the canvas pixels with the filter's result, or returns false and leaves them as they
// were.
bool ApplySvgFilter(const SvgDrawing& drawing, const SvgFilter& filter, const SvgFilterFrame& frame, uint8_t* bits,
                    int width, int height, RasterWork& work) {
    if (!bits || width <= 0 || height <= 0) return false;
    if (frame.left < 0 || frame.top < 0 || frame.right > width || frame.bottom > height || frame.right <= frame.left ||
        frame.bottom <= frame.top)
        return false;
    // The sum is made in 64 bits because two large 32-bit values could wrap round and pass the
    // check.
    if (filter.primitiveCount == 0 || filter.primitiveCount > kSvgMaxFilterPrimitives ||
        uint64_t{filter.firstPrimitive} + filter.primitiveCount > drawing.filterPrimitives.size())
        return false;
    // Runner indexes the inputs of a merge without looking at the array's size, so the ranges are
    // checked here beforehand.
    for (uint32_t i = 0; i < filter.primitiveCount; ++i) {
        const SvgFilterPrimitive& p = drawing.filterPrimitives[filter.firstPrimitive + i];
        if (p.kind == SvgFilterKind::Merge && uint64_t{p.firstInput} + p.inputCount > drawing.filterInputs.size())
            return false;
    }
    const uint64_t regionPixels = static_cast<uint64_t>(frame.right - frame.left) * (frame.bottom - frame.top);
    std::vector<uint8_t> result;
    try {
        const std::vector<size_t> lastUse = LastUses(drawing, filter);
        // Limits memory before anything is allocated for pictures: the region's size times the
        // number held at once.
        if (regionPixels * PeakPictures(lastUse) > kSvgMaxFilterPixels) return false;
        Runner runner(drawing, filter, frame, bits, width, work);
        if (!runner.Run(lastUse, result)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // From here on nothing can fail. Pixels outside the region are cleared, since a filter's
    // output ends at its region.
    const int regionWidth = frame.right - frame.left;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bits + static_cast<size_t>(y) * width * 4;
        if (y < frame.top || y >= frame.bottom) {
            std::memset(row, 0, static_cast<size_t>(width) * 4);
            continue;
        }
        std::memset(row, 0, static_cast<size_t>(frame.left) * 4);
        std::memcpy(row + static_cast<size_t>(frame.left) * 4,
                    result.data() + static_cast<size_t>(y - frame.top) * regionWidth * 4, static_cast<size_t>(regionWidth) * 4);
        std::memset(row + static_cast<size_t>(frame.right) * 4, 0, static_cast<size_t>(width - frame.right) * 4);
    }
    return true;
}

namespace {

// The group's bounding box in the filtered element's user units: its
// shapes' points (curve control points included) taken back through the
// element's transform.
SvgBox GroupBox(const SvgDrawing& drawing, const SvgFilter& filter, const SvgShape* shapes, size_t shapeCount) {
    RasterMatrix inverse;
    const SvgMatrix& m = filter.toDrawing;
    // A transform that flattens the group has no inverse, so no box can be measured.
    if (!Invert(RasterMatrix{m.a, m.b, m.c, m.d, m.e, m.f}, inverse)) return {};
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (size_t s = 0; s < shapeCount; ++s) {
        const SvgShape& shape = shapes[s];
        // A shape whose points run past the array is left out of the box; the others still count.
        if (uint64_t{shape.firstPoint} + shape.pointCount > drawing.points.size()) continue;
        for (uint32_t i = 0; i < shape.pointCount; ++i) {
            const SvgPoint& p = drawing.points[shape.firstPoint + i];
            const RasterPoint u = inverse.Map({p.x, p.y});
            left = std::min(left, u.x), right = std::max(right, u.x), top = std::min(top, u.y), bottom = std::max(bottom, u.y);
        }
    }
    // Without any point the limits are still infinite and reversed. A straight horizontal line
    // passes with height 0, which FrameSvgFilter accepts only if the region is in user units.
    if (!(right >= left) || !(bottom >= top)) return {};
    return {left, top, right - left, bottom - top};
}

// What RunFilter needs, passed through the canvas as a plain context pointer. It owns nothing; the
// frame and the call itself live on WithGroupFilter's stack.
struct FilterCall {
    const SvgDrawing* drawing;
    const SvgFilter* filter;
    const SvgFilterFrame* frame;
    bool empty;  // the region has no pixels: the group shows nothing
    RasterWork* work;
};

void RunFilter(uint8_t* bits, int width, int height, void* context) {
    const FilterCall& call = *static_cast<const FilterCall*>(context);
    if (call.empty) {
        std::fill(bits, bits + static_cast<size_t>(width) * height * 4, uint8_t{0});
        return;
    }
    // A filter that cannot run leaves its content unfiltered.
    ApplySvgFilter(*call.drawing, *call.filter, *call.frame, bits, width, height, *call.work);
}

}  // namespace

namespace {

// Runs the group's filter over the canvas's top layer through `apply`
// (which pops it or leaves it open); false, with nothing done, when the
// group has no usable filter.
template <typename Apply>
bool WithGroupFilter(const SvgDrawing& drawing, int32_t filterIndex, const SvgShape* shapes, size_t shapeCount,
                     const SvgMatrix& toPixels, RasterCanvas& canvas, RasterWork& work, Apply apply) {
    if (filterIndex < 0 || static_cast<size_t>(filterIndex) >= drawing.filters.size() || canvas.Expired()) return false;
    const SvgFilter& filter = drawing.filters[static_cast<size_t>(filterIndex)];
    SvgFilterFrame frame;
    const bool framed =
        FrameSvgFilter(filter, GroupBox(drawing, filter, shapes, shapeCount), toPixels, canvas.Width(), canvas.Height(), frame);
    // Valid only until this function returns, so `apply` has to run the callback before it comes
    // back and may not store the pointer.
    FilterCall call{&drawing, &filter, &frame, !framed, &work};
    apply(&call);
    return true;
}

}  // namespace

// Pops the layer exactly once: through the filter when there is a usable one, otherwise plainly
// with the same opacity.
void PopSvgGroupLayer(const SvgDrawing& drawing, int32_t filterIndex, const SvgShape* shapes, size_t shapeCount,
                      const SvgMatrix& toPixels, float opacity, RasterCanvas& canvas, RasterWork& work) {
    if (!WithGroupFilter(drawing, filterIndex, shapes, shapeCount, toPixels, canvas, work,
                         [&](FilterCall* call) { canvas.PopLayerFiltered(opacity, RunFilter, call); }))
        canvas.PopLayer(opacity);
}

void FilterSvgGroupLayer(const SvgDrawing& drawing, int32_t filterIndex, const SvgShape* shapes, size_t shapeCount,
                         const SvgMatrix& toPixels, RasterCanvas& canvas, RasterWork& work) {
    // The result can be ignored: without a usable filter the layer simply stays open and
    // unchanged.
    WithGroupFilter(drawing, filterIndex, shapes, shapeCount, toPixels, canvas, work,
                    [&](FilterCall* call) { canvas.FilterLayer(RunFilter, call); });
}
