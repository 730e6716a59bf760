/*
 * Gathers tags, codec names, format lines and duration of one media file as display text.
 * ReadMediaInfo takes the tags from the property store, then ReadStreams asks a source reader
 * about the first video and audio streams, turns to the file's headers when a stream's type is a
 * decoder's output, and lets DescribeVideo and DescribeAudio choose between the two sources.
 * ReadMediaInfoWithin runs the same work on a worker thread and reads the shared InfoRequest only
 * once that thread has ended. ReadMediaInfo does not initialize COM itself; InfoWorker does so
 * before calling it.
 */
#include "media/media_info.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <propsys.h>
#include <propvarutil.h>
#include <shobjidl.h>

#include <cstdio>
#include <memory>

#include "base/com_ptr.h"

namespace {

constexpr wchar_t kDash[] = L"—";
constexpr size_t kSummaryLength = 128;
constexpr size_t kPropertyLength = 512;

constexpr PROPERTYKEY kTitleKey = {{0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}}, 2};
constexpr PROPERTYKEY kArtistKey = {{0x56A3372E, 0xCE9C, 0x11D2, {0x9F, 0x0E, 0x00, 0x60, 0x97, 0xC6, 0x86, 0xF6}}, 2};
constexpr PROPERTYKEY kAlbumKey = {{0x56A3372E, 0xCE9C, 0x11D2, {0x9F, 0x0E, 0x00, 0x60, 0x97, 0xC6, 0x86, 0xF6}}, 4};

// Media Foundation subtypes are FOURCC-form GUIDs {XXXXXXXX-0000-0010-8000-00AA00389B71};
// MPEG-2 video is the one listed codec that is not.
constexpr GUID FourccGuid(uint32_t fourcc) {
    return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// First character in the low byte, as Data1 of a FOURCC-form GUID has it and the opposite of
// FourccTag: 'H264' is 0x34363248 here.
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

struct CodecEntry {
    GUID subtype;
    const wchar_t* name;
};

// Searched before a subtype is decoded as characters. The small numbers are wave format tags in
// the same GUID form; read as text, 0x0055 would come out as "U" instead of "MP3".
const CodecEntry kCodecs[] = {
    {FourccGuid(Fourcc('H', '2', '6', '4')), L"H.264 / AVC"},
    {FourccGuid(Fourcc('H', 'E', 'V', 'C')), L"H.265 / HEVC"},
    {{0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}, L"MPEG-2 Video"},
    {FourccGuid(Fourcc('W', 'M', 'V', '3')), L"Windows Media Video 9"},
    {FourccGuid(Fourcc('M', 'J', 'P', 'G')), L"Motion JPEG"},
    {FourccGuid(0x1610), L"AAC"},
    {FourccGuid(0x0055), L"MP3"},
    {FourccGuid(0xF1AC), L"FLAC"},
    {FourccGuid(0x0001), L"PCM"},
    {FourccGuid(0x0003), L"PCM Float"},
    {FourccGuid(0x0162), L"Windows Media Audio 9"},
};

std::wstring ReadPropertyText(IPropertyStore* store, const PROPERTYKEY& key) {
    PROPVARIANT value;
    PropVariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(store->GetValue(key, &value)) && value.vt != VT_EMPTY) {
        wchar_t buffer[kPropertyLength] = {};
        if (SUCCEEDED(PropVariantToString(value, buffer, kPropertyLength))) text = buffer;
    }
    // Runs on every path, as GetValue may have allocated memory that the value points to.
    PropVariantClear(&value);
    return text;
}

void ReadTags(const wchar_t* path, MediaInfo& info) {
    ComPtr<IPropertyStore> store;
    if (FAILED(SHGetPropertyStoreFromParsingName(path, nullptr, GPS_BESTEFFORT, IID_IPropertyStore, store.PutVoid())) ||
        !store)
        return;
    info.title = ReadPropertyText(store.get(), kTitleKey);
    info.artist = ReadPropertyText(store.get(), kArtistKey);
    info.album = ReadPropertyText(store.get(), kAlbumKey);
}

uint32_t AttributeOrZero(IMFMediaType* type, const GUID& key) {
    UINT32 value = 0;
    return SUCCEEDED(type->GetUINT32(key, &value)) ? value : 0;
}

