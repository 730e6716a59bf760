// Reading files whose size is checked before anything is read.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// An open file, shared for reading and writing with others, and its size.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const wchar_t* path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    uint64_t Size() const { return size_; }
    // Reads exactly `count` bytes from `offset`; false on a short or failed read.
    bool ReadAt(uint64_t offset, void* buffer, size_t count) const;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    uint64_t size_ = 0;
};

// Bytes of a file held in memory; `size` may be smaller than what was allocated.
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

// Reads min(limit, file size) bytes from the start of the file; false when the
// file cannot be opened or read or memory runs out.
bool ReadFilePrefix(const wchar_t* path, uint64_t limit, FileBytes& bytes);
