#include "engines/shell_thumbnail.h"

#include <shobjidl.h>

#include "base/com_ptr.h"
#include "base/engine_bitmap.h"
#include "base/white_canvas.h"
#include "engines/image/image_header.h"

namespace {

HBITMAP AskFactory(IShellItemImageFactory* factory, int width, int height, SIIGBF flags) {
    HBITMAP bitmap = nullptr;
    if (FAILED(factory->GetImage(SIZE{width, height}, flags, &bitmap))) return nullptr;
    // A shell without a thumbnail provider may answer with a 1 × 1 bitmap.
    int bitmapWidth = 0, bitmapHeight = 0;
    if (bitmap && (!BitmapSize(bitmap, &bitmapWidth, &bitmapHeight) || bitmapWidth < 2 || bitmapHeight < 2)) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

}  // namespace

HBITMAP GetShellThumbnail(const wchar_t* path, int width, int height, int* outWidth, int* outHeight, bool allowIcon) {
    if (!path) return nullptr;
    return GetShellThumbnail(RecordForName(path), width, height, outWidth, outHeight, allowIcon);
}

HBITMAP GetShellThumbnail(const FileRecord& file, int width, int height, int* outWidth, int* outHeight, bool allowIcon) {
    if (file.path.empty() || width <= 0 || height <= 0) return nullptr;
    const wchar_t* path = file.path.c_str();
    // The Shell's thumbnail providers run the same platform decoders in this
    // process: a picture our own header check refuses, or a cut GIF (which
    // our own decoder shows), never reaches them.
    bool cutGif = false;
    if (!ImageFileAcceptable(file, &cutGif) || cutGif) return nullptr;
    ComApartment apartment;
    ComPtr<IShellItemImageFactory> factory;
    if (FAILED(SHCreateItemFromParsingName(path, nullptr, IID_IShellItemImageFactory, factory.PutVoid()))) return nullptr;
    HBITMAP bitmap = AskFactory(factory.get(), width, height, SIIGBF_BIGGERSIZEOK | SIIGBF_THUMBNAILONLY);
    if (!bitmap && allowIcon) bitmap = AskFactory(factory.get(), width, height, SIIGBF_BIGGERSIZEOK);
    if (!bitmap) return nullptr;
    BitmapSize(bitmap, outWidth, outHeight);
    // Thumbnails of documents often come without alpha; the viewer blends
    // with it, and would show such a picture not at all.
    return MakeOpaqueWhenAlphaless(bitmap);
}
