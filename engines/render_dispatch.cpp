#include "engines/render_dispatch.h"

#include <algorithm>
#include <string>

#include "documents/font_preview.h"
#include "documents/office.h"
#include "documents/pdf.h"
#include "documents/preview_handler.h"
#include "documents/type_card.h"
#include "engines/bitmap_cleanup.h"
#include "engines/dxf.h"
#include "engines/embedded_preview.h"
#include "engines/engine_bitmap.h"
#include "engines/extension_badge.h"
#include "engines/image_decode.h"
#include "engines/metafile.h"
#include "engines/shell_thumbnail.h"
#include "engines/stl.h"
#include "engines/svg.h"
#include "host/extensions.h"
#include "media/media_card.h"

namespace {

bool Is(const std::wstring& extension, std::initializer_list<const wchar_t*> entries) {
    for (const wchar_t* entry : entries)
        if (extension == entry) return true;
    return false;
}

HBITMAP VideoThumbnail(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    int shellWidth = 0, shellHeight = 0;
    HBITMAP bitmap = GetShellThumbnail(path, maxWidth, maxHeight, &shellWidth, &shellHeight, false);
    // A frame much smaller than asked for looks worse than the drawn card.
    if (bitmap && std::max(shellWidth, shellHeight) < std::max(48, std::max(maxWidth, maxHeight) * 65 / 100)) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    if (!bitmap) return RenderMediaCard(path, maxWidth, maxHeight, width, height);
    if (width) *width = shellWidth;
    if (height) *height = shellHeight;
    return bitmap;
}

HBITMAP GenericChain(const wchar_t* path, const std::wstring& extension, int maxWidth, int maxHeight, int* width,
                     int* height, int* sourceWidth, int* sourceHeight) {
    uint32_t decodedWidth = 0, decodedHeight = 0, fullWidth = 0, fullHeight = 0;
    HBITMAP bitmap = DecodeImageFile(path, maxWidth, maxHeight, &decodedWidth, &decodedHeight, &fullWidth, &fullHeight);
    if (fullWidth && sourceWidth) *sourceWidth = static_cast<int>(fullWidth);
    if (fullHeight && sourceHeight) *sourceHeight = static_cast<int>(fullHeight);
    if (bitmap) {
        if (width) *width = static_cast<int>(decodedWidth);
        if (height) *height = static_cast<int>(decodedHeight);
    }
    if (!bitmap) bitmap = GetShellThumbnail(path, maxWidth, maxHeight, width, height, false);
    if (!bitmap && IsPreviewHandlerExtension(extension)) bitmap = CapturePreviewHandler(path, maxWidth, maxHeight, width, height);
    if (!bitmap) return nullptr;
    if (Is(extension, {L".cdr", L".cdt", L".cmx"})) {
        bitmap = StripScrollbarEdges(bitmap, width, height);
        bitmap = ClearEdgeWhite(bitmap);
        bitmap = CropToContent(bitmap, width, height);
    } else if (Is(extension, {L".ai", L".eps"})) {
        bitmap = ClearEdgeWhite(bitmap);
    }
    return bitmap;
}

}  // namespace

HBITMAP RenderFileToBitmap(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int* sourceWidth,
                           int* sourceHeight) {
    if (!path) return nullptr;
    const std::wstring extension = FileExtension(path);
    HBITMAP bitmap = nullptr;
    if (Is(extension, {L".cdr", L".cdt", L".cmx"}))
        if ((bitmap = RenderEmbeddedCorelPreview(path, maxWidth, maxHeight, width, height))) return bitmap;
    if (Is(extension, {L".wmf", L".emf"}))
        if ((bitmap = RenderMetafile(path, maxWidth, maxHeight, width, height))) return bitmap;
    if (extension == L".stl")
        if ((bitmap = RenderStlFile(path, maxWidth, maxHeight, width, height))) return bitmap;
    if (extension == L".dxf")
        if ((bitmap = RenderDxfFile(path, maxWidth, maxHeight, width, height))) return bitmap;
    if (Is(extension, {L".pdf", L".ai"}))
        if ((bitmap = RenderPdfPage(path, maxWidth, maxHeight, width, height, 0, nullptr))) return bitmap;
    if (extension == L".eps")
        if ((bitmap = RenderEpsPreview(path, maxWidth, maxHeight, width, height))) return bitmap;
    if (Is(extension, {L".psd", L".psb"}))
        if ((bitmap = DecodePsdFile(path, maxWidth, maxHeight, width, height))) return bitmap;
    if (IsOfficeExtension(extension)) {
        if ((bitmap = RenderOfficeDocumentPage(path, maxWidth, maxHeight, width, height, 0))) return bitmap;
        return RenderTypeCard(path, maxWidth, maxHeight, width, height);
    }
    if (IsTextExtension(extension)) return RenderTypeCard(path, maxWidth, maxHeight, width, height);
    if (IsFontExtension(extension))
        if ((bitmap = RenderFontSample(path, maxWidth, maxHeight, width, height))) return bitmap;
    if (IsMediaExtension(extension)) {
        if (IsAudioExtension(extension)) return RenderTypeCard(path, maxWidth, maxHeight, width, height);
        return VideoThumbnail(path, maxWidth, maxHeight, width, height);
    }
    if (extension == L".svg")
        if ((bitmap = RenderSvgFile(path, maxWidth, maxHeight, width, height, nullptr))) return bitmap;
    return GenericChain(path, extension, maxWidth, maxHeight, width, height, sourceWidth, sourceHeight);
}

HBITMAP RenderThumbnail(const wchar_t* path, int width, int height) {
    if (!path || !IsSupportedExtension(path) || !IsExtensionEnabled(path)) return nullptr;
    const std::wstring extension = FileExtension(path);
    const bool oversample = IsOfficeExtension(extension) ||
                            Is(extension, {L".pdf", L".ai", L".eps", L".psd", L".psb", L".wmf", L".emf", L".dxf",
                                           L".stl", L".svg", L".svgz", L".cdr", L".cdt"});
    const int boxWidth = oversample ? static_cast<int>(std::clamp<int64_t>(2LL * width, 64, 2048)) : width;
    const int boxHeight = oversample ? static_cast<int>(std::clamp<int64_t>(2LL * height, 64, 2048)) : height;
    HBITMAP bitmap = RenderFileToBitmap(path, boxWidth, boxHeight);
    if (bitmap && oversample && extension != L".svg" && extension != L".svgz")
        bitmap = ShrinkBitmapToFit(bitmap, width, height);
    if (Is(extension, {L".cdr", L".cdt"})) bitmap = FlattenOntoWhite(bitmap);
    return AddExtensionBadge(bitmap, extension, width, height);
}
