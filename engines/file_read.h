// Reading a whole file that an engine parses.
#pragma once
#include <cstdint>
#include <string>

// Reads the file into `bytes` when its size is between 1 and `limit` bytes.
// The size is checked before anything is read; false (and `bytes` empty) on
// any failure, including a file that shrinks while it is read.
bool ReadWholeFile(const wchar_t* path, std::string& bytes, uint64_t limit);
