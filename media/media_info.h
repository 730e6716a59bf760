// What an audio or video file says about itself: tags from the Windows
// property system and, from a Media Foundation source reader, the codec and
// format of its first video and audio streams and its duration. Where the
// reader offers a decoder's output (raw pictures or samples) as a stream's
// type, the codec, size and bit rate come from the file's own headers.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "media/media_tracks.h"

struct MediaInfo {
    std::wstring title, artist, album;
    std::wstring videoCodec, videoFormat, audioCodec, audioFormat;
    std::wstring duration;
};

// The display name of a Media Foundation subtype: a known codec, the FOURCC
// of a FOURCC-form GUID, or "—".
std::wstring CodecName(const GUID& subtype);
// The four bytes of a FOURCC, least significant first, up to the first zero;
// "—" when that leaves nothing or a byte that is not printable ASCII.
std::wstring FourccText(uint32_t fourcc);
// "1920 × 1080 · 29.97 FPS · 8.00 Mbps"; a zero denominator counts as 0 FPS.
std::wstring VideoSummary(uint32_t width, uint32_t height, uint32_t rateNumerator, uint32_t rateDenominator,
                          uint32_t bitsPerSecond);
// "44100 Hz · 2 ch · 128 kbps"; the bit rate never wraps.
std::wstring AudioSummary(uint32_t samplesPerSecond, uint32_t channels, uint32_t bytesPerSecond);
// The same without the bit rate, for a stream whose rate nobody states.
std::wstring VideoSummary(uint32_t width, uint32_t height, uint32_t rateNumerator, uint32_t rateDenominator);
std::wstring AudioSummary(uint32_t samplesPerSecond, uint32_t channels);

// What the source reader said about one stream.
struct StreamFacts {
    bool found = false;
    GUID subtype{};
    uint32_t width = 0, height = 0, rateNumerator = 0, rateDenominator = 0, bitsPerSecond = 0;  // video
    uint32_t sampleRate = 0, channels = 0, bytesPerSecond = 0;                                 // audio
};
// Whether a subtype is a decoder's output (uncompressed pictures or PCM
// samples) rather than a compressed stream's codec.
bool IsDecodedSubtype(const GUID& subtype);
// Whether the file's own track should name a stream the reader described.
bool PreferFileTrack(const StreamFacts& platform, const FileTrack& file);
// The codec and summary lines of a stream: the reader's, or the file's track
// (its codec, its size, sample rate and channels where it states them, and
// its own bit rate or none) where PreferFileTrack says so.
void DescribeVideo(const StreamFacts& platform, const FileTrack& file, std::wstring& codec, std::wstring& summary);
void DescribeAudio(const StreamFacts& platform, const FileTrack& file, std::wstring& codec, std::wstring& summary);
// "hh:mm:ss" of a duration in 100-ns units; "—" for a negative one or one
// longer than 2^32 - 1 seconds.
std::wstring DurationText(int64_t hundredNanoseconds);

// Whether the reader found a video or an audio stream.
inline bool HasStream(const MediaInfo& info) {
    return !info.videoCodec.empty() || !info.videoFormat.empty() || !info.audioCodec.empty() || !info.audioFormat.empty();
}

// Reads the tags and the stream headers on the calling thread (no sample is
// decoded). Every part that fails stays empty.
MediaInfo ReadMediaInfo(const wchar_t* path);

// ReadMediaInfo on a worker thread of its own, waiting at most `timeoutMs`:
// a source that hangs in the platform's parsers cannot hold the caller. True
// with `info` filled when the reader finished in time; on a time-out the
// worker finishes (or not) on its own and its answer is dropped.
bool ReadMediaInfoWithin(const wchar_t* path, DWORD timeoutMs, MediaInfo* info);

// Cover art smaller than this in either direction is a Shell placeholder, not a picture.
constexpr int kSmallestCoverArt = 96;
inline bool IsUsableCoverArt(int width, int height) { return width >= kSmallestCoverArt && height >= kSmallestCoverArt; }
