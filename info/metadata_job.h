// Background reading of a raster image's metadata. The window and the worker
// thread share the job; whoever lets go last frees it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

struct RasterMetadataJob {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    int32_t generation = 0;
    std::wstring path;
};

// Asks a running job to stop; safe from the window's thread at any time.
inline void CancelMetadataJob(RasterMetadataJob& job) { job.cancel.exchange(true); }
