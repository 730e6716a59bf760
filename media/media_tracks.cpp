/*
 * Works out the container of a media file and the codec, picture size, channels, sample rate and
 * bit rate of its first video and first audio track, from headers alone and without decoding. The
 * entry points for memory and paths wrap their input in a ByteRanges and end in ReadFileTracks,
 * which tries MP4, Matroska, RIFF and then plain audio. A reader returns false for a file it does
 * not recognise; after true no later reader runs, even if damage left the tracks blank. Structures
 * are loaded into a string and walked through Bytes views, which must not outlive that string.
 * Read counts and visit budgets bound the work a damaged file can cause.
 */
#include "media/media_tracks.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "media/codec_names.h"

namespace {

// Counted over the whole life of one Source, so every reader tried on a file draws on the same
// allowance.
constexpr int kMaxReads = 8192;                       // ranges read from one file
constexpr uint64_t kMaxMovieBox = 64ull << 20;        // an MP4 'moov' read whole
constexpr uint64_t kMaxTracksElement = 4ull << 20;    // a Matroska Tracks element read whole
constexpr uint64_t kMaxAviHeader = 4ull << 20;        // an AVI 'hdrl' list read whole
constexpr size_t kHeadBytes = 1u << 20;               // what WAV, FLAC, MP3 and ADTS are judged by
// The walkers take the remaining count by reference, so nested walks spend the same budget and
// deep nesting cannot multiply the work.
constexpr int kMaxBoxes = 100000;                     // boxes, elements or chunks visited in one walk

// Reads of the file, counted.
class Source {
public:
    // Keeps a reference, not a copy: the ByteRanges must outlive the Source.
    explicit Source(const ByteRanges& file) : file_(file) {}
    uint64_t size() const { return file_.size; }
    // Fails unless the whole range lies inside the file. A refused read still uses up one of the
    // kMaxReads.
    bool Read(uint64_t offset, size_t count, uint8_t* out) {
        // Comparing count with size minus offset, after offset is known to be within the file,
        // avoids a sum that could wrap around.
        if (!file_.read || ++reads_ > kMaxReads || offset > file_.size || count > file_.size - offset) return false;
        return file_.read(file_.context, offset, count, out);
    }
    bool ReadString(uint64_t offset, uint64_t count, std::string& out) {
        // Checked before the string is sized, so a damaged length field larger than the file never
        // leads to an allocation.
        if (count > file_.size || offset > file_.size - count) return false;
        out.assign(static_cast<size_t>(count), '\0');
        // An empty range succeeds without spending a read.
        return count == 0 || Read(offset, static_cast<size_t>(count), reinterpret_cast<uint8_t*>(out.data()));
    }

private:
    const ByteRanges& file_;
    int reads_ = 0;
};

// Bounded little- and big-endian reads from bytes in memory; 0 past the end.
struct Bytes {
    // A view that owns nothing; the string or buffer behind it has to stay alive and unchanged
    // while any Bytes cut from it is in use.
    std::string_view data;
    bool Has(size_t offset, size_t count) const { return offset <= data.size() && count <= data.size() - offset; }
    uint8_t U8(size_t at) const { return Has(at, 1) ? static_cast<uint8_t>(data[at]) : 0; }
    // For counts up to 4. A value that is only partly present reads as 0 as a whole, so callers
    // that must tell a real 0 from missing data ask Has first. Bytes 00 00 01 02 give 258.
    uint32_t Be(size_t at, int count) const {
        if (!Has(at, static_cast<size_t>(count))) return 0;
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 8 | static_cast<uint8_t>(data[at + i]);
        return value;
    }
    uint64_t Be64(size_t at) const { return static_cast<uint64_t>(Be(at, 4)) << 32 | Be(at + 4, 4); }
    uint32_t Le(size_t at, int count) const {
        if (!Has(at, static_cast<size_t>(count))) return 0;
        uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(data[at + i]);
        return value;
    }
    // The count is clamped to what is left, which lets callers pass the full data size to mean "to
    // the end"; an offset past the end gives an empty view.
    Bytes Sub(size_t offset, size_t count) const {
        if (offset > data.size()) return {};
        return {data.substr(offset, count)};
    }
};


uint32_t ClampRate(uint64_t bitsPerSecond) { return static_cast<uint32_t>(std::min<uint64_t>(bitsPerSecond, UINT32_MAX)); }

// bytes × 8 over `units` of `unitsPerSecond`, without overflow; 0 when either is 0.
uint32_t RateOver(uint64_t bytes, uint64_t units, uint64_t unitsPerSecond) {
    // The upper limit on bytes keeps the multiplication by 8 within 64 bits. As an example,
    // 1000000 bytes over 480000 units at 48000 per second is 10 seconds, hence 800000 bits per
    // second.
    if (!units || !unitsPerSecond || bytes > (UINT64_MAX / 8)) return 0;
    const long double seconds = static_cast<long double>(units) / unitsPerSecond;
    return ClampRate(static_cast<uint64_t>(std::min<long double>(bytes * 8.0L / seconds, UINT32_MAX)));
}

// ---- MP4 and QuickTime ----------------------------------------------------

struct Box {
    uint32_t type = 0;
    // What follows the header, so offsets into it count from after the size and type fields.
    Bytes body;
};

// The boxes laid one after another in `data`; stops at the first that does not fit.
template <typename Visit>
void ForEachBox(Bytes data, int& budget, Visit visit) {
    // The visitor returns false to end the walk early, as FindBox does on its first match.
    size_t at = 0;
    while (data.Has(at, 8) && budget-- > 0) {
        uint64_t size = data.Be(at, 4);
        size_t header = 8;
        // A size of 1 means the real size follows the type as 64 bits, which makes the header 16
        // bytes long; 0 means the box runs to the end of the data.
        if (size == 1) {
            size = data.Be64(at + 8);
            header = 16;
        } else if (size == 0) {
            size = data.data.size() - at;
        }
        // A size smaller than its own header would keep the walk from moving on, and one larger
        // than the rest would reach past the data.
        if (size < header || size > data.data.size() - at) return;
        if (!visit(Box{data.Be(at + 4, 4), data.Sub(at + header, static_cast<size_t>(size) - header)})) return;
        at += static_cast<size_t>(size);
    }
}

// Looks only at the direct children in `data`. A missing box gives an empty view, which itself has
// no children, so lookups can be nested without checking each level.
Bytes FindBox(Bytes data, uint32_t type, int& budget) {
    Bytes found;
    ForEachBox(data, budget, [&](const Box& box) {
        if (box.type != type) return true;
        found = box.body;
        return false;
    });
    return found;
}

// The descriptor length of an ES descriptor: up to four bytes of seven bits.
bool DescriptorLength(Bytes data, size_t& at, uint32_t& length) {
    // Bit 7 of each byte says that another follows. 81 00 gives 1 << 7 | 0 = 128, and the padded
    // form 80 80 80 22 gives 34.
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (!data.Has(at, 1)) return false;
        const uint8_t byte = data.U8(at++);
        length = length << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) return true;
    }
    return true;
}

