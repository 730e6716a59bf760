// The current file's facts in the viewer's state: read at once for most files,
// by a background job for raster images.
#pragma once
#include <windows.h>

#include "info/file_metadata.h"

struct ViewerState;

// Takes over what the background job read for a raster image: pixel size
// (when known), resolution and the camera and colour texts.
void ApplyRasterFacts(const FileMetadata& facts, ViewerState* state);
// Direct mode for files that are not raster images: runs on the window's thread.
void GatherFileMetadata(ViewerState* state);
// For raster images: clears the facts and reads size and date at once; the rest
// arrives from the background job.
void ResetFileMetadata(ViewerState* state);
// Timer 6: collects a finished job and starts the one that was asked for.
void PollMetadataJob(HWND window, ViewerState* state);
