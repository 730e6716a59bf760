#include "engines/image/image_decode.h"

#include <wincodec.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "base/com_ptr.h"
#include "base/file_read.h"
#include "engines/image/colour_profile.h"
#include "engines/image/area_shrink.h"
#include "base/engine_bitmap.h"
#include "engines/image/gif_decode.h"
#include "engines/image/image_header.h"
#include "engines/image/jpeg_turbo.h"
#include "engines/image/raw_preview.h"
#include "engines/image/webp_decode.h"

namespace {

// CLSID_WICImagingFactory2 and IWICBitmapSourceTransform, which mingw's headers do not declare.
constexpr CLSID kWicFactory2 = {0x317d06e8, 0x5f24, 0x433d, {0xbd, 0xf7, 0x79, 0xce, 0x68, 0xd8, 0xab, 0xc2}};
constexpr IID kSourceTransform = {0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

// Source rows are read in strips of about this many bytes.
constexpr size_t kStripBytes = 1 << 20;
// Wider frames go through WIC's scaler, which needs no row of ours.
constexpr UINT kMaxStreamedWidth = 1 << 18;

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
    if (FAILED(source->CopyPixels(nullptr, static_cast<UINT>(width) * 4, static_cast<UINT>(bytes), bits))) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

// WIC's scaler sitting right on a frame lets a codec that scales while
// decoding (JPEG on Windows) produce only a fraction of the pixels.
bool FrameScalesWhileDecoding(IWICBitmapSource* frame) {
    ComPtr<IUnknown> transform;
    return SUCCEEDED(frame->QueryInterface(kSourceTransform, transform.PutVoid()));
}

// Pixel formats whose rows are averaged as the codec delivers them; others
// go through WIC's converter first, which under Wine costs more than the
// decoding for 24-bit pixels.
bool RowLayoutOf(const WICPixelFormatGUID& format, RowLayout* layout) {
    if (format == GUID_WICPixelFormat24bppBGR) {
        *layout = RowLayout::Bgr;
    } else if (format == GUID_WICPixelFormat32bppBGR) {
        *layout = RowLayout::Bgrx;
    } else if (format == GUID_WICPixelFormat8bppGray) {
        *layout = RowLayout::Gray;
    } else if (format == GUID_WICPixelFormat32bppPBGRA) {
        *layout = RowLayout::Pbgra;
    } else {
        return false;
    }
    return true;
}

// Averages the rows of `source` into a new width × height engine bitmap strip
// by strip, so that only the fitted bitmap and one strip are ever held.
HBITMAP ShrinkRowsIntoEngineBitmap(IWICBitmapSource* source, RowLayout layout, UINT sourceWidth, UINT sourceHeight,
                                   int width, int height) {
    uint8_t* bits = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(width, height, &bits);
    if (!bitmap) return nullptr;
    AreaShrink shrink;
    const size_t stride = static_cast<size_t>(sourceWidth) * RowLayoutBytes(layout);
    const UINT stripRows = static_cast<UINT>(std::clamp<size_t>(kStripBytes / stride, 1, sourceHeight));
    std::vector<uint8_t> strip;
    try {
        strip.resize(stride * stripRows);
    } catch (const std::bad_alloc&) {
        DeleteObject(bitmap);
        return nullptr;
    }
    if (!BeginAreaShrink(shrink, static_cast<int>(sourceWidth), static_cast<int>(sourceHeight), width, height, bits,
                         layout)) {
        DeleteObject(bitmap);
        return nullptr;
    }
    for (UINT y = 0; y < sourceHeight;) {
        const UINT rows = std::min(stripRows, sourceHeight - y);
        const WICRect rect = {0, static_cast<INT>(y), static_cast<INT>(sourceWidth), static_cast<INT>(rows)};
        if (FAILED(source->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(stride * rows), strip.data()))) {
            DeleteObject(bitmap);
            return nullptr;
        }
        for (UINT row = 0; row < rows; ++row) AddAreaShrinkRow(shrink, strip.data() + stride * row);
        y += rows;
    }
    return bitmap;
}

HBITMAP ShrinkFrame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, UINT frameWidth, UINT frameHeight,
                    const FittedSize& target) {
    WICPixelFormatGUID format{};
    RowLayout layout = RowLayout::Pbgra;
    ComPtr<IWICFormatConverter> converter;
    IWICBitmapSource* rows = frame;
    if (FAILED(frame->GetPixelFormat(&format)) || !RowLayoutOf(format, &layout)) {
        layout = RowLayout::Pbgra;
        if (FAILED(factory->CreateFormatConverter(converter.Put())) ||
            FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom)))
            return nullptr;
        rows = converter.get();
    }
    return ShrinkRowsIntoEngineBitmap(rows, layout, frameWidth, frameHeight, target.width, target.height);
}