// Both stay 0 when the descriptors are missing or malformed, which ReadSampleEntry takes as "not
// known".
struct EsInfo {
    uint8_t objectType = 0;
    uint32_t averageBitrate = 0;
};

// Steps through the ES descriptor (tag 0x03) to the decoder configuration (tag 0x04) inside it.
// The descriptor lengths are only stepped over; the bounds come from the view.
EsInfo ReadEsds(Bytes esds) {
    EsInfo info;
    size_t at = 4;  // version and flags
    uint32_t length = 0;
    if (esds.U8(at++) != 0x03 || !DescriptorLength(esds, at, length)) return info;
    // Two bytes of stream ID come before the flags. Each of the three flag bits tested announces
    // an optional field that has to be skipped to land on the next tag: two bytes, a
    // length-prefixed string, two bytes.
    const uint8_t flags = esds.U8(at + 2);
    at += 3;
    if (flags & 0x80) at += 2;
    if (flags & 0x40) at += 1 + esds.U8(at);
    if (flags & 0x20) at += 2;
    if (esds.U8(at++) != 0x04 || !DescriptorLength(esds, at, length) || !esds.Has(at, 13)) return info;
    // The configuration holds the object type (1 byte), stream type and flags (1), buffer size
    // (3), maximum rate (4) and average rate (4): 13 bytes, with the average at offset 9.
    info.objectType = esds.U8(at);
    info.averageBitrate = esds.Be(at + 9, 4);
    return info;
}

// The 'esds' of an audio sample entry: among its boxes, or inside QuickTime's 'wave'.
Bytes FindEsds(Bytes children, int& budget) {
    Bytes esds = FindBox(children, FourccTag("esds"), budget);
    if (esds.data.empty()) esds = FindBox(FindBox(children, FourccTag("wave"), budget), FourccTag("esds"), budget);
    return esds;
}

// Fills the track from the first entry of the sample description. The bit rate goes to
// `fallbackRate` instead of the track, because ReadTrak prefers the rate it computes from the
// sample sizes.
void ReadSampleEntry(Bytes stsd, bool video, FileTrack& track, uint32_t& fallbackRate, int& budget) {
    // version and flags, entry count, then the first entry's size and type
    if (stsd.Be(4, 4) == 0 || !stsd.Has(8, 8)) return;
    const uint32_t entrySize = stsd.Be(8, 4);
    const uint32_t type = stsd.Be(12, 4);
    if (entrySize < 8) return;
    // The entry's size includes its own 8-byte header, so offsets below count from after the type;
    // a size beyond the data is clamped by Sub.
    const Bytes entry = stsd.Sub(16, entrySize - 8);
    track.codec = Mp4SampleEntryName(type);
    Bytes children;
    if (video) {
        // Video fields sit at fixed offsets, and the child boxes begin after the 78 bytes of the
        // visual sample entry.
        track.width = entry.Be(24, 2);
        track.height = entry.Be(26, 2);
        children = entry.Sub(78, entry.data.size());
    } else {
        const uint32_t version = entry.Be(8, 2);
        if (version <= 1) {
            // The rate is 16.16 fixed point and only its integer half is read: BB 80 00 00 gives
            // 48000. Version 2 entries arrange these fields differently, so channels and rate stay
            // unset for them.
            track.channels = entry.Be(16, 2);
            track.sampleRate = entry.Be(24, 2);
        }
        // The fixed part grows with the QuickTime version: 28 bytes, 16 more for version 1, 64 in
        // all for version 2. A wrong start here would make the box walk misread field data as
        // headers.
        children = entry.Sub(version == 0 ? 28 : version == 1 ? 44 : 64, entry.data.size());
        if (type == FourccTag("mp4a")) {
            const EsInfo es = ReadEsds(FindEsds(children, budget));
            // 'mp4a' names only the wrapper; these two object types mark MPEG audio inside it, so
            // the name taken from the sample entry is replaced.
            if (es.objectType == 0x69 || es.objectType == 0x6B) track.codec = L"MP3";
            fallbackRate = es.averageBitrate;
        }
    }
    const Bytes btrt = FindBox(children, FourccTag("btrt"), budget);
    // Buffer size and maximum rate come first, the average rate at offset 8. It is used only when
    // the ES descriptor gave none.
    if (!fallbackRate && btrt.Has(0, 12)) fallbackRate = btrt.Be(8, 4);
}

