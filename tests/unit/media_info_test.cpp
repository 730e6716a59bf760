// Media texts: codec names, FOURCC fallback, stream summaries and durations.
#include <gtest/gtest.h>

#include <mfapi.h>

#include <cstdint>
#include <string>

#include "media/media_info.h"

namespace {

GUID FourccForm(uint32_t first) { return {first, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }

struct CodecCase {
    GUID subtype;
    const wchar_t* name;
};

TEST(MediaInfoText, CodecTableThenFourccFallback) {
    const CodecCase cases[] = {
        {MFVideoFormat_H264, L"H.264 / AVC"},
        {MFVideoFormat_HEVC, L"H.265 / HEVC"},
        {{0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}, L"MPEG-2 Video"},
        {MFVideoFormat_WMV3, L"Windows Media Video 9"},
        {MFVideoFormat_MJPG, L"Motion JPEG"},
        {MFAudioFormat_AAC, L"AAC"},
        {MFAudioFormat_MP3, L"MP3"},
        {FourccForm(0xF1AC), L"FLAC"},
        {MFAudioFormat_PCM, L"PCM"},
        {MFAudioFormat_Float, L"PCM Float"},
        {MFAudioFormat_WMAudioV9, L"Windows Media Audio 9"},
        // Not in the table: the FOURCC itself.
        {FourccForm('V' | 'P' << 8 | '9' << 16 | '0' << 24), L"VP90"},
        {FourccForm('a' | 'v' << 8 | '0' << 16 | '1' << 24), L"av01"},
        // Only the bytes before the first zero count.
        {FourccForm('A' | 'B' << 8), L"AB"},
        // A format tag whose first byte is zero leaves nothing.
        {FourccForm(0x2000), L"—"},
        {FourccForm(0), L"—"},
        // Control characters and bytes above 0x7E are not a name.
        {FourccForm('V' | 0x07 << 8 | '9' << 16 | '0' << 24), L"—"},
        {FourccForm(0x0D0A4142), L"—"},
        {FourccForm('H' | 0xE9 << 8 | 'V' << 16 | 'C' << 24), L"—"},
        // Not of the FOURCC form at all.
        {{0x34363248, 0x0001, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, L"—"},
        {{0x34363248, 0x0000, 0x0011, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, L"—"},
        {{0x34363248, 0x0000, 0x0010, {0x81, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, L"—"},
        {{0x34363248, 0x0000, 0x0010, {0x80, 0x01, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}, L"—"},
        {GUID_NULL, L"—"},
    };
    for (const CodecCase& item : cases) {
        wchar_t name[64];
        StringFromGUID2(item.subtype, name, 64);
        EXPECT_EQ(CodecName(item.subtype), item.name) << "subtype " << testing::PrintToString(std::wstring(name));
    }
    // The table wins over the FOURCC for the same GUID.
    EXPECT_EQ(CodecName(FourccForm('H' | '2' << 8 | '6' << 16 | '4' << 24)), L"H.264 / AVC");
}

TEST(MediaInfoText, VideoSummary) {
    EXPECT_EQ(VideoSummary(1920, 1080, 30000, 1001, 8000000), L"1920 × 1080 · 29.97 FPS · 8.00 Mbps");
    EXPECT_EQ(VideoSummary(320, 240, 25, 1, 0), L"320 × 240 · 25.00 FPS · 0.00 Mbps");
    // A missing frame rate reads as 0 / 0.
    EXPECT_EQ(VideoSummary(640, 360, 0, 0, 1500000), L"640 × 360 · 0.00 FPS · 1.50 Mbps");
    EXPECT_EQ(VideoSummary(0, 0, 30, 0, 0), L"0 × 0 · 0.00 FPS · 0.00 Mbps");
    EXPECT_EQ(VideoSummary(UINT32_MAX, UINT32_MAX, UINT32_MAX, 1, UINT32_MAX),
              L"4294967295 × 4294967295 · 4294967295.00 FPS · 4294.97 Mbps");
}

TEST(MediaInfoText, AudioSummaryBitRateNeverWraps) {
    EXPECT_EQ(AudioSummary(44100, 2, 16000), L"44100 Hz · 2 ch · 128 kbps");
    EXPECT_EQ(AudioSummary(44100, 2, 176400), L"44100 Hz · 2 ch · 1411 kbps");
    EXPECT_EQ(AudioSummary(0, 0, 0), L"0 Hz · 0 ch · 0 kbps");
    // 536,870,911 × 8 still fits 32 bits; one more byte per second does not.
    EXPECT_EQ(AudioSummary(48000, 8, 536870911), L"48000 Hz · 8 ch · 4294967 kbps");
    EXPECT_EQ(AudioSummary(48000, 8, 536870912), L"48000 Hz · 8 ch · 4294967 kbps");
    EXPECT_EQ(AudioSummary(48000, 8, 1000000000), L"48000 Hz · 8 ch · 8000000 kbps");
    EXPECT_EQ(AudioSummary(48000, 8, UINT32_MAX), L"48000 Hz · 8 ch · 34359738 kbps");
}

TEST(MediaInfoText, Durations) {
    const struct {
        int64_t hundredNanoseconds;
        const wchar_t* text;
    } cases[] = {
        {0, L"00:00:00"},
        {9999999, L"00:00:00"},
        {20000000, L"00:00:02"},
        {37259000000, L"01:02:05"},
        {100ll * 3600 * 10000000, L"100:00:00"},
        // The largest count of seconds that fits 32 bits, and one past it.
        {4294967295ll * 10000000, L"1193046:28:15"},
        {4294967296ll * 10000000, L"—"},
        {INT64_MAX, L"—"},
        {-1, L"—"},
        {INT64_MIN, L"—"},
    };
    for (const auto& item : cases) EXPECT_EQ(DurationText(item.hundredNanoseconds), item.text) << item.hundredNanoseconds;
}

TEST(MediaInfoText, CoverArtMustBeAtLeast96PixelsEachWay) {
    EXPECT_TRUE(IsUsableCoverArt(96, 96));
    EXPECT_TRUE(IsUsableCoverArt(300, 300));
    EXPECT_FALSE(IsUsableCoverArt(95, 300));
    EXPECT_FALSE(IsUsableCoverArt(300, 95));
    EXPECT_FALSE(IsUsableCoverArt(64, 64));
    EXPECT_FALSE(IsUsableCoverArt(1, 1));
}

}  // namespace
