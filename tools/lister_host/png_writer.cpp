/*
 * Copies the caller's pixels, makes them opaque unless alpha is to be kept, and passes them
 * through a WIC chain of factory, stream, encoder and frame. Each stage must be set up before the
 * next, and a failed call returns false. COM must already be initialized on the calling thread.
 */
#include "tools/lister_host/png_writer.h"

#include <windows.h>
#include <wincodec.h>

#include <vector>

namespace {

// Owns one reference and releases it at scope exit; a copy would release the same object twice.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

}  // namespace

bool WritePngFile(const std::wstring& path, int width, int height, const uint8_t* bgra, bool keepAlpha) {
    if (width <= 0 || height <= 0 || !bgra) return false;
    // Rows are packed without padding: a width of 3 gives 12 bytes.
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels(bgra, bgra + stride * static_cast<size_t>(height));
    // GDI leaves alpha at 0 in what it draws; a screenshot is opaque.
    if (!keepAlpha)
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;

    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
        return false;
    ComPtr<IWICStream> stream;
    if (FAILED(factory->CreateStream(&stream)) || FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)))
        return false;
    ComPtr<IWICBitmapEncoder> encoder;
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)))
        return false;
    ComPtr<IWICBitmapFrameEncode> frame;
    if (FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr))) return false;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(frame->SetSize(width, height)) || FAILED(frame->SetPixelFormat(&format))) return false;
    // SetPixelFormat may replace the request with the nearest format the encoder supports, and
    // WritePixels would then misread these bytes.
    if (format != GUID_WICPixelFormat32bppBGRA) return false;
    if (FAILED(frame->WritePixels(height, static_cast<UINT>(stride), static_cast<UINT>(pixels.size()), pixels.data())))
        return false;
    // The frame has to be committed before the encoder, which completes the file.
    return SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}