uint64_t Attribute64OrZero(IMFMediaType* type, const GUID& key) {
    UINT64 value = 0;
    return SUCCEEDED(type->GetUINT64(key, &value)) ? value : 0;
}

// Reads the first native type the reader lists for the stream. Without one, found stays false and
// ReadStreams leaves that stream's texts empty; a missing attribute merely becomes 0.
StreamFacts ReadStreamFacts(IMFSourceReader* reader, DWORD stream, bool video) {
    StreamFacts facts;
    ComPtr<IMFMediaType> type;
    if (FAILED(reader->GetNativeMediaType(stream, 0, type.Put())) || !type) return facts;
    facts.found = true;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &facts.subtype))) facts.subtype = GUID{};
    if (video) {
        // Media Foundation packs each pair into 64 bits with the width or numerator in the high
        // half: 0x0000078000000438 is 1920 by 1080.
        const uint64_t size = Attribute64OrZero(type.get(), MF_MT_FRAME_SIZE);
        const uint64_t rate = Attribute64OrZero(type.get(), MF_MT_FRAME_RATE);
        facts.width = static_cast<uint32_t>(size >> 32);
        facts.height = static_cast<uint32_t>(size);
        facts.rateNumerator = static_cast<uint32_t>(rate >> 32);
        facts.rateDenominator = static_cast<uint32_t>(rate);
        facts.bitsPerSecond = AttributeOrZero(type.get(), MF_MT_AVG_BITRATE);
    } else {
        facts.sampleRate = AttributeOrZero(type.get(), MF_MT_AUDIO_SAMPLES_PER_SECOND);
        facts.channels = AttributeOrZero(type.get(), MF_MT_AUDIO_NUM_CHANNELS);
        facts.bytesPerSecond = AttributeOrZero(type.get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND);
    }
    return facts;
}

void ReadStreams(const wchar_t* path, MediaInfo& info) {
    if (FAILED(MFStartup(0x20070, MFSTARTUP_LITE))) return;
    StreamFacts video, audio;
    {
        // The enclosing scope releases the reader before MFShutdown, which must follow the last
        // use of Media Foundation objects.
        ComPtr<IMFSourceReader> reader;
        if (SUCCEEDED(MFCreateSourceReaderFromURL(path, nullptr, reader.Put())) && reader) {
            video = ReadStreamFacts(reader.get(), static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM), true);
            audio = ReadStreamFacts(reader.get(), static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM), false);
            PROPVARIANT value;
            PropVariantInit(&value);
            if (SUCCEEDED(reader->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION,
                                                           &value))) {
                // A count past INT64_MAX in an unsigned value is as absurd as a negative one.
                if (value.vt == VT_I8) info.duration = DurationText(value.hVal.QuadPart);
                if (value.vt == VT_UI8) info.duration = DurationText(static_cast<int64_t>(value.uhVal.QuadPart));
            }
            PropVariantClear(&value);
        }
    }
    MFShutdown();
    // The file's own headers are read only when the reader answered with a decoded type.
    FileTracks file;
    // One decoded stream is enough to have the headers read for both; the Describe functions then
    // decide for each stream separately.
    if ((video.found && IsDecodedSubtype(video.subtype)) || (audio.found && IsDecodedSubtype(audio.subtype)))
        file = ReadFileTracksFromPath(path);
    if (video.found) DescribeVideo(video, file.video, info.videoCodec, info.videoFormat);
    if (audio.found) DescribeAudio(audio, file.audio, info.audioCodec, info.audioFormat);
}

// What the caller and the worker share; whichever lets go last frees it.
struct InfoRequest {
    std::wstring path;
    MediaInfo info;
};

// Handed to the worker, which deletes it. The module reference taken by the
// caller keeps this code loaded while a reader still hangs after the viewer
// (and perhaps the plug-in) went away.
struct WorkerStart {
    std::shared_ptr<InfoRequest> request;
    HMODULE module = nullptr;
};

