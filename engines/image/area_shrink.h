// Shrinking pixels by area averaging: every target pixel is the mean of the
// source area it covers, partly covered source pixels counted by the part that
// lies inside. Source rows arrive one at a time, top to bottom, so a decoder
// can stream them without holding the source image; the target is premultiplied
// BGRA. Used by the image engine and its tests only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// How a source row holds its pixels: premultiplied BGRA, or opaque pixels as
// 24-bit BGR, 32-bit BGR with an unused fourth byte, or 8-bit grey.
enum class RowLayout { Pbgra, Bgr, Bgrx, Gray };
size_t RowLayoutBytes(RowLayout layout);

// Where one source position lands along an axis: `target` receives the part
// `weight` (in source pixels, 0 < weight <= 1), `target + 1` the rest.
struct AreaStep {
    uint32_t target;
    float weight;
};

// The source positions under one target position: `first` and `last` count
// with the part of them inside, the ones between them in full.
struct AreaSpan {
    uint32_t first;
    uint32_t last;
    float firstWeight;
    float lastWeight;
    float coverage;  // the sum of all the weights
};

// For an axis of `source` positions shrunk to `target` (1 <= target <= source):
AreaStep AreaStepAt(uint32_t position, uint32_t source, uint32_t target);
AreaSpan AreaSpanAt(uint32_t targetPosition, uint32_t source, uint32_t target);

struct AreaShrink {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    RowLayout layout = RowLayout::Pbgra;
    uint8_t* target = nullptr;  // targetHeight rows of 4 × targetWidth bytes
    std::vector<AreaSpan> columns;
    std::vector<float> rowSum;    // one source row folded to target columns
    std::vector<double> current;  // target row being gathered
    std::vector<double> next;     // the row after it, receiving straddling source rows
    double scale = 0;             // turns a gathered sum into a mean
    int sourceRowsSeen = 0;
};

// Wider rows could overflow the sums of one target column.
constexpr int kMaxAreaShrinkWidth = 1 << 24;

// Prepares a shrink into `target`; false when the sizes are not a shrink
// (target side < 1 or larger than the source), the source is wider than
// kMaxAreaShrinkWidth, or memory runs out. Memory taken
// grows with the target width only, never with the source.
bool BeginAreaShrink(AreaShrink& shrink, int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                     uint8_t* target, RowLayout layout = RowLayout::Pbgra);

// Folds the next source row (sourceWidth pixels in the shrink's layout) in;
// finished target rows are written as soon as no later source row touches them.
void AddAreaShrinkRow(AreaShrink& shrink, const uint8_t* row);

// True once every source row has been added (and so every target row written).
bool AreaShrinkDone(const AreaShrink& shrink);
