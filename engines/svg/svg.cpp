/*
 * Turns an SVG file into a bitmap that fits a given box, first with Direct2D's own SVG documents
 * and, when that yields nothing, with a software canvas. The Direct2D path draws the whole box
 * into a texture, reads it back and keeps just the part with content. The software path parses the
 * text, decodes images, sizes the bitmap and then draws under a work and time budget. Both report
 * a size only once they hold a bitmap. A flag shared by all calls remembers that Direct2D has no
 * SVG documents, so later calls go straight to software.
 */
#include "engines/svg/svg.h"

#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/com_ptr.h"
#include "base/file_read.h"
#include "base/gdi.h"
#include "engines/svg/d2d1_svg.h"
#include "base/engine_bitmap.h"
#include "engines/svg/svg_draw.h"
#include "engines/svg/svg_text.h"
#include "engines/svg/svg_image.h"
#include "engines/svg/svg_parse.h"

namespace {

// Direct3D 11 textures go no larger at feature level 11.
constexpr int kMaxTextureSide = 16384;
// A drawing still unfinished after this is shown as far as it got: what a
// hostile file (say, a million overlapping paths) can cost the viewer.
constexpr auto kDrawTimeBudget = std::chrono::seconds(10);

// Set once Direct2D turns out to have no SVG documents (as under Wine): a
// property of the system, so later calls skip the device set-up it wastes.
std::atomic<bool> g_noDirect2DSvg{false};

// Looks at the file's attributes without opening it; a missing path fails like an empty or
// oversized file. Both halves of the size count: high 1 and low 5 make 4294967301 bytes, while the
// low half alone would pass as 5.
bool FileSizeIsDrawable(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    const uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return size >= 1 && size <= kSvgMaxFileBytes;
}

// Null on any failure, which sends RenderSvgFile to the software path. The COM objects sit in
// ComPtr, so each early return releases what was made so far.
HBITMAP RenderWithDirect2D(const wchar_t* path, int boxWidth, int boxHeight, int* width, int* height) {
    // Two textures of the box are held at once; a box no texture can hold goes to the software path.
    if (boxWidth > kMaxTextureSide || boxHeight > kMaxTextureSide || !PixelBufferBytes(boxWidth, boxHeight) ||
        g_noDirect2DSvg.load())
        return nullptr;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> immediate;
    // Direct2D can share a Direct3D device only if it was created with BGRA support.
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                   levels, ARRAYSIZE(levels), D3D11_SDK_VERSION, device.Put(), nullptr,
                                   immediate.Put());
    // Without a usable graphics card, WARP runs the same Direct3D calls on the processor.
    if (FAILED(hr))
        hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
                               ARRAYSIZE(levels), D3D11_SDK_VERSION, device.Put(), nullptr, immediate.Put());
    if (FAILED(hr) || !device || !immediate) return nullptr;

    ComPtr<IDXGIDevice> dxgiDevice;
    if (FAILED(device->QueryInterface(__uuidof(IDXGIDevice), dxgiDevice.PutVoid()))) return nullptr;
    ComPtr<ID2D1Factory1> factory;
    D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), &options,
                                 factory.PutVoid())))
        return nullptr;
    ComPtr<ID2D1Device> d2dDevice;
    if (FAILED(factory->CreateDevice(dxgiDevice.get(), d2dDevice.Put()))) return nullptr;
    ComPtr<ID2D1DeviceContext> context;
    if (FAILED(d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, context.Put()))) return nullptr;
    ComPtr<ID2D1DeviceContext5> svgContext;
    hr = context->QueryInterface(__uuidof(ID2D1DeviceContext5), svgContext.PutVoid());
    // Only this code marks the system as lacking the interface; other failures may pass, so the
    // next call tries again.
    if (hr == E_NOINTERFACE) g_noDirect2DSvg = true;
    if (FAILED(hr) || !svgContext) return nullptr;

    D3D11_TEXTURE2D_DESC description{};
    description.Width = static_cast<UINT>(boxWidth);
    description.Height = static_cast<UINT>(boxHeight);
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    description.SampleDesc.Count = 1;
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device->CreateTexture2D(&description, nullptr, texture.Put()))) return nullptr;
    ComPtr<IDXGISurface> surface;
    if (FAILED(texture->QueryInterface(__uuidof(IDXGISurface), surface.PutVoid()))) return nullptr;
    D2D1_BITMAP_PROPERTIES1 properties{};
    properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // At 96 dpi one Direct2D unit is one pixel, so a viewport of the box's size covers the texture
    // exactly.
    properties.dpiX = properties.dpiY = 96;
    properties.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    ComPtr<ID2D1Bitmap1> target;
    if (FAILED(context->CreateBitmapFromDxgiSurface(surface.get(), &properties, target.Put()))) return nullptr;
    context->SetTarget(target.get());

    std::string text = FitSvgRootElement(path, boxWidth, boxHeight);
    if (text.empty() || text.size() > UINT_MAX) return nullptr;
    ComPtr<IStream> stream;
    *stream.Put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size()));
    // The stream holds its own copy of the bytes, so the text is freed before the document is
    // built. Swapping gives the memory back, where clear() may keep it.
    std::string().swap(text);
    if (!stream) return nullptr;
    ComPtr<ID2D1SvgDocument> document;
    hr = svgContext->CreateSvgDocument(
        stream.get(), D2D1::SizeF(static_cast<FLOAT>(boxWidth), static_cast<FLOAT>(boxHeight)), document.Put());
    // The interface can be there with this method unimplemented, which is as lasting as a missing
    // interface.
    if (hr == E_NOTIMPL) g_noDirect2DSvg = true;
    if (FAILED(hr) || !document) return nullptr;
    context->BeginDraw();
    // A new texture's contents are undefined, and the crop below relies on untouched pixels having
    // zero alpha.
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    svgContext->DrawSvgDocument(document.get());
    if (FAILED(context->EndDraw())) return nullptr;

    // A default-usage texture cannot be mapped for reading, so the pixels go through a staging
    // copy. CopyResource needs the same size and format, and a staging texture may have no bind
    // flags.
    D3D11_TEXTURE2D_DESC stagingDescription = description;
    stagingDescription.Usage = D3D11_USAGE_STAGING;
    stagingDescription.BindFlags = 0;
    stagingDescription.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(device->CreateTexture2D(&stagingDescription, nullptr, staging.Put()))) return nullptr;
    immediate->CopyResource(staging.get(), texture.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(immediate->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped)) || !mapped.pData) return nullptr;

    HBITMAP bitmap = nullptr;
    SvgCrop crop;
    const uint8_t* pixels = static_cast<const uint8_t*>(mapped.pData);
    // A drawing that left nothing visible gives no crop, so the bitmap stays null and the software
    // path gets its turn.
    if (FindSvgContentCrop(pixels, boxWidth, boxHeight, mapped.RowPitch, crop)) {
        // The crop's edges are inclusive: left 10 and right 19 make 10 pixels.
        const int cropWidth = crop.right - crop.left + 1, cropHeight = crop.bottom - crop.top + 1;
        uint8_t* bits = nullptr;
        bitmap = CreateEngineBitmap(cropWidth, cropHeight, &bits);
        if (bitmap) {
            // RowPitch may be larger than the row's pixels, while the bitmap's rows are packed, so
            // each row is copied by itself.
            for (int y = 0; y < cropHeight; ++y)
                std::memcpy(bits + static_cast<size_t>(y) * cropWidth * 4,
                            pixels + static_cast<size_t>(crop.top + y) * mapped.RowPitch + static_cast<size_t>(crop.left) * 4,
                            static_cast<size_t>(cropWidth) * 4);
            if (width) *width = cropWidth;
            if (height) *height = cropHeight;
        }
    }
    // Reached with or without a bitmap, so each successful Map is matched.
    immediate->Unmap(staging.get(), 0);
    return bitmap;
}