DWORD WINAPI InfoWorker(void* parameter) {
    HMODULE module = nullptr;
    {
        // Destroyed at the end of this block, along with the worker's share of the request.
        // FreeLibraryAndExitThread does not return, so a destructor left to the outer scope would
        // not run.
        std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
        module = start->module;
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        start->request->info = ReadMediaInfo(start->request->path.c_str());
        // Balances a successful initialization only, S_FALSE included.
        if (SUCCEEDED(com)) CoUninitialize();
    }
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

std::wstring FourccText(uint32_t fourcc) {
    std::wstring text;
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = static_cast<uint8_t>(fourcc >> (8 * i));
        if (byte == 0) break;
        if (byte < 0x20 || byte > 0x7E) return kDash;
        text += static_cast<wchar_t>(byte);
    }
    return text.empty() ? std::wstring(kDash) : text;
}

std::wstring CodecName(const GUID& subtype) {
    for (const CodecEntry& entry : kCodecs)
        if (IsEqualGUID(entry.subtype, subtype)) return entry.name;
    if (subtype.Data2 == 0x0000 && subtype.Data3 == 0x0010 && subtype.Data4[0] == 0x80 && subtype.Data4[1] == 0x00)
        return FourccText(subtype.Data1);
    return kDash;
}

std::wstring VideoSummary(uint32_t width, uint32_t height, uint32_t rateNumerator, uint32_t rateDenominator,
                          uint32_t bitsPerSecond) {
    // Divided in floating point so the fraction survives: 30000 over 1001 shows as 29.97.
    const double framesPerSecond = rateDenominator ? static_cast<double>(rateNumerator) / rateDenominator : 0.0;
    wchar_t text[kSummaryLength] = {};
    swprintf(text, kSummaryLength, L"%u × %u · %.2f FPS · %.2f Mbps", width, height, framesPerSecond,
             bitsPerSecond / 1000000.0);
    return text;
}

std::wstring AudioSummary(uint32_t samplesPerSecond, uint32_t channels, uint32_t bytesPerSecond) {
    // Above 536,870,911 bytes per second eight times the count no longer fits 32 bits.
    const auto kilobits = static_cast<uint32_t>(static_cast<uint64_t>(bytesPerSecond) * 8 / 1000);
    wchar_t text[kSummaryLength] = {};
    swprintf(text, kSummaryLength, L"%u Hz · %u ch · %u kbps", samplesPerSecond, channels, kilobits);
    return text;
}

std::wstring VideoSummary(uint32_t width, uint32_t height, uint32_t rateNumerator, uint32_t rateDenominator) {
    const double framesPerSecond = rateDenominator ? static_cast<double>(rateNumerator) / rateDenominator : 0.0;
    wchar_t text[kSummaryLength] = {};
    swprintf(text, kSummaryLength, L"%u × %u · %.2f FPS", width, height, framesPerSecond);
    return text;
}

std::wstring AudioSummary(uint32_t samplesPerSecond, uint32_t channels) {
    wchar_t text[kSummaryLength] = {};
    swprintf(text, kSummaryLength, L"%u Hz · %u ch", samplesPerSecond, channels);
    return text;
}

namespace {

// A stream whose type has no subtype names no codec.
std::wstring SubtypeName(const GUID& subtype) { return IsEqualGUID(subtype, GUID{}) ? std::wstring() : CodecName(subtype); }

}  // namespace

// Whole GUIDs are compared, so these numbers count only in FOURCC form. A file that really holds
// PCM counts as decoded too, and keeps the name "PCM" when its headers name no codec.
bool IsDecodedSubtype(const GUID& subtype) {
    // Raw pictures (YUV layouts and the D3D format numbers of RGB) and PCM samples.
    const uint32_t decoded[] = {Fourcc('I', '4', '2', '0'), Fourcc('I', 'Y', 'U', 'V'), Fourcc('N', 'V', '1', '2'),
                                Fourcc('Y', 'V', '1', '2'), Fourcc('Y', 'U', 'Y', '2'), Fourcc('U', 'Y', 'V', 'Y'),
                                Fourcc('A', 'Y', 'U', 'V'), 20, 21, 22, 23, 24, 0x0001, 0x0003};
    for (uint32_t fourcc : decoded)
        if (IsEqualGUID(subtype, FourccGuid(fourcc))) return true;
    return false;
}

