/*
 * Loads a file into a string that is sized once and then filled by a loop of bounded reads. A
 * single flag carries each failure after opening to a common exit that closes the handle and
 * releases the buffer.
 */
#include "engines/file_read.h"

#include <windows.h>

#include <algorithm>
#include <new>

bool ReadWholeFile(const wchar_t* path, std::string& bytes, uint64_t limit) {
    bytes.clear();
    if (!path) return false;
    // Other programs may be writing, renaming or deleting the file while it is shown.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 1 && static_cast<uint64_t>(size.QuadPart) <= limit &&
              static_cast<uint64_t>(size.QuadPart) <= bytes.max_size();
    if (ok) {
        try {
            bytes.resize(static_cast<size_t>(size.QuadPart));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    size_t done = 0;
    while (ok && done < bytes.size()) {
        // ReadFile takes a 32-bit count, so requests are capped at 16 MiB; a 40 MiB file needs at
        // least three.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD read = 0;
        // Success with zero bytes means end of file before the expected size; without this test
        // the loop would never end.
        if (!ReadFile(file, bytes.data() + done, chunk, &read, nullptr) || read == 0) ok = false;
        done += read;
    }
    CloseHandle(file);
    if (!ok) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return ok;
}
