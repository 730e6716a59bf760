#include "engines/svg.h"

#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engines/com_ptr.h"
#include "engines/d2d1_svg.h"
#include "engines/engine_bitmap.h"
#include "engines/file_read.h"
#include "engines/svg_parse.h"

namespace {

// Direct3D 11 textures go no larger at feature level 11.
constexpr int kMaxTextureSide = 16384;
constexpr float kMaxMiterLimit = 10;
// A drawing still unfinished after this is shown as far as it got: what a
// hostile file (say, a million overlapping paths) can cost the viewer.
constexpr auto kDrawTimeBudget = std::chrono::seconds(10);

// Set once Direct2D turns out to have no SVG documents (as under Wine): a
// property of the system, so later calls skip the device set-up it wastes.
std::atomic<bool> g_noDirect2DSvg{false};

bool FileSizeIsDrawable(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    const uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return size >= 1 && size <= kSvgMaxFileBytes;
}

HBITMAP RenderWithDirect2D(const wchar_t* path, int boxWidth, int boxHeight, int* width, int* height) {
    // Two textures of the box are held at once; a box no texture can hold goes to the software path.
    if (boxWidth > kMaxTextureSide || boxHeight > kMaxTextureSide || !PixelBufferBytes(boxWidth, boxHeight) ||
        g_noDirect2DSvg.load())
        return nullptr;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> immediate;
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                   levels, ARRAYSIZE(levels), D3D11_SDK_VERSION, device.Put(), nullptr,
                                   immediate.Put());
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
    properties.dpiX = properties.dpiY = 96;
    properties.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    ComPtr<ID2D1Bitmap1> target;
    if (FAILED(context->CreateBitmapFromDxgiSurface(surface.get(), &properties, target.Put()))) return nullptr;
    context->SetTarget(target.get());

    std::string text = FitSvgRootElement(path, boxWidth, boxHeight);
    if (text.empty() || text.size() > UINT_MAX) return nullptr;
    ComPtr<IStream> stream;
    *stream.Put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size()));
    std::string().swap(text);
    if (!stream) return nullptr;
    ComPtr<ID2D1SvgDocument> document;
    hr = svgContext->CreateSvgDocument(
        stream.get(), D2D1::SizeF(static_cast<FLOAT>(boxWidth), static_cast<FLOAT>(boxHeight)), document.Put());
    if (hr == E_NOTIMPL) g_noDirect2DSvg = true;
    if (FAILED(hr) || !document) return nullptr;
    context->BeginDraw();
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    svgContext->DrawSvgDocument(document.get());
    if (FAILED(context->EndDraw())) return nullptr;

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
    if (FindSvgContentCrop(pixels, boxWidth, boxHeight, mapped.RowPitch, crop)) {
        const int cropWidth = crop.right - crop.left + 1, cropHeight = crop.bottom - crop.top + 1;
        uint8_t* bits = nullptr;
        bitmap = CreateEngineBitmap(cropWidth, cropHeight, &bits);
        if (bitmap) {
            for (int y = 0; y < cropHeight; ++y)
                std::memcpy(bits + static_cast<size_t>(y) * cropWidth * 4,
                            pixels + static_cast<size_t>(crop.top + y) * mapped.RowPitch + static_cast<size_t>(crop.left) * 4,
                            static_cast<size_t>(cropWidth) * 4);
            if (width) *width = cropWidth;
            if (height) *height = cropHeight;
        }
    }
    immediate->Unmap(staging.get(), 0);
    return bitmap;
}

class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (ok_) Gdiplus::GdiplusShutdown(token_);
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    bool ok() const { return ok_; }

private:
    ULONG_PTR token_ = 0;
    bool ok_ = false;
};

