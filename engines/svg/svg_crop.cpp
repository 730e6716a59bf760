/*
 * Finds the inclusive box around an image's visible pixels and widens it by a small margin, kept
 * inside the image.
 */
#include "engines/svg/svg_parse.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------- crop

bool FindSvgContentCrop(const uint8_t* pixels, int width, int height, size_t rowPitch, SvgCrop& crop) {
    if (!pixels || width < 1 || height < 1 || rowPitch < static_cast<size_t>(width) * 4) return false;
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * rowPitch;
        for (int x = 0; x < width; ++x) {
            // The fourth byte is alpha; 3 or less counts as empty.
            if (row[static_cast<size_t>(x) * 4 + 3] <= 3) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return false;
    // An image of 1000 by 600 gets 600 / 50 = 12 pixels; shorter sides under 200 get 3.
    const int margin = std::max(3, std::min(width, height) / 50);
    crop.left = std::max(0, left - margin);
    crop.top = std::max(0, top - margin);
    crop.right = std::min(right + margin, width - 1);
    crop.bottom = std::min(bottom + margin, height - 1);
    return true;
}
