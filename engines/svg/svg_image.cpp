/*
 * Turns the encoded bytes of each picture in a drawing into premultiplied BGRA pixels through WIC.
 * DecodeSvgImages sets up COM and one imaging factory, then hands the pictures one by one to
 * DecodeOne, which checks the limits and the header before any decoder is created and stores
 * pixels only after each step has succeeded. A picture that fails has empty pixels and does not
 * stop the ones after it.
 */
#include "engines/svg/svg_image.h"

#include <windows.h>
#include <wincodec.h>

#include <new>

#include "base/com_ptr.h"
#include "engines/image/image_header.h"

namespace {

bool DecodeOne(IWICImagingFactory* factory, SvgImage& image) {
    image.pixels.clear();
    if (image.width < 1 || image.height < 1 || image.width > kSvgMaxImageSide || image.height > kSvgMaxImageSide ||
        uint64_t(image.width) * uint64_t(image.height) > kSvgMaxImagePixels || image.encoded.empty() ||
        image.encoded.size() > kSvgMaxImageBytes)
        return false;
    // The header is checked again here: the decoder sees nothing that lies about its size.
    const FrameHeader header =
        ReadFrameHeader(MemoryByteSource(reinterpret_cast<const uint8_t*>(image.encoded.data()), image.encoded.size()));
    if (!header.readable || header.width != uint64_t(image.width) || header.height != uint64_t(image.height)) return false;
    ComPtr<IWICStream> stream;
    // The stream reads from image.encoded without copying it, so those bytes must stay in place
    // until decoding is over.
    if (FAILED(factory->CreateStream(stream.Put())) ||
        FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(image.encoded.data()),
                                            static_cast<DWORD>(image.encoded.size()))))
        return false;
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Put())))
        return false;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.Put()))) return false;
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height)) || width != UINT(image.width) || height != UINT(image.height)) return false;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    // Widened to size_t before multiplying, so the product is not formed in 32 bits. Rows are
    // packed, width × 4 bytes each.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data()))) return false;
    image.pixels = std::move(pixels);
    return true;
}

}  // namespace

void DecodeSvgImages(SvgDrawing& drawing) {
    if (drawing.images.empty()) return;
    // Declared before factory so that it is destroyed after it: COM objects must be released
    // before their apartment closes.
    ComApartment apartment;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.PutVoid())))
        return;
    for (SvgImage& image : drawing.images) {
        // Caught per picture, so one that is too large for memory leaves the others to be decoded.
        try {
            DecodeOne(factory.get(), image);
        } catch (const std::bad_alloc&) {
            image.pixels.clear();
        }
        // The encoded bytes are not needed once decoded.
        std::string().swap(image.encoded);
    }
}