// The canvas asks now and then whether the drawing's time is up: a hostile
// file must not hold the viewer beyond it, whatever the work count says.
struct Deadline {
    std::chrono::steady_clock::time_point at;
};

// Has the plain function shape that RasterWork::stop takes, so the Deadline arrives as an untyped
// pointer and must outlive the drawing.
bool PastDeadline(void* context) {
    return std::chrono::steady_clock::now() > static_cast<const Deadline*>(context)->at;
}

}  // namespace

// Running out of memory gives the same empty string as an unreadable file, which the Direct2D path
// takes as a failure.
std::string FitSvgRootElement(const wchar_t* path, int width, int height) {
    FileBytes text;
    if (!ReadWholeFile(path, text, kSvgMaxFileBytes)) return {};
    try {
        return FitSvgRootText(text.View(), width, height);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

HBITMAP RasterizeSvgSoftware(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    SvgDrawing drawing;
    {
        // The file's bytes go at the end of this scope, before images are decoded and the bitmap
        // is made, so the drawing must not point into them.
        FileBytes text;
        if (!ReadWholeFile(path, text, kSvgMaxFileBytes)) return nullptr;
        if (!ParseSvgDrawing(text.View(), drawing)) return nullptr;
    }
    DecodeSvgImages(drawing);
    int outWidth = 0, outHeight = 0;
    SvgMatrix toPixels;
    if (!FitSvgDrawing(drawing, maxWidth, maxHeight, &outWidth, &outHeight, &toPixels)) return nullptr;
    uint8_t* bits = nullptr;
    ScopedBitmap bitmap(CreateEngineBitmap(outWidth, outHeight, &bits));
    if (!bitmap) return nullptr;
    // The clock starts here: reading, parsing and image decoding do not count towards the ten
    // seconds.
    Deadline deadline{std::chrono::steady_clock::now() + kDrawTimeBudget};
    RasterWork work;
    work.limit = kSvgDrawWorkLimit;
    work.stop = PastDeadline;
    work.stopContext = &deadline;
    // Work already done on styles is charged to the same limit, leaving less for text and drawing.
    work.Spend(drawing.styleWork);
    try {
        // Text layout comes before drawing and shares its budget; a drawing without text never
        // creates a glyph source.
        if (!drawing.textRuns.empty()) LayOutSvgText(drawing, *MakeSystemGlyphSource(), work);
        DrawSvgOnCanvas(drawing, toPixels, bits, outWidth, outHeight, work);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (width) *width = outWidth;
    if (height) *height = outHeight;
    // Ownership passes to the caller. A drawing cut short by the budget is still returned as a
    // success.
    return bitmap.Release();
}

// The flag starts false and turns true only with a software bitmap in hand, so a failed call
// leaves it false.
HBITMAP RenderSvgFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, bool* software) {
    if (software) *software = false;
    if (!path || maxWidth < 1 || maxHeight < 1) return nullptr;
    // Neither path draws such a file: no device is created for it.
    if (!FileSizeIsDrawable(path)) return nullptr;
    // Declared before either path runs, so the Direct2D path's COM pointers are released while it
    // still stands.
    ComApartment apartment;
    HBITMAP bitmap = RenderWithDirect2D(path, maxWidth, maxHeight, width, height);
    if (!bitmap) {
        bitmap = RasterizeSvgSoftware(path, maxWidth, maxHeight, width, height);
        if (bitmap && software) *software = true;
    }
    return bitmap;
}
