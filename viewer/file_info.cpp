/*
 * Assembles the plain-text summary from facts the state already holds. Name and size come first,
 * then the lines that depend on the format, then those whose value is present. Each further line
 * brings its own leading CR LF, which keeps the end free of a line break and lets
 * BuildTechnicalDetailsText simply append.
 */
#include "viewer/file_info.h"

#include <windows.h>
#include <shlwapi.h>

#include "base/drawing.h"
#include "formats/extensions.h"
#include "settings/version.h"
#include "viewer/viewer_state.h"

std::wstring BuildFileInfoText(const ViewerState* state) {
    if (!state) return {};
    std::wstring text = std::wstring(L"Quorva2 ") + kQuorvaVersion + L"\r\n";
    text += PathFindFileNameW(state->file.path.c_str());
    text += L"\r\nSize: " + FormatByteSize(state->fileSize);
    if (IsRasterFormat(state->file.format)) {
        // Width and height fall back separately to the view bitmap's size: a source width of 0
        // with a picture width of 800 gives 800.
        const int width = state->picture.sourceWidth >= 1 ? state->picture.sourceWidth : state->picture.width;
        const int height = state->picture.sourceHeight >= 1 ? state->picture.sourceHeight : state->picture.height;
        text += L"\r\nDimensions: " + std::to_wstring(width) + L" x " + std::to_wstring(height) + L" px";
        // Holds pointers to the state's strings, not copies; values that are empty get no line.
        const std::pair<const wchar_t*, const std::wstring*> lines[] = {
            {L"Camera", &state->info.camera},         {L"Lens", &state->info.lens},
            {L"ISO", &state->info.isoSpeed},          {L"Exposure", &state->info.exposureTime},
            {L"Color space", &state->info.colorSpace}, {L"Bit depth", &state->info.bitDepth}};
        for (const auto& [label, value] : lines)
            if (!value->empty()) text += std::wstring(L"\r\n") + label + L": " + *value;
    }
    if (IsTextFormat(state->file.format)) {
        text += L"\r\nEncoding: " + state->text.encoding;
        text += L"\r\nLines: " + std::to_wstring(state->text.lineCount);
    }
    if (state->document.pageCount > 0) text += L"\r\nPages: " + std::to_wstring(state->document.pageCount);
    if (!state->info.corelVersion.empty()) text += L"\r\nCorelDRAW: " + state->info.corelVersion;
    if (!state->info.previewEngine.empty()) text += L"\r\nPreview: " + state->info.previewEngine;
    if (!state->info.engineDetail.empty()) text += L"\r\nDiagnostic: " + state->info.engineDetail;
    return text;
}

std::wstring BuildTechnicalDetailsText(const ViewerState* state) {
    std::wstring text = BuildFileInfoText(state);
    // Without a state the text is already empty, and the lines below would dereference null.
    if (!state) return text;
    if (!state->info.container.empty()) text += L"\r\nContainer: " + state->info.container;
    if (!state->info.boundingBox.empty()) text += L"\r\nBoundingBox: " + state->info.boundingBox;
    return text;
}