// The sum of a track's sample sizes.
uint64_t SampleBytes(Bytes stsz) {
    const uint32_t fixed = stsz.Be(4, 4);
    const uint32_t count = stsz.Be(8, 4);
    // A nonzero common size means that no table follows: 4 bytes for each of 1000 samples is 4000.
    if (fixed) return static_cast<uint64_t>(fixed) * count;
    // A table cut short gives 0 instead of a partial sum, which would yield too low a rate; the
    // caller then uses its fallback.
    if (!stsz.Has(12, static_cast<size_t>(count) * 4)) return 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += stsz.Be(12 + static_cast<size_t>(i) * 4, 4);
    return total;
}

// Reads one track if it is video or sound and its slot is still free. The handler type has to be
// known first, since it decides both the slot and how the sample entry is laid out.
void ReadTrak(Bytes trak, FileTracks& tracks, int& budget) {
    const Bytes mdia = FindBox(trak, FourccTag("mdia"), budget);
    const uint32_t handler = FindBox(mdia, FourccTag("hdlr"), budget).Be(8, 4);
    const bool video = handler == FourccTag("vide");
    if (!video && handler != FourccTag("soun")) return;
    FileTrack& track = video ? tracks.video : tracks.audio;
    // A filled codec name is what marks a slot as taken, here as in the Matroska and AVI readers.
    if (!track.codec.empty()) return;  // the first of each kind
    const Bytes mdhd = FindBox(mdia, FourccTag("mdhd"), budget);
    // Version 1 stores the two timestamps before the timescale, and the duration after it, as 64
    // bits, which moves the timescale from offset 12 to 20 and the duration from 16 to 24.
    const bool longForm = mdhd.U8(0) == 1;
    const uint64_t timescale = longForm ? mdhd.Be(20, 4) : mdhd.Be(12, 4);
    const uint64_t duration = longForm ? mdhd.Be64(24) : mdhd.Be(16, 4);
    const Bytes stbl = FindBox(FindBox(mdia, FourccTag("minf"), budget), FourccTag("stbl"), budget);
    uint32_t fallbackRate = 0;
    ReadSampleEntry(FindBox(stbl, FourccTag("stsd"), budget), video, track, fallbackRate, budget);
    if (track.codec.empty()) return;
    // Average rate as total sample bytes over the track's duration. It comes out 0 when the sizes,
    // duration or timescale are missing, and then the rate stated in the sample entry is used.
    track.bitsPerSecond = RateOver(SampleBytes(FindBox(stbl, FourccTag("stsz"), budget)), duration, timescale);
    if (!track.bitsPerSecond) track.bitsPerSecond = fallbackRate;
}

// MP4 has no signature at a fixed place, so a known type in the first box is what ReadMp4
// recognises the format by.
bool IsTopLevelBox(uint32_t type) {
    for (uint32_t known : {FourccTag("ftyp"), FourccTag("moov"), FourccTag("mdat"), FourccTag("free"), FourccTag("skip"), FourccTag("wide"), FourccTag("pnot")})
        if (type == known) return true;
    return false;
}

// Hops from one top-level box to the next by size, reading only headers, so a large 'mdat' ahead
// of 'moov' costs a single read. The walk ends at 'moov'; without one the container is still
// reported, with no tracks.
bool ReadMp4(Source& source, FileTracks& tracks) {
    uint8_t header[16] = {};
    uint64_t at = 0;
    for (int boxes = 0; boxes < 4096 && source.Read(at, 8, header); ++boxes) {
        const Bytes h{std::string_view(reinterpret_cast<const char*>(header), 16)};
        uint64_t size = h.Be(0, 4);
        const uint32_t type = h.Be(4, 4);
        uint64_t headerSize = 8;
        // Only the first box is tested; unknown types further on are skipped by their size.
        if (boxes == 0 && !IsTopLevelBox(type)) return false;
        if (size == 1) {
            if (!source.Read(at + 8, 8, header + 8)) break;
            size = h.Be64(8);
            headerSize = 16;
        } else if (size == 0) {
            size = source.size() - at;
        }
        // Also rules out an advance of zero and keeps `at` within the file, so the subtraction
        // cannot wrap on the next round.
        if (size < headerSize || size > source.size() - at) break;
        tracks.container = L"MP4";
        if (type == FourccTag("moov")) {
            std::string movie;
            // A movie box that is too large or unreadable ends the search but leaves the file
            // recognised as MP4.
            if (size - headerSize > kMaxMovieBox || !source.ReadString(at + headerSize, size - headerSize, movie)) break;
            int budget = kMaxBoxes;
            ForEachBox(Bytes{movie}, budget, [&](const Box& box) {
                if (box.type == FourccTag("trak")) ReadTrak(box.body, tracks, budget);
                return true;
            });
            break;
        }
        at += size;
    }
    return !tracks.container.empty();
}

