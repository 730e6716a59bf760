/*
 * Fills the viewer state with a file's metadata, either read directly or collected from a
 * background job. ResetFileMetadata replaces the old facts first; PollMetadataJob then takes over
 * a finished job and starts the next requested one, so the state holds one job at a time.
 */
#include "viewer/file_facts.h"

#include <memory>

#include "info/metadata_job.h"
#include "viewer/timers.h"
#include "viewer/viewer_state.h"

namespace {

void CopyIntoState(const FileMetadata& facts, ViewerState* state) {
    state->fileSize = facts.fileSize;
    state->modified = facts.modified;
    // Stored even when 0, which clears the previous file's size; ApplyRasterFacts alone would keep
    // it.
    state->picture.sourceWidth = facts.pixelWidth;
    state->picture.sourceHeight = facts.pixelHeight;
    ApplyRasterFacts(facts, state);
    state->info.container = facts.container;
    state->info.creator = facts.creator;
    state->info.pages = facts.pages;
    state->info.boundingBox = facts.boundingBox;
    state->info.corelVersion = facts.corelVersion;
    state->info.previewEngine = facts.previewEngine;
    state->info.engineDetail = facts.engineDetail;
}

}  // namespace

void ApplyRasterFacts(const FileMetadata& facts, ViewerState* state) {
    if (facts.pixelWidth > 0 && facts.pixelHeight > 0) {
        state->picture.sourceWidth = facts.pixelWidth;
        state->picture.sourceHeight = facts.pixelHeight;
    }
    state->info.dpiX = facts.dpiX;
    state->info.dpiY = facts.dpiY;
    state->info.camera = facts.camera;
    state->info.captured = facts.captured;
    state->info.software = facts.software;
    state->info.lens = facts.lens;
    state->info.isoSpeed = facts.isoSpeed;
    state->info.exposureTime = facts.exposureTime;
    state->info.colorSpace = facts.colorSpace;
    state->info.bitDepth = facts.bitDepth;
}

void GatherFileMetadata(ViewerState* state) {
    if (!state) return;
    FileMetadata facts;
    GatherFileMetadata(state->file, facts, nullptr);
    CopyIntoState(facts, state);
}

void ResetFileMetadata(ViewerState* state) {
    if (!state) return;
    FileMetadata facts;
    FillFileTimes(state->file, facts);
    CopyIntoState(facts, state);
}

void PollMetadataJob(HWND window, ViewerState* state) {
    if (!state) return;
    if (state->info.job) {
        // While the job runs, the timer and any new request stay as they are. The acquire load
        // keeps the reads of job->facts from moving ahead of this check.
        if (!state->info.job->done.load(std::memory_order_acquire)) return;
        const std::shared_ptr<RasterMetadataJob> job = std::move(state->info.job);
        state->info.job.reset();
        // A result for an earlier load is dropped: a job of generation 4 no longer counts once the
        // state is at 5.
        if (!job->cancel.load() && job->generation == state->loadGeneration && job->file.path == state->file.path) {
            ApplyRasterFacts(job->facts, state);
            InvalidateRect(window, nullptr, FALSE);
        }
    }
    if (!state->info.jobRequested) {
        KillTimer(window, kTimerMetadata);
        return;
    }
    // Cleared before the start, so one request leads to one attempt even when no job comes back.
    state->info.jobRequested = false;
    state->info.job = StartMetadataJob(state->file, state->loadGeneration);
    if (!state->info.job) KillTimer(window, kTimerMetadata);
}
