/*
 * Runs GatherFileMetadata on a thread of its own while the caller polls the shared job for the
 * result. StartMetadataJob hands one shared_ptr to the thread and returns another, so either side
 * may let go first.
 */
#include "info/metadata_job.h"

#include <memory>
#include <new>


namespace {

std::atomic<int> g_liveJobs{0};

struct ThreadHolder {
    std::shared_ptr<RasterMetadataJob> job;
};

DWORD WINAPI MetadataThreadMain(void* parameter) {
    std::shared_ptr<RasterMetadataJob> job = std::move(static_cast<ThreadHolder*>(parameter)->job);
    delete static_cast<ThreadHolder*>(parameter);
    try {
        GatherFileMetadata(job->file, job->facts, &job->cancel);
    } catch (...) {
    }
    // Set even after an exception, so that a poller is not left waiting; release order makes the
    // facts visible to a thread that reads the flag with acquire.
    job->done.store(true, std::memory_order_release);
    // Copied first, since the reset may destroy the job.
    const HMODULE module = job->module;
    // The call below never returns, so no destructor would drop this share.
    job.reset();
    // The plug-in's code must stay loaded until this thread has left it.
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

RasterMetadataJob::RasterMetadataJob() { ++g_liveJobs; }
RasterMetadataJob::~RasterMetadataJob() { --g_liveJobs; }

int LiveMetadataJobCount() { return g_liveJobs.load(); }

std::shared_ptr<RasterMetadataJob> StartMetadataJob(const FileRecord& file, int32_t generation) {
    std::shared_ptr<RasterMetadataJob> job = std::make_shared<RasterMetadataJob>();
    job->generation = generation;
    job->file = file;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&MetadataThreadMain),
                            &job->module))
        return nullptr;
    auto* holder = new (std::nothrow) ThreadHolder{job};
    HANDLE thread = holder ? CreateThread(nullptr, 0, MetadataThreadMain, holder, 0, nullptr) : nullptr;
    if (!thread) {
        delete holder;
        FreeLibrary(job->module);
        return nullptr;
    }
    CloseHandle(thread);
    return job;
}
