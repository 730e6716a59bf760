/*
 * Streams source rows into a smaller premultiplied BGRA image. BeginAreaShrink works out once
 * which source columns lie under each target column and with what weights. AddAreaShrinkRow folds
 * each row across those columns into rowSum, then adds it to one or two target rows, gathered in
 * current and next. When the following source row belongs to a later target row, current is
 * written out and next takes its place. Rows must come in order after a successful
 * BeginAreaShrink, since the vertical position is just a counter.
 */
#include "engines/image/area_shrink.h"

#include <algorithm>
#include <new>

namespace {

// Positions in units of 1 / (source·target), where both grids have integer
// edges: source pixel p spans [p·target, (p+1)·target), target pixel q spans
// [q·source, (q+1)·source). Every weight is an exact ratio of integers.
float Inside(uint64_t sourcePixel, uint64_t targetPixel, uint64_t source, uint64_t target) {
    // With 5 source and 3 target pixels, source pixel 1 spans [3, 6) and target pixel 0 spans [0,
    // 5). They share 2 of the source pixel's 3 units, so the weight is 2/3.
    const uint64_t begin = std::max(sourcePixel * target, targetPixel * source);
    const uint64_t end = std::min((sourcePixel + 1) * target, (targetPixel + 1) * source);
    return end > begin ? static_cast<float>(static_cast<double>(end - begin) / static_cast<double>(target)) : 0.0f;
}

// Sums of one source row under every target column, alpha included.
template <RowLayout layout>
void FoldRow(const AreaShrink& shrink, const uint8_t* row, float* sums) {
    constexpr size_t bytes = layout == RowLayout::Pbgra || layout == RowLayout::Bgrx ? 4 : layout == RowLayout::Bgr ? 3 : 1;
    constexpr size_t colours = layout == RowLayout::Gray ? 1 : 3;
    for (const AreaSpan& span : shrink.columns) {
        // Fully covered pixels are summed exactly in integers. At the width limit of 2^24 the sum
        // is at most 2^24 × 255, which still fits in 32 bits.
        uint32_t middle[4] = {0, 0, 0, 0};
        for (const uint8_t* pixel = row + (static_cast<size_t>(span.first) + 1) * bytes,
                           *end = row + static_cast<size_t>(span.last) * bytes;
             pixel < end; pixel += bytes) {
            for (size_t c = 0; c < colours; ++c) middle[c] += pixel[c];
            if constexpr (layout == RowLayout::Pbgra) middle[3] += pixel[3];
        }
        const uint8_t* first = row + static_cast<size_t>(span.first) * bytes;
        const uint8_t* last = row + static_cast<size_t>(span.last) * bytes;
        // When the span lies within one source pixel, firstWeight already counts it, and adding
        // lastWeight would count it twice.
        const float lastWeight = span.last > span.first ? span.lastWeight : 0.0f;
        float sum[4];
        for (size_t c = 0; c < colours; ++c)
            sum[c] = static_cast<float>(middle[c]) + span.firstWeight * first[c] + lastWeight * last[c];
        if constexpr (layout == RowLayout::Pbgra) {
            sum[3] = static_cast<float>(middle[3]) + span.firstWeight * first[3] + lastWeight * last[3];
        } else {
            // Opaque layouts store no alpha, so this is the sum that alpha 255 in every covered
            // pixel would have given.
            sum[3] = 255.0f * span.coverage;
        }
        if constexpr (colours == 1) sum[1] = sum[2] = sum[0];
        sums[0] = sum[0];
        sums[1] = sum[1];
        sums[2] = sum[2];
        sums[3] = sum[3];
        sums += 4;
    }
}

void WriteTargetRow(AreaShrink& shrink, const std::vector<double>& sums, uint32_t targetRow) {
    uint8_t* out = shrink.target + static_cast<size_t>(targetRow) * shrink.targetWidth * 4;
    const size_t values = static_cast<size_t>(shrink.targetWidth) * 4;
    for (size_t i = 0; i < values; i += 4) {
        // Clamping comes before the rounding half is added, so a full 255.0 becomes 255.5 and
        // truncates to 255 instead of wrapping to 0.
        const uint8_t alpha = static_cast<uint8_t>(std::clamp(sums[i + 3] * shrink.scale, 0.0, 255.0) + 0.5);
        out[i + 3] = alpha;
        // Rounding may not lift a colour above its alpha: premultiplied pixels stay valid.
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = static_cast<uint8_t>(
                std::min<double>(alpha, std::clamp(sums[i + c] * shrink.scale, 0.0, 255.0) + 0.5));
    }
}

}  // namespace

size_t RowLayoutBytes(RowLayout layout) {
    switch (layout) {
        case RowLayout::Bgr:
            return 3;
        case RowLayout::Gray:
            return 1;
        default:
            return 4;
    }
}

// Because target <= source, a source position is never wider than a target one and touches at most
// two. For 5 to 3, position 1 gives target 0 with weight 2/3, and the remaining 1/3 belongs to
// target 1.
AreaStep AreaStepAt(uint32_t position, uint32_t source, uint32_t target) {
    const uint64_t s = source, t = target;
    const uint64_t q = static_cast<uint64_t>(position) * t / s;
    return {static_cast<uint32_t>(q), Inside(position, q, s, t)};
}

