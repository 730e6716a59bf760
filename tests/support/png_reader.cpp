/*
 * Decodes the first frame of an image file through WIC into BGRA rows, top row first, with COM
 * initialised for the length of the call.
 */
#include <windows.h>
#include <wincodec.h>

#include "tests/support/test_support.h"

bool ReadPngFile(const std::wstring& path, Image& image) {
    bool ok = false;
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The chain stops at the first failure, so later pointers stay null for the checks before
    // Release, and image is untouched until every step here succeeds.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
        SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                     &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom))) {
        UINT width = 0, height = 0;
        converter->GetSize(&width, &height);
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        // Rows have no padding: 3 by 2 pixels take a stride of 12 and 24 bytes.
        image.bgra.assign(static_cast<size_t>(width) * height * 4, 0);
        ok = SUCCEEDED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.bgra.size()), image.bgra.data()));
    }
    if (converter) converter->Release();
    if (frame) frame->Release();
    if (decoder) decoder->Release();
    if (factory) factory->Release();
    // Only a successful CoInitializeEx, S_FALSE included, may be balanced, and only after the
    // interfaces are released.
    if (SUCCEEDED(com)) CoUninitialize();
    return ok;
}
