// Background reading of a raster image's metadata. The window and the worker
// thread share the job; whoever lets go last frees it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "info/file_metadata.h"

struct RasterMetadataJob {
    RasterMetadataJob();
    ~RasterMetadataJob();
    RasterMetadataJob(const RasterMetadataJob&) = delete;
    RasterMetadataJob& operator=(const RasterMetadataJob&) = delete;

    FileRecord file;
    FileMetadata facts;
    int32_t generation = 0;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    HMODULE module = nullptr;  // keeps the plug-in loaded while the worker runs
};

// Asks a running job to stop; safe from the window's thread at any time.
inline void CancelMetadataJob(RasterMetadataJob& job) { job.cancel.exchange(true); }

// Starts a worker thread that reads the file's facts into a new job; null when
// no thread could be started. The thread keeps the plug-in loaded until it ends.
std::shared_ptr<RasterMetadataJob> StartMetadataJob(const FileRecord& file, int32_t generation);
// How many jobs exist in this process (for leak checks).
int LiveMetadataJobCount();
