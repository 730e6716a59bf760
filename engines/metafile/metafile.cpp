/*
 * Draws a Windows metafile on white, by GDI+ first and by GDI if that fails. The file is read once
 * into memory, checked for structure and cut by LimitMetafileForPlaying; both players then work
 * from that same limited copy, which has to outlive them. RenderMetafile tries both players and
 * passes the result through MakeOpaque, while PlayMetafileGdi goes straight to GDI. The output
 * sizes are written only after a player has succeeded.
 */
#include "engines/metafile/metafile.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include <string>
#include <string_view>

#include "base/file_read.h"
#include "base/gdiplus_session.h"
#include "base/white_canvas.h"
#include "base/com_ptr.h"
#include "base/engine_bitmap.h"
#include "engines/metafile/metafile_limits.h"
#include "engines/metafile/metafile_parse.h"
#include "formats/extensions.h"

namespace {

namespace Flat = Gdiplus::DllExports;

// The image stays the caller's, and `result` is set only when a bitmap is returned.
HBITMAP DrawWithGdiplus(Gdiplus::GpImage* image, int boxWidth, int boxHeight, MetafileSize* result) {
    UINT sourceWidth = 0, sourceHeight = 0;
    // A side of 0 is refused because the scale is worked out from these sizes.
    if (Flat::GdipGetImageWidth(image, &sourceWidth) != Gdiplus::Ok ||
        Flat::GdipGetImageHeight(image, &sourceHeight) != Gdiplus::Ok || !sourceWidth || !sourceHeight)
        return nullptr;
    const MetafileSize size = ScaleToBox(sourceWidth, sourceHeight, boxWidth, boxHeight);
    HBITMAP bitmap = CreateEngineBitmap(size.width, size.height);
    if (!bitmap) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(bitmap);
        return nullptr;
    }
    HGDIOBJ replaced = SelectObject(dc, bitmap);
    bool drawn = false;
    Gdiplus::GpGraphics* graphics = nullptr;
    if (Flat::GdipCreateFromHDC(dc, &graphics) == Gdiplus::Ok) {
        // Metafiles draw only their own marks, so the white ground has to be laid first. One
        // failed call spoils the result and skips the rest.
        drawn = Flat::GdipGraphicsClear(graphics, 0xFFFFFFFF) == Gdiplus::Ok &&
                Flat::GdipSetCompositingQuality(graphics, Gdiplus::CompositingQualityHighQuality) == Gdiplus::Ok &&
                Flat::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeHighQualityBicubic) == Gdiplus::Ok &&
                Flat::GdipDrawImageRectI(graphics, image, 0, 0, size.width, size.height) == Gdiplus::Ok;
        // The graphics object draws through the DC, so it has to go first.
        Flat::GdipDeleteGraphics(graphics);
    }
    // GDI does not delete a bitmap that is still selected into a DC, so the old one is put back
    // before any DeleteObject.
    SelectObject(dc, replaced);
    DeleteDC(dc);
    if (!drawn) {
        DeleteObject(bitmap);
        return nullptr;
    }
    *result = size;
    return bitmap;
}

// GDI+ gets the checked bytes, not the file, which could have changed since.
HBITMAP RenderThroughGdiplus(std::string_view bytes, int boxWidth, int boxHeight, MetafileSize* result) {
    // Declared first so that it ends last: the metafile is disposed of and the stream released
    // while GDI+ is still running.
    GdiplusSession session;
    if (!session.Started()) return nullptr;
    // SHCreateMemStream copies the bytes into the stream and returns null when it cannot.
    ComPtr<IStream> stream;
    *stream.Put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    if (!stream) return nullptr;
    Gdiplus::GpMetafile* metafile = nullptr;
    if (Flat::GdipCreateMetafileFromStream(stream.get(), &metafile) != Gdiplus::Ok || !metafile) return nullptr;
    HBITMAP bitmap = DrawWithGdiplus(metafile, boxWidth, boxHeight, result);
    Flat::GdipDisposeImage(metafile);
    return bitmap;
}

// The file in memory, once it has passed the structural check.
bool ReadPlayableMetafile(const wchar_t* path, FileBytes& file) {
    // The structural check runs only on a file that was read within the size limit. Later steps
    // read record fields without range tests and depend on it.
    return ReadWholeFile(path, file, kMetafileMaxFileBytes) && IsPlayableMetafileFile(file.View());
}