// `width` is the pen's width in pixels, `scale` the pixels per drawing unit.
void SetUpPen(Gdiplus::Pen& pen, const SvgDrawing& drawing, const SvgShape& shape, float width, double scale) {
    const Gdiplus::LineCap cap = shape.cap == SvgLineCap::Round    ? Gdiplus::LineCapRound
                                 : shape.cap == SvgLineCap::Square ? Gdiplus::LineCapSquare
                                                                   : Gdiplus::LineCapFlat;
    pen.SetLineCap(cap, cap, shape.cap == SvgLineCap::Round ? Gdiplus::DashCapRound : Gdiplus::DashCapFlat);
    // SVG bevels a miter beyond the limit; GDI+'s plain miter would clip it instead.
    pen.SetLineJoin(shape.join == SvgLineJoin::Round   ? Gdiplus::LineJoinRound
                    : shape.join == SvgLineJoin::Bevel ? Gdiplus::LineJoinBevel
                                                       : Gdiplus::LineJoinMiterClipped);
    pen.SetMiterLimit(std::clamp(shape.miterLimit, 1.0f, kMaxMiterLimit));
    if (!shape.dashCount || !(width > 0)) return;
    // GDI+ measures dashes in pen widths and refuses zero-length entries.
    const double unitsToWidths = scale / width;
    std::vector<Gdiplus::REAL> pattern;
    for (uint32_t i = 0; i < shape.dashCount; ++i)
        pattern.push_back(static_cast<float>(std::clamp(drawing.dashes[shape.firstDash + i] * unitsToWidths, 1e-3, 1e6)));
    if (pen.SetDashPattern(pattern.data(), static_cast<INT>(pattern.size())) == Gdiplus::Ok)
        pen.SetDashOffset(static_cast<float>(std::clamp(shape.dashOffset * unitsToWidths, -1e6, 1e6)));
}

// Consecutive fills or strokes of the same paint drawn as one GDI+ path. Each
// GDI+ call has a fixed cost (large under Wine), and drawings such as maps
// repeat one paint thousands of times. Merging never changes the picture: a
// member may only overlap another when the paint is opaque and the union is
// what both draws give, that is for strokes, and for nonzero fills of convex
// figures turning the same way.
class Batcher {
public:
    using Clock = std::chrono::steady_clock;
    Batcher(Gdiplus::Graphics& graphics, const SvgDrawing& drawing, double penScale, Clock::time_point deadline)
        : graphics_(graphics), drawing_(drawing), penScale_(penScale), deadline_(deadline) {}
    ~Batcher() { Flush(); }
    // Past the deadline nothing more is drawn.
    bool Expired() const { return expired_; }

    void Fill(const SvgShape& shape, const SvgDeviceOutline& outline) {
        const bool opaque = (shape.fill >> 24) == 255;
        if (!(kind_ == Kind::Fill && shape.fill == color_ && shape.evenOdd == evenOdd_ &&
              Fits(outline, 0, opaque && !shape.evenOdd)))
            Start(Kind::Fill, shape);
        Add(outline, 0);
    }
    void Stroke(const SvgShape& shape, const SvgDeviceOutline& outline, float penWidth, float reach) {
        const bool opaque = (shape.stroke >> 24) == 255;
        if (!(kind_ == Kind::Stroke && !shape.dashCount && !pen_->dashCount && shape.stroke == color_ &&
              penWidth == penWidth_ && shape.cap == pen_->cap && shape.join == pen_->join &&
              shape.miterLimit == pen_->miterLimit && Fits(outline, reach, opaque)))
            Start(Kind::Stroke, shape);
        penWidth_ = penWidth;
        if (outline.points.size() <= kMaxPointsPerCall || shape.dashCount) return Add(outline, reach);
        // A long stroke goes in pieces (the cost of one GDI+ call grows faster
        // than its points under Wine); pieces meet end to end, so only a join
        // at a cut becomes two caps.
        const std::vector<SvgPoint>& points = outline.points;
        const std::vector<uint8_t>& types = outline.types;
        const Member member{outline.left, outline.top, outline.right, outline.bottom, reach, 0};
        members_.push_back(member);
        auto restart = [&] {
            Start(Kind::Stroke, shape);
            penWidth_ = penWidth;
            members_.push_back(member);
        };
        size_t figureStart = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const uint8_t type = types[i] & ~kSvgPointClose;
            if (type == kSvgPointStart) {
                figureStart = i;
                if (points_.size() + 4 > kMaxPointsPerCall) restart();
                AddPoint(points[i], kSvgPointStart);
                continue;
            }
            const size_t segment = type == kSvgPointBezier ? 3 : 1;
            if (points_.size() + segment + 1 > kMaxPointsPerCall) {
                const SvgPoint from = points_.back();
                restart();
                AddPoint(from, kSvgPointStart);
            }
            for (size_t k = 0; k < segment && i < points.size(); ++k, ++i) AddPoint(points[i], type);
            --i;
            if (types[i] & kSvgPointClose) AddPoint(points[figureStart], kSvgPointLine);
        }
    }
    void Flush() {
        if (!expired_ && Clock::now() > deadline_) expired_ = true;
        if (!expired_ && kind_ != Kind::None && !points_.empty()) {
            // Our point types carry GDI+'s values and SvgPoint is laid out as PointF.
            Gdiplus::GraphicsPath path(reinterpret_cast<const Gdiplus::PointF*>(points_.data()), types_.data(),
                                       static_cast<INT>(points_.size()),
                                       evenOdd_ ? Gdiplus::FillModeAlternate : Gdiplus::FillModeWinding);
            if (path.GetLastStatus() == Gdiplus::Ok) {
                const Gdiplus::Color color(static_cast<BYTE>(color_ >> 24), static_cast<BYTE>(color_ >> 16),
                                           static_cast<BYTE>(color_ >> 8), static_cast<BYTE>(color_));
                if (kind_ == Kind::Fill) {
                    Gdiplus::SolidBrush brush(color);
                    graphics_.FillPath(&brush, &path);
                } else {
                    Gdiplus::Pen pen(color, penWidth_);
                    SetUpPen(pen, drawing_, *pen_, penWidth_, penScale_);
                    graphics_.DrawPath(&pen, &path);
                }
            }
        }
        kind_ = Kind::None;
        points_.clear();
        types_.clear();
        members_.clear();
    }

