/*
 * Checks the readers that turn raw bytes and version texts into facts, without a window or a file
 * on disk. BuildExif assembles a small EXIF block through TiffWriter in either byte order, and the
 * EXIF tests read it whole, wrapped in a JPEG, cut or altered. The remaining tests feed short
 * literals to the PostScript comment reader and to the CorelDRAW container and version functions.
 * Where input is damaged, a test often asks only that the reader returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "info/exif_reader.h"
#include "info/file_metadata.h"

namespace {

// A small TIFF/EXIF structure: IFD0 with Make, Model, Software and an EXIF
// pointer; the EXIF IFD with ISO, exposure 1/250 and colour space.
struct TiffWriter {
    // Chosen once for the whole block; it must agree with the "II" or "MM" mark that the bytes
    // begin with.
    bool little;
    std::string bytes;

    void U16(uint16_t v) {
        if (little) bytes += {static_cast<char>(v), static_cast<char>(v >> 8)};
        else bytes += {static_cast<char>(v >> 8), static_cast<char>(v)};
    }
    void U32(uint32_t v) {
        if (little) for (int s = 0; s < 32; s += 8) bytes += static_cast<char>(v >> s);
        else for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>(v >> s);
    }
    // Writes one 12-byte directory entry. The last four bytes hold the value itself if it fits,
    // otherwise an offset from the start of the block.
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        if (type == 3 && count == 1) {
            // A single short sits in the first two bytes of the field. In big-endian order 200
            // must be 00 C8 00 00; written as a 32-bit number it would be 00 00 00 C8 and read
            // back as 0.
            U16(static_cast<uint16_t>(value));
            U16(0);
        } else {
            U32(value);
        }
    }
};

std::string BuildExif(bool little) {
    // The length 4 keeps the zero byte that belongs to the mark.
    TiffWriter w{little, little ? std::string("II*\0", 4) : std::string("MM\0*", 4)};
    w.U32(8);
    // IFD0 at 8: 4 entries (2 + 48 + 4 bytes), strings from 62.
    const std::string make = "Canon", model = "Canon EOS R5", software = "QuorvaTest";
    // Each offset is the one before plus that string's length with its terminating zero: 62, 68,
    // 81 and 92. The counts 6, 13 and 11 in the entries below must match, so changing a string
    // means changing both.
    const uint32_t makeAt = 62, modelAt = makeAt + 6, softwareAt = modelAt + 13, exifAt = softwareAt + 11;
    w.U16(4);
    w.Entry(271, 2, 6, makeAt);
    w.Entry(272, 2, 13, modelAt);
    w.Entry(305, 2, 11, softwareAt);
    w.Entry(34665, 4, 1, exifAt);
    w.U32(0);
    w.bytes += make + '\0' + model + '\0' + software + '\0';
    // EXIF IFD: ISO (short), exposure (rational at the end), colour space.
    const uint32_t rationalAt = exifAt + 2 + 3 * 12 + 4;
    w.U16(3);
    w.Entry(34855, 3, 1, 200);
    w.Entry(33434, 5, 1, rationalAt);
    w.Entry(40961, 3, 1, 1);
    w.U32(0);
    w.U32(1);
    w.U32(250);
    return w.bytes;
}

ExifFacts Read(const std::string& bytes) {
    return ReadExifTiff(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(ExifReader, ReadsBothByteOrders) {
    for (bool little : {true, false}) {
        const ExifFacts facts = Read(BuildExif(little));
        EXPECT_EQ(facts.make, L"Canon") << little;
        EXPECT_EQ(facts.model, L"Canon EOS R5");
        EXPECT_EQ(facts.software, L"QuorvaTest");
        EXPECT_EQ(facts.isoSpeed, L"200");
        EXPECT_EQ(facts.exposureTime, L"0.004");
        EXPECT_EQ(facts.colorSpace, L"1");
    }
}

TEST(ExifReader, FindsTheSegmentInAJpeg) {
    const std::string exif = BuildExif(true);
    std::string jpeg = "\xFF\xD8";
    jpeg += "\xFF\xE0";  // an APP0 before it
    jpeg += std::string("\x00\x06JFIF", 6);
    // A JPEG segment's length counts its own two bytes and the six of "Exif\0\0", but not the
    // marker. The 142-byte block thus gives 150.
    const size_t length = exif.size() + 8;
    jpeg += "\xFF\xE1";
    jpeg += static_cast<char>(length >> 8);
    jpeg += static_cast<char>(length & 0xFF);
    jpeg += std::string("Exif\0\0", 6) + exif;
    jpeg += "\xFF\xDA";
    const ExifFacts facts = ReadFileExif(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
    EXPECT_EQ(facts.model, L"Canon EOS R5");
    jpeg[6 + 6 + 2] = static_cast<char>(0x7F);  // a segment length running past the end
    EXPECT_TRUE(ReadFileExif(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()).model.empty());
}

TEST(ExifReader, HostileStructuresNeverReadOutside) {
    const std::string good = BuildExif(false);
    // Truncations at every length.
    for (size_t length = 0; length < good.size(); ++length) Read(good.substr(0, length));
    // An EXIF pointer to itself, an entry count beyond the data, offsets past the end.
    std::string loop = BuildExif(true);
    // Entries start at 10, three of them take 36 bytes, and the value lies 8 into the fourth, at
    // offset 54. The block is little-endian, so the low byte comes first.
    loop[8 + 2 + 36 + 8] = 8;  // EXIF IFD offset → IFD0
    loop[8 + 2 + 36 + 9] = loop[8 + 2 + 36 + 10] = loop[8 + 2 + 36 + 11] = 0;
    // Following the pointer back to IFD0 must end, and the facts already found must stay.
    EXPECT_EQ(Read(loop).make, L"Canon");
    std::string many = good;
    // Sets the entry count to 65535, far more than the block can hold; the expected result is no
    // facts at all, not a partial list.
    many[8] = static_cast<char>(0xFF);
    many[9] = static_cast<char>(0xFF);
    EXPECT_TRUE(Read(many).make.empty());
    // Deterministic mutations of the good structure: no crash, no hang.
    std::mt19937 random(1234);
    // Each round starts from the intact block and changes one to four bytes, so damage doesn't
    // pile up. Results are ignored; finishing is the test.
    for (int round = 0; round < 20000; ++round) {
        std::string mutated = good;
        for (int flips = 1 + round % 4; flips > 0; --flips)
            mutated[random() % mutated.size()] = static_cast<char>(random());
        Read(mutated);
    }
}

TEST(DscComments, StopAtLineEndEightyBytesOrTheBuffer) {
    const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\r%%Creator:   Quorva Tests 1.0\r%%BoundingBox: 0 0 595 842\r"
                            "%%Pages: 3\n";
    EXPECT_EQ(ReadDscComment(eps, "%%BoundingBox:"), L"0 0 595 842");
    EXPECT_EQ(ReadDscComment(eps, "%%Creator:"), L"Quorva Tests 1.0");
    EXPECT_EQ(ReadDscComment(eps, "%%Pages:"), L"3");
    EXPECT_EQ(ReadDscComment(eps, "%%Title:"), L"");
    // The 80 bytes begin after the colon: one blank and 79 of the 200 letters.
    EXPECT_EQ(ReadDscComment("%%Creator: " + std::string(200, 'x') + "\n", "%%Creator:"), std::wstring(79, L'x'))
        << "80 bytes from the key, the leading blank dropped";
    EXPECT_EQ(ReadDscComment("%%Creator: tail", "%%Creator:"), L"tail") << "the buffer ends before any line end";
    EXPECT_EQ(ReadDscComment("%%Creator:", "%%Creator:"), L"");
    // Only leading blanks are dropped; trailing ones belong to the value.
    EXPECT_EQ(ReadDscComment("%%Creator: trailing  \n", "%%Creator:"), L"trailing  ");
}

TEST(VectorFacts, ContainerAndCorelVersions) {
    struct Case {
        const char* head;
        size_t size;
        const wchar_t* container;
    };
    // Sizes are given because the RIFF head contains zeros. The "junk" case shows that the
    // PostScript mark is also found when it isn't at the start.
    for (const Case& c : {Case{"RIFF\0\0\0\0CDRB", 12, L"RIFF / CorelDRAW"}, Case{"PK\3\4", 4, L"ZIP / CorelDRAW"},
                          Case{"%PDF-1.7", 8, L"PDF-compatible"}, Case{"junk %!PS-Adobe", 15, L"PostScript"},
                          Case{"<svg>", 5, L""}}) {
        EXPECT_EQ(VectorContainerOf(std::string(c.head, c.size)), c.container) << c.head;
    }
    struct Version {
        const char* form;
        const wchar_t* text;
    };
    // The fourth letter decides: a digit is the version itself, 'B' is 11, and 'X' has no number
    // and is shown as a letter. CDR3 and foreign forms give no text.
    for (const Version& v : {Version{"CDRB", L"CorelDRAW v11"}, Version{"CDR9", L"CorelDRAW v9"},
                             Version{"CDRX", L"CorelDRAW modern · X (fver)"}, Version{"CDR3", L""},
                             Version{"WAVE", L""}}) {
        EXPECT_EQ(CorelVersionFromRiff(std::string("RIFF\0\0\0\0", 8) + v.form), v.text) << v.form;
    }
    EXPECT_EQ(CorelVersionFromRiff("RIFF\0\0\0\0CD"), L"");
    struct Normal {
        const wchar_t* in;
        const wchar_t* out;
    };
    // The leading number picks the name, and the rest of a dotted version is dropped. A number
    // without a year in the table, such as 12, gets the plain form, and text that doesn't begin
    // with a number comes back unchanged.
    for (const Normal& n : {Normal{L"24.5.0.686", L"CorelDRAW 2022 · v24"}, Normal{L"25.0.0.230", L"CorelDRAW 2024 · v25"},
                            Normal{L"12", L"CorelDRAW v12"}, Normal{L"CorelDRAW Graphics Suite", L"CorelDRAW Graphics Suite"},
                            Normal{L"version 0", L"version 0"}, Normal{L"none", L"none"}, Normal{L"", L""},
                            Normal{L"19", L"CorelDRAW 2017 · v19"}, Normal{L"27.1", L"CorelDRAW 2026 · v27"}}) {
        EXPECT_EQ(NormalizeCorelVersion(n.in), n.out) << n.in;
    }
}
