#include "info/file_metadata.h"

#include <windows.h>

#include "viewer/viewer_state.h"

void ResetFileMetadata(ViewerState* state) {
    if (!state) return;
    for (std::wstring* text : {&state->camera, &state->captured, &state->software, &state->lens, &state->isoSpeed,
                               &state->exposureTime, &state->colorSpace, &state->bitDepth, &state->container,
                               &state->creator, &state->pages, &state->boundingBox, &state->corelVersion,
                               &state->previewEngine, &state->engineDetail, &state->videoCodec, &state->audioCodec,
                               &state->duration, &state->videoFormat, &state->audioFormat, &state->title,
                               &state->artist, &state->album}) {
        text->clear();
    }
    state->fileSize = 0;
    state->modified = 0;
    state->dpiX = 0;
    state->dpiY = 0;
    state->pixelWidth = 0;
    state->pixelHeight = 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(state->filePath.c_str(), GetFileExInfoStandard, &data)) {
        state->fileSize = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        state->modified = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                          data.ftLastWriteTime.dwLowDateTime;
    }
}

void GatherFileMetadata(ViewerState* state) { ResetFileMetadata(state); }