private:
    enum class Kind { None, Fill, Stroke };
    struct Member {
        float left, top, right, bottom, reach;
        int convexSign;
    };
    static constexpr size_t kMaxMembers = 128;
    static constexpr size_t kMaxPointsPerCall = 4096;

    bool Fits(const SvgDeviceOutline& outline, float reach, bool overlapAllowed) const {
        if (members_.size() >= kMaxMembers) return false;
        for (const Member& member : members_) {
            if (outline.left - reach > member.right + member.reach || member.left - member.reach > outline.right + reach ||
                outline.top - reach > member.bottom + member.reach || member.top - member.reach > outline.bottom + reach)
                continue;
            if (!overlapAllowed) return false;
            if (kind_ == Kind::Fill && (outline.convexSign == 0 || member.convexSign != outline.convexSign)) return false;
        }
        return true;
    }
    void Start(Kind kind, const SvgShape& shape) {
        Flush();
        kind_ = kind;
        color_ = kind == Kind::Fill ? shape.fill : shape.stroke;
        evenOdd_ = kind == Kind::Fill && shape.evenOdd;
        pen_ = &shape;
    }
    void AddPoint(const SvgPoint& point, uint8_t type) {
        points_.push_back(point);
        types_.push_back(type);
    }
    void Add(const SvgDeviceOutline& outline, float reach) {
        if (!points_.empty() && points_.size() + outline.points.size() > kMaxPointsPerCall) {
            // Same paint, next call.
            const Kind kind = kind_;
            const SvgShape* shape = pen_;
            const float penWidth = penWidth_;
            Start(kind, *shape);
            penWidth_ = penWidth;
        }
        points_.insert(points_.end(), outline.points.begin(), outline.points.end());
        types_.insert(types_.end(), outline.types.begin(), outline.types.end());
        members_.push_back({outline.left, outline.top, outline.right, outline.bottom, reach, outline.convexSign});
    }

    Gdiplus::Graphics& graphics_;
    const SvgDrawing& drawing_;
    const double penScale_;
    const Clock::time_point deadline_;
    bool expired_ = false;
    Kind kind_ = Kind::None;
    uint32_t color_ = 0;
    bool evenOdd_ = false;
    const SvgShape* pen_ = nullptr;
    float penWidth_ = 0;
    std::vector<SvgPoint> points_;
    std::vector<uint8_t> types_;
    std::vector<Member> members_;
};

static_assert(sizeof(SvgPoint) == sizeof(Gdiplus::PointF));
static_assert(kSvgPointStart == Gdiplus::PathPointTypeStart && kSvgPointLine == Gdiplus::PathPointTypeLine &&
              kSvgPointBezier == Gdiplus::PathPointTypeBezier && kSvgPointClose == Gdiplus::PathPointTypeCloseSubpath);

