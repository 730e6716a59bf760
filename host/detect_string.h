// The string that tells the file manager which files to offer this plug-in.
#pragma once
#include <string>

// Built from the supported-extension list at run time, so the two never disagree.
std::string BuildDetectString();

// Copies with truncation: a short buffer gets length - 1 characters and a zero.
// A null buffer or a length of 0 or less is left untouched.
void CopyDetectString(char* buffer, int length);
