// Media texts read from the fixture files through the platform's readers, as
// the information panel shows them.
#include <gtest/gtest.h>

#include <string>

#include "base/wine_policy.h"
#include "media/media_info.h"
#include "tests/support/test_support.h"

namespace {

constexpr DWORD kGenerousMs = 60000;  // only keeps a hung reader from hanging the run

struct Expected {
    const wchar_t* file;
    const wchar_t* videoCodec;
    const wchar_t* videoFormat;
    const wchar_t* audioCodec;
    const wchar_t* audioFormat;
};

MediaInfo Read(const wchar_t* name) {
    MediaInfo info;
    EXPECT_TRUE(ReadMediaInfoWithin(Fixture(name).c_str(), kGenerousMs, &info)) << Narrow(name);
    return info;
}

TEST(MediaFiles, StreamTextsOfEachContainer) {
    // This Wine's source reader offers the decoded types first (I420 video,
    // float or integer PCM audio) where Windows names the stream's own codec.
    const bool wine = RunningUnderWine();
    const wchar_t* video = L"320 × 240 · 25.00 FPS · 0.00 Mbps";
    const Expected cases[] = {
        {L"clip.mp4", wine ? L"I420" : L"H.264 / AVC", video, wine ? L"PCM Float" : L"AAC", nullptr},
        {L"clip.mkv", wine ? L"I420" : L"H.264 / AVC", video, wine ? L"PCM Float" : L"AAC", nullptr},
        {L"clip.mov", wine ? L"I420" : L"H.264 / AVC", video, wine ? L"PCM Float" : L"AAC", nullptr},
        {L"tone.wav", L"", L"", L"PCM", L"44100 Hz · 2 ch · 1411 kbps"},
        {L"tone.flac", L"", L"", wine ? L"PCM" : L"FLAC", nullptr},
        {L"tagged-300.mp3", L"", L"", wine ? L"PCM" : L"MP3", nullptr},
        {L"tone.m4a", L"", L"", wine ? L"PCM Float" : L"AAC", nullptr},
        {L"tone.aac", L"", L"", wine ? L"PCM Float" : L"AAC", nullptr},
    };
    for (const Expected& item : cases) {
        SCOPED_TRACE(Narrow(item.file));
        const MediaInfo info = Read(item.file);
        EXPECT_EQ(info.videoCodec, item.videoCodec);
        if (wine || !*item.videoFormat) EXPECT_EQ(info.videoFormat, item.videoFormat);
        EXPECT_EQ(info.audioCodec, item.audioCodec);
        // Every fixture is 44.1 kHz stereo; the bit rate is the codec's own.
        EXPECT_EQ(info.audioFormat.rfind(L"44100 Hz · 2 ch · ", 0), 0u) << Narrow(info.audioFormat);
        if (item.audioFormat) EXPECT_EQ(info.audioFormat, item.audioFormat);
        if (wine && !item.audioFormat)
            EXPECT_EQ(info.audioFormat, info.audioCodec == L"PCM" ? L"44100 Hz · 2 ch · 1411 kbps" : L"44100 Hz · 2 ch · 2822 kbps");
        EXPECT_EQ(info.duration, L"00:00:02");
    }
}

TEST(MediaFiles, TagsWhereThePropertySystemReadsThem) {
    const MediaInfo info = Read(L"tagged-300.mp3");
    if (RunningUnderWine()) {
        // This Wine's Shell items have no property store: the texts stay empty.
        EXPECT_EQ(info.title + info.artist + info.album, L"");
    } else {
        EXPECT_EQ(info.title, L"Quorva Tone");
        EXPECT_EQ(info.artist, L"Test Artist");
        EXPECT_EQ(info.album, L"Fixture Album");
    }
}

TEST(MediaFiles, UnreadableFilesLeaveEveryTextEmpty) {
    ScratchFolder folder;
    const std::wstring empty = folder.path() + L"\\empty.mp4";
    const std::wstring truncated = folder.path() + L"\\truncated.mp4";
    WriteFileBytes(empty, "");
    WriteFileBytes(truncated, ReadFileBytes(Fixture(L"clip.mp4")).substr(0, 1500));
    for (const std::wstring& path : {Fixture(L"garbage.mkv"), empty, truncated, folder.path() + L"\\missing.wav"}) {
        SCOPED_TRACE(Narrow(path));
        MediaInfo info;
        info.duration = L"stale";
        ASSERT_TRUE(ReadMediaInfoWithin(path.c_str(), kGenerousMs, &info));
        EXPECT_EQ(info.videoCodec + info.videoFormat + info.audioCodec + info.audioFormat + info.duration, L"");
    }
}

}  // namespace
