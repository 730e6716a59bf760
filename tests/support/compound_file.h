// Compound files written through the system's structured storage, for the
// tests of the readers that look inside them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CompoundStream {
    std::wstring name;  // "Storage/Stream" puts the stream in a storage below the root
    std::string bytes;
};

// Writes the streams into a new compound file at `path`; false on failure.
bool WriteCompoundFile(const std::wstring& path, const std::vector<CompoundStream>& streams);

// Legacy document streams with or without their encryption marks.
std::string WordFib(bool encrypted, size_t size);
std::string BiffGlobals(bool filePass, bool filePassAfterEof, size_t padding);
std::string CurrentUserAtom(bool encrypted);
