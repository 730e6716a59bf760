// Background reading of a raster image's metadata. The window and the worker
// thread share the job; whoever lets go last frees it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "info/file_metadata.h"

struct ViewerState;

struct RasterMetadataJob {
    RasterMetadataJob();
    ~RasterMetadataJob();
    RasterMetadataJob(const RasterMetadataJob&) = delete;
    RasterMetadataJob& operator=(const RasterMetadataJob&) = delete;

    std::wstring path;
    FileMetadata facts;
    int32_t generation = 0;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    HMODULE module = nullptr;  // keeps the plug-in loaded while the worker runs
};

// Asks a running job to stop; safe from the window's thread at any time.
inline void CancelMetadataJob(RasterMetadataJob& job) { job.cancel.exchange(true); }

// Timer 6: collects a finished job and starts the one that was asked for.
void PollMetadataJob(HWND window, ViewerState* state);
// How many jobs exist in this process (for leak checks).
int LiveMetadataJobCount();
