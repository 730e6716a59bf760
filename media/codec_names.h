// Display names of the codec identifiers media files use ("H.264 / AVC" for
// an MP4 'avc1' sample entry, a Matroska "V_MPEG4/ISO/AVC" or an AVI "H264").
// An identifier without a name of ours is shown as the file writes it, with
// anything unprintable as "?".
#pragma once
#include <cstdint>
#include <string>

// A four-character code as a number, first character in the high byte ('avc1' → 0x61766331).
constexpr uint32_t FourccTag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

std::wstring Mp4SampleEntryName(uint32_t type);  // as FourccTag gives it
std::wstring MatroskaCodecName(const std::string& codecId);
std::wstring WaveFormatName(uint16_t formatTag);
std::wstring VideoFourccName(uint32_t fourcc);  // AVI's biCompression, first character in the low byte
