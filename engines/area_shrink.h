// Shrinking premultiplied BGRA pixels by area averaging: every target pixel is
// the mean of the source area it covers, partly covered source pixels counted
// by the part that lies inside. Source rows arrive one at a time, top to
// bottom, so a decoder can stream them without holding the source image.
// Used by the image engine and its tests only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Where one source position lands along an axis: `target` receives the part
// `weight` (in source pixels, 0 < weight <= 1), `target + 1` the rest.
struct AreaStep {
    uint32_t target;
    float weight;
};

struct AreaShrink {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    uint8_t* target = nullptr;  // targetHeight rows of 4 × targetWidth bytes
    std::vector<AreaStep> columns;
    std::vector<float> rowSum;       // one source row folded to target columns (+1 spare)
    std::vector<double> current;     // target row being gathered
    std::vector<double> next;        // the row after it, receiving straddling source rows
    double scale = 0;                // turns a gathered sum into a mean
    int sourceRowsSeen = 0;
    int targetRowsDone = 0;
};

// Where source position `position` lands on an axis of `source` positions
// shrunk to `target` (1 <= target <= source).
AreaStep AreaStepAt(uint32_t position, uint32_t source, uint32_t target);

// Prepares a shrink into `target`; false when the sizes are not a shrink
// (target side < 1 or larger than the source) or memory runs out. Memory taken
// grows with the source width and the target width, never with the source height.
bool BeginAreaShrink(AreaShrink& shrink, int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                     uint8_t* target);

// Folds the next source row (4 × sourceWidth bytes) in; finished target rows
// are written as soon as no later source row touches them.
void AddAreaShrinkRow(AreaShrink& shrink, const uint8_t* row);

// True once every source row has been added (and so every target row written).
bool AreaShrinkDone(const AreaShrink& shrink);