HBITMAP ScaleFrameInWic(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, bool fits, const FittedSize& target) {
    ComPtr<IWICBitmapScaler> scaler;
    IWICBitmapSource* pixels = frame;
    if (!fits) {
        if (FAILED(factory->CreateBitmapScaler(scaler.Put())) ||
            FAILED(scaler->Initialize(frame, target.width, target.height, WICBitmapInterpolationModeFant)))
            return nullptr;
        pixels = scaler.get();
    }
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(pixels, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;
    return CopyIntoEngineBitmap(converter.get(), target.width, target.height);
}

// Prefix of a PNG read for its iCCP chunk, which comes before the pixel data.
constexpr uint64_t kPngProfileScanBytes = 8u << 20;

bool PngSignature(std::string_view bytes) { return bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n"; }

// The first colour context of a frame that carries an ICC profile.
std::vector<uint8_t> FrameColourProfile(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    UINT count = 0;
    if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0 || count > 8) return {};
    ComPtr<IWICColorContext> contexts[8];
    IWICColorContext* raw[8] = {};
    for (UINT i = 0; i < count; ++i) {
        if (FAILED(factory->CreateColorContext(contexts[i].Put()))) return {};
        raw[i] = contexts[i].get();
    }
    UINT actual = 0;
    if (FAILED(frame->GetColorContexts(count, raw, &actual))) return {};
    for (UINT i = 0; i < std::min(actual, count); ++i) {
        WICColorContextType type{};
        UINT bytes = 0;
        if (FAILED(raw[i]->GetType(&type)) || type != WICColorContextProfile ||
            FAILED(raw[i]->GetProfileBytes(0, nullptr, &bytes)) || bytes == 0 || bytes > kMaxColourProfileBytes)
            continue;
        std::vector<uint8_t> profile(bytes);
        if (SUCCEEDED(raw[i]->GetProfileBytes(bytes, profile.data(), &bytes)) && bytes == profile.size()) return profile;
    }
    return {};
}

// The profile of a file decoded by the platform: PNG's iCCP read by us (the
// platform's answer varies), anything else through the frame's colour contexts.
std::vector<uint8_t> PlatformFileProfile(const wchar_t* path, IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    FilePrefixView view;
    if (view.Open(path, kPngProfileScanBytes) && PngSignature(view.View()))
        return PngIccProfile(reinterpret_cast<const uint8_t*>(view.View().data()), view.View().size());
    return frame ? FrameColourProfile(factory, frame) : std::vector<uint8_t>{};
}

// Converts a fitted bitmap's colours from the profile to sRGB in place.
void ColourManageBitmap(HBITMAP bitmap, const std::vector<uint8_t>& profile) {
    if (!bitmap || profile.empty()) return;
    const auto transform = ColourTransformToSrgb(profile.data(), profile.size(), ColourInput::Bgrx);
    DIBSECTION section{};
    if (!transform || GetObjectW(bitmap, sizeof section, &section) != sizeof section || !section.dsBm.bmBits) return;
    GdiFlush();
    const auto pixels = static_cast<uint32_t>(section.dsBm.bmWidth) * static_cast<uint32_t>(std::abs(section.dsBm.bmHeight));
    ApplyColourTransformPremultiplied(*transform, static_cast<uint8_t*>(section.dsBm.bmBits), pixels);
}

// The first frame of a cut GIF from our own decoder: the frames before the
// cut are whole, and the platform's decoders never see the file.
HBITMAP DecodeCutGif(const wchar_t* path, int maxWidth, int maxHeight, uint32_t* width, uint32_t* height,
                     uint32_t* sourceWidth, uint32_t* sourceHeight) {
    FileBytes bytes;
    GifDecoder decoder;
    if (!ReadWholeFile(path, bytes, kMaxGifFileBytes) || !OpenGifDecoder(bytes.Bytes(), bytes.size, decoder)) return nullptr;
    if (sourceWidth) *sourceWidth = decoder.screenWidth;
    if (sourceHeight) *sourceHeight = decoder.screenHeight;
    if (uint64_t{decoder.screenWidth} * decoder.screenHeight > kMaxGifScreenPixels || !ComposeGifFrame(decoder, 0))
        return nullptr;
    int fittedWidth = 0, fittedHeight = 0;
    HBITMAP bitmap = FitPixelsIntoEngineBitmap(reinterpret_cast<const uint8_t*>(decoder.canvas.data()),
                                               static_cast<int>(decoder.screenWidth),
                                               static_cast<int>(decoder.screenHeight), maxWidth, maxHeight,
                                               &fittedWidth, &fittedHeight);
    if (bitmap) {
        if (width) *width = static_cast<uint32_t>(fittedWidth);
        if (height) *height = static_cast<uint32_t>(fittedHeight);
    }
    return bitmap;
}

}  // namespace

