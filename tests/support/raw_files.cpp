/*
 * Writes camera RAW containers around data passed in as strings. TiffStructure lays out linked
 * directories and data blocks in two passes, first fixing the offsets and then writing; its result
 * can go into MrwFile unchanged, because its offsets count from its own start. The other
 * containers are joined from fixed headers and nested boxes with big-endian lengths.
 * JpegClaimingSize patches a finished JPEG so that its header states a different size.
 */
#include "tests/support/raw_files.h"

namespace {

void PutBig32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

struct Writer {
    bool big;
    std::string bytes;
    void U16(uint16_t value) {
        if (big) {
            bytes.push_back(static_cast<char>(value >> 8));
            bytes.push_back(static_cast<char>(value & 0xFF));
        } else {
            bytes.push_back(static_cast<char>(value & 0xFF));
            bytes.push_back(static_cast<char>(value >> 8));
        }
    }
    // Splitting into halves gives both orders: 0x12345678 comes out as 12 34 56 78 or 78 56 34 12.
    void U32(uint32_t value) {
        if (big) {
            U16(static_cast<uint16_t>(value >> 16));
            U16(static_cast<uint16_t>(value & 0xFFFF));
        } else {
            U16(static_cast<uint16_t>(value & 0xFFFF));
            U16(static_cast<uint16_t>(value >> 16));
        }
    }
};

// A box: size, type, payload.
std::string Box(const char* type, const std::string& payload) {
    std::string box;
    // The size counts the eight header bytes too, so a 16-byte payload stores 24.
    PutBig32(box, static_cast<uint32_t>(payload.size() + 8));
    box.append(type, 4);
    return box + payload;
}

std::string Uuid(const unsigned char (&uuid)[16], const std::string& payload) {
    return Box("uuid", std::string(reinterpret_cast<const char*>(uuid), 16) + payload);
}

}  // namespace

std::string TiffStructure(const std::vector<RawDirectory>& directories, const std::vector<std::string>& blobs,
                          bool bigEndian, uint16_t magic) {
    std::vector<uint32_t> directoryAt, blobAt;
    uint32_t at = 8;
    for (const RawDirectory& directory : directories) {
        directoryAt.push_back(at);
        // A directory takes a 2-byte count, 12 bytes per entry and a 4-byte link. A lone one with
        // 3 entries is 42 bytes, so the first blob lands at 8 + 42 = 50.
        at += 2 + 12 * static_cast<uint32_t>(directory.entries.size()) + 4;
    }
    for (const std::string& blob : blobs) {
        blobAt.push_back(at);
        at += static_cast<uint32_t>(blob.size());
    }
    // References can point forward, so they are turned into numbers once the layout is known. at()
    // throws on an index that does not exist.
    auto resolve = [&](const RawRef& ref) -> uint32_t {
        switch (ref.kind) {
        case RawRef::Literal: return ref.value;
        case RawRef::Directory: return directoryAt.at(ref.value);
        case RawRef::Blob: return blobAt.at(ref.value);
        case RawRef::BlobLength: return static_cast<uint32_t>(blobs.at(ref.value).size());
        }
        return 0;
    };
    Writer out{bigEndian, bigEndian ? "MM" : "II"};
    out.U16(magic);
    out.U32(directories.empty() ? 0 : directoryAt[0]);
    for (const RawDirectory& directory : directories) {
        out.U16(static_cast<uint16_t>(directory.entries.size()));
        for (const RawEntry& entry : directory.entries) {
            out.U16(entry.tag);
            out.U16(entry.type);
            out.U32(resolve(entry.count));
            if (entry.type == 3) {  // a SHORT sits in the first two bytes of the field
                // Written as one 32-bit value, a big-endian SHORT would end up in the last two
                // bytes.
                out.U16(static_cast<uint16_t>(resolve(entry.value)));
                out.U16(0);
            } else {
                out.U32(resolve(entry.value));
            }
        }
        out.U32(resolve(directory.next));
    }
    for (const std::string& blob : blobs) out.bytes += blob;
    return out.bytes;
}

std::string MrwFile(const std::string& tiff) {
    // The explicit length is needed because the name starts with a zero byte, which would
    // otherwise end the literal.
    std::string prd(std::string("\0PRD", 4));
    PutBig32(prd, 24);
    prd.append(24, '\0');
    std::string ttw(std::string("\0TTW", 4));
    PutBig32(ttw, static_cast<uint32_t>(tiff.size()));
    ttw += tiff;
    std::string file(std::string("\0MRM", 4));
    PutBig32(file, static_cast<uint32_t>(prd.size() + ttw.size()));
    return file + prd + ttw;
}

std::string RafFile(const std::string& jpeg) {
    std::string file = "FUJIFILMCCD-RAW 0201FF383501";
    // This zero fill places the two numbers at 84 and 88; the one below brings the JPEG to offset
    // 160.
    file.resize(84, '\0');
    PutBig32(file, 160);
    PutBig32(file, static_cast<uint32_t>(jpeg.size()));
    file.resize(160, '\0');
    return file + jpeg;
}

std::string Cr3File(const std::string& thumbnail, const std::string& preview) {
    static const unsigned char kMetadata[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    static const unsigned char kPreview[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                               0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
    std::string ftyp = Box("ftyp", std::string("crx \0\0\0\1crx isom", 16));
    // THMB: version 0 and flags, 160 × 120, length, two unknown shorts, JPEG.
    std::string thmb("\0\0\0\0\0\xA0\0\x78", 8);
    PutBig32(thmb, static_cast<uint32_t>(thumbnail.size()));
    thmb.append(std::string("\0\1\0\0", 4));
    std::string moov = Box("moov", Box("mvhd", std::string(100, '\0')) + Uuid(kMetadata, Box("CMT1", "II*") + Box("THMB", thmb + thumbnail)));
    // PRVW: 4 + 2 unknown, width, height, 2 unknown, length, JPEG.
    std::string prvw(std::string("\0\0\0\0\0\1\x06\x54\x04\x38\0\1", 12));
    // The size above is fixed at 1620 × 1080 (0x0654, 0x0438), whatever the preview's own size is.
    PutBig32(prvw, static_cast<uint32_t>(preview.size()));
    std::string previewBox = Uuid(kPreview, std::string("\0\0\0\0\0\0\0\1", 8) + Box("PRVW", prvw + preview));
    return ftyp + moov + previewBox + Box("mdat", std::string(64, '\x55'));
}

std::string JpegClaimingSize(std::string jpeg, uint16_t width, uint16_t height) {
    // Looks for the first FF C0 to FF CF pair, leaving out C4, C8 and CC, which are no frame
    // headers. Two length bytes and one precision byte follow it, so the height sits at i + 5 and
    // the width at i + 7. Without a match the bytes come back unchanged.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<uint8_t>(jpeg[i + 1]);
        if (static_cast<uint8_t>(jpeg[i]) != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 ||
            marker == 0xC8 || marker == 0xCC)
            continue;
        jpeg[i + 5] = static_cast<char>(height >> 8);
        jpeg[i + 6] = static_cast<char>(height & 0xFF);
        jpeg[i + 7] = static_cast<char>(width >> 8);
        jpeg[i + 8] = static_cast<char>(width & 0xFF);
        break;
    }
    return jpeg;
}