bool PreferFileTrack(const StreamFacts& platform, const FileTrack& file) {
    // All three must hold: the file's track does not stand in for a stream the reader did not
    // find, a track without a codec has no name to offer, and a compressed subtype already
    // identifies the codec.
    return platform.found && !file.codec.empty() && IsDecodedSubtype(platform.subtype);
}

void DescribeVideo(const StreamFacts& platform, const FileTrack& file, std::wstring& codec, std::wstring& summary) {
    if (!PreferFileTrack(platform, file)) {
        codec = SubtypeName(platform.subtype);
        summary = VideoSummary(platform.width, platform.height, platform.rateNumerator, platform.rateDenominator,
                               platform.bitsPerSecond);
        return;
    }
    codec = file.codec;
    // Width and height are taken as a pair, so a header that states only one is not mixed with the
    // reader's other.
    const bool size = file.width && file.height;
    const uint32_t width = size ? file.width : platform.width, height = size ? file.height : platform.height;
    // The reader's bit rate belongs to the decoded type, so it is not used here; without one from
    // the file the line omits it. The frame rate still comes from the reader.
    summary = file.bitsPerSecond
                  ? VideoSummary(width, height, platform.rateNumerator, platform.rateDenominator, file.bitsPerSecond)
                  : VideoSummary(width, height, platform.rateNumerator, platform.rateDenominator);
}

void DescribeAudio(const StreamFacts& platform, const FileTrack& file, std::wstring& codec, std::wstring& summary) {
    if (!PreferFileTrack(platform, file)) {
        codec = SubtypeName(platform.subtype);
        summary = AudioSummary(platform.sampleRate, platform.channels, platform.bytesPerSecond);
        return;
    }
    codec = file.codec;
    const uint32_t rate = file.sampleRate ? file.sampleRate : platform.sampleRate;
    const uint32_t channels = file.channels ? file.channels : platform.channels;
    // Rounded to the nearest byte because AudioSummary truncates: 127,999 bits give 16,000 bytes
    // and 128 kbps, where plain division would give 15,999 bytes and 127 kbps.
    summary = file.bitsPerSecond ? AudioSummary(rate, channels, (file.bitsPerSecond + 4) / 8) : AudioSummary(rate, channels);
}

// The fraction of a second is cut: 36,619,999,999 units are 3,661 seconds, shown as 01:01:01.
// Hours do not wrap into days, so 360,000 seconds read 100:00:00.
std::wstring DurationText(int64_t hundredNanoseconds) {
    if (hundredNanoseconds < 0) return kDash;
    const uint64_t totalSeconds = static_cast<uint64_t>(hundredNanoseconds) / 10000000;
    // The cast below would otherwise drop the high bits and show a short, false time.
    if (totalSeconds > UINT32_MAX) return kDash;
    const auto seconds = static_cast<uint32_t>(totalSeconds);
    wchar_t text[kSummaryLength] = {};
    swprintf(text, kSummaryLength, L"%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

MediaInfo ReadMediaInfo(const wchar_t* path) {
    MediaInfo info;
    if (!path || !*path) return info;
    ReadTags(path, info);
    ReadStreams(path, info);
    return info;
}

// Caller and worker each hold a share of the request, so a time-out needs no cancelling: a late
// result goes into memory that the worker itself keeps alive.
bool ReadMediaInfoWithin(const wchar_t* path, DWORD timeoutMs, MediaInfo* info) {
    if (!path || !info) return false;
    auto request = std::make_shared<InfoRequest>();
    request->path = path;
    auto* start = new WorkerStart{request, nullptr};
    // Takes a reference on the module holding this code, which the worker gives back as it exits.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&InfoWorker), &start->module);
    // Copied before the thread exists, as the worker may delete the start block at any moment
    // after that.
    const HMODULE module = start->module;
    HANDLE thread = CreateThread(nullptr, 0, InfoWorker, start, 0, nullptr);
    if (!thread) {
        // With no worker to take them over, the start block and the module reference are both
        // given back here.
        delete start;
        if (module) FreeLibrary(module);
        return false;
    }
    const bool finished = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    // Read only after the thread has ended, which also makes its writes visible. After a time-out
    // the worker may still be writing, so the caller's info is left untouched.
    if (finished) *info = std::move(request->info);
    return finished;
}
