// Drawing and formatting helpers shared by the view, the toolbar and the
// information panel.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Fills a rounded rectangle (a region of right − left by bottom − top pixels).
void FillRoundRegion(HDC dc, int left, int top, int right, int bottom, int corner, COLORREF color);

// Byte counts as "%.2f %s" in B, KB, MB or GB (powers of 1024).
std::wstring FormatByteSize(uint64_t bytes);
