/*
 * Turns a file into a bitmap by picking an engine from the file's format entry and falling back to
 * a shared chain when that engine gives nothing. RenderThumbnail looks the name up once and passes
 * the record to RenderFileToBitmap, which runs RenderByRoute and then, unless the route ends the
 * dispatch, GenericChain. The path overloads build a record and forward it. The bitmap travels
 * back up the same calls, and later steps replace it with what they return, so the caller owns the
 * last one.
 */
#include "engines/render_dispatch.h"

#include <algorithm>
#include <string>

#include "documents/fonts/font_preview.h"
#include "documents/office/office.h"
#include "documents/pdf/pdf.h"
#include "documents/preview/preview_handler.h"
#include "documents/type_card.h"
#include "engines/bitmap_cleanup.h"
#include "engines/cad/dxf.h"
#include "engines/containers/embedded_preview.h"
#include "base/engine_bitmap.h"
#include "engines/extension_badge.h"
#include "engines/image/image_decode.h"
#include "engines/metafile/metafile.h"
#include "engines/shell_thumbnail.h"
#include "engines/cad/stl.h"
#include "engines/svg/svg.h"
#include "formats/extensions.h"
#include "media/media_card.h"
#include "settings/settings_store.h"

namespace {

DispatchObserver g_dispatchObserver = nullptr;

// A Shell frame is kept when its longer side reaches 65 % of the box's longer side, and at least
// 48 pixels. For a 256 × 256 box the limit is 256 * 65 / 100 = 166, so a frame of 165 gives way to
// the card; for a 64 pixel box 41 is raised to 48.
HBITMAP VideoThumbnail(const wchar_t* path, const FormatEntry* format, int maxWidth, int maxHeight, int* width,
                       int* height) {
    // Held in locals until the frame is accepted, so a rejected frame never leaves its size with
    // the caller.
    int shellWidth = 0, shellHeight = 0;
    HBITMAP bitmap = GetShellThumbnail(path, maxWidth, maxHeight, &shellWidth, &shellHeight, false);
    // A frame much smaller than asked for looks worse than the drawn card.
    if (bitmap && std::max(shellWidth, shellHeight) < std::max(48, std::max(maxWidth, maxHeight) * 65 / 100)) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    if (!bitmap) return RenderMediaCard(path, format, maxWidth, maxHeight, width, height);
    if (width) *width = shellWidth;
    if (height) *height = shellHeight;
    return bitmap;
}

// An Office document's first page. Office is started only when full Office
// previews are on; otherwise a page already converted for the viewer, the
// Shell's thumbnail or the type card, as the viewer's fast preview.
HBITMAP OfficePage(const wchar_t* path, const FormatEntry* format, int maxWidth, int maxHeight, int* width,
                   int* height) {
    const bool convert = ReadSettingInt(L"OfficeFullPreview", 0) != 0;
    if (HBITMAP page = RenderOfficeDocumentPage(path, maxWidth, maxHeight, width, height, 0, nullptr, convert))
        return page;
    if (!convert)
        if (HBITMAP shell = GetShellThumbnail(path, maxWidth, maxHeight, width, height, false)) return shell;
    // The card is the last resort in both modes, which lets RouteEndsDispatch treat this route as
    // final.
    return RenderTypeCard(path, format, maxWidth, maxHeight, width, height);
}

HBITMAP GenericChain(const FileRecord& file, int maxWidth, int maxHeight, int* width, int* height, int* sourceWidth,
                     int* sourceHeight, HandlerCapture capture) {
    const wchar_t* path = file.path.c_str();
    const FormatEntry* format = file.format;
    uint32_t decodedWidth = 0, decodedHeight = 0, fullWidth = 0, fullHeight = 0;
    HBITMAP bitmap = DecodeImageFile(file, maxWidth, maxHeight, &decodedWidth, &decodedHeight, &fullWidth, &fullHeight);
    // The full size is passed on even when decoding failed, so a caller can learn the picture's
    // size although the bitmap comes from a later step.
    if (fullWidth && sourceWidth) *sourceWidth = static_cast<int>(fullWidth);
    if (fullHeight && sourceHeight) *sourceHeight = static_cast<int>(fullHeight);
    if (bitmap) {
        if (width) *width = static_cast<int>(decodedWidth);
        if (height) *height = static_cast<int>(decodedHeight);
    }
    if (!bitmap) bitmap = GetShellThumbnail(file, maxWidth, maxHeight, width, height, false);
    if (!bitmap && format && (format->roles & kPreviewHandler) && capture == HandlerCapture::Allowed)
        bitmap = CapturePreviewHandler(path, maxWidth, maxHeight, width, height);
    if (!bitmap) return nullptr;
    const uint8_t cleanups = format ? format->cleanups : uint8_t{kCleanNone};
    // Each clean-up returns the bitmap to go on with. Strip and crop also get the size pointers,
    // and the crop runs last, on what the others left.
    if (cleanups & kStripScrollbarEdges) bitmap = StripScrollbarEdges(bitmap, width, height);
    if (cleanups & kClearEdgeWhite) bitmap = ClearEdgeWhite(bitmap);
    if (cleanups & kCropToContent) bitmap = CropToContent(bitmap, width, height);
    return bitmap;
}

}  // namespace

void SetDispatchObserverForTesting(DispatchObserver observer) { g_dispatchObserver = observer; }

