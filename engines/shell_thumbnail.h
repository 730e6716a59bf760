// Thumbnails the Windows Shell keeps for a file.
#pragma once
#include <windows.h>

#include "formats/file_record.h"

// The Shell's thumbnail for a file (possibly larger than asked), or with
// `allowIcon` the file type's icon when there is none; null otherwise.
HBITMAP GetShellThumbnail(const wchar_t* path, int width, int height, int* outWidth, int* outHeight, bool allowIcon);
// The same for a request's file: the header check reads the record's head.
HBITMAP GetShellThumbnail(const FileRecord& file, int width, int height, int* outWidth, int* outHeight, bool allowIcon);
