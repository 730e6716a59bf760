// Image fixtures written by the tests themselves through WIC.
#pragma once
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;  // straight alpha, top-down rows
};

Frame SolidFrame(int width, int height, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha = 255);
// Red top left, green top right, blue bottom left and `bottomRight` there:
// which corner lands where shows any flip, turn or crop.
Frame QuadrantFrame(int width, int height, COLORREF bottomRight);

// Writes the frames into one file of the given container (PNG, JPEG, TIFF, BMP).
bool WriteImageFile(const std::wstring& path, const GUID& container, const std::vector<Frame>& frames);

// A PNG whose header claims the given size, followed by a tiny, truncated
// data chunk: what a hostile file looks like to a decoder.
std::string PngClaimingSize(uint32_t width, uint32_t height);
