#include "base/file_read.h"

#include <algorithm>
#include <new>

ReadOnlyFile::ReadOnlyFile(const wchar_t* path) {
    if (!path) return;
    handle_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size) || size.QuadPart < 0) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return;
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool ReadOnlyFile::ReadAt(uint64_t offset, void* buffer, size_t count) const {
    if (!IsOpen() || offset > size_ || count > size_ - offset) return false;
    char* out = static_cast<char*>(buffer);
    while (count > 0) {
        // ReadFile takes a 32-bit count; large reads go in slices.
        const DWORD slice = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(offset);
        position.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        if (!ReadFile(handle_, out, slice, &read, &position) || read != slice) return false;
        out += read;
        offset += read;
        count -= read;
    }
    return true;
}

namespace {

bool ReadInto(const ReadOnlyFile& file, uint64_t wanted, FileBytes& bytes) {
    if (wanted >= SIZE_MAX) return false;
    try {
        bytes.data = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(wanted) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!file.ReadAt(0, bytes.data.get(), static_cast<size_t>(wanted))) {
        bytes = FileBytes{};
        return false;
    }
    bytes.size = static_cast<size_t>(wanted);
    bytes.data[bytes.size] = 0;
    return true;
}

}  // namespace

bool ReadWholeFile(const wchar_t* path, FileBytes& bytes, uint64_t limit) {
    bytes = FileBytes{};
    ReadOnlyFile file(path);
    if (!file.IsOpen() || file.Size() < 1 || file.Size() > limit) return false;
    return ReadInto(file, file.Size(), bytes);
}

bool ReadFilePrefix(const wchar_t* path, FileBytes& bytes, uint64_t limit, uint64_t* fileSize) {
    bytes = FileBytes{};
    ReadOnlyFile file(path);
    if (!file.IsOpen()) return false;
    if (fileSize) *fileSize = file.Size();
    return ReadInto(file, std::min(limit, file.Size()), bytes);
}
