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
    // This Wine's source reader offers the decoded types (I420 video, float or
    // integer PCM audio) as the streams' types; the codecs, sizes and bit rates
    // then come from the files' own headers, where Windows names the streams'
    // own codecs. Formats are checked where the file's headers give them.
    const bool wine = RunningUnderWine();
    const wchar_t* mp4Video = L"320 × 240 · 25.00 FPS · 0.13 Mbps";
    const wchar_t* mp4Audio = L"44100 Hz · 2 ch · 127 kbps";
    const Expected cases[] = {
        {L"clip.mp4", L"H.264 / AVC", mp4Video, L"AAC", mp4Audio},
        {L"clip.mkv", L"H.264 / AVC", L"320 × 240 · 25.00 FPS", L"AAC", L"44100 Hz · 2 ch"},
        {L"clip.mov", L"H.264 / AVC", mp4Video, L"AAC", mp4Audio},
        {L"tone.wav", L"", L"", L"PCM", L"44100 Hz · 2 ch · 1411 kbps"},
        {L"tone.flac", L"", L"", L"FLAC", nullptr},
        {L"tagged-300.mp3", L"", L"", L"MP3", L"44100 Hz · 2 ch · 128 kbps"},
        {L"tone.m4a", L"", L"", L"AAC", mp4Audio},
        {L"tone.aac", L"", L"", L"AAC", L"44100 Hz · 2 ch · 129 kbps"},
    };
    for (const Expected& item : cases) {
        SCOPED_TRACE(Narrow(item.file));
        const MediaInfo info = Read(item.file);
        EXPECT_EQ(info.videoCodec, item.videoCodec);
        EXPECT_EQ(info.audioCodec, item.audioCodec);
        // Every fixture is 44.1 kHz stereo.
        EXPECT_EQ(info.audioFormat.rfind(L"44100 Hz · 2 ch", 0), 0u) << Narrow(info.audioFormat);
        if (wine) {
            EXPECT_EQ(info.videoFormat, item.videoFormat);
            const FileTracks file = ReadFileTracksFromPath(Fixture(item.file).c_str());
            EXPECT_EQ(info.audioFormat, item.audioFormat ? std::wstring(item.audioFormat)
                                                         : AudioSummary(44100, 2, (file.audio.bitsPerSecond + 4) / 8));
        } else if (!*item.videoFormat) {
            EXPECT_EQ(info.videoFormat, L"");
        }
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