HBITMAP FitPixelsIntoEngineBitmap(const uint8_t* pixels, int width, int height, int maxWidth, int maxHeight,
                                  int* fittedWidth, int* fittedHeight) {
    if (!pixels || width < 1 || height < 1 || maxWidth < 1 || maxHeight < 1) return nullptr;
    const FittedSize target = FitInto(static_cast<uint32_t>(width), static_cast<uint32_t>(height), maxWidth, maxHeight);
    uint8_t* bits = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(target.width, target.height, &bits);
    if (!bitmap) return nullptr;
    const size_t stride = static_cast<size_t>(width) * 4;
    if (target.width == width && target.height == height) {
        std::copy(pixels, pixels + stride * height, bits);
    } else {
        AreaShrink shrink;
        if (!BeginAreaShrink(shrink, width, height, target.width, target.height, bits)) {
            DeleteObject(bitmap);
            return nullptr;
        }
        for (int y = 0; y < height; ++y) AddAreaShrinkRow(shrink, pixels + stride * y);
    }
    if (fittedWidth) *fittedWidth = target.width;
    if (fittedHeight) *fittedHeight = target.height;
    return bitmap;
}

std::vector<uint8_t> ReadFileColourProfile(const wchar_t* path) {
    if (!path) return {};
    FilePrefixView view;
    if (!view.Open(path, kPngProfileScanBytes)) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(view.View().data());
    std::vector<uint8_t> profile;
    if (LooksLikeJpeg(bytes, view.View().size())) {
        ReadJpegIccProfile(bytes, view.View().size(), profile);
        return profile;
    }
    if (PngSignature(view.View())) return PngIccProfile(bytes, view.View().size());
    if (LooksLikeWebp(bytes, view.View().size())) return WebpIccProfile(bytes, view.View().size());
    if (!ImageFileFitForPlatformMetadata(path)) return {};
    ComApartment apartment;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (!CreateWicFactory(factory) ||
        FAILED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())))
        return {};
    return FrameColourProfile(factory.get(), frame.get());
}

namespace {

// Writes what an own decoder found: the picture's size and the fitted size.
HBITMAP Found(HBITMAP bitmap, uint32_t pictureWidth, uint32_t pictureHeight, uint32_t* width, uint32_t* height,
              uint32_t* sourceWidth, uint32_t* sourceHeight) {
    int fittedWidth = 0, fittedHeight = 0;
    BitmapSize(bitmap, &fittedWidth, &fittedHeight);
    if (sourceWidth) *sourceWidth = pictureWidth;
    if (sourceHeight) *sourceHeight = pictureHeight;
    if (width) *width = static_cast<uint32_t>(fittedWidth);
    if (height) *height = static_cast<uint32_t>(fittedHeight);
    return bitmap;
}

// The platform codec's route, once the header check has passed.
HBITMAP DecodeWithWic(const wchar_t* path, int maxWidth, int maxHeight, uint32_t* width, uint32_t* height,
                      uint32_t* sourceWidth, uint32_t* sourceHeight) {
    ComApartment apartment;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (!CreateWicFactory(factory) ||
        FAILED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())))
        return nullptr;
    UINT frameWidth = 0, frameHeight = 0;
    if (FAILED(frame->GetSize(&frameWidth, &frameHeight)) || frameWidth == 0 || frameHeight == 0) return nullptr;
    if (sourceWidth) *sourceWidth = frameWidth;
    if (sourceHeight) *sourceHeight = frameHeight;
    if (!FrameSizeWithinLimits(frameWidth, frameHeight)) return nullptr;

    // Only the fitted size is ever allocated, whatever size the header claims.
    const FittedSize target = FitInto(frameWidth, frameHeight, maxWidth, maxHeight);
    if (!PixelBufferBytes(target.width, target.height)) return nullptr;
    const bool fits = static_cast<UINT>(target.width) == frameWidth && static_cast<UINT>(target.height) == frameHeight;
    const bool streamed = !fits && frameWidth <= kMaxStreamedWidth && frameHeight <= static_cast<UINT>(INT_MAX) &&
                          !FrameScalesWhileDecoding(frame.get());
    HBITMAP bitmap = streamed ? ShrinkFrame(factory.get(), frame.get(), frameWidth, frameHeight, target)
                              : ScaleFrameInWic(factory.get(), frame.get(), fits, target);
    if (bitmap) {
        ColourManageBitmap(bitmap, PlatformFileProfile(path, factory.get(), frame.get()));
        if (width) *width = static_cast<uint32_t>(target.width);
        if (height) *height = static_cast<uint32_t>(target.height);
    }
    return bitmap;
}

}  // namespace

