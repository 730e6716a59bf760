/*
 * Builds the record of a file in stages: the name first, then the facts from a file handle, and
 * the leading bytes only when RecordHead is called. Copies of a record share one head, so the
 * bytes are read once for all of them.
 */
#include "formats/file_record.h"

#include <mutex>

#include "formats/extensions.h"

// `lock` guards both other members; `tried` tells a failed read from one not yet made.
struct FileHead {
    std::mutex lock;
    bool tried = false;
    std::shared_ptr<const FileBytes> bytes;
};

FileRecord RecordForName(const wchar_t* path) {
    FileRecord record;
    // A record without a path gets no head either, so RecordHead returns null for it.
    if (!path) return record;
    record.path = path;
    record.extension = FileExtension(path);
    record.format = FindFormat(record.extension);
    record.head = std::make_shared<FileHead>();
    return record;
}

FileRecord ResolveFile(const wchar_t* path) {
    FileRecord record = RecordForName(path);
    ReadFileFacts(record);
    return record;
}

void ReadFileFacts(FileRecord& record) {
    if (record.path.empty()) return;
    const wchar_t* path = record.path.c_str();
    // Attributes only: a file another program holds open for writing, or a
    // folder, still answers.
    HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // On failure the record's facts stay as they were.
    if (file == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        record.found = true;
        record.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        record.created = FileTimeValue(info.ftCreationTime);
        record.modified = FileTimeValue(info.ftLastWriteTime);
        record.volumeSerial = info.dwVolumeSerialNumber;
        record.fileIndex = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(file);
}

std::shared_ptr<const FileBytes> RecordHead(const FileRecord& record) {
    if (!record.head) return nullptr;
    FileHead& head = *record.head;
    // Held during the read as well, so a second caller waits for the result.
    const std::lock_guard<std::mutex> guard(head.lock);
    if (!head.tried) {
        // Set before the read, so a failure is remembered and not retried.
        head.tried = true;
        auto bytes = std::make_shared<FileBytes>();
        if (ReadFilePrefix(record.path.c_str(), *bytes, kFileHeadBytes)) head.bytes = std::move(bytes);
    }
    return head.bytes;
}
