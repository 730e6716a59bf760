/*
 * Follows a file record from a bare name to facts read from disk and then to the file's first
 * bytes. RecordForName works on the path text, ResolveFile adds size, time and index, and
 * RecordHead loads the leading bytes on demand. The head is kept in state shared by the copies of
 * one record, so one request sees the same bytes throughout, while a newly resolved record reads
 * the disk again.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/file_record.h"
#include "tests/support/test_support.h"

TEST(FileRecord, NameGivesExtensionAndFormat) {
    struct Case {
        const wchar_t* path;
        const wchar_t* extension;
        const wchar_t* format;  // null: the table has no entry
    };
    // The extension and the format are separate results: ".gz" and ".exe" are extracted although
    // no format is found for them. Dots in folder names such as "shots.2024" must not count.
    for (const Case& c : {Case{L"C:\\pics\\photo.jpg", L".jpg", L".jpg"}, Case{L"C:\\pics\\PHOTO.JPG", L".jpg", L".jpg"},
                          Case{L"C:\\pics\\Drawing.SvgZ", L".svgz", L".svgz"}, Case{L"C:\\notes\\README", L"", nullptr},
                          Case{L"C:\\v1.2\\build.d\\Makefile", L"", nullptr},
                          Case{L"C:\\v1.2\\shots.2024\\scan.tiff", L".tiff", L".tiff"},
                          Case{L"C:\\a\\archive.tar.gz", L".gz", nullptr}, Case{L"C:\\a\\setup.exe", L".exe", nullptr},
                          Case{L"C:\\a\\.txt", L".txt", L".txt"}}) {
        const FileRecord record = RecordForName(c.path);
        EXPECT_EQ(record.path, c.path);
        EXPECT_EQ(record.extension, c.extension) << c.path;
        if (c.format) {
            // The check has to stop the test here, because the next line dereferences the format.
            ASSERT_NE(record.format, nullptr) << c.path;
            EXPECT_STREQ(record.format->extension, c.format) << c.path;
        } else {
            EXPECT_EQ(record.format, nullptr) << c.path;
        }
        EXPECT_FALSE(record.found) << "the name alone reads nothing: " << c.path;
    }
    EXPECT_TRUE(RecordForName(nullptr).path.empty());
}

TEST(FileRecord, ResolvingReadsTheFactsAndLooksTheFormatUpOnce) {
    ScratchFolder folder;
    const std::wstring path = folder / L"Notes.TXT";
    WriteFileBytes(path, "hello");
    // The difference between two readings is tested, so lookups made earlier in the process do not
    // matter.
    const long before = FormatLookupCountForTesting();
    const FileRecord record = ResolveFile(path.c_str());
    EXPECT_EQ(FormatLookupCountForTesting() - before, 1);
    EXPECT_TRUE(record.found);
    EXPECT_EQ(record.size, 5u);
    EXPECT_NE(record.modified, 0u);
    EXPECT_NE(record.fileIndex, 0u);
    ASSERT_NE(record.format, nullptr);
    // The file is named Notes.TXT, so finding the text format also shows that the upper-case
    // extension was folded.
    EXPECT_TRUE(record.IsKind(FormatKind::Text));

    EXPECT_FALSE(ResolveFile((folder / L"missing.png").c_str()).found);
    EXPECT_FALSE(ResolveFile(folder.path().c_str()).found) << "a folder is no file";
}

TEST(FileRecord, TheHeadIsReadOnceAndSharedByEveryCopy) {
    ScratchFolder folder;
    const std::wstring path = folder / L"a.bin";
    WriteFileBytes(path, "first bytes");
    const FileRecord record = ResolveFile(path.c_str());
    // The copy is made before the head is read. Sharing therefore cannot come from copying a
    // pointer that was already filled in; both records must refer to one common place.
    const FileRecord copy = record;  // as a background job holds it
    const auto head = RecordHead(record);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->View(), "first bytes");
    // Later steps of the same request take the bytes read first, not the disk's.
    WriteFileBytes(path, "other bytes, longer");
    // This compares pointers, not contents: the copy must return the very same object.
    EXPECT_EQ(RecordHead(copy), head);
    EXPECT_EQ(RecordHead(record)->View(), "first bytes");
    // A new request reads again.
    EXPECT_EQ(RecordHead(ResolveFile(path.c_str()))->View(), "other bytes, longer");
}

TEST(FileRecord, TheHeadStopsAtItsLimit) {
    ScratchFolder folder;
    const std::wstring path = folder / L"big.bin";
    // The file is 100 bytes longer than the limit, so a reader without the limit would report a
    // larger size.
    WriteFileBytes(path, std::string(kFileHeadBytes + 100, 'x'));
    const auto head = RecordHead(ResolveFile(path.c_str()));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->size, kFileHeadBytes);
    // A record made from a name alone can still be asked for its head; with no such file on disk
    // the answer is null.
    EXPECT_EQ(RecordHead(RecordForName((folder / L"gone.bin").c_str())), nullptr);
}