// ---- Matroska ---------------------------------------------------------------

constexpr uint32_t kEbmlHeader = 0x1A45DFA3, kSegment = 0x18538067, kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE, kTrackType = 0x83, kCodecId = 0x86, kVideo = 0xE0, kAudio = 0xE1;
constexpr uint32_t kPixelWidth = 0xB0, kPixelHeight = 0xBA, kSamplingFrequency = 0xB5, kChannels = 0x9F;
// Cannot collide with a real size, as an 8-byte size field carries only 56 bits of value.
constexpr uint64_t kUnknownSize = UINT64_MAX;

// An element ID (marker bits kept, 1–4 bytes) and size (1–8 bytes, all ones: unknown).
struct ElementHeader {
    // Compared with the constants above, which include the marker bits too.
    uint32_t id = 0;
    uint64_t size = 0;
    // Bytes taken by the ID and size together, i.e. the distance from the element's start to its
    // body.
    size_t length = 0;
};

// Both lengths come from the number of leading zero bits in their first byte. 0x1A is 0001 1010,
// so that ID is 4 bytes long; a size of 40 02 has its marker in the second bit, so it is 2 bytes
// with the value 2.
bool ParseElementHeader(Bytes data, size_t at, ElementHeader& out) {
    const uint8_t first = data.U8(at);
    int idLength = 1;
    while (idLength <= 4 && !(first & (0x80 >> (idLength - 1)))) ++idLength;
    // The extra byte makes sure that the first byte of the size can be read as well.
    if (idLength > 4 || !data.Has(at, static_cast<size_t>(idLength) + 1)) return false;
    out.id = data.Be(at, idLength);
    const uint8_t sizeFirst = data.U8(at + idLength);
    int sizeLength = 1;
    while (sizeLength <= 8 && !(sizeFirst & (0x80 >> (sizeLength - 1)))) ++sizeLength;
    if (sizeLength > 8 || !data.Has(at + idLength, static_cast<size_t>(sizeLength))) return false;
    // Unlike the ID, the size drops its marker bit. For an 8-byte size the mask is 0, so the first
    // byte adds no value and the other seven decide whether it is all ones.
    uint64_t size = sizeFirst & (0xFF >> sizeLength);
    bool allOnes = size == (0xFFu >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
        const uint8_t byte = data.U8(at + idLength + i);
        allOnes = allOnes && byte == 0xFF;
        size = size << 8 | byte;
    }
    out.size = allOnes ? kUnknownSize : size;
    out.length = static_cast<size_t>(idLength + sizeLength);
    return true;
}

// Visits every element up to the first one that does not fit or has an unknown size; the visitor
// cannot stop it early. Visitors that walk a body in turn pass the same budget on.
template <typename Visit>
void ForEachElement(Bytes data, int& budget, Visit visit) {
    size_t at = 0;
    ElementHeader header;
    while (budget-- > 0 && ParseElementHeader(data, at, header)) {
        const size_t bodyAt = at + header.length;
        if (header.size == kUnknownSize || header.size > data.data.size() - bodyAt) return;
        visit(header.id, data.Sub(bodyAt, static_cast<size_t>(header.size)));
        at = bodyAt + static_cast<size_t>(header.size);
    }
}

// Matroska integers are big-endian and may be stored in fewer than 8 bytes: 07 80 is 1920, and an
// empty body is 0. Bytes after the eighth are ignored.
uint64_t Unsigned(Bytes body) {
    uint64_t value = 0;
    for (size_t i = 0; i < std::min<size_t>(body.data.size(), 8); ++i) value = value << 8 | body.U8(i);
    return value;
}

// Accepts the 4-byte and 8-byte float forms; any other length gives 0. The bits are copied rather
// than cast to keep clear of aliasing rules. 47 3B 80 00 is 48000.
uint32_t FloatHz(Bytes body) {
    double value = 0;
    if (body.data.size() == 4) {
        const uint32_t bits = body.Be(0, 4);
        float f = 0;
        std::memcpy(&f, &bits, 4);
        value = f;
    } else if (body.data.size() == 8) {
        const uint64_t bits = body.Be64(0);
        std::memcpy(&value, &bits, 8);
    }
    // NaN fails both comparisons and becomes 0 along with out-of-range values, so the conversion
    // to an integer is always defined.
    return value >= 1 && value < 1e9 ? static_cast<uint32_t>(value + 0.5) : 0;
}

