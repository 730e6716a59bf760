#include "info/metadata_job.h"

#include <memory>
#include <new>

#include "viewer/timers.h"
#include "viewer/viewer_state.h"

namespace {

std::atomic<int> g_liveJobs{0};

struct ThreadHolder {
    std::shared_ptr<RasterMetadataJob> job;
};

DWORD WINAPI MetadataThreadMain(void* parameter) {
    std::shared_ptr<RasterMetadataJob> job = std::move(static_cast<ThreadHolder*>(parameter)->job);
    delete static_cast<ThreadHolder*>(parameter);
    try {
        GatherFileMetadata(job->path, job->facts, &job->cancel);
    } catch (...) {
    }
    job->done.store(true, std::memory_order_release);
    const HMODULE module = job->module;
    job.reset();
    // The plug-in's code must stay loaded until this thread has left it.
    FreeLibraryAndExitThread(module, 0);
    return 0;
}


}  // namespace

RasterMetadataJob::RasterMetadataJob() { ++g_liveJobs; }
RasterMetadataJob::~RasterMetadataJob() { --g_liveJobs; }

int LiveMetadataJobCount() { return g_liveJobs.load(); }

void PollMetadataJob(HWND window, ViewerState* state) {
    if (!state) return;
    if (state->info.job) {
        if (!state->info.job->done.load(std::memory_order_acquire)) return;
        const std::shared_ptr<RasterMetadataJob> job = std::move(state->info.job);
        state->info.job.reset();
        if (!job->cancel.load() && job->generation == state->loadGeneration && job->path == state->filePath) {
            ApplyRasterFacts(job->facts, state);
            InvalidateRect(window, nullptr, FALSE);
        }
    }
    if (!state->info.jobRequested) {
        KillTimer(window, kTimerMetadata);
        return;
    }
    state->info.jobRequested = false;
    std::shared_ptr<RasterMetadataJob> job = std::make_shared<RasterMetadataJob>();
    job->generation = state->loadGeneration;
    job->path = state->filePath;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&MetadataThreadMain),
                            &job->module)) {
        KillTimer(window, kTimerMetadata);
        return;
    }
    auto* holder = new (std::nothrow) ThreadHolder{job};
    HANDLE thread = holder ? CreateThread(nullptr, 0, MetadataThreadMain, holder, 0, nullptr) : nullptr;
    if (!thread) {
        delete holder;
        FreeLibrary(job->module);
        KillTimer(window, kTimerMetadata);
        return;
    }
    CloseHandle(thread);
    state->info.job = std::move(job);
}
