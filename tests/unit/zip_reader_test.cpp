/*
 * Builds small archives in memory, damages chosen header fields and checks what the ZIP reader
 * makes of them. Reading goes in two steps: ReadZipDirectory turns the bytes into entries, and
 * ExtractZipEntry takes one entry together with the same bytes and a size cap. The tests follow
 * that split, with one table for archives whose directory must be refused and another for those
 * that list correctly but must not extract. The damage is done at fixed offsets, counted from the
 * end record or from the directory it points to.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engines/containers/zip_reader.h"
#include "tests/support/preview_fixtures.h"

namespace {

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The same size and seed give the same bytes, so a test can compare extracted data with its
// source. The letters a to g come from the upper bits of the generator, because its low bits
// repeat after short periods.
std::string Pattern(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<char>((seed >> 16) % 7 + 'a');  // compressible but not trivial
    }
    return data;
}

// Offsets inside a MakeZip archive.
size_t EndRecord(const std::string& zip) { return zip.size() - 22; }
// Reads the directory's start from offset 16 of the end record. It relies on an archive without a
// comment, and once a test has overwritten that field it returns the altered value.
size_t Directory(const std::string& zip) { return GetU32(zip, EndRecord(zip) + 16); }

}  // namespace

TEST(ZipReader, ListsAndExtractsStoredAndDeflatedEntries) {
    const std::string first = Pattern(5000, 1), second = Pattern(300, 2);
    // The third member selects deflate and the fourth puts the sizes into the 64-bit extra field.
    // The trailing slash of "docs/" makes that entry a directory.
    const std::string zip = MakeZip({{"docs/", ""},
                                     {"docs/first.txt", first, true},
                                     {"second.bin", second, false},
                                     {"big/third.dat", Pattern(70000, 3), true, true}});
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ReadZipDirectory(Bytes(zip), zip.size(), entries));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[0].directory);
    EXPECT_EQ(entries[1].name, "docs/first.txt");
    EXPECT_FALSE(entries[1].directory);
    EXPECT_EQ(entries[1].uncompressedSize, 5000u);
    EXPECT_LT(entries[1].compressedSize, 5000u);
    EXPECT_EQ(entries[2].method, 0);
    EXPECT_EQ(entries[3].index, 3u);
    EXPECT_EQ(entries[3].uncompressedSize, 70000u) << "sizes from the 64-bit extra field";

    std::vector<uint8_t> out;
    // The cap of 1 MiB is far above these sizes. The same vector serves the later calls, so each
    // successful extraction has to replace what the one before left in it.
    ASSERT_TRUE(ExtractZipEntry(Bytes(zip), zip.size(), entries[1], 1 << 20, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), first);
    ASSERT_TRUE(ExtractZipEntry(Bytes(zip), zip.size(), entries[2], 1 << 20, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), second);
    ASSERT_TRUE(ExtractZipEntry(Bytes(zip), zip.size(), entries[3], 1 << 20, out));
    EXPECT_EQ(out.size(), 70000u);
    EXPECT_FALSE(ExtractZipEntry(Bytes(zip), zip.size(), entries[0], 1 << 20, out)) << "a directory has no data";
}

TEST(ZipReader, FindsTheEndRecordBehindAComment) {
    std::string zip = MakeZip({{"a.txt", Pattern(200, 4)}});
    const std::string comment(65535, 'c');
    // The comment length is a 16-bit field at offset 20, so 65535 is its largest value, and the
    // end record can start at most 22 + 65535 = 65557 bytes before the end. The field is written
    // before the comment is appended, since EndRecord counts from the end of the string.
    PutU16(zip, EndRecord(zip) + 20, 65535);
    zip += comment;
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ReadZipDirectory(Bytes(zip), zip.size(), entries));
    EXPECT_EQ(entries.size(), 1u);
    // One byte more of trailing data puts the end record out of the searched range.
    zip += 'x';
    EXPECT_FALSE(ReadZipDirectory(Bytes(zip), zip.size(), entries));
}

TEST(ZipReader, DirectoriesThatLieAreRefused) {
    const std::string valid = MakeZip({{"one.png", Pattern(1000, 5)}, {"two.png", Pattern(2000, 6)}});
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
    };
    // In the end record, offset 4 is the disk number, 8 and 10 are the two entry counts, 12 is the
    // directory size and 16 its offset. In a directory record, 24 is the uncompressed size, 28 and
    // 30 are the name and extra lengths, and 42 is the local header's offset. In the wrapping case
    // 0xFFFFFF00 + 0x200 comes to 0x100 in 32 bits, which looks harmless unless the sum is made in
    // a wider type. A value of 0xFFFFFFFF refers to ZIP64 data that these archives lack.
    const Case cases[] = {
        {"count larger than the records", [](std::string& z) { PutU16(z, EndRecord(z) + 8, 3); PutU16(z, EndRecord(z) + 10, 3); }},
        {"count of 65535 in a tiny directory", [](std::string& z) { PutU16(z, EndRecord(z) + 8, 65534); PutU16(z, EndRecord(z) + 10, 65534); }},
        {"counts disagree", [](std::string& z) { PutU16(z, EndRecord(z) + 8, 1); }},
        {"directory size past the end record", [](std::string& z) { PutU32(z, EndRecord(z) + 12, 0x7FFFFFF0); }},
        {"directory offset past the file", [](std::string& z) { PutU32(z, EndRecord(z) + 16, 0x10000000); }},
        {"offset plus size wraps", [](std::string& z) { PutU32(z, EndRecord(z) + 12, 0xFFFFFF00); PutU32(z, EndRecord(z) + 16, 0x200); }},
        {"second disk", [](std::string& z) { PutU16(z, EndRecord(z) + 4, 1); }},
        {"record signature", [](std::string& z) { z[Directory(z)] = 'X'; }},
        {"name runs past the directory", [](std::string& z) { PutU16(z, Directory(z) + 28, 60000); }},
        {"extra runs past the directory", [](std::string& z) { PutU16(z, Directory(z) + 30, 60000); }},
        {"local header past the directory", [](std::string& z) { PutU32(z, Directory(z) + 42, static_cast<uint32_t>(Directory(z))); }},
        {"ZIP64 marks without a locator", [](std::string& z) { PutU32(z, EndRecord(z) + 16, 0xFFFFFFFFu); }},
        {"ZIP64 sizes without the extra field", [](std::string& z) { PutU32(z, Directory(z) + 24, 0xFFFFFFFFu); }},
        {"truncated to the end record", [](std::string& z) { z = z.substr(z.size() - 22); }},
        {"truncated inside the end record", [](std::string& z) { z.resize(z.size() - 1); }},
        {"empty", [](std::string& z) { z.clear(); }},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so the changes don't add up.
        std::string zip = valid;
        c.change(zip);
        std::vector<ZipEntry> entries;
        EXPECT_FALSE(ReadZipDirectory(Bytes(zip), zip.size(), entries)) << c.what;
    }
}

TEST(ZipReader, EntriesThatLieAreNotExtracted) {
    const std::string data = Pattern(4000, 7);
    const std::string valid = MakeZip({{"pic.png", data}});
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
    };
    // The only entry's local header starts at the first byte of the archive.
    const size_t local = 0;
    // The sizes 4001 and 3999 miss the real 4000 by one in each direction. Name and extra lengths
    // of 65535 each place the data beyond 131000 bytes, far past the file. The local header takes
    // 30 bytes and "pic.png" 7 more, so with no extra field the stream starts at 37 and bytes 40
    // to 59 lie inside it.
    const Case cases[] = {
        {"declared larger than the stream", [](std::string& z) { PutU32(z, Directory(z) + 24, 4001); }},
        {"declared smaller than the stream", [](std::string& z) { PutU32(z, Directory(z) + 24, 3999); }},
        {"compressed size past the file", [](std::string& z) { PutU32(z, Directory(z) + 20, 0x7FFFFFFF); }},
        {"local signature", [=](std::string& z) { z[local] = 'X'; }},
        {"local name length past the file", [=](std::string& z) { PutU16(z, local + 26, 65535); PutU16(z, local + 28, 65535); }},
        {"checksum", [](std::string& z) { PutU32(z, Directory(z) + 16, 0x12345678); }},
        {"unknown method", [](std::string& z) { PutU16(z, Directory(z) + 10, 12); }},
        {"encrypted", [](std::string& z) { PutU16(z, Directory(z) + 8, 1); }},
        {"stored with differing sizes", [](std::string& z) { PutU16(z, Directory(z) + 10, 0); }},
        {"corrupt stream", [](std::string& z) { for (size_t i = 40; i < 60; ++i) z[i] = static_cast<char>(0xFF); }},
    };
    for (const Case& c : cases) {
        std::string zip = valid;
        c.change(zip);
        std::vector<ZipEntry> entries;
        // The directory must still be readable here; otherwise the refusal below would say nothing
        // about extraction.
        ASSERT_TRUE(ReadZipDirectory(Bytes(zip), zip.size(), entries)) << c.what;
        std::vector<uint8_t> out;
        EXPECT_FALSE(ExtractZipEntry(Bytes(zip), zip.size(), entries[0], 1 << 20, out)) << c.what;
        // A refusal leaves no partial data behind, even for the wrong checksum, which can only be
        // noticed once the data has been inflated.
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

TEST(ZipReader, InflationNeverGrowsPastTheDeclaredSizeOrTheCap) {
    // 8 MiB of zeros deflate to about 8 KiB: a small bomb.
    const std::string zeros(8u << 20, '\0');
    std::string zip = MakeZip({{"bomb.png", zeros}});
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ReadZipDirectory(Bytes(zip), zip.size(), entries));
    // Shows that the compressed size gives no warning: under 100000 bytes stand for 8388608.
    ASSERT_LT(entries[0].compressedSize, 100000u);
    std::vector<uint8_t> out;
    EXPECT_FALSE(ExtractZipEntry(Bytes(zip), zip.size(), entries[0], 1 << 20, out)) << "over the caller's cap";
    EXPECT_TRUE(out.empty());

    // The directory claims 1,000 bytes: inflation stops there and fails.
    PutU32(zip, Directory(zip) + 24, 1000);
    // The entries are copies of the directory's values, so the changed size takes effect only
    // after reading it again.
    ASSERT_TRUE(ReadZipDirectory(Bytes(zip), zip.size(), entries));
    EXPECT_FALSE(ExtractZipEntry(Bytes(zip), zip.size(), entries[0], 1 << 20, out));
    EXPECT_TRUE(out.empty());

    // Claims beyond the reader's own ceiling fail whatever the caller allows.
    ZipEntry huge = entries[0];
    huge.uncompressedSize = kZipExtractCeiling + 1;
    // With UINT64_MAX as the caller's cap, only the reader's own ceiling is left to refuse the
    // size.
    EXPECT_FALSE(ExtractZipEntry(Bytes(zip), zip.size(), huge, UINT64_MAX, out));
}
