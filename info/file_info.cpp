/*
 * Turns the state of a viewer into plain text for the user, one fact per line. The basic text
 * starts with the program version, name and size, then adds lines that depend on the file's
 * extension and on which facts are filled in. The technical text is the basic one with container
 * facts appended, so a change to the first shows in both.
 */
#include "info/file_info.h"

#include <windows.h>
#include <shlwapi.h>

#include "base/drawing.h"
#include "host/extensions.h"
#include "settings/version.h"
#include "viewer/viewer_state.h"

std::wstring BuildFileInfoText(const ViewerState* state) {
    if (!state) return {};
    std::wstring text = std::wstring(L"Quorva2 ") + kQuorvaVersion + L"\r\n";
    text += PathFindFileNameW(state->filePath.c_str());
    text += L"\r\nSize: " + FormatByteSize(state->fileSize);
    const std::wstring extension = FileExtension(state->filePath.c_str());
    if (IsRasterExtension(extension)) {
        // Falls back to the shown bitmap's size while the file's own pixel size is unknown, that
        // is below 1. Width and height are decided separately.
        const int width = state->pixelWidth >= 1 ? state->pixelWidth : state->bitmapWidth;
        const int height = state->pixelHeight >= 1 ? state->pixelHeight : state->bitmapHeight;
        text += L"\r\nDimensions: " + std::to_wstring(width) + L" x " + std::to_wstring(height) + L" px";
        const std::pair<const wchar_t*, const std::wstring*> lines[] = {
            {L"Camera", &state->camera},         {L"Lens", &state->lens},
            {L"ISO", &state->isoSpeed},          {L"Exposure", &state->exposureTime},
            {L"Color space", &state->colorSpace}, {L"Bit depth", &state->bitDepth}};
        for (const auto& [label, value] : lines)
            if (!value->empty()) text += std::wstring(L"\r\n") + label + L": " + *value;
    }
    if (IsTextExtension(extension)) {
        text += L"\r\nEncoding: " + state->textEncoding;
        text += L"\r\nLines: " + std::to_wstring(state->textLineCount);
    }
    // Line breaks come before each added line, so the text ends without one whichever facts are
    // absent.
    if (state->pageCount > 0) text += L"\r\nPages: " + std::to_wstring(state->pageCount);
    if (!state->corelVersion.empty()) text += L"\r\nCorelDRAW: " + state->corelVersion;
    if (!state->previewEngine.empty()) text += L"\r\nPreview: " + state->previewEngine;
    if (!state->engineDetail.empty()) text += L"\r\nDiagnostic: " + state->engineDetail;
    return text;
}

std::wstring BuildTechnicalDetailsText(const ViewerState* state) {
    std::wstring text = BuildFileInfoText(state);
    // The basic text is already empty for a null state, so this returns an empty string.
    if (!state) return text;
    if (!state->container.empty()) text += L"\r\nContainer: " + state->container;
    if (!state->boundingBox.empty()) text += L"\r\nBoundingBox: " + state->boundingBox;
    return text;
}
