// The one way the plug-in reads files it parses: opened for reading while
// other programs may write, rename or delete them, sizes checked before
// anything is allocated.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// An open file and its size.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const wchar_t* path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return handle_; }
    uint64_t Size() const { return size_; }
    // Reads exactly `count` bytes from `offset`; false on a short or failed read.
    bool ReadAt(uint64_t offset, void* buffer, size_t count) const;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    uint64_t size_ = 0;
};

// Bytes of a file held in memory, followed by one zero byte that `size` does
// not count (text parsers may rely on it).
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;

    std::string_view View() const { return {data.get(), size}; }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(data.get()); }
};

// The whole file when its size is between 1 and `limit` bytes. A larger file
// fails before anything is allocated; false (and `bytes` empty) on any
// failure, including a file that shrinks while it is read.
bool ReadWholeFile(const wchar_t* path, FileBytes& bytes, uint64_t limit);

// The first min(limit, file size) bytes; an empty file gives empty bytes and
// true. False when the file cannot be opened or read or memory runs out.
bool ReadFilePrefix(const wchar_t* path, FileBytes& bytes, uint64_t limit, uint64_t* fileSize = nullptr);

// The first min(limit, file size) bytes of a file as one view, with no zero
// byte after them. On a local fixed disk the file is mapped: nothing is
// copied and its pages come in as they are read, far cheaper than reading a
// large file into fresh memory. Elsewhere (a network share that may drop, a
// stick that may be pulled out), where a mapped page that cannot come in
// would end the process, the bytes are read as by ReadFilePrefix.
class FilePrefixView {
public:
    FilePrefixView() = default;
    ~FilePrefixView() { Close(); }
    FilePrefixView(const FilePrefixView&) = delete;
    FilePrefixView& operator=(const FilePrefixView&) = delete;

    // False when the file cannot be opened, mapped or read; an empty file
    // gives an empty view and true.
    bool Open(const wchar_t* path, uint64_t limit);
    void Close();
    std::string_view View() const { return view_; }
    bool Mapped() const { return mapped_ != nullptr; }

private:
    const void* mapped_ = nullptr;
    FileBytes read_;
    std::string_view view_;
};

// A file time as one number of 100-nanosecond units.
inline uint64_t FileTimeValue(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