// Takes the proportions from the EMF frame or the placeable bounds, fits them into the box and
// plays the records on a white canvas.
HBITMAP PlayCheckedMetafile(std::string_view bytes, bool enhanced, int maxWidth, int maxHeight, int* width,
                            int* height) {
    // An EMF whose frame has no positive height keeps this value and is drawn square.
    double aspect = 1;
    HENHMETAFILE emf = nullptr;
    HMETAFILE wmf = nullptr;
    PlaceableBounds bounds;
    if (enhanced) {
        // From the checked bytes rather than GetEnhMetaFileW, which would read the file again.
        emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), reinterpret_cast<const BYTE*>(bytes.data()));
        if (!emf) return nullptr;
        ENHMETAHEADER header{};
        // The sides are subtracted as doubles, since extreme 32-bit values could overflow. A frame
        // 21000 wide and 14000 high gives 1.5.
        if (GetEnhMetaFileHeader(emf, sizeof(header), &header) && header.rclFrame.bottom > header.rclFrame.top)
            aspect = (static_cast<double>(header.rclFrame.right) - header.rclFrame.left) /
                     (static_cast<double>(header.rclFrame.bottom) - header.rclFrame.top);
    } else {
        // GetMetaFileW takes no placeable header on Windows: the records after
        // it go to GDI from memory.
        if (!ReadPlaceableBounds(bytes, &bounds) || bytes.size() <= kPlaceableHeaderBytes) return nullptr;
        const std::string_view records = bytes.substr(kPlaceableHeaderBytes);
        // GDI makes its own copy of the records, so the handle has to be deleted below.
        wmf = SetMetaFileBitsEx(static_cast<UINT>(records.size()), reinterpret_cast<const BYTE*>(records.data()));
        if (!wmf) return nullptr;
        aspect = static_cast<double>(bounds.right - bounds.left) / (bounds.bottom - bounds.top);
    }
    const MetafileSize size = FitAspect(ClampAspect(aspect), maxWidth, maxHeight);

    WhiteCanvas canvas(size.width, size.height);
    bool played = false;
    if (canvas) {
        const HDC dc = canvas.dc();
        // Gaps in text and hatching then show the white ground, unless the file sets another mode.
        SetBkMode(dc, TRANSPARENT);
        // GDI asks for the brush origin to be set again after HALFTONE is chosen, or brushes may
        // be misaligned.
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        if (emf) {
            const RECT target{0, 0, size.width, size.height};
            played = PlayEnhMetaFile(dc, emf, &target);
        } else {
            // The mode comes first because GDI ignores extents in the fixed modes. The bounds then
            // map onto the canvas: with left 100, width 1000 and 500 pixels, x = 600 lands at (600
            // − 100) × 500 ÷ 1000 = 250. A file that sets its own window is still scaled to this
            // viewport.
            SetMapMode(dc, MM_ANISOTROPIC);
            SetWindowOrgEx(dc, bounds.left, bounds.top, nullptr);
            SetWindowExtEx(dc, bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr);
            SetViewportOrgEx(dc, 0, 0, nullptr);
            SetViewportExtEx(dc, size.width, size.height, nullptr);
            played = PlayMetaFile(dc, wmf);
        }
    }
    // Both handles are freed whether or not the file was played; only one of them is ever set.
    if (emf) DeleteEnhMetaFile(emf);
    if (wmf) DeleteMetaFile(wmf);
    if (!played) return nullptr;
    HBITMAP bitmap = canvas.TakeBitmap();
    if (width) *width = size.width;
    if (height) *height = size.height;
    return bitmap;
}

}  // namespace

HBITMAP PlayMetafileGdi(const wchar_t* path, const wchar_t* extension, int maxWidth, int maxHeight, int* width,
                        int* height) {
    if (!path || !extension || maxWidth <= 0 || maxHeight <= 0) return nullptr;
    FileBytes file;
    if (!ReadPlayableMetafile(path, file)) return nullptr;
    const std::string limited = LimitMetafileForPlaying({file.data.get(), file.size});
    // The comparison is exact, so the extension has to come in lower case with its dot. Anything
    // else is played as a placeable metafile.
    return PlayCheckedMetafile(limited, std::wstring_view(extension) == L".emf", maxWidth, maxHeight, width, height);
}

HBITMAP RenderMetafile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    if (!path || maxWidth <= 0 || maxHeight <= 0) return nullptr;
    FileBytes file;
    if (!ReadPlayableMetafile(path, file)) return nullptr;
    // Both players get the file cut before any record that would draw far
    // outside the picture or past the work budget.
    const std::string limited = LimitMetafileForPlaying({file.data.get(), file.size});
    // Only a view: `limited` has to stay unchanged until both players are done.
    const std::string_view bytes(limited);
    MetafileSize size;
    HBITMAP bitmap = RenderThroughGdiplus(bytes, maxWidth, maxHeight, &size);
    if (bitmap) {
        if (width) *width = size.width;
        if (height) *height = size.height;
    } else {
        // The fallback writes the output sizes itself.
        bitmap = PlayCheckedMetafile(bytes, FileExtension(path) == L".emf", maxWidth, maxHeight, width, height);
    }
    // GDI drawing does not maintain the alpha byte, so it has to be set after playing.
    return MakeOpaque(bitmap);
}
