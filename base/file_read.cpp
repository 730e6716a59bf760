/*
 * Reads files by offset and offers them as owned bytes or as a view. ReadOnlyFile fixes the size
 * when it opens, and ReadAt checks each request against that size. ReadWholeFile, ReadFilePrefix
 * and the fallback of FilePrefixView all end in ReadInto, which allocates, reads and adds the
 * closing zero. FilePrefixView holds either a mapping or such a buffer, and its view points into
 * whichever one it has.
 */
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
    // Subtracting after the offset check cannot wrap, whereas offset + count could.
    if (!IsOpen() || offset > size_ || count > size_ - offset) return false;
    char* out = static_cast<char*>(buffer);
    while (count > 0) {
        // ReadFile takes a 32-bit count; large reads go in slices.
        const DWORD slice = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        // The offset travels with each read, split into two 32-bit halves, so ReadAt does not
        // depend on where an earlier read left the file pointer.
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
    // One byte more than wanted is allocated for the closing zero, and SIZE_MAX + 1 would wrap to
    // 0.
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
    // Set as soon as the file is open, so it holds the full size even if the read below fails; it
    // is left alone when opening fails.
    if (fileSize) *fileSize = file.Size();
    return ReadInto(file, std::min(limit, file.Size()), bytes);
}

namespace {

// Whether the file's volume is a local fixed disk, where a mapped page
// always comes in.
bool OnFixedDisk(const wchar_t* path) {
    wchar_t root[MAX_PATH + 1] = {};
    // Asking for the volume root judges a path through a mounted folder by the volume that really
    // holds the file.
    if (!GetVolumePathNameW(path, root, MAX_PATH)) return false;
    return GetDriveTypeW(root) == DRIVE_FIXED;
}

}  // namespace

bool FilePrefixView::Open(const wchar_t* path, uint64_t limit) {
    Close();
    ReadOnlyFile file(path);
    if (!file.IsOpen()) return false;
    const uint64_t wanted = std::min(limit, file.Size());
    if (wanted == 0) return true;
    // Small files are read: that costs little, and others cannot delete or
    // cut short a mapped file until its view is closed.
    constexpr uint64_t kMapFrom = 1 << 20;
    if (wanted >= kMapFrom && wanted < SIZE_MAX && OnFixedDisk(path)) {
        // The view keeps the mapping, and the mapping the file, open.
        HANDLE mapping = CreateFileMappingW(file.Handle(), nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping) {
            mapped_ = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(wanted));
            CloseHandle(mapping);
        }
        // A mapping that could not be made is not yet a failure: control falls through to the
        // plain read.
        if (mapped_) {
            view_ = {static_cast<const char*>(mapped_), static_cast<size_t>(wanted)};
            return true;
        }
    }
    if (!ReadInto(file, wanted, read_)) return false;
    // The view points into the buffer owned by read_, so the two must be replaced or cleared
    // together, as Close does. A view handed out earlier is dead after Close or another Open.
    view_ = read_.View();
    return true;
}

void FilePrefixView::Close() {
    if (mapped_) UnmapViewOfFile(mapped_);
    mapped_ = nullptr;
    read_ = FileBytes{};
    view_ = {};
}
