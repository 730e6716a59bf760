// The media header reader: codec names, sizes, sample rates, channels and the
// file's own bit rates of ffmpeg-made files in each container, beside what
// ffprobe reads of them; names of codec identifiers; cut and mutated files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "media/codec_names.h"
#include "media/media_info.h"
#include "media/media_tracks.h"
#include "tests/support/test_support.h"

namespace {

// One row of expected answers for one fixture. Picture size is not a column because each fixture
// with video is 320 × 240, which the test checks as a constant.
struct Expected {
    const wchar_t* file;
    const wchar_t* container;
    const wchar_t* videoCodec;  // "" for none
    const wchar_t* audioCodec;
    uint32_t sampleRate, channels;
};

// Both the fixture test and the cut-and-mutate test walk this table, so a new row is covered by
// both. A new row also needs its lines in streams.txt, and the stream count asserted below has to
// follow.
const Expected kFiles[] = {
    {L"clip.mp4", L"MP4", L"H.264 / AVC", L"AAC", 44100, 2},
    {L"clip.mov", L"MP4", L"H.264 / AVC", L"AAC", 44100, 2},
    {L"clip.mkv", L"Matroska", L"H.264 / AVC", L"AAC", 44100, 2},
    {L"hevc-opus.mp4", L"MP4", L"H.265 / HEVC", L"Opus", 48000, 2},
    {L"vp8-vorbis.mkv", L"Matroska", L"VP8", L"Vorbis", 44100, 2},
    {L"clip.avi", L"AVI", L"MPEG-4 Visual", L"MP3", 44100, 2},
    {L"tone.wav", L"WAV", L"", L"PCM", 44100, 2},
    {L"tone.flac", L"FLAC", L"", L"FLAC", 44100, 2},
    {L"tagged-300.mp3", L"MPEG audio", L"", L"MP3", 44100, 2},
    {L"vbr.mp3", L"MPEG audio", L"", L"MP3", 44100, 2},
    {L"tone.m4a", L"MP4", L"", L"AAC", 44100, 2},
    {L"tone.aac", L"ADTS", L"", L"AAC", 44100, 2},
};

// ffprobe's bit rate of each fixture's streams (tools/make_fixtures.sh); 0 where it states none.
std::map<std::string, uint32_t> ProbedRates() {
    // Keyed by file name and stream kind joined with a blank, such as "clip.mp4 video", the form
    // the lookups build again.
    std::map<std::string, uint32_t> rates;
    std::istringstream lines(ReadFileBytes(Fixture(L"streams.txt")));
    // Extraction splits on white space, so a fixture's name may not contain a blank; the loop ends
    // at the first line without all three words.
    std::string file, kind, rate;
    while (lines >> file >> kind >> rate) rates[file + " " + kind] = rate == "N/A" ? 0 : static_cast<uint32_t>(std::stoul(rate));
    return rates;
}

TEST(MediaTracks, CodecsSizesAndRatesOfEachFixture) {
    const std::map<std::string, uint32_t> probed = ProbedRates();
    // Asserted before the loop because map::at throws on a missing key, which would say less about
    // a short or stale list than this count does.
    ASSERT_EQ(probed.size(), 19u) << "streams.txt lists every stream";
    for (const Expected& item : kFiles) {
        SCOPED_TRACE(Narrow(item.file));
        const FileTracks tracks = ReadFileTracksFromPath(Fixture(item.file).c_str());
        EXPECT_EQ(tracks.container, item.container);
        EXPECT_EQ(tracks.video.codec, item.videoCodec);
        EXPECT_EQ(tracks.audio.codec, item.audioCodec);
        EXPECT_EQ(tracks.audio.sampleRate, item.sampleRate);
        EXPECT_EQ(tracks.audio.channels, item.channels);
        const std::string name = Narrow(item.file);
        // The first character of an empty string is its terminating zero, so audio-only rows skip
        // the picture checks.
        if (*item.videoCodec) {
            EXPECT_EQ(tracks.video.width, 320u);
            EXPECT_EQ(tracks.video.height, 240u);
            // An AVI header states no video rate; elsewhere ours is ffprobe's, or none where it finds none.
            const uint32_t expected = tracks.container == L"AVI" ? 0 : probed.at(name + " video");
            // The tolerance is two percent: an expected 127000 allows 2540 either way. An expected
            // 0 also makes the tolerance 0, so the reader must then report exactly no rate.
            EXPECT_NEAR(tracks.video.bitsPerSecond, expected, expected / 50.0) << "video";
        }
        if (tracks.container == L"FLAC") {
            // ffprobe states none; ours is the stream's bytes over its length, below the PCM rate.
            EXPECT_GT(tracks.audio.bitsPerSecond, 10000u);
            // 44100 samples × 2 channels × 16 bits gives 1411200 bits per second, the rate without
            // compression.
            EXPECT_LT(tracks.audio.bitsPerSecond, 1411200u);
        } else {
            const uint32_t expected = probed.at(name + " audio");
            EXPECT_NEAR(tracks.audio.bitsPerSecond, expected, expected / 50.0) << "audio";
        }
    }
    // Content that is not recognised gives empty names instead of an error; joining the three
    // strings checks them in one comparison.
    const FileTracks garbage = ReadFileTracksFromPath(Fixture(L"garbage.mkv").c_str());
    EXPECT_EQ(garbage.container + garbage.video.codec + garbage.audio.codec, L"");
    EXPECT_EQ(ReadFileTracksFromPath(L"Z:\\no\\such\\file.mp4").container, L"");
}

// The four functions take different keys. MP4 types have their first character in the high byte,
// Matroska identifiers are text, wave formats are 16-bit tags, and video FourCCs have their first
// character in the low byte, so swapping the two 32-bit kinds would reverse the letters.
TEST(MediaTracks, NamesOfCodecIdentifiers) {
    EXPECT_EQ(Mp4SampleEntryName(0x61766331), L"H.264 / AVC");  // avc1
    EXPECT_EQ(Mp4SampleEntryName(0x68657631), L"H.265 / HEVC");  // hev1
    EXPECT_EQ(Mp4SampleEntryName(0x61763031), L"AV1");           // av01
    EXPECT_EQ(Mp4SampleEntryName(0x77787977), L"wxyw");          // unknown: the type itself
    // Bytes that can't be printed become one question mark each, while a zero type gets the dash
    // of the next check.
    EXPECT_EQ(Mp4SampleEntryName(0x01020304), L"????");
    EXPECT_EQ(Mp4SampleEntryName(0), L"—");
    // Trailing profile parts don't hide the codec, yet for V_MPEG4/ISO the last part decides
    // between two different names.
    EXPECT_EQ(MatroskaCodecName("A_AAC/MPEG4/LC/SBR"), L"AAC");
    EXPECT_EQ(MatroskaCodecName("V_MPEG4/ISO/ASP"), L"MPEG-4 Visual");
    EXPECT_EQ(MatroskaCodecName("V_MPEG4/ISO/AVC"), L"H.264 / AVC");
    EXPECT_EQ(MatroskaCodecName("A_PCM/FLOAT/IEEE"), L"PCM Float");
    EXPECT_EQ(MatroskaCodecName("A_PCM/INT/LIT"), L"PCM");
    EXPECT_EQ(MatroskaCodecName("S_TEXT/UTF8"), L"S_TEXT/UTF8");
    // The explicit length 4 covers 'V', '_' and two unprintable bytes, hence exactly two question
    // marks.
    EXPECT_EQ(MatroskaCodecName(std::string("V_\x01\xFF", 4)), L"V_??");
    EXPECT_EQ(WaveFormatName(0x0055), L"MP3");
    EXPECT_EQ(WaveFormatName(0x1610), L"AAC");
    EXPECT_EQ(WaveFormatName(0x1234), L"0x1234");
    EXPECT_EQ(VideoFourccName(0x34363248), L"H.264 / AVC");  // "H264", first character in the low byte
    EXPECT_EQ(VideoFourccName(0x34363268), L"H.264 / AVC");  // "h264"
    EXPECT_EQ(VideoFourccName(0x44495658), L"MPEG-4 Visual");  // "XVID"
    // 0x31435641 spells "AVC1" from the low byte up; adding one to the top byte turns '1' into
    // '2'. The result is no known code, so its own characters come back.
    EXPECT_EQ(VideoFourccName(0x31435641 + 0x01000000), L"AVC2");
}

// Reads of a file in memory, counted.
struct CountedBytes {
    std::string bytes;
    int reads = 0;
    // Bytes asked for, not bytes delivered: refused reads count too.
    uint64_t total = 0;
};
bool CountedRead(const void* context, uint64_t offset, size_t count, uint8_t* out) {
    // The callback's signature passes a const context, but the object behind it was never const,
    // so casting that away to update the counters is allowed.
    auto* file = static_cast<CountedBytes*>(const_cast<void*>(context));
    ++file->reads;
    // Counting comes before the range check. A request for gigabytes thus breaks the tests' limits
    // even though it is refused and copies nothing.
    file->total += count;
    // The offset is tested first so that the subtraction can't wrap, and offset + count is never
    // formed, which could overflow. With 40 bytes, offset 36 and count 8: 8 > 4, so the read
    // fails.
    if (offset > file->bytes.size() || count > file->bytes.size() - offset) return false;
    std::memcpy(out, file->bytes.data() + offset, count);
    return true;
}
// Clears the counters first, so each limit applies to a single run, and takes the size anew
// because the tests change the bytes between runs.
FileTracks ReadCounted(CountedBytes& file) {
    file.reads = 0;
    file.total = 0;
    return ReadFileTracks(ByteRanges{file.bytes.size(), CountedRead, &file});
}

// Damaged input has no one right answer, so only the length of the names is limited; a name copied
// straight from a corrupt field would exceed it.
bool Bounded(const FileTracks& tracks) {
    return tracks.video.codec.size() <= 64 && tracks.audio.codec.size() <= 64 && tracks.container.size() <= 16;
}

TEST(MediaTracks, CutAndMutatedFilesStayBounded) {
    // The fixed seed repeats the same edits on each run, so a round named in a failure can be
    // found again.
    std::mt19937 random(29);
    for (const Expected& item : kFiles) {
        SCOPED_TRACE(Narrow(item.file));
        CountedBytes file{ReadFileBytes(Fixture(item.file))};
        // The random positions below are taken modulo the size, which must not be zero.
        ASSERT_FALSE(file.bytes.empty());
        const std::string whole = file.bytes;
        // Every cut from a few bytes to the whole file, in 97 steps.
        for (size_t length = 0; length <= whole.size(); length += whole.size() / 97 + 1) {
            // The + 1 in the step keeps the loop moving for a file under 97 bytes, where the
            // division gives 0.
            file.bytes = whole.substr(0, length);
            const FileTracks tracks = ReadCounted(file);
            EXPECT_TRUE(Bounded(tracks)) << length;
            EXPECT_LE(file.total, whole.size() + 64) << length;
        }
        // Seeded mutations: bytes overwritten, sizes made huge.
        for (int round = 0; round < 200; ++round) {
            file.bytes = whole;
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int edit = 0; edit < edits; ++edit) {
                // The inner draw picks the range: half the time the first 4096 bytes, where
                // headers are dense, otherwise the whole file. For 10000 bytes the bound is 4096
                // or 10000; for 3000 it is 3000 both times.
                const size_t at = random() % std::min<size_t>(file.bytes.size(), 4096 + (random() % 2) * file.bytes.size());
                // About a third of the edits write 0xFF, which turns length fields into huge
                // values.
                file.bytes[at] = static_cast<char>(random() % 3 == 0 ? 0xFF : random());
            }
            const FileTracks tracks = ReadCounted(file);
            EXPECT_TRUE(Bounded(tracks)) << round;
            // Limits the number of calls as well, because a loop of tiny or empty reads would stay
            // under the byte limit.
            EXPECT_LE(file.reads, 8192) << round;
            EXPECT_LE(file.total, 2 * whole.size() + (1u << 20)) << round;
        }
    }
}

