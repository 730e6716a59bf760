/*
 * Makes engine bitmaps that fit a box with the Windows Imaging Component, either from the first
 * frame of a file or from an existing bitmap. Both routes build a chain of source, scaler and
 * converter to premultiplied BGRA. The pixels are pulled through it when CopyIntoEngineBitmap
 * calls CopyPixels, so every link has to stay alive until then. A file's frame skips the scaler if
 * its size already fits.
 */
#include "engines/image_decode.h"

#include <wincodec.h>

#include <algorithm>
#include <cmath>

#include "engines/com_ptr.h"
#include "engines/engine_bitmap.h"

namespace {

// CLSID_WICImagingFactory2, which mingw's headers do not declare.
constexpr CLSID kWicFactory2 = {0x317d06e8, 0x5f24, 0x433d, {0xbd, 0xf7, 0x79, 0xce, 0x68, 0xd8, 0xab, 0xc2}};

// The newer factory class is tried first and the original one serves where it is not registered.
// Callers see the same interface either way.
bool CreateWicFactory(ComPtr<IWICImagingFactory>& factory) {
    if (SUCCEEDED(CoCreateInstance(kWicFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   factory.PutVoid())))
        return true;
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      factory.PutVoid()));
}

struct FittedSize {
    int width;
    int height;
};

// Takes the tighter of the two ratios, capped at 1 so that nothing grows: 4000 × 3000 into 800 ×
// 800 gives 0.2, hence 800 × 600. A 10000 × 1 strip in a box of 100 gives 100 × 0.01, and the
// height is raised to 1. Neither side may be 0 on entry, which both callers see to. The products
// stay within the box, so they fit an int.
FittedSize FitInto(uint32_t width, uint32_t height, int maxWidth, int maxHeight) {
    const double scale = std::min({static_cast<double>(maxHeight) / height, static_cast<double>(maxWidth) / width, 1.0});
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

// Copies a WIC source (already in 32bppPBGRA or converted to it) into a new engine bitmap.
HBITMAP CopyIntoEngineBitmap(IWICBitmapSource* source, int width, int height) {
    uint8_t* bits = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(width, height, &bits);
    if (!bitmap) return nullptr;
    const size_t bytes = PixelBufferBytes(width, height);
    // The stride of width × 4 matches the bitmap's rows, which need no padding at 32 bits. A copy
    // that fails half way is discarded whole.
    if (FAILED(source->CopyPixels(nullptr, static_cast<UINT>(width) * 4, static_cast<UINT>(bytes), bits))) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

}  // namespace

HBITMAP DecodeImageFile(const wchar_t* path, int maxWidth, int maxHeight, uint32_t* width, uint32_t* height,
                        uint32_t* sourceWidth, uint32_t* sourceHeight) {
    if (!path || maxWidth < 1 || maxHeight < 1) return nullptr;
    // Declared before the COM pointers so that it is destroyed after them; moving it down would
    // release the interfaces too late.
    ComApartment apartment;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    // The tests run from left to right and each needs the object made by the one before. Only
    // frame 0 of a file with several pages is used.
    if (!CreateWicFactory(factory) ||
        FAILED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())))
        return nullptr;
    UINT frameWidth = 0, frameHeight = 0;
    if (FAILED(frame->GetSize(&frameWidth, &frameHeight)) || frameWidth == 0 || frameHeight == 0) return nullptr;
    // The source size is reported even if a later step fails, while the fitted size is written
    // only with a bitmap.
    if (sourceWidth) *sourceWidth = frameWidth;
    if (sourceHeight) *sourceHeight = frameHeight;

    // Only the fitted size is ever allocated, whatever size the header claims.
    const FittedSize target = FitInto(frameWidth, frameHeight, maxWidth, maxHeight);
    if (!PixelBufferBytes(target.width, target.height)) return nullptr;
    ComPtr<IWICBitmapScaler> scaler;
    // A borrowed pointer to whichever link comes last; the frame and the scaler keep their own
    // references.
    IWICBitmapSource* pixels = frame.get();
    // A 640 × 480 picture in an 800 × 800 box has scale 1 and goes to the converter unresampled.
    if (static_cast<UINT>(target.width) != frameWidth || static_cast<UINT>(target.height) != frameHeight) {
        if (FAILED(factory->CreateBitmapScaler(scaler.Put())) ||
            FAILED(scaler->Initialize(frame.get(), target.width, target.height, WICBitmapInterpolationModeFant)))
            return nullptr;
        pixels = scaler.get();
    }
    ComPtr<IWICFormatConverter> converter;
    // The target format has no palette, hence the null palette and the custom type.
    if (FAILED(factory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(pixels, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;
    HBITMAP bitmap = CopyIntoEngineBitmap(converter.get(), target.width, target.height);
    if (bitmap) {
        if (width) *width = static_cast<uint32_t>(target.width);
        if (height) *height = static_cast<uint32_t>(target.height);
    }
    return bitmap;
}

// Ownership follows the return value: a new handle means that the old bitmap has been deleted, and
// on any failure or when nothing needs shrinking the same handle comes back. Callers should
// replace their handle with the result and not delete the old one themselves.
HBITMAP ShrinkBitmapToFit(HBITMAP bitmap, int maxWidth, int maxHeight) {
    if (!bitmap || maxWidth < 1 || maxHeight < 1) return bitmap;
    int width = 0, height = 0;
    if (!BitmapSize(bitmap, &width, &height)) return bitmap;
    if (std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height}) >= 1.0)
        return bitmap;
    const FittedSize target = FitInto(static_cast<uint32_t>(width), static_cast<uint32_t>(height), maxWidth, maxHeight);

    // The pixels are premultiplied already: hand them to WIC as such, so the
    // scaler does not multiply the colours by alpha a second time.
    PixelImage source;
    // WIC works from this copy of the pixels and not from the bitmap handle.
    if (!ReadBitmapPixels(bitmap, source)) return bitmap;
    ComApartment apartment;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmap> wrapped;
    ComPtr<IWICBitmapScaler> scaler;
    if (!CreateWicFactory(factory) ||
        FAILED(factory->CreateBitmapFromMemory(static_cast<UINT>(width), static_cast<UINT>(height),
                                               GUID_WICPixelFormat32bppPBGRA, static_cast<UINT>(width) * 4,
                                               static_cast<UINT>(source.bgra.size()), source.bgra.data(),
                                               wrapped.Put())) ||
        FAILED(factory->CreateBitmapScaler(scaler.Put())) ||
        FAILED(scaler->Initialize(wrapped.get(), target.width, target.height, WICBitmapInterpolationModeFant)))
        return bitmap;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)))
        return bitmap;
    HBITMAP shrunk = CopyIntoEngineBitmap(converter.get(), target.width, target.height);
    if (!shrunk) return bitmap;
    // The original goes only once its replacement exists, so no failure above can lose the
    // picture.
    DeleteObject(bitmap);
    return shrunk;
}
