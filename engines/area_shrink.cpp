/*
 * Shrinks a four-channel, 8-bit image by averaging areas, taking one source row at a time so that
 * the whole source need not be in memory. BeginAreaShrink prepares the column steps and clears the
 * sums; AddAreaShrinkRow must then be called once per source row, from top to bottom. Each row is
 * first shrunk across into `rowSum`, then shared between `current` and `next`, and WriteTargetRow
 * stores a target row once it is complete. The AreaShrink holds all state but only points at the
 * target pixels, which must outlive the work.
 */
#include "engines/area_shrink.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// `scale` turns a sum into an average: going from 4 × 4 to 2 × 2 it is 0.25, so four pixels of 200
// sum to 800 and give 200. Target rows are packed, with no padding between them.
void WriteTargetRow(AreaShrink& shrink, const std::vector<double>& sums, int targetRow) {
    uint8_t* out = shrink.target + static_cast<size_t>(targetRow) * shrink.targetWidth * 4;
    const size_t values = static_cast<size_t>(shrink.targetWidth) * 4;
    for (size_t i = 0; i < values; i += 4) {
        // Alpha is computed before the colours because it is their upper bound.
        const double alpha = std::clamp(sums[i + 3] * shrink.scale, 0.0, 255.0);
        const uint8_t a = static_cast<uint8_t>(alpha + 0.5);
        out[i + 3] = a;
        // Rounding may not lift a colour above its alpha: premultiplied pixels stay valid.
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = static_cast<uint8_t>(std::min<double>(a, std::clamp(sums[i + c] * shrink.scale, 0.0, 255.0) + 0.5));
    }
}

}  // namespace

AreaStep AreaStepAt(uint32_t position, uint32_t source, uint32_t target) {
    // Source pixel p covers [p·target, (p+1)·target) and target pixel q covers
    // [q·source, (q+1)·source) in units of 1 / (source·target): exact integers.
    const uint64_t s = source, t = target;
    const uint64_t begin = position * t;
    const uint64_t q = begin / s;
    // Shrinking 5 pixels to 2, source pixel 2 covers 4 to 6 and target 0 ends at 5, so half of it
    // lies inside. The weight is 0.5 and the other half belongs to target 1.
    const uint64_t inside = std::min(begin + t, (q + 1) * s) - begin;
    return {static_cast<uint32_t>(q), static_cast<float>(static_cast<double>(inside) / static_cast<double>(t))};
}

bool BeginAreaShrink(AreaShrink& shrink, int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                     uint8_t* target) {
    // Enlarging is refused: a source pixel could then span more than two target pixels, which one
    // target and one weight cannot describe.
    if (!target || targetWidth < 1 || targetHeight < 1 || targetWidth > sourceWidth || targetHeight > sourceHeight)
        return false;
    try {
        shrink.columns.resize(static_cast<size_t>(sourceWidth));
        for (int x = 0; x < sourceWidth; ++x)
            shrink.columns[static_cast<size_t>(x)] = AreaStepAt(static_cast<uint32_t>(x), static_cast<uint32_t>(sourceWidth),
                                                                static_cast<uint32_t>(targetWidth));
        shrink.rowSum.assign((static_cast<size_t>(targetWidth) + 1) * 4, 0.0f);
        shrink.current.assign(static_cast<size_t>(targetWidth) * 4, 0.0);
        shrink.next.assign(static_cast<size_t>(targetWidth) * 4, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    shrink.sourceWidth = sourceWidth;
    shrink.sourceHeight = sourceHeight;
    shrink.targetWidth = targetWidth;
    shrink.targetHeight = targetHeight;
    shrink.target = target;
    shrink.scale = (static_cast<double>(targetWidth) / sourceWidth) * (static_cast<double>(targetHeight) / sourceHeight);
    shrink.sourceRowsSeen = 0;
    shrink.targetRowsDone = 0;
    return true;
}

void AddAreaShrinkRow(AreaShrink& shrink, const uint8_t* row) {
    if (AreaShrinkDone(shrink)) return;
    // `rowSum` starts afresh for every source row, while `current` and `next` carry over between
    // calls.
    std::fill(shrink.rowSum.begin(), shrink.rowSum.end(), 0.0f);
    float* sums = shrink.rowSum.data();
    const AreaStep* column = shrink.columns.data();
    for (int x = 0; x < shrink.sourceWidth; ++x, row += 4, ++column) {
        float* into = sums + static_cast<size_t>(column->target) * 4;
        const float inside = column->weight;
        // Comparing floats for equality works here, since a pixel wholly inside divides a number
        // by itself and gives exactly 1.
        if (inside == 1.0f) {
            into[0] += row[0];
            into[1] += row[1];
            into[2] += row[2];
            into[3] += row[3];
        } else {
            const float rest = 1.0f - inside;
            into[0] += inside * row[0];
            into[1] += inside * row[1];
            into[2] += inside * row[2];
            into[3] += inside * row[3];
            into[4] += rest * row[0];
            into[5] += rest * row[1];
            into[6] += rest * row[2];
            into[7] += rest * row[3];
        }
    }

    const uint32_t sourceHeight = static_cast<uint32_t>(shrink.sourceHeight);
    const uint32_t targetHeight = static_cast<uint32_t>(shrink.targetHeight);
    const AreaStep step = AreaStepAt(static_cast<uint32_t>(shrink.sourceRowsSeen), sourceHeight, targetHeight);
    const size_t values = static_cast<size_t>(shrink.targetWidth) * 4;
    const double inside = step.weight;
    double* current = shrink.current.data();
    if (inside == 1.0) {
        for (size_t i = 0; i < values; ++i) current[i] += sums[i];
    } else {
        const double rest = 1.0 - inside;
        double* next = shrink.next.data();
        for (size_t i = 0; i < values; ++i) {
            current[i] += inside * sums[i];
            next[i] += rest * sums[i];
        }
    }
    ++shrink.sourceRowsSeen;

    // The gathered row is complete once the next source row starts a later
    // target row, or when the source ends.
    const bool last = shrink.sourceRowsSeen == shrink.sourceHeight;
    // Going from 5 rows to 2, source row 2 is the last to start in target row 0, so that row is
    // written after it, and half of source row 2 already waits in `next`. Testing `last` first
    // avoids asking for a row past the end.
    if (last || AreaStepAt(static_cast<uint32_t>(shrink.sourceRowsSeen), sourceHeight, targetHeight).target != step.target) {
        WriteTargetRow(shrink, shrink.current, static_cast<int>(step.target));
        ++shrink.targetRowsDone;
        // The share that spilled over becomes the start of the next target row. The swapped-out
        // sums are already written and must be cleared, or they would be added again.
        shrink.current.swap(shrink.next);
        std::fill(shrink.next.begin(), shrink.next.end(), 0.0);
    }
}

bool AreaShrinkDone(const AreaShrink& shrink) {
    // A state without a target counts as done, so AddAreaShrinkRow ignores rows for it, just as it
    // ignores surplus rows after the last.
    return !shrink.target || shrink.sourceRowsSeen >= shrink.sourceHeight;
}
