// What one load or thumbnail request knows about its file, resolved once at
// the start and handed down the whole pipeline: the name's extension and its
// format-table entry, the file's size, identity and times, and its first
// bytes, read at most once by whichever step asks for them first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/file_read.h"
#include "formats/format_table.h"

// The first bytes of a file, shared by the steps of one request (and by the
// background jobs it starts). Read on first use, then fixed.
struct FileHead;

struct FileRecord {
    std::wstring path;
    // Lower case with its dot; empty when the name has none.
    std::wstring extension;
    // Null when the table does not know the extension.
    const FormatEntry* format = nullptr;
    // The facts below were read from the file itself (false also for a folder).
    bool found = false;
    uint64_t size = 0;
    uint64_t created = 0;   // FILETIME values
    uint64_t modified = 0;
    uint32_t volumeSerial = 0;
    uint64_t fileIndex = 0;
    std::shared_ptr<FileHead> head;

    bool HasRole(uint8_t roles) const { return format && (format->roles & roles) == roles; }
    bool IsKind(FormatKind kind) const { return format && format->kind == kind; }
};

// The most bytes a record's head holds: the header checks and the metadata
// readers look no further.
constexpr size_t kFileHeadBytes = 262144;

// The name alone: path, extension and format, nothing read from the disk.
FileRecord RecordForName(const wchar_t* path);
// The name and the file's facts from one query of the file (`found` false
// when it cannot be opened).
FileRecord ResolveFile(const wchar_t* path);
// Adds the file's facts to a record made from the name.
void ReadFileFacts(FileRecord& record);

// The first min(kFileHeadBytes, file size) bytes of the record's file: the
// first call reads them, every later call (on any copy of the record, from
// any thread) takes the same bytes. Null when the file cannot be read.
std::shared_ptr<const FileBytes> RecordHead(const FileRecord& record);
