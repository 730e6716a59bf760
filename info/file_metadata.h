// Facts about the current file that the renderers do not produce: size and
// date, pixel size and resolution, camera data, vector-document facts.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "formats/file_record.h"

struct FileMetadata {
    uint64_t fileSize = 0;
    uint64_t modified = 0;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    double dpiX = 0;
    double dpiY = 0;
    std::wstring camera, captured, software, lens, isoSpeed, exposureTime, colorSpace, bitDepth;
    std::wstring container, creator, pages, boundingBox, corelVersion;
    std::wstring previewEngine, engineDetail;
};

// Reads everything the file tells; stops early between steps once `cancel` is
// set. The first bytes come from the record's shared head.
void GatherFileMetadata(const FileRecord& file, FileMetadata& target, const std::atomic<bool>* cancel);
// Only the file's size and last-write time, as the record found them.
void FillFileTimes(const FileRecord& file, FileMetadata& target);

// The value after a PostScript comment key, up to the line end, 80 bytes or the
// end of the buffer, whichever comes first; leading blanks dropped.
std::wstring ReadDscComment(const std::string& buffer, const char* key);
// "CorelDRAW 2022 · v24" from "24.5.0.686"; texts that already name CorelDRAW stay.
std::wstring NormalizeCorelVersion(const std::wstring& text);
// The container kind from a file's first bytes.
std::wstring VectorContainerOf(const std::string& head);
// The CorelDRAW version a RIFF form type ("CDRB") stands for, or empty.
std::wstring CorelVersionFromRiff(const std::string& head);
