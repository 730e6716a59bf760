// Telling password-protected Office documents apart by their own bytes:
// compound files written by the system's structured storage, and damaged
// copies of them.
#include <gtest/gtest.h>

#include <random>

#include "documents/office/office_protection.h"
#include "tests/support/compound_file.h"
#include "tests/support/test_support.h"

namespace {

// Runs the password check on documents held in memory and counts how often it reads. The fixture
// builds real compound files and hands back their bytes, which the tests use whole, cut short or
// damaged. The read callback refuses a range outside the buffer, so broken offsets reach the check
// as failed reads. The counter is reset for each check, which lets the tests put a limit on the
// work a damaged file can cause.
struct Counted {
    std::string bytes;
    size_t reads = 0;
    bool NeedsPassword() {
        reads = 0;
        const ReadAtFunction read = [this](uint64_t offset, uint8_t* out, size_t size) {
            ++reads;
            // Subtracting after the first test avoids the sum offset + size, which could wrap for
            // a huge offset. With 1000 bytes, a read of 512 at 600 is refused because only 400
            // remain.
            if (offset > bytes.size() || size > bytes.size() - offset) return false;
            std::copy(bytes.begin() + static_cast<ptrdiff_t>(offset),
                      bytes.begin() + static_cast<ptrdiff_t>(offset + size), out);
            return true;
        };
        return CompoundDocumentNeedsPassword(read, bytes.size());
    }
};

class OfficeProtection : public ::testing::Test {
protected:
    // Each call writes the same scratch file, so the returned bytes, not the path, are what a test
    // keeps. ASSERT macros need a void function, hence EXPECT here.
    std::string Compound(const std::vector<CompoundStream>& streams) {
        const std::wstring path = scratch / L"document.bin";
        EXPECT_TRUE(WriteCompoundFile(path, streams));
        return ReadFileBytes(path);
    }
    ScratchFolder scratch;
};

TEST_F(OfficeProtection, EachApplicationsEncryptionMarkIsFoundAndItsAbsenceIsNot) {
    const std::string package(6000, 'p');
    // The negative cases hold near misses: the right stream name below the root, or a FILEPASS
    // record after EOF. Compound files keep streams under 4096 bytes in the mini stream, so the
    // Word sizes 9000 and 600 take different ways to the data.
    struct Case {
        const char* what;
        std::vector<CompoundStream> streams;
        bool protectedDocument;
    } cases[] = {
        {"encrypted OOXML", {{L"EncryptionInfo", std::string(200, 'i')}, {L"EncryptedPackage", package}}, true},
        {"package without encryption info", {{L"EncryptedPackage", package}, {L"Other", "x"}}, false},
        {"encryption info below the root", {{L"Inner/EncryptionInfo", std::string(200, 'i')}}, false},
        {"Word, large FIB stream", {{L"WordDocument", WordFib(true, 9000)}, {L"1Table", "t"}}, true},
        {"Word, small FIB stream", {{L"WordDocument", WordFib(true, 600)}}, true},
        {"Word without fEncrypted", {{L"WordDocument", WordFib(false, 9000)}}, false},
        {"Excel, FILEPASS after BOF", {{L"Workbook", BiffGlobals(true, false, 0)}}, true},
        {"Excel, FILEPASS sectors away", {{L"Workbook", BiffGlobals(true, false, 20000)}}, true},
        {"Excel 5 book", {{L"Book", BiffGlobals(true, false, 0)}}, true},
        {"Excel, FILEPASS only after EOF", {{L"Workbook", BiffGlobals(false, true, 0)}}, false},
        {"Excel without FILEPASS", {{L"Workbook", BiffGlobals(false, false, 5000)}}, false},
        {"PowerPoint, encrypted token",
         {{L"PowerPoint Document", std::string(5000, 'd')}, {L"Current User", CurrentUserAtom(true)}}, true},
        {"PowerPoint, plain token",
         {{L"PowerPoint Document", std::string(5000, 'd')}, {L"Current User", CurrentUserAtom(false)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Counted file{Compound(c.streams)};
        ASSERT_GT(file.bytes.size(), 512u);
        EXPECT_EQ(c.protectedDocument, file.NeedsPassword());
        // The name ends in .docx for the Word, Excel and PowerPoint cases alike, so the answer has
        // to come from the content.
        const std::wstring path = scratch / L"on-disk.docx";
        WriteFileBytes(path, file.bytes);
        EXPECT_EQ(c.protectedDocument, OfficeFileNeedsPassword(path.c_str()));
    }
}

TEST_F(OfficeProtection, FilesThatAreNoCompoundFileOrAreCutShortAreNotProtected) {
    const std::string encrypted = Compound({{L"EncryptedPackage", std::string(6000, 'p')},
                                            {L"EncryptionInfo", std::string(200, 'i')}});
    // The cuts leave the header one byte short, then complete but with no sector behind it. Both
    // come from a file that does carry the encryption streams.
    for (const std::string& bytes : {std::string(), std::string("PK\x03\x04", 4) + std::string(2000, 'z'),
                                     encrypted.substr(0, 511), encrypted.substr(0, 512)}) {
        Counted file{bytes};
        EXPECT_FALSE(file.NeedsPassword()) << bytes.size();
    }
    EXPECT_FALSE(OfficeFileNeedsPassword((scratch / L"missing.docx").c_str()));
}

// Every FAT entry pointing at its own sector: each chain is a cycle.
TEST_F(OfficeProtection, CyclicChainsEndAndMutatedFilesNeverReadPastTheBuffer) {
    Counted cyclic{Compound({{L"Workbook", BiffGlobals(false, false, 20000)},
                             {L"Current User", CurrentUserAtom(false)}})};
    // The header's list of FAT sectors starts at 0x4C, low byte first. Two of the four bytes are
    // enough for a file this small.
    const uint32_t fatSector = static_cast<uint8_t>(cyclic.bytes[0x4C]) | (static_cast<uint8_t>(cyclic.bytes[0x4D]) << 8);
    // The header fills the first 512 bytes, so sector 0 starts at 512 and sector n at (n + 1) ×
    // 512.
    const size_t fat = (fatSector + 1) * 512;
    ASSERT_LE(fat + 512, cyclic.bytes.size());
    for (uint32_t i = 0; i < 128; ++i) {
        // The FAT sector's own entry stays as it was; it belongs to no stream's chain.
        if (i == fatSector) continue;
        // Entries are little-endian: entry 5 becomes 05 00 00 00, so a chain that reaches sector 5
        // stays there.
        for (int b = 0; b < 4; ++b) cyclic.bytes[fat + 4 * i + b] = static_cast<char>((i >> (8 * b)) & 0xFF);
    }
    EXPECT_FALSE(cyclic.NeedsPassword());
    EXPECT_LT(cyclic.reads, 70000u);

    const std::string original =
        Compound({{L"Workbook", BiffGlobals(true, false, 9000)}, {L"Current User", CurrentUserAtom(true)},
                  {L"WordDocument", WordFib(true, 700)}, {L"EncryptionInfo", "e"}});
    // The fixed seed gives the same mutations on each run, so a failing round can be repeated.
    std::mt19937 random(27);
    int stillFound = 0;
    for (int round = 0; round < 300; ++round) {
        Counted file{original};
        const int edits = 1 + static_cast<int>(random() % 8);
        // Three edits in four, on average, fall in the first 2048 bytes; the rest can hit any
        // byte.
        for (int e = 0; e < edits; ++e) {
            // Mostly the header and the directory and FAT, where the damage matters.
            const size_t at = random() % 4 == 0 ? random() % file.bytes.size() : random() % std::min<size_t>(2048, file.bytes.size());
            file.bytes[at] = static_cast<char>(random());
        }
        // Every tenth round also cuts the file to a random shorter length, which may be 0.
        if (round % 10 == 0) file.bytes.resize(random() % file.bytes.size());
        if (file.NeedsPassword()) ++stillFound;
        EXPECT_LT(file.reads, 70000u);
    }
    // Without this, a check that turned down every damaged file would pass the loop too.
    EXPECT_GT(stillFound, 0) << "some mutations leave the marks readable";
}

}  // namespace