// The -1 makes the end exclusive, so a source pixel that only touches the edge is left out. For 5
// to 3, target 1 gets first = 5 / 3 = 1 and last = 9 / 3 = 3, each with weight 1/3; with pixel 2
// in full the coverage is 5/3.
AreaSpan AreaSpanAt(uint32_t targetPosition, uint32_t source, uint32_t target) {
    const uint64_t s = source, t = target, q = targetPosition;
    const uint64_t first = q * s / t;
    const uint64_t last = ((q + 1) * s - 1) / t;
    AreaSpan span{static_cast<uint32_t>(first), static_cast<uint32_t>(last), Inside(first, q, s, t),
                  Inside(last, q, s, t), 0.0f};
    span.coverage = static_cast<float>(static_cast<double>(s) / static_cast<double>(t));
    return span;
}

bool BeginAreaShrink(AreaShrink& shrink, int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                     uint8_t* target, RowLayout layout) {
    // These limits also keep the divisors in the span and scale calculations from being zero.
    if (!target || targetWidth < 1 || targetHeight < 1 || targetWidth > sourceWidth || targetHeight > sourceHeight ||
        sourceWidth > kMaxAreaShrinkWidth)
        return false;
    try {
        shrink.columns.resize(static_cast<size_t>(targetWidth));
        for (int x = 0; x < targetWidth; ++x)
            shrink.columns[static_cast<size_t>(x)] = AreaSpanAt(static_cast<uint32_t>(x), static_cast<uint32_t>(sourceWidth),
                                                                static_cast<uint32_t>(targetWidth));
        shrink.rowSum.assign(static_cast<size_t>(targetWidth) * 4, 0.0f);
        shrink.current.assign(static_cast<size_t>(targetWidth) * 4, 0.0);
        shrink.next.assign(static_cast<size_t>(targetWidth) * 4, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    shrink.sourceWidth = sourceWidth;
    shrink.sourceHeight = sourceHeight;
    shrink.targetWidth = targetWidth;
    shrink.targetHeight = targetHeight;
    shrink.layout = layout;
    // Assigned only after the allocations succeed. In a fresh AreaShrink a failed call leaves
    // target null, and AddAreaShrinkRow then ignores its rows.
    shrink.target = target;
    // The weights along an axis add up to source / target, so the mean needs the inverse of both.
    // Shrinking 100 × 50 to 20 × 10 gives 0.2 * 0.2 = 0.04, one over the 25 pixels covered.
    shrink.scale = (static_cast<double>(targetWidth) / sourceWidth) * (static_cast<double>(targetHeight) / sourceHeight);
    shrink.sourceRowsSeen = 0;
    return true;
}

void AddAreaShrinkRow(AreaShrink& shrink, const uint8_t* row) {
    // Surplus rows are dropped here; they would otherwise be written beyond the last target row.
    if (AreaShrinkDone(shrink)) return;
    float* sums = shrink.rowSum.data();
    switch (shrink.layout) {
        case RowLayout::Pbgra:
            FoldRow<RowLayout::Pbgra>(shrink, row, sums);
            break;
        case RowLayout::Bgr:
            FoldRow<RowLayout::Bgr>(shrink, row, sums);
            break;
        case RowLayout::Bgrx:
            FoldRow<RowLayout::Bgrx>(shrink, row, sums);
            break;
        case RowLayout::Gray:
            FoldRow<RowLayout::Gray>(shrink, row, sums);
            break;
    }

    const uint32_t sourceHeight = static_cast<uint32_t>(shrink.sourceHeight);
    const uint32_t targetHeight = static_cast<uint32_t>(shrink.targetHeight);
    const AreaStep step = AreaStepAt(static_cast<uint32_t>(shrink.sourceRowsSeen), sourceHeight, targetHeight);
    const size_t values = static_cast<size_t>(shrink.targetWidth) * 4;
    double* current = shrink.current.data();
    // The exact comparison works because a wholly contained row divides two equal integers, which
    // gives precisely 1.
    if (step.weight == 1.0f) {
        for (size_t i = 0; i < values; ++i) current[i] += sums[i];
    } else {
        // The row straddles two target rows: 5 rows shrunk to 3 put 2/3 of row 1 into current and
        // 1/3 into next.
        const double inside = step.weight, rest = 1.0 - inside;
        double* next = shrink.next.data();
        for (size_t i = 0; i < values; ++i) {
            current[i] += inside * sums[i];
            next[i] += rest * sums[i];
        }
    }
    ++shrink.sourceRowsSeen;

    // The gathered row is complete once the next source row starts a later
    // target row, or when the source ends.
    if (shrink.sourceRowsSeen == shrink.sourceHeight ||
        AreaStepAt(static_cast<uint32_t>(shrink.sourceRowsSeen), sourceHeight, targetHeight).target != step.target) {
        WriteTargetRow(shrink, shrink.current, step.target);
        // Swapping keeps the share already gathered for the following row and reuses both buffers.
        // The new next must be zeroed because rows are added to it, not stored.
        shrink.current.swap(shrink.next);
        std::fill(shrink.next.begin(), shrink.next.end(), 0.0);
    }
}

bool AreaShrinkDone(const AreaShrink& shrink) {
    return !shrink.target || shrink.sourceRowsSeen >= shrink.sourceHeight;
}