bool DrawShapes(const SvgDrawing& drawing, const SvgMatrix& toPixels, uint8_t* bits, int width, int height) {
    GdiplusSession session;
    if (!session.ok()) return false;
    // GDI+ draws straight into the engine bitmap's memory, already premultiplied.
    Gdiplus::Bitmap canvas(width, height, width * 4, PixelFormat32bppPARGB, bits);
    if (canvas.GetLastStatus() != Gdiplus::Ok) return false;
    Gdiplus::Graphics graphics(&canvas);
    if (graphics.GetLastStatus() != Gdiplus::Ok) return false;
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    const double penScale = std::sqrt(std::fabs(toPixels.a * toPixels.d - toPixels.b * toPixels.c));
    const double guard = SvgGuardBand(width, height);
    SvgDeviceOutline outline;
    {
        Batcher batcher(graphics, drawing, penScale, Batcher::Clock::now() + kDrawTimeBudget);
        for (size_t index = 0; index < drawing.shapes.size() && !batcher.Expired(); ++index) {
            const SvgShape& shape = drawing.shapes[index];
            if ((shape.fill >> 24) && BuildSvgDeviceOutline(drawing, shape, toPixels, width, height, 0, false, outline))
                batcher.Fill(shape, outline);
            if (!(shape.stroke >> 24)) continue;
            // A pen this wide already covers the canvas from anywhere that matters, and
            // keeps what is clipped at the guard band, joins included, out of sight.
            const double miter = shape.join == SvgLineJoin::Miter ? std::clamp<double>(shape.miterLimit, 1.5, kMaxMiterLimit) : 1.5;
            const double penWidth = std::min<double>(shape.strokeWidth * penScale, guard / (2 * miter));
            if (!std::isfinite(penWidth) || penWidth < 1e-3) continue;
            const float reach = static_cast<float>(penWidth / 2 * miter);
            if (BuildSvgDeviceOutline(drawing, shape, toPixels, width, height, reach, true, outline))
                batcher.Stroke(shape, outline, static_cast<float>(penWidth), reach);
        }
    }
    graphics.Flush(Gdiplus::FlushIntentionSync);
    return true;
}

}  // namespace

std::string FitSvgRootElement(const wchar_t* path, int width, int height) {
    std::string text;
    if (!ReadWholeFile(path, text, kSvgMaxFileBytes)) return {};
    try {
        return FitSvgRootText(text, width, height);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

HBITMAP RasterizeSvgSoftware(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height) {
    SvgDrawing drawing;
    {
        std::string text;
        if (!ReadWholeFile(path, text, kSvgMaxFileBytes)) return nullptr;
        if (!ParseSvgDrawing(text, drawing)) return nullptr;
    }
    int outWidth = 0, outHeight = 0;
    SvgMatrix toPixels;
    if (!FitSvgDrawing(drawing, maxWidth, maxHeight, &outWidth, &outHeight, &toPixels)) return nullptr;
    uint8_t* bits = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(outWidth, outHeight, &bits);
    if (!bitmap) return nullptr;
    bool drawn = false;
    try {
        drawn = DrawShapes(drawing, toPixels, bits, outWidth, outHeight);
    } catch (const std::bad_alloc&) {
    }
    if (!drawn) {
        DeleteObject(bitmap);
        return nullptr;
    }
    GdiFlush();
    if (width) *width = outWidth;
    if (height) *height = outHeight;
    return bitmap;
}

HBITMAP RenderSvgFile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, bool* software) {
    if (software) *software = false;
    if (!path || maxWidth < 1 || maxHeight < 1) return nullptr;
    // Neither path draws such a file: no device is created for it.
    if (!FileSizeIsDrawable(path)) return nullptr;
    ComApartment apartment;
    HBITMAP bitmap = RenderWithDirect2D(path, maxWidth, maxHeight, width, height);
    if (!bitmap) {
        bitmap = RasterizeSvgSoftware(path, maxWidth, maxHeight, width, height);
        if (bitmap && software) *software = true;
    }
    return bitmap;
}
