// Writes 32-bit BGRA pixels (top-down rows) as a PNG file through WIC.
#pragma once
#include <cstdint>
#include <string>

bool WritePngFile(const std::wstring& path, int width, int height, const uint8_t* bgra, bool keepAlpha);