// Collects into a local track first, because the type, codec and settings may come in any order
// and the type decides which slot they belong to. The bit rate is not set here.
void ReadTrackEntry(Bytes entry, FileTracks& tracks, int& budget) {
    uint64_t type = 0;
    std::string codecId;
    FileTrack track;
    ForEachElement(entry, budget, [&](uint32_t id, Bytes body) {
        if (id == kTrackType) type = Unsigned(body);
        if (id == kCodecId) codecId = std::string(body.data.substr(0, 64));
        if (id == kVideo)
            ForEachElement(body, budget, [&](uint32_t child, Bytes value) {
                if (child == kPixelWidth) track.width = static_cast<uint32_t>(std::min<uint64_t>(Unsigned(value), UINT32_MAX));
                if (child == kPixelHeight) track.height = static_cast<uint32_t>(std::min<uint64_t>(Unsigned(value), UINT32_MAX));
            });
        if (id == kAudio)
            ForEachElement(body, budget, [&](uint32_t child, Bytes value) {
                if (child == kSamplingFrequency) track.sampleRate = FloatHz(value);
                if (child == kChannels) track.channels = static_cast<uint32_t>(std::min<uint64_t>(Unsigned(value), 255));
            });
    });
    // Type 1 is video and 2 is audio; subtitles and other kinds are dropped.
    if (type != 1 && type != 2) return;
    FileTrack& slot = type == 1 ? tracks.video : tracks.audio;
    if (!slot.codec.empty() || codecId.empty()) return;
    track.codec = MatroskaCodecName(codecId);
    // An entry may hold settings of the other kind; they are cleared so that a video track reports
    // no audio values and the reverse.
    if (type == 1) track.sampleRate = track.channels = 0;
    else track.width = track.height = 0;
    slot = track;
}

// Reads one element header from the file at `at`.
bool ReadElementHeaderAt(Source& source, uint64_t at, ElementHeader& header) {
    uint8_t buffer[12] = {};
    // The longest header is 4 + 8 = 12 bytes, but near the end of the file fewer may be left.
    // Clamping `at` first keeps the subtraction from wrapping when it lies past the end.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(12, source.size() - std::min(at, source.size())));
    if (count < 2 || !source.Read(at, count, buffer)) return false;
    return ParseElementHeader(Bytes{std::string_view(reinterpret_cast<const char*>(buffer), count)}, 0, header);
}

// Any file that opens with an EBML header of known size is claimed as Matroska; whatever goes
// wrong after that returns true with the tracks found so far.
bool ReadMatroska(Source& source, FileTracks& tracks) {
    ElementHeader header;
    if (!ReadElementHeaderAt(source, 0, header) || header.id != kEbmlHeader || header.size == kUnknownSize) return false;
    tracks.container = L"Matroska";
    uint64_t at = header.length + header.size;
    if (!ReadElementHeaderAt(source, at, header) || header.id != kSegment) return true;
    // A segment of unknown size, as live recordings have, is taken to reach the end of the file,
    // and a stated size is cut to the file's length.
    uint64_t end = header.size == kUnknownSize ? source.size() : std::min(source.size(), at + header.length + header.size);
    at += header.length;
    for (int elements = 0; elements < 4096 && at < end && ReadElementHeaderAt(source, at, header); ++elements) {
        const uint64_t bodyAt = at + header.length;
        if (header.id == kTracks) {
            std::string body;
            if (header.size == kUnknownSize || header.size > kMaxTracksElement || !source.ReadString(bodyAt, header.size, body))
                break;
            int budget = kMaxBoxes;
            ForEachElement(Bytes{body}, budget, [&](uint32_t id, Bytes entry) {
                if (id == kTrackEntry) ReadTrackEntry(entry, tracks, budget);
            });
            break;
        }
        // Clusters and the rest are skipped by their size; one of unknown size
        // (a cluster being written) leaves nothing to skip by.
        if (header.size == kUnknownSize || bodyAt > end || header.size > end - bodyAt) break;
        at = bodyAt + header.size;
    }
    return true;
}

// ---- RIFF: AVI and WAV ------------------------------------------------------

void ReadWaveFormat(Bytes format, FileTrack& track) {
    uint16_t tag = static_cast<uint16_t>(format.Le(0, 2));
    // The extensible form keeps the real format tag in the first two bytes of its sub-format GUID,
    // at offset 24.
    if (tag == 0xFFFE && format.Has(24, 2)) tag = static_cast<uint16_t>(format.Le(24, 2));  // WAVE_FORMAT_EXTENSIBLE
    track.codec = WaveFormatName(tag);
    track.channels = format.Le(2, 2);
    track.sampleRate = format.Le(4, 4);
    // The header states average bytes per second: 176400 becomes 1411200 bits.
    track.bitsPerSecond = ClampRate(static_cast<uint64_t>(format.Le(8, 4)) * 8);
}

