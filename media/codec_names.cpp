/*
 * Turns the codec identifiers of four conventions into display names. Each public function
 * searches its own list and, when nothing matches, falls back to the identifier itself: as text
 * for four-character codes and Matroska strings, as hexadecimal for wave format tags. The two
 * four-character paths differ in byte order; FourccString expects the first character in the high
 * byte, so VideoFourccName reverses its value before calling it.
 */
#include "media/codec_names.h"

#include <cctype>
#include <cwchar>
#include <string_view>

namespace {

// Cuts the text at 64 characters, which bounds the display name however long the identifier is,
// and puts a question mark for each byte outside 0x20 to 0x7E.
std::wstring Widen(std::string_view text) {
    std::wstring wide;
    for (char c : text.substr(0, 64)) wide += (c >= 0x20 && c <= 0x7E) ? static_cast<wchar_t>(c) : L'?';
    return wide;
}

// Drops padding from the end only: 0x72617720 is 'raw ' and becomes "raw", while a space inside
// stays. A code of padding alone gives the dash.
std::wstring FourccString(uint32_t bigEndian) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>(bigEndian >> shift);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text.empty() ? std::wstring(L"—") : Widen(text);
}

}  // namespace

std::wstring Mp4SampleEntryName(uint32_t type) {
    static const struct {
        uint32_t type;
        const wchar_t* name;
    } kNames[] = {
        {FourccTag("avc1"), L"H.264 / AVC"}, {FourccTag("avc3"), L"H.264 / AVC"},     {FourccTag("hvc1"), L"H.265 / HEVC"},
        {FourccTag("hev1"), L"H.265 / HEVC"}, {FourccTag("av01"), L"AV1"},            {FourccTag("vp08"), L"VP8"},
        {FourccTag("vp09"), L"VP9"},          {FourccTag("mp4v"), L"MPEG-4 Visual"},  {FourccTag("jpeg"), L"Motion JPEG"},
        {FourccTag("mjpa"), L"Motion JPEG"},  {FourccTag("mjpb"), L"Motion JPEG"},    {FourccTag("apcn"), L"ProRes"},
        {FourccTag("mp4a"), L"AAC"},          {FourccTag("Opus"), L"Opus"},           {FourccTag("fLaC"), L"FLAC"},
        {FourccTag("ac-3"), L"AC-3"},         {FourccTag("ec-3"), L"E-AC-3"},         {FourccTag("alac"), L"ALAC"},
        {FourccTag(".mp3"), L"MP3"},          {FourccTag("lpcm"), L"PCM"},            {FourccTag("sowt"), L"PCM"},
        {FourccTag("twos"), L"PCM"},          {FourccTag("in24"), L"PCM"},            {FourccTag("fl32"), L"PCM Float"},
    };
    // The whole number must match, so case counts: 'Opus' is found, 'OPUS' is shown as written.
    for (const auto& entry : kNames)
        if (entry.type == type) return entry.name;
    return FourccString(type);
}

std::wstring MatroskaCodecName(const std::string& codecId) {
    static const struct {
        const char* id;
        const wchar_t* name;
    } kNames[] = {
        {"V_MPEG4/ISO/AVC", L"H.264 / AVC"}, {"V_MPEGH/ISO/HEVC", L"H.265 / HEVC"}, {"V_AV1", L"AV1"},
        {"V_VP8", L"VP8"},                   {"V_VP9", L"VP9"},                     {"V_MPEG4/ISO/", L"MPEG-4 Visual"},
        {"V_MPEG2", L"MPEG-2 Video"},        {"V_MJPEG", L"Motion JPEG"},           {"V_THEORA", L"Theora"},
        {"A_AAC", L"AAC"},                   {"A_MPEG/L3", L"MP3"},                 {"A_MPEG/L2", L"MP2"},
        {"A_OPUS", L"Opus"},                 {"A_VORBIS", L"Vorbis"},               {"A_FLAC", L"FLAC"},
        {"A_AC3", L"AC-3"},                  {"A_EAC3", L"E-AC-3"},                 {"A_DTS", L"DTS"},
        {"A_PCM/FLOAT", L"PCM Float"},       {"A_PCM/", L"PCM"},                    {"A_ALAC", L"ALAC"},
    };
    // Exact names first, then families named by their prefix ("A_AAC/MPEG4/LC").
    for (const auto& entry : kNames)
        if (codecId == entry.id) return entry.name;
    // List order decides here: "A_PCM/FLOAT/IEEE" starts with both PCM entries and becomes "PCM
    // Float" only because that entry stands before "A_PCM/". A longer prefix must go ahead of the
    // shorter one it extends.
    for (const auto& entry : kNames)
        if (codecId.rfind(entry.id, 0) == 0) return entry.name;
    return Widen(codecId);
}

std::wstring WaveFormatName(uint16_t formatTag) {
    switch (formatTag) {
        case 0x0001: return L"PCM";
        case 0x0002: return L"MS ADPCM";
        case 0x0003: return L"PCM Float";
        case 0x0006: return L"A-law";
        case 0x0007: return L"µ-law";
        case 0x0011: return L"IMA ADPCM";
        case 0x0050: return L"MP2";
        case 0x0055: return L"MP3";
        case 0x00FF: case 0x1610: return L"AAC";
        case 0x0160: case 0x0161: return L"Windows Media Audio";
        case 0x0162: return L"Windows Media Audio 9";
        case 0x2000: return L"AC-3";
        case 0xF1AC: return L"FLAC";
        default: {
            wchar_t text[16] = {};
            swprintf(text, 16, L"0x%04X", formatTag);
            return text;
        }
    }
}

std::wstring VideoFourccName(uint32_t fourcc) {
    std::string text;
    // The low byte comes first: 0x34363248 gives "H264". Upper case serves the comparisons only,
    // so 'xvid' and 'XVID' share a name.
    for (int i = 0; i < 4; ++i) text += static_cast<char>(std::toupper(static_cast<unsigned char>(fourcc >> (8 * i))));
    if (text == "H264" || text == "X264" || text == "AVC1") return L"H.264 / AVC";
    if (text == "HEVC" || text == "H265" || text == "HVC1") return L"H.265 / HEVC";
    if (text == "XVID" || text == "DIVX" || text == "DX50" || text == "FMP4" || text == "MP4V") return L"MPEG-4 Visual";
    if (text == "MJPG") return L"Motion JPEG";
    if (text == "MPG2") return L"MPEG-2 Video";
    if (text == "VP80") return L"VP8";
    if (text == "VP90") return L"VP9";
    if (text == "WMV3") return L"Windows Media Video 9";
    uint32_t bigEndian = 0;
    // Rebuilt from the untouched value, so an unknown code keeps its own case.
    for (int i = 0; i < 4; ++i) bigEndian = bigEndian << 8 | ((fourcc >> (8 * i)) & 0xFF);
    return FourccString(bigEndian);
}
