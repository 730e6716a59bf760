/*
 * Tests how cached office exports are named, placed and cleared. A key made from the document's
 * path and attributes becomes a file name, and the cache folder is found through the temporary
 * folder. The fixture therefore points TMP at a scratch folder before any call that looks up the
 * cache, and puts it back afterwards. Pruning is given a fixed time, so ages do not depend on the
 * real clock.
 */
#include <gtest/gtest.h>

#include "documents/office/office_cache.h"
#include "tests/support/test_support.h"

namespace {

WIN32_FILE_ATTRIBUTE_DATA Attributes(DWORD writeLow, DWORD writeHigh, DWORD sizeLow, DWORD sizeHigh = 0) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The low half of the time comes first, as in FILETIME; a difference of 1 in it is 100
    // nanoseconds.
    data.ftLastWriteTime = {writeLow, writeHigh};
    data.nFileSizeLow = sizeLow;
    data.nFileSizeHigh = sizeHigh;
    return data;
}

TEST(OfficeCache, KeysNameTheFileByPathCaseFreeWriteTimeAndSize) {
    const WIN32_FILE_ATTRIBUTE_DATA known = Attributes(0x89ABCDEF, 0x01D9A1B2, 1024);
    // The write time differs by one tick here and the size by one byte in the next, the smallest
    // changes that must still lead to another key.
    const WIN32_FILE_ATTRIBUTE_DATA touched = Attributes(0x89ABCDF0, 0x01D9A1B2, 1024);
    const WIN32_FILE_ATTRIBUTE_DATA grown = Attributes(0x89ABCDEF, 0x01D9A1B2, 1025);
    // The names are written out in full, so a change in how keys are computed shows up here. The
    // pairs differ only in letter case, and null attributes give a key from the path alone.
    struct Case {
        const wchar_t* path;
        const WIN32_FILE_ATTRIBUTE_DATA* attributes;
        const wchar_t* name;
    } cases[] = {
        {L"c:\\a.docx", nullptr, L"ad2d55ed45ceec23.pdf"},
        {L"C:\\A.DOCX", nullptr, L"ad2d55ed45ceec23.pdf"},
        {L"c:\\a.docx", &known, L"8a3c86da76f8c190.pdf"},
        {L"C:\\a.DocX", &known, L"8a3c86da76f8c190.pdf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, OfficeCacheFileName(OfficeCacheKey(c.path, c.attributes))) << Narrow(c.path);
    const uint64_t base = OfficeCacheKey(L"c:\\a.docx", &known);
    EXPECT_NE(base, OfficeCacheKey(L"c:\\a.docx", &touched));
    EXPECT_NE(base, OfficeCacheKey(L"c:\\a.docx", &grown));
    EXPECT_NE(base, OfficeCacheKey(L"c:\\b\\..\\a.docx", &known));  // another spelling of the path is another file
}

class OfficeCacheFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t old[MAX_PATH + 1] = {};
        // The call returns the length without the terminator, or 0 when the variable is not set.
        // The string is then empty, and TearDown passes null to remove the variable again.
        oldTemp_.assign(old, GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1));
        SetEnvironmentVariableW(L"TMP", (scratch.path() + L"\\").c_str());
    }
    // Runs before the fixture's members are destroyed, so TMP no longer names the scratch folder
    // when that object goes away.
    void TearDown() override { SetEnvironmentVariableW(L"TMP", oldTemp_.empty() ? nullptr : oldTemp_.c_str()); }

    // A cached PDF written `days` days (and a minute) before `now`.
    void WriteAged(const std::wstring& name, double days) {
        const std::wstring path = folder() + L"\\" + name;
        WriteFileBytes(path, "%PDF-1.4");
        // File times count 100-nanosecond steps, and a day has 864,000,000,000 of them. One day
        // before Now() is therefore Now() minus that number.
        const uint64_t written = Now() - static_cast<uint64_t>(days * 864000000000.0);
        FILETIME time{static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
        HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        // Comes after the content is written, because writing would set the time to the present.
        // The null arguments leave the creation and access times as they are.
        SetFileTime(file, nullptr, nullptr, &time);
        CloseHandle(file);
    }
    // A fixed moment used both to age the files and as the time passed to pruning, so a slow test
    // run cannot move a file across the limit.
    static uint64_t Now() { return 0x01DB000000000000ull; }
    static FILETIME NowTime() { return {static_cast<DWORD>(Now()), static_cast<DWORD>(Now() >> 32)}; }
    std::wstring folder() const { return scratch.path() + L"\\Quorva2OfficeCache"; }
    bool Exists(const std::wstring& name) const {
        return GetFileAttributesW((folder() + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    ScratchFolder scratch;

private:
    std::wstring oldTemp_;
};

TEST_F(OfficeCacheFolderTest, PathLivesInTheTemporaryFolderAndIsKeyedByTheFile) {
    const std::wstring document = scratch / L"Report.docx";
    WriteFileBytes(document, "body");
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExW(document.c_str(), GetFileExInfoStandard, &attributes));
    const std::wstring path = OfficeCachePath(document.c_str());
    // The expected key is built from the attributes as they are after the write, the same state
    // that OfficeCachePath finds.
    EXPECT_EQ(folder() + L"\\" + OfficeCacheFileName(OfficeCacheKey(document, &attributes)), path);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder().c_str()));  // created on demand
    // A document that cannot be read is keyed by its path alone.
    EXPECT_EQ(folder() + L"\\" + OfficeCacheFileName(OfficeCacheKey(scratch / L"gone.xlsx", nullptr)),
              OfficeCachePath((scratch / L"gone.xlsx").c_str()));
}