// RIFF chunks: four-character code (first character first), little-endian size, padded to even.
template <typename Visit>
void ForEachChunk(Bytes data, int& budget, Visit visit) {
    size_t at = 0;
    while (data.Has(at, 8) && budget-- > 0) {
        const uint32_t size = data.Le(at + 4, 4);
        // The subtraction cannot wrap, since the loop condition guarantees 8 bytes at this
        // position. What remains of a cut chunk is still visited, so a header in it can be used.
        if (size > data.data.size() - at - 8) {
            visit(data.Be(at, 4), data.Sub(at + 8, data.data.size()));  // the last chunk of a cut file
            return;
        }
        visit(data.Be(at, 4), data.Sub(at + 8, size));
        // The stated size leaves out the padding byte: a chunk of 5 bytes moves on by 8 + 5 + 1 =
        // 14.
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
}

// The header chunk tells how to read the format chunk, so both are gathered first and interpreted
// after the walk. Later streams of a kind already found are ignored.
void ReadStreamList(Bytes strl, FileTracks& tracks, int& budget) {
    uint32_t kind = 0, handler = 0;
    Bytes format;
    ForEachChunk(strl, budget, [&](uint32_t id, Bytes body) {
        if (id == FourccTag("strh")) {
            kind = body.Be(0, 4);
            handler = body.Le(4, 4);
        }
        if (id == FourccTag("strf")) format = body;
    });
    if (kind == FourccTag("vids") && tracks.video.codec.empty()) {
        // The format chunk is a bitmap header: width at 4, height at 8, compression code at 16. A
        // compression of 0 names no codec, so the handler from the stream header is used instead.
        const uint32_t compression = format.Le(16, 4);
        tracks.video.codec = VideoFourccName(compression ? compression : handler);
        tracks.video.width = format.Le(4, 4);
        const auto height = static_cast<int32_t>(format.Le(8, 4));
        // A negative height marks a top-down picture. Negating as unsigned turns -480 into 480 and
        // stays defined for the smallest 32-bit value.
        tracks.video.height = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    } else if (kind == FourccTag("auds") && tracks.audio.codec.empty() && format.Has(0, 14)) {
        ReadWaveFormat(format, tracks.audio);
    }
}

// Tells WAV from AVI by the form type at offset 8. Once either matches, the result is true even if
// the inner chunks cannot be read.
bool ReadRiff(Source& source, FileTracks& tracks) {
    uint8_t header[12];
    if (!source.Read(0, 12, header)) return false;
    const Bytes h{std::string_view(reinterpret_cast<const char*>(header), 12)};
    if (h.Be(0, 4) != FourccTag("RIFF")) return false;
    const uint32_t form = h.Be(8, 4);
    if (form == FourccTag("WAVE")) {
        tracks.container = L"WAV";
        std::string head;
        // Only the head is loaded, so the format chunk has to begin within it; the audio data
        // chunk is usually cut off here, which ForEachChunk allows for.
        if (!source.ReadString(12, std::min<uint64_t>(source.size() - 12, kHeadBytes), head)) return true;
        int budget = kMaxBoxes;
        ForEachChunk(Bytes{head}, budget, [&](uint32_t id, Bytes body) {
            if (id == FourccTag("fmt ") && tracks.audio.codec.empty() && body.Has(0, 14)) ReadWaveFormat(body, tracks.audio);
        });
        return true;
    }
    if (form != FourccTag("AVI ")) return false;
    tracks.container = L"AVI";
    uint8_t list[12];
    if (!source.Read(12, 12, list)) return true;
    const Bytes l{std::string_view(reinterpret_cast<const char*>(list), 12)};
    if (l.Be(0, 4) != FourccTag("LIST") || l.Be(8, 4) != FourccTag("hdrl")) return true;
    std::string hdrl;
    // The list's size counts from offset 20 and includes the 4 bytes of 'hdrl' already read, hence
    // the 4 taken off and the start at 24.
    const uint64_t size = std::min<uint64_t>(l.Le(4, 4), source.size() - 20);
    if (size < 4 || size > kMaxAviHeader || !source.ReadString(24, size - 4, hdrl)) return true;
    int budget = kMaxBoxes;
    ForEachChunk(Bytes{hdrl}, budget, [&](uint32_t id, Bytes body) {
        if (id == FourccTag("LIST") && body.Be(0, 4) == FourccTag("strl")) ReadStreamList(body.Sub(4, body.data.size()), tracks, budget);
    });
    return true;
}

// ---- FLAC, MPEG audio and ADTS ---------------------------------------------

// Where the audio starts after an ID3v2 tag (0 without one).
uint64_t SkipId3(Source& source) {
    uint8_t header[10];
    if (!source.Read(0, 10, header) || std::memcmp(header, "ID3", 3) != 0) return 0;
    // Each size byte carries seven bits, so a set top bit means this is not a valid tag, and the
    // file is read from its start.
    if ((header[6] | header[7] | header[8] | header[9]) & 0x80) return 0;
    // 00 00 02 01 is 2 << 7 | 1 = 257; with the tag's own 10-byte header the audio starts at 267,
    // or at 277 when the flag for a 10-byte footer is set.
    const uint64_t size = static_cast<uint64_t>(header[6]) << 21 | header[7] << 14 | header[8] << 7 | header[9];
    return std::min<uint64_t>(source.size(), 10 + size + ((header[5] & 0x10) ? 10 : 0));
}

// Walks the metadata blocks for the stream information and, by reaching their end, finds where the
// audio frames start, which the bit rate needs. Returning false leaves `tracks` untouched for the
// next reader.
bool ReadFlac(Source& source, uint64_t start, FileTracks& tracks) {
    uint8_t buffer[4];
    if (!source.Read(start, 4, buffer) || std::memcmp(buffer, "fLaC", 4) != 0) return false;
    tracks.container = L"FLAC";
    uint64_t at = start + 4;
    uint64_t totalSamples = 0;
    for (int blocks = 0; blocks < 1024; ++blocks) {
        if (!source.Read(at, 4, buffer)) return true;
        const bool last = buffer[0] & 0x80;
        const uint32_t length = static_cast<uint32_t>(buffer[1]) << 16 | buffer[2] << 8 | buffer[3];
        // Type 0 is the stream information; only its first 18 bytes are needed, up to the end of
        // the sample count.
        if ((buffer[0] & 0x7F) == 0 && length >= 18) {
            uint8_t info[18];
            if (!source.Read(at + 4, 18, info)) return true;
            const Bytes b{std::string_view(reinterpret_cast<const char*>(info), 18)};
            tracks.audio.codec = L"FLAC";
            // The rate takes 20 bits, the channel count less one 3 bits and the total samples 36
            // bits, none aligned to bytes. 0A C4 42 shifted right by 4 is 0x0AC44 = 44100.
            tracks.audio.sampleRate = b.Be(10, 3) >> 4;
            tracks.audio.channels = ((b.U8(12) >> 1) & 7) + 1;
            totalSamples = static_cast<uint64_t>(b.U8(13) & 0x0F) << 32 | b.Be(14, 4);
        }
        at += 4 + static_cast<uint64_t>(length);
        if (last || at >= source.size()) break;
    }
    if (!tracks.audio.codec.empty() && at < source.size())
        tracks.audio.bitsPerSecond = RateOver(source.size() - at, totalSamples, tracks.audio.sampleRate);
    return true;
}

struct MpegFrame {
    int layer = 0;  // 1, 2 or 3
    // `length` is the whole frame in bytes with its header, and `samples` counts per channel.
    uint32_t bitrate = 0, sampleRate = 0, channels = 0, length = 0, samples = 0;
    bool mpeg1 = false;
};

// Decodes a 4-byte frame header. Reserved versions, layers and rates are refused, and so is the
// "free" bit rate of index 0, which gives no frame length to find the next header by.
bool ParseMpegFrame(Bytes data, size_t at, MpegFrame& frame) {
    const uint32_t h = data.Be(at, 4);
    if (!data.Has(at, 4) || (h >> 21) != 0x7FF) return false;
    const uint32_t version = h >> 19 & 3, layerBits = h >> 17 & 3, rateIndex = h >> 12 & 15, srIndex = h >> 10 & 3;
    if (version == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || srIndex == 3) return false;
    static const uint16_t kRates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const uint32_t kSampleRates[3] = {44100, 48000, 32000};
    frame.mpeg1 = version == 3;
    // Layers are coded in reverse: 3 is layer 1 and 1 is layer 3.
    frame.layer = 4 - static_cast<int>(layerBits);
    frame.bitrate = kRates[frame.mpeg1 ? 0 : 1][frame.layer - 1][rateIndex] * 1000u;
    // The table holds the MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them, so 44100
    // becomes 22050 or 11025.
    frame.sampleRate = kSampleRates[srIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    frame.channels = (h >> 6 & 3) == 3 ? 1 : 2;
    const uint32_t padding = h >> 9 & 1;
    frame.samples = frame.layer == 1 ? 384 : frame.layer == 3 && !frame.mpeg1 ? 576 : 1152;
    // Layer 1 counts in slots of 4 bytes, the others in single bytes. Header FF FB 90 00 is layer
    // 3 at 128000 bits and 44100 Hz: 1152 / 8 * 128000 / 44100 gives 417 bytes, with no padding.
    frame.length = frame.layer == 1 ? (12 * frame.bitrate / frame.sampleRate + padding) * 4
                                    : frame.samples / 8 * frame.bitrate / frame.sampleRate + padding;
    return frame.length >= 4;
}

// `head` has to begin at `start`, the first byte after any ID3v2 tag, because the frame is
// expected at offset 0.
bool ReadMpegAudio(Bytes head, uint64_t start, uint64_t fileSize, FileTracks& tracks) {
    MpegFrame frame, next;
    if (!ParseMpegFrame(head, 0, frame)) return false;
    // A second frame where the first one ends, unless the file ends first.
    if (head.Has(frame.length, 4) && !ParseMpegFrame(head, frame.length, next)) return false;
    tracks.container = L"MPEG audio";
    FileTrack& audio = tracks.audio;
    audio.codec = frame.layer == 3 ? L"MP3" : frame.layer == 2 ? L"MP2" : L"MP1";
    audio.sampleRate = frame.sampleRate;
    audio.channels = frame.channels;
    audio.bitsPerSecond = frame.bitrate;
    // A variable-rate stream's Xing frame counts the frames and bytes of the
    // whole stream (a constant-rate one says "Info" and keeps its frames' rate).
    const size_t side = frame.mpeg1 ? (frame.channels == 1 ? 17 : 32) : (frame.channels == 1 ? 9 : 17);
    // The marker comes after the 4-byte frame header and the side information, whose size depends
    // on version and channels: offset 36 for MPEG-1 stereo, 21 for mono.
    const size_t xing = 4 + side;
    if (frame.layer == 3 && head.Be(xing, 4) == FourccTag("Xing")) {
        const uint32_t flags = head.Be(xing + 4, 4);
        const uint32_t frames = (flags & 1) ? head.Be(xing + 8, 4) : 0;
        // The fields are packed, so the byte count moves up by 4 when there is no frame count. If
        // it is absent or 0, the rest of the file stands in for it.
        uint64_t bytes = (flags & 2) ? head.Be(xing + ((flags & 1) ? 12 : 8), 4) : 0;
        if (!bytes) bytes = fileSize - start;
        // 5000000 bytes in 10000 frames of 1152 samples at 44100 Hz average 153125 bits per
        // second. Without a frame count the result is 0 and the first frame's rate stays.
        const uint32_t average = RateOver(bytes, static_cast<uint64_t>(frames) * frame.samples, frame.sampleRate);
        if (average) audio.bitsPerSecond = average;
    }
    return true;
}

// ADTS states no overall rate, so the frames in the head are walked by their lengths and averaged.
// Rate and channels are taken from the first frame.
bool ReadAdts(Bytes head, FileTracks& tracks) {
    static const uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    size_t at = 0;
    uint64_t bytes = 0, frames = 0;
    uint32_t sampleRate = 0, channels = 0;
    while (head.Has(at, 7) && frames < 100000) {
        const uint32_t first = head.Be(at, 2);
        // The mask leaves out the version and checksum bits, so FF F1 and FF F9 both pass, while
        // an MP3 header such as FF FB fails on its layer bits.
        if ((first & 0xFFF6) != 0xFFF0) break;  // sync word and layer 0
        const uint32_t rateIndex = head.U8(at + 2) >> 2 & 15;
        if (rateIndex >= 13) break;
        // The 13-bit length spans three bytes and includes the header. 80 2E 7F FC shifted right
        // by 13 and masked is 371.
        const uint32_t length = (head.Be(at + 3, 4) >> 13) & 0x1FFF;
        if (length < 7) break;
        if (!frames) {
            sampleRate = kRates[rateIndex];
            channels = (head.U8(at + 2) & 1) << 2 | head.U8(at + 3) >> 6;
        }
        // The field holds the number of raw data blocks less one, and each block stands for 1024
        // samples; `frames` therefore counts blocks.
        const uint32_t blocks = (head.U8(at + 6) & 3) + 1u;
        // A last frame cut off by the end of the head is left out of both sums, which keeps the
        // average right.
        if (!head.Has(at, length)) break;
        bytes += length;
        frames += blocks;
        at += length;
    }
    // One sync pattern could be chance, so a single block is accepted only if its frame ends
    // exactly where the data does.
    if (frames < 2 && !(frames == 1 && at == head.data.size())) return false;
    tracks.container = L"ADTS";
    tracks.audio.codec = L"AAC";
    tracks.audio.sampleRate = sampleRate;
    tracks.audio.channels = channels;
    tracks.audio.bitsPerSecond = RateOver(bytes, frames * 1024, sampleRate);
    return true;
}

// Goes from the most distinctive format to the least: FLAC has a signature and ADTS a chain of
// frames, while MPEG audio is recognised by one or two frame headers.
bool ReadPlainAudio(Source& source, FileTracks& tracks) {
    const uint64_t start = SkipId3(source);
    if (ReadFlac(source, start, tracks)) return true;
    std::string head;
    if (!source.ReadString(start, std::min<uint64_t>(source.size() - start, kHeadBytes), head)) return false;
    const Bytes bytes{head};
    if (ReadAdts(bytes, tracks)) return true;
    return ReadMpegAudio(bytes, start, source.size(), tracks);
}

// The ByteRanges reader for memory; `context` points to the string_view that
// ReadFileTracksFromMemory keeps on its stack.
bool ReadMemory(const void* context, uint64_t offset, size_t count, uint8_t* out) {
    const auto* bytes = static_cast<const std::string_view*>(context);
    if (offset > bytes->size() || count > bytes->size() - offset) return false;
    std::memcpy(out, bytes->data() + offset, count);
    return true;
}

// The ByteRanges reader for files; `context` is the handle itself. The offset is passed with each
// ReadFile call, so reads do not depend on the file pointer.
bool ReadHandle(const void* context, uint64_t offset, size_t count, uint8_t* out) {
    HANDLE file = const_cast<HANDLE>(context);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    while (count > 0) {
        DWORD done = 0;
        // Each request is at most 16 MiB, which also keeps the count within a DWORD.
        const DWORD part = static_cast<DWORD>(std::min<size_t>(count, 1u << 24));
        // Reading nothing means the file ended early, for example because it shrank after its size
        // was taken. A short read is not a failure; the loop fetches the rest.
        if (!ReadFile(file, out, part, &done, &at) || done == 0) return false;
        out += done;
        count -= done;
        offset += done;
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    }
    return true;
}

}  // namespace

// An unrecognised file, or one under 8 bytes, gives an empty record. The order matters: formats
// with a recognisable start go first, and the frame-based audio guesses come last.
FileTracks ReadFileTracks(const ByteRanges& file) {
    FileTracks tracks;
    Source source(file);
    if (source.size() < 8) return tracks;
    if (ReadMp4(source, tracks) || ReadMatroska(source, tracks) || ReadRiff(source, tracks)) return tracks;
    tracks = {};
    ReadPlainAudio(source, tracks);
    return tracks;
}

// A null pointer counts as zero bytes, which gives an empty record. The data is read in place and
// has to stay valid only for the duration of the call.
FileTracks ReadFileTracksFromMemory(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    return ReadFileTracks(ByteRanges{bytes.size(), ReadMemory, &bytes});
}

FileTracks ReadFileTracksFromPath(const wchar_t* path) {
    if (!path) return {};
    // Sharing everything lets the file be opened while another program writes it, and lets others
    // rename or delete it meanwhile.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    LARGE_INTEGER size{};
    FileTracks tracks;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0)
        tracks = ReadFileTracks(ByteRanges{static_cast<uint64_t>(size.QuadPart), ReadHandle, file});
    CloseHandle(file);
    return tracks;
}