// The video and Office routes fall back to a card of their own, and TypeCard is one, so a null
// from them means that even the card failed and the generic chain is not tried.
bool RouteEndsDispatch(DispatchRoute route) {
    return route == DispatchRoute::OfficePage || route == DispatchRoute::TypeCard ||
           route == DispatchRoute::VideoThumbnail;
}

HBITMAP RenderByRoute(DispatchRoute route, const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (!path) return nullptr;
    return RenderByRoute(route, RecordForName(path), maxWidth, maxHeight, width, height);
}

HBITMAP RenderByRoute(DispatchRoute route, const FileRecord& file, int maxWidth, int maxHeight, int* width,
                      int* height) {
    const wchar_t* path = file.path.c_str();
    // GenericOnly returns before the observer is called, so tests do not count it as an engine
    // run.
    if (file.path.empty() || route == DispatchRoute::GenericOnly) return nullptr;
    if (g_dispatchObserver) g_dispatchObserver(route, path);
    switch (route) {
    case DispatchRoute::GenericOnly: return nullptr;
    case DispatchRoute::CorelPreview: return RenderEmbeddedCorelPreview(path, maxWidth, maxHeight, width, height);
    case DispatchRoute::Metafile: return RenderMetafile(path, maxWidth, maxHeight, width, height);
    case DispatchRoute::Stl: return RenderStlFile(path, maxWidth, maxHeight, width, height);
    case DispatchRoute::Dxf: return RenderDxfFile(path, maxWidth, maxHeight, width, height);
    case DispatchRoute::PdfPage: return RenderPdfPage(path, maxWidth, maxHeight, width, height, 0, nullptr);
    case DispatchRoute::EpsPreview: return RenderEpsPreview(path, maxWidth, maxHeight, width, height);
    case DispatchRoute::Psd: return DecodePsdFile(path, maxWidth, maxHeight, width, height);
    case DispatchRoute::OfficePage: return OfficePage(path, file.format, maxWidth, maxHeight, width, height);
    case DispatchRoute::TypeCard: return RenderTypeCard(path, file.format, maxWidth, maxHeight, width, height);
    case DispatchRoute::FontSample: return RenderFontSample(path, maxWidth, maxHeight, width, height);
    case DispatchRoute::VideoThumbnail: return VideoThumbnail(path, file.format, maxWidth, maxHeight, width, height);
    case DispatchRoute::Svg: return RenderSvgFile(path, maxWidth, maxHeight, width, height, nullptr);
    }
    return nullptr;
}

HBITMAP RenderFileToBitmap(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int* sourceWidth,
                           int* sourceHeight, DispatchRoute alreadyTried, HandlerCapture capture) {
    if (!path) return nullptr;
    return RenderFileToBitmap(RecordForName(path), maxWidth, maxHeight, width, height, sourceWidth, sourceHeight,
                              alreadyTried, capture);
}

// The source size is filled in by GenericChain alone: a bitmap from the file's own route leaves
// sourceWidth and sourceHeight as the caller set them.
HBITMAP RenderFileToBitmap(const FileRecord& file, int maxWidth, int maxHeight, int* width, int* height,
                           int* sourceWidth, int* sourceHeight, DispatchRoute alreadyTried, HandlerCapture capture) {
    if (file.path.empty()) return nullptr;
    const DispatchRoute route = file.format ? file.format->dispatchRoute : DispatchRoute::GenericOnly;
    // A route equal to `alreadyTried` goes straight to the generic chain, even one for which
    // RouteEndsDispatch is true.
    if (route != DispatchRoute::GenericOnly && route != alreadyTried) {
        HBITMAP bitmap = RenderByRoute(route, file, maxWidth, maxHeight, width, height);
        if (bitmap || RouteEndsDispatch(route)) return bitmap;
    }
    return GenericChain(file, maxWidth, maxHeight, width, height, sourceWidth, sourceHeight, capture);
}

HBITMAP RenderThumbnail(const wchar_t* path, int width, int height) {
    if (!path) return nullptr;
    // The one look at the name for the whole request.
    const FileRecord file = RecordForName(path);
    const FormatEntry* format = file.format;
    // The format is read below without a null check, so this test has to come first.
    if (!file.HasRole(kSupported) || !IsExtensionEnabledFor(file.extension)) return nullptr;
    const bool oversample = format->thumbnail != ThumbnailBox::Direct;
    // Twice the size asked for, held between 64 and 2048: 16 becomes 64, 256 becomes 512 and 1500
    // becomes 2048. The product is taken in 64 bits so that a large width cannot overflow before
    // the clamp.
    const int boxWidth = oversample ? static_cast<int>(std::clamp<int64_t>(2LL * width, 64, 2048)) : width;
    const int boxHeight = oversample ? static_cast<int>(std::clamp<int64_t>(2LL * height, 64, 2048)) : height;
    HBITMAP bitmap = RenderFileToBitmap(file, boxWidth, boxHeight);
    if (bitmap && format->thumbnail == ThumbnailBox::Oversampled) bitmap = ShrinkBitmapToFit(bitmap, width, height);
    // When rendering failed, this call and the badge receive a null bitmap, so both must accept
    // one.
    if (format->cleanups & kFlattenOntoWhite) bitmap = FlattenOntoWhite(bitmap);
    return AddExtensionBadge(bitmap, file.extension, format, width, height);
}
