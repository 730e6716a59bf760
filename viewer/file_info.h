// The copyable plain-text summary of the current file (English in every language).
#pragma once
#include <string>

struct ViewerState;

// Lines separated by CR LF, no line break at the end; empty without a state.
std::wstring BuildFileInfoText(const ViewerState* state);
// The file information followed by the container and bounding-box lines.
std::wstring BuildTechnicalDetailsText(const ViewerState* state);