// The limit is tested from close by on both sides: 0.01 day is 864 seconds, so the two middle
// files are a little over 14 minutes from it.
TEST_F(OfficeCacheFolderTest, PruningDeletesOnlyFilesOlderThanSevenDays) {
    ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr));
    WriteAged(L"fresh.pdf", 1);
    WriteAged(L"almost.pdf", 6.99);
    WriteAged(L"stale.pdf", 7.01);
    WriteAged(L"ancient.pdf", 400);
    WriteAged(L"future.pdf", -3);  // a write time ahead of the clock counts as new
    WriteAged(L"other.txt", 400);  // not ours
    // False asks for pruning by age rather than a full clear. The call succeeds even though files
    // remain.
    EXPECT_TRUE(ClearOfficeCacheFolder(folder(), false, NowTime()));
    EXPECT_TRUE(Exists(L"fresh.pdf"));
    EXPECT_TRUE(Exists(L"almost.pdf"));
    EXPECT_FALSE(Exists(L"stale.pdf"));
    EXPECT_FALSE(Exists(L"ancient.pdf"));
    EXPECT_TRUE(Exists(L"future.pdf"));
    EXPECT_TRUE(Exists(L"other.txt"));
}

TEST_F(OfficeCacheFolderTest, FullClearRemovesTheFolderUnlessAFileIsOpenElsewhere) {
    ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr));
    WriteAged(L"a.pdf", 0);
    WriteAged(L"b.pdf", 0);
    // The handle does not share deletion, so Windows refuses to delete b.pdf until it is closed.
    HANDLE locked = CreateFileW((folder() + L"\\b.pdf").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, locked);
    // One stuck file makes the result false but does not save a.pdf. The folder stays because it
    // is not empty, and a later call can finish the work.
    EXPECT_FALSE(ClearOfficeCache(true));
    EXPECT_FALSE(Exists(L"a.pdf"));
    EXPECT_TRUE(Exists(L"b.pdf"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder().c_str()));
    CloseHandle(locked);
    EXPECT_TRUE(ClearOfficeCache(true));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder().c_str()));
    EXPECT_TRUE(ClearOfficeCache(true));  // nothing there: nothing to do
}

}  // namespace