HBITMAP DecodeImageFile(const wchar_t* path, int maxWidth, int maxHeight, uint32_t* width, uint32_t* height,
                        uint32_t* sourceWidth, uint32_t* sourceHeight) {
    if (!path) return nullptr;
    return DecodeImageFile(RecordForName(path), maxWidth, maxHeight, width, height, sourceWidth, sourceHeight);
}

HBITMAP DecodeImageFile(const FileRecord& file, int maxWidth, int maxHeight, uint32_t* width, uint32_t* height,
                        uint32_t* sourceWidth, uint32_t* sourceHeight) {
    if (file.path.empty() || maxWidth < 1 || maxHeight < 1) return nullptr;
    const wchar_t* path = file.path.c_str();
    // A camera RAW shows the JPEG the camera embedded, turned as the RAW says;
    // the platform codec develops the raw data only when there is none.
    if (IsCameraRawPath(path)) {
        RawPreview preview;
        if (HBITMAP bitmap = DecodeRawPreviewFile(path, maxWidth, maxHeight, &preview)) {
            const bool turned = preview.orientation >= 5;
            return Found(bitmap, turned ? preview.height : preview.width, turned ? preview.width : preview.height, width,
                         height, sourceWidth, sourceHeight);
        }
    }
    // Some codecs decode the whole frame when the decoder is created, so a
    // header that claims too much never reaches them.
    bool cutGif = false;
    if (!ImageFileAcceptable(file, &cutGif)) return nullptr;
    if (cutGif) return DecodeCutGif(path, maxWidth, maxHeight, width, height, sourceWidth, sourceHeight);
    // JPEG decodes through our own decoder, at a reduced DCT scale where the
    // box allows, and WebP through libwebp, scaled while it decodes; the
    // platform codec takes every other file and whatever they refuse.
    JpegFacts jpeg;
    if (HBITMAP bitmap = DecodeJpegFile(path, maxWidth, maxHeight, &jpeg))
        return Found(bitmap, jpeg.width, jpeg.height, width, height, sourceWidth, sourceHeight);
    WebpFacts webp;
    if (HBITMAP bitmap = DecodeWebpFile(path, maxWidth, maxHeight, &webp))
        return Found(bitmap, webp.width, webp.height, width, height, sourceWidth, sourceHeight);
    return DecodeWithWic(path, maxWidth, maxHeight, width, height, sourceWidth, sourceHeight);
}

HBITMAP DecodeImageFileWithPlatformCodec(const wchar_t* path, int maxWidth, int maxHeight, uint32_t* width,
                                         uint32_t* height, uint32_t* sourceWidth, uint32_t* sourceHeight) {
    bool cutGif = false;
    if (!path || maxWidth < 1 || maxHeight < 1 || !ImageFileAcceptable(path, &cutGif) || cutGif) return nullptr;
    return DecodeWithWic(path, maxWidth, maxHeight, width, height, sourceWidth, sourceHeight);
}

HBITMAP ShrinkBitmapToFit(HBITMAP bitmap, int maxWidth, int maxHeight) {
    if (!bitmap || maxWidth < 1 || maxHeight < 1) return bitmap;
    int width = 0, height = 0;
    if (!BitmapSize(bitmap, &width, &height)) return bitmap;
    if (std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height}) >= 1.0)
        return bitmap;
    const FittedSize target = FitInto(static_cast<uint32_t>(width), static_cast<uint32_t>(height), maxWidth, maxHeight);

    // The pixels are premultiplied already and are averaged as such: treating
    // them as straight alpha would darken transparent edges a second time.
    PixelImage source;
    if (!ReadBitmapPixels(bitmap, source)) return bitmap;
    uint8_t* bits = nullptr;
    HBITMAP shrunk = CreateEngineBitmap(target.width, target.height, &bits);
    if (!shrunk) return bitmap;
    AreaShrink shrink;
    if (!BeginAreaShrink(shrink, width, height, target.width, target.height, bits)) {
        DeleteObject(shrunk);
        return bitmap;
    }
    for (int y = 0; y < height; ++y) AddAreaShrinkRow(shrink, source.At(0, y));
    DeleteObject(bitmap);
    return shrunk;
}