TEST(MediaTracks, HostileSizesReadNothingLarge) {
    // A 'moov' claiming four gigabytes in a file of 40 bytes, an EBML header
    // whose size runs past the end, RIFF lists longer than the file.
    const std::string cases[] = {
        std::string("\0\0\0\x10" "ftypisom\0\0\0\0", 16) + std::string("\xFF\xFF\xFF\xF0moov", 8) + std::string(16, 'x'),
        std::string("\0\0\0\x01moov\0\0\0\x01\0\0\0\0", 16) + std::string(24, 'x'),
        std::string("\x1A\x45\xDF\xA3\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12) + std::string(40, 'x'),
        std::string("RIFF\xFF\xFF\xFF\x7F" "AVI LIST\xFF\xFF\xFF\x7Fhdrl", 24) + std::string(40, 'x'),
        std::string("RIFF\x10\0\0\0WAVEfmt \xFF\xFF\xFF\x7F", 20) + std::string(40, 'x'),
        std::string("ID3\x04\0\0\x7F\x7F\x7F\x7F", 10) + std::string(40, 'x'),
        std::string("fLaC\0\xFF\xFF\xFF", 8) + std::string(40, 'x'),
    };
    for (const std::string& bytes : cases) {
        CountedBytes file{bytes};
        const FileTracks tracks = ReadCounted(file);
        EXPECT_TRUE(Bounded(tracks));
        EXPECT_EQ(tracks.video.codec, L"") << file.bytes.size();
        // The inputs are 40 to 64 bytes long, so 256 leaves room for some rereading, but one
        // request sized by a claimed length would exceed it.
        EXPECT_LE(file.total, 256u) << Narrow(tracks.container);
    }
}

TEST(MediaTracks, FileTracksNameDecodedStreams) {
    // Media subtypes share one GUID tail; the first field holds the FourCC, low byte first, or the
    // wave format tag.
    const GUID i420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    const GUID h264 = {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    const GUID pcmFloat = {0x0003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    const GUID aac = {0x1610, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    EXPECT_TRUE(IsDecodedSubtype(i420));
    EXPECT_TRUE(IsDecodedSubtype(pcmFloat));
    EXPECT_FALSE(IsDecodedSubtype(h264));
    EXPECT_FALSE(IsDecodedSubtype(aac));

    FileTrack fileVideo{L"H.264 / AVC", 320, 240, 0, 0, 127012};
    FileTrack fileAudio{L"AAC", 0, 0, 44100, 1, 127887};
    const FileTrack none;
    const struct {
        GUID subtype;
        const FileTrack* file;
        const wchar_t *codec, *summary;
    } videoCases[] = {
        {i420, &fileVideo, L"H.264 / AVC", L"320 × 240 · 25.00 FPS · 0.13 Mbps"},
        {h264, &fileVideo, L"H.264 / AVC", L"640 × 480 · 25.00 FPS · 2.00 Mbps"},  // the platform's own answer
        {i420, &none, L"I420", L"640 × 480 · 25.00 FPS · 2.00 Mbps"},
    };
    // The platform's 640 × 480 and 2 Mbps differ from the file's values on purpose, so the summary
    // shows which source was used. A decoded subtype yields to the file's track if there is one;
    // the frame rate comes from the platform in all three cases.
    for (const auto& c : videoCases) {
        StreamFacts platform;
        platform.found = true;
        platform.subtype = c.subtype;
        platform.width = 640, platform.height = 480, platform.rateNumerator = 25, platform.rateDenominator = 1;
        platform.bitsPerSecond = 2000000;
        std::wstring codec, summary;
        DescribeVideo(platform, *c.file, codec, summary);
        EXPECT_EQ(codec, c.codec);
        EXPECT_EQ(summary, c.summary);
    }
    fileVideo.bitsPerSecond = 0;
    // Only the width is cleared. The height of 240 stays, yet the size must come from the
    // platform.
    fileVideo.width = 0;
    StreamFacts decodedVideo;
    decodedVideo.found = true;
    decodedVideo.subtype = i420;
    decodedVideo.width = 320, decodedVideo.height = 240, decodedVideo.rateNumerator = 30000, decodedVideo.rateDenominator = 1001;
    std::wstring codec, summary;
    DescribeVideo(decodedVideo, fileVideo, codec, summary);
    EXPECT_EQ(summary, L"320 × 240 · 29.97 FPS") << "no size of its own, no rate: the platform's size and no rate";

    StreamFacts decodedAudio;
    decodedAudio.found = true;
    decodedAudio.subtype = pcmFloat;
    // 48000 × 2 channels × 4 bytes is 384000 bytes per second, or 3072 kbps: the rate of decoded
    // samples, to be shown only when the file has no track.
    decodedAudio.sampleRate = 48000, decodedAudio.channels = 2, decodedAudio.bytesPerSecond = 384000;
    DescribeAudio(decodedAudio, fileAudio, codec, summary);
    EXPECT_EQ(codec, L"AAC");
    // Kilobits are cut, not rounded: 127887 gives 127.
    EXPECT_EQ(summary, L"44100 Hz · 1 ch · 127 kbps");
    fileAudio.bitsPerSecond = 0;
    fileAudio.sampleRate = 0;
    DescribeAudio(decodedAudio, fileAudio, codec, summary);
    // Fields are filled in one by one: the missing sample rate comes from the platform, the single
    // channel still from the file, and the missing bit rate is left out.
    EXPECT_EQ(summary, L"48000 Hz · 1 ch");
    DescribeAudio(decodedAudio, none, codec, summary);
    EXPECT_EQ(codec, L"PCM Float");
    EXPECT_EQ(summary, L"48000 Hz · 2 ch · 3072 kbps");
}

}  // namespace
