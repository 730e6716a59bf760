// Telling, from a document's own bytes, whether Office would ask for a
// password to open it: a prompt that a hidden Office shows to nobody.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>

// Reads exactly `size` bytes at `offset` into `out`; false when they are not
// all there.
using ReadAtFunction = std::function<bool(uint64_t offset, uint8_t* out, size_t size)>;

// True when the bytes are a compound file whose document is encrypted: an
// encrypted OOXML package (an `EncryptionInfo` stream in the root storage),
// a Word document whose FIB sets fEncrypted, an Excel workbook whose globals
// hold a FILEPASS record, or a PowerPoint presentation whose current-user
// record carries the encrypted-document token. Every offset, size and chain is
// checked against `fileSize`; damaged or cyclic structures answer false.
bool CompoundDocumentNeedsPassword(const ReadAtFunction& read, uint64_t fileSize);

// The same for a file on disk; false when it cannot be read.
bool OfficeFileNeedsPassword(const wchar_t* path);
