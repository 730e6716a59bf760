/*
 * Draws an SVG file into an engine bitmap sized for a box. RenderSvgFile checks the file, tries
 * Direct2D, and turns to the software path when that returns null. The Direct2D path renders a
 * root element rewritten for the box into a texture, reads it back and crops it to its content.
 * The software path parses the file into shapes, maps them to pixels and draws them with GDI+
 * through Batcher, which joins calls and keeps to a time limit. The paths share no drawing state;
 * g_noDirect2DSvg just remembers, across calls, that the first one cannot work here.
 */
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

#include "base/com_ptr.h"
#include "base/file_read.h"
#include "base/gdi.h"
#include "base/gdiplus_session.h"
#include "engines/d2d1_svg.h"
#include "base/engine_bitmap.h"
#include "engines/svg_parse.h"

namespace {

// Direct3D 11 textures go no larger at feature level 11.
constexpr int kMaxTextureSide = 16384;
// Longer miters are beveled: it bounds how far a stroke can reach past its outline.
constexpr float kMaxMiterLimit = 10;
// A drawing still unfinished after this is shown as far as it got: what a
// hostile file (say, a million overlapping paths) can cost the viewer.
constexpr auto kDrawTimeBudget = std::chrono::seconds(10);

// Set once Direct2D turns out to have no SVG documents (as under Wine): a
// property of the system, so later calls skip the device set-up it wastes.
std::atomic<bool> g_noDirect2DSvg{false};

// Refuses an empty file, one beyond the limit the readers below use as well, and one whose
// attributes cannot be read. The high half is widened to 64 bits before the shift: high 1 and low
// 0 give 4 GiB.
bool FileSizeIsDrawable(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    const uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return size >= 1 && size <= kSvgMaxFileBytes;
}

// Any failure returns null with width and height untouched, so the caller can start the software
// path afresh. The texture has the size of the whole box, since the picture's extent is found
// afterwards from its pixels.
HBITMAP RenderWithDirect2D(const wchar_t* path, int boxWidth, int boxHeight, int* width, int* height) {
    // Two textures of the box are held at once; a box no texture can hold goes to the software path.
    if (boxWidth > kMaxTextureSide || boxHeight > kMaxTextureSide || !PixelBufferBytes(boxWidth, boxHeight) ||
        g_noDirect2DSvg.load())
        return nullptr;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> immediate;
    // Direct2D can share a Direct3D device only if it was created with BGRA support. Without
    // usable hardware, WARP runs the same steps on the processor.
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
    // This answer says the system lacks the interface; other failures may pass, so they do not
    // switch Direct2D off for later calls.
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
    // At feature levels 10.0 and 10.1 a texture side ends at 8192, so a box of 10000 gets through
    // the check above and fails here, which also leads to the software path.
    if (FAILED(device->CreateTexture2D(&description, nullptr, texture.Put()))) return nullptr;
    ComPtr<IDXGISurface> surface;
    if (FAILED(texture->QueryInterface(__uuidof(IDXGISurface), surface.PutVoid()))) return nullptr;
    D2D1_BITMAP_PROPERTIES1 properties{};
    properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // At 96 DPI one Direct2D unit is one pixel, so the box passed to CreateSvgDocument is in
    // pixels.
    properties.dpiX = properties.dpiY = 96;
    properties.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    ComPtr<ID2D1Bitmap1> target;
    if (FAILED(context->CreateBitmapFromDxgiSurface(surface.get(), &properties, target.Put()))) return nullptr;
    context->SetTarget(target.get());

    std::string text = FitSvgRootElement(path, boxWidth, boxHeight);
    if (text.empty() || text.size() > UINT_MAX) return nullptr;
    ComPtr<IStream> stream;
    *stream.Put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size()));
    // The stream holds its own copy, so the text is freed before the document is built; swapping
    // gives up the storage, which clear() would keep.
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
    // DrawSvgDocument returns nothing; its errors come out of EndDraw.
    if (FAILED(context->EndDraw())) return nullptr;

    // The processor cannot map the render target itself, so it is copied to a staging texture of
    // the same size and format, which must have no bind flags. Map waits until the copy is done.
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
    // The crop's edges are inclusive: left 10 and right 19 make 19 - 10 + 1 = 10 columns. When no
    // crop is found the bitmap stays null, as for a failure, and the mapping is still undone
    // below.
    if (FindSvgContentCrop(pixels, boxWidth, boxHeight, mapped.RowPitch, crop)) {
        const int cropWidth = crop.right - crop.left + 1, cropHeight = crop.bottom - crop.top + 1;
        uint8_t* bits = nullptr;
        bitmap = CreateEngineBitmap(cropWidth, cropHeight, &bits);
        if (bitmap) {
            // Rows are copied one at a time because RowPitch may be larger than the width times 4
            // bytes, while the rows written here follow each other without gaps.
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

// `width` is the pen's width in pixels, `scale` the pixels per drawing unit.
void SetUpPen(Gdiplus::Pen& pen, const SvgDrawing& drawing, const SvgShape& shape, float width, double scale) {
    // GDI+ has no square dash cap, so the dashes of a square-capped stroke get flat ends.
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

// Consecutive shapes of the same paint drawn with one GDI+ fill and one GDI+
// stroke. Each GDI+ call has a fixed cost (large under Wine), and drawings
// such as maps repeat one paint thousands of times; but Wine's GDI+ also
// touches every pixel of a path's bounding box, so only shapes lying close
// together are merged. Merging never changes the
// picture: shapes of a batch may overlap only where the union is what separate
// draws give, that is for opaque strokes, and for opaque nonzero fills of
// convex figures turning the same way; shapes that are filled and stroked must
// not touch at all, since all their fills are drawn before all their strokes.
class Batcher {
public:
    using Clock = std::chrono::steady_clock;
    // Keeps references to the graphics and the drawing, and later a pointer to a shape inside the
    // drawing, so both must outlive the batcher and the shape list must not change meanwhile.
    Batcher(Gdiplus::Graphics& graphics, const SvgDrawing& drawing, double penScale, Clock::time_point deadline)
        : graphics_(graphics), drawing_(drawing), penScale_(penScale), deadline_(deadline) {}
    // The last batch is drawn here, so the batcher has to be destroyed before the pixels are used.
    ~Batcher() { Flush(); }
    // Past the deadline nothing more is drawn.
    bool Expired() const { return expired_; }

    // Either outline may be null: the shape is not filled or not stroked.
    void Draw(const SvgShape& shape, const SvgDeviceOutline* fill, const SvgDeviceOutline* stroke, float penWidth,
              float reach) {
        const Paint paint = PaintOf(shape, fill != nullptr, stroke != nullptr, penWidth);
        // Without a fill, an opaque round stroke can be cut anywhere without changing the picture,
        // so it goes segment by segment instead of as one member.
        if (!fill && (paint.stroke >> 24) == 255 && paint.cap == SvgLineCap::Round &&
            paint.join == SvgLineJoin::Round && !paint.dashed)
            return DrawSegments(paint, shape, *stroke, reach);
        const size_t fillPoints = fill ? fill->points.size() : 0, strokePoints = stroke ? stroke->points.size() : 0;
        Member member{0, 0, 0, 0, stroke ? reach : 0, fill ? fill->convexSign : 0};
        const SvgDeviceOutline& bounds = fill ? *fill : *stroke;
        member.left = std::min(bounds.left, stroke ? stroke->left : bounds.left);
        member.top = std::min(bounds.top, stroke ? stroke->top : bounds.top);
        member.right = std::max(bounds.right, stroke ? stroke->right : bounds.right);
        member.bottom = std::max(bounds.bottom, stroke ? stroke->bottom : bounds.bottom);
        // pending_ comes first: the other tests read the paint, box and members of an open batch.
        // A dashed shape gets a batch of its own because SamePaint compares whether there are
        // dashes, not their lengths, while the pen takes them from one shape.
        if (!(pending_ && SamePaint(paint) && !paint.dashed && members_.size() < kMaxMembers &&
              fillPoints_.size() + fillPoints <= kMaxPointsPerCall &&
              strokePoints_.size() + strokePoints <= kMaxPointsPerCall && Compact(member) && Fits(member)))
            Start(paint, shape);
        Include(member);
        if (fill) Append(fillPoints_, fillTypes_, *fill);
        if (!stroke) return;
        // Dashed strokes are not cut into pieces, since the pattern would begin anew at each cut.
        if (strokePoints <= kMaxPointsPerCall || paint.dashed) return Append(strokePoints_, strokeTypes_, *stroke);
        AppendInPieces(*stroke);
    }

    void Flush() {
        // The clock is read here, between GDI+ calls: a call under way is not interrupted, and the
        // batch waiting at the deadline is dropped.
        if (!expired_ && Clock::now() > deadline_) expired_ = true;
        if (!expired_ && pending_) {
            const Gdiplus::FillMode mode = paint_.evenOdd ? Gdiplus::FillModeAlternate : Gdiplus::FillModeWinding;
            if (!fillPoints_.empty()) {
                Gdiplus::GraphicsPath path(reinterpret_cast<const Gdiplus::PointF*>(fillPoints_.data()),
                                           fillTypes_.data(), static_cast<INT>(fillPoints_.size()), mode);
                Gdiplus::SolidBrush brush(ToColor(paint_.fill));
                if (path.GetLastStatus() == Gdiplus::Ok) graphics_.FillPath(&brush, &path);
            }
            if (!strokePoints_.empty()) {
                Gdiplus::GraphicsPath path(reinterpret_cast<const Gdiplus::PointF*>(strokePoints_.data()),
                                           strokeTypes_.data(), static_cast<INT>(strokePoints_.size()));
                Gdiplus::Pen pen(ToColor(paint_.stroke), paint_.penWidth);
                SetUpPen(pen, drawing_, *penShape_, paint_.penWidth, penScale_);
                if (path.GetLastStatus() == Gdiplus::Ok) graphics_.DrawPath(&pen, &path);
            }
        }
        // Done after expiry too, so that the next batch starts empty. paint_ and penShape_ keep
        // their old values, which mean nothing until a new batch sets them.
        pending_ = false;
        continuesAt_ = SIZE_MAX;
        fillPoints_.clear();
        fillTypes_.clear();
        strokePoints_.clear();
        strokeTypes_.clear();
        members_.clear();
        area_ = 0;
    }

private:
    struct Paint {
        uint32_t fill = 0, stroke = 0;  // 0: none
        bool evenOdd = false;
        float penWidth = 0;
        SvgLineCap cap = SvgLineCap::Butt;
        SvgLineJoin join = SvgLineJoin::Miter;
        float miterLimit = 0;
        bool dashed = false;
    };
    // A shape's or segment's outline box in pixels. The pen's reach is kept apart and added where
    // boxes are compared. For fills, a convexSign of 0 stops a merge when boxes overlap.
    struct Member {
        float left, top, right, bottom, reach;
        int convexSign;
    };
    static constexpr size_t kMaxMembers = 128;
    // Pixels a merge may add to the bounding box: about what one call costs under Wine.
    static constexpr double kSlackPixels = 65536;
    // Under Wine the cost of one GDI+ call grows faster than its points.
    static constexpr size_t kMaxPointsPerCall = 4096;

    static Gdiplus::Color ToColor(uint32_t argb) {
        return Gdiplus::Color(static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                              static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
    }
    // Fields of a missing fill or stroke keep their defaults, so two shapes that are only filled
    // match in SamePaint even if their unused stroke settings differ.
    static Paint PaintOf(const SvgShape& shape, bool filled, bool stroked, float penWidth) {
        Paint paint;
        if (filled) {
            paint.fill = shape.fill;
            paint.evenOdd = shape.evenOdd;
        }
        if (stroked) {
            paint.stroke = shape.stroke;
            paint.penWidth = penWidth;
            paint.cap = shape.cap;
            paint.join = shape.join;
            paint.miterLimit = shape.miterLimit;
            paint.dashed = shape.dashCount != 0;
        }
        return paint;
    }
    bool SamePaint(const Paint& paint) const {
        return paint.fill == paint_.fill && paint.stroke == paint_.stroke && paint.evenOdd == paint_.evenOdd &&
               paint.penWidth == paint_.penWidth && paint.cap == paint_.cap && paint.join == paint_.join &&
               paint.miterLimit == paint_.miterLimit && paint.dashed == paint_.dashed;
    }
    // The extra pixel on both axes keeps a horizontal or vertical line from having no area: a
    // level line from 0 to 99 counts as 100 * 1.
    static double Area(float left, float top, float right, float bottom) {
        return (static_cast<double>(right) - left + 1) * (static_cast<double>(bottom) - top + 1);
    }
    static double Area(const Member& m) {
        return Area(m.left - m.reach, m.top - m.reach, m.right + m.reach, m.bottom + m.reach);
    }
    // Compares the joined box with the sum of the members' areas. Two 10 × 10 boxes, at 0 to 9 and
    // 1000 to 1009 on one axis, join to 1010 * 10 = 10100, under 100 + 100 + 65536; that far apart
    // on both axes they give 1010 * 1010 = 1020100 and stay separate. The slack is for the batch
    // as a whole, not for each merge.
    bool Compact(const Member& candidate) const {
        const double area = Area(std::min(bounds_.left - bounds_.reach, candidate.left - candidate.reach),
                                 std::min(bounds_.top - bounds_.reach, candidate.top - candidate.reach),
                                 std::max(bounds_.right + bounds_.reach, candidate.right + candidate.reach),
                                 std::max(bounds_.bottom + bounds_.reach, candidate.bottom + candidate.reach));
        return area <= area_ + Area(candidate) + kSlackPixels;
    }
    void Include(const Member& member) {
        if (members_.empty()) {
            bounds_ = member;
        } else {
            bounds_.left = std::min(bounds_.left - bounds_.reach, member.left - member.reach);
            bounds_.top = std::min(bounds_.top - bounds_.reach, member.top - member.reach);
            bounds_.right = std::max(bounds_.right + bounds_.reach, member.right + member.reach);
            bounds_.bottom = std::max(bounds_.bottom + bounds_.reach, member.bottom + member.reach);
            // The reach is now part of the edges; kept, it would be added again for the next
            // member.
            bounds_.reach = 0;
        }
        area_ += Area(member);
        members_.push_back(member);
    }
    // Works on boxes, not on outlines, so it may refuse shapes that do not really meet, and boxes
    // that share an edge count as overlapping. With opposite turns a nonzero fill would sum to 1 -
    // 1 = 0 where two shapes overlap and leave a hole.
    bool Fits(const Member& candidate) const {
        const bool opaqueFill = (paint_.fill >> 24) == 255, opaqueStroke = (paint_.stroke >> 24) == 255;
        for (const Member& member : members_) {
            if (candidate.left - candidate.reach > member.right + member.reach ||
                member.left - member.reach > candidate.right + candidate.reach ||
                candidate.top - candidate.reach > member.bottom + member.reach ||
                member.top - member.reach > candidate.bottom + candidate.reach)
                continue;
            if (paint_.fill && paint_.stroke) return false;
            // Where two translucent strokes cross, separate draws blend twice and a merged path
            // once.
            if (paint_.stroke) {
                if (!opaqueStroke) return false;
            } else if (!opaqueFill || paint_.evenOdd || candidate.convexSign == 0 ||
                       member.convexSign != candidate.convexSign) {
                return false;
            }
        }
        return true;
    }
    void Start(const Paint& paint, const SvgShape& shape) {
        // Flush draws with paint_ and penShape_, so it must run before they are replaced.
        Flush();
        paint_ = paint;
        penShape_ = &shape;
        pending_ = true;
    }
    static void Append(std::vector<SvgPoint>& points, std::vector<uint8_t>& types, const SvgDeviceOutline& outline) {
        points.insert(points.end(), outline.points.begin(), outline.points.end());
        types.insert(types.end(), outline.types.begin(), outline.types.end());
    }
    // An opaque stroke with round caps and joins is exactly the union of its
    // segments, each with round caps: it is cut wherever that keeps the
    // bounding boxes of the calls small.
    void DrawSegments(const Paint& paint, const SvgShape& shape, const SvgDeviceOutline& outline, float reach) {
        // The outline must open with a start point, since a segment begins at the point before its
        // own. Types are copied without the close flag; the closing side is added as a line
        // further down.
        const std::vector<SvgPoint>& points = outline.points;
        const std::vector<uint8_t>& types = outline.types;
        size_t start = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const uint8_t type = types[i] & ~kSvgPointClose;
            if (type == kSvgPointStart) {
                start = i;
                continue;
            }
            const size_t count = type == kSvgPointBezier ? 3 : 1;
            if (i + count > points.size()) break;
            const SvgPoint& from = points[i - 1];
            // A Bézier curve stays within the box of its end and control points, so this box may
            // be too large but not too small.
            Member member{from.x, from.y, from.x, from.y, reach, 0};
            for (size_t k = i; k < i + count; ++k) {
                member.left = std::min(member.left, points[k].x), member.right = std::max(member.right, points[k].x);
                member.top = std::min(member.top, points[k].y), member.bottom = std::max(member.bottom, points[k].y);
            }
            // Read before Start, whose Flush resets continuesAt_. If the path already ends at this
            // segment's first point, no new start point is added and the two meet in a round join.
            const bool continues = pending_ && !strokeTypes_.empty() && continuesAt_ == i - 1;
            if (!(pending_ && SamePaint(paint) && members_.size() < kMaxMembers &&
                  strokePoints_.size() + count + 1 <= kMaxPointsPerCall && Compact(member) && Fits(member))) {
                Start(paint, shape);
            }
            if (!(continues && pending_ && !strokeTypes_.empty())) {
                strokePoints_.push_back(from);
                strokeTypes_.push_back(kSvgPointStart);
            }
            Include(member);
            for (size_t k = i; k < i + count; ++k) {
                strokePoints_.push_back(points[k]);
                strokeTypes_.push_back(type);
            }
            i += count - 1;
            continuesAt_ = i;
            if (types[i] & kSvgPointClose) {
                // The closing side is a segment of its own.
                const SvgPoint& first = points[start];
                Member closing{std::min(points[i].x, first.x), std::min(points[i].y, first.y),
                               std::max(points[i].x, first.x), std::max(points[i].y, first.y), reach, 0};
                // Fits is not asked: this batch holds opaque strokes without fills, which may
                // overlap. It is open and has the right paint, as the segment before went into it.
                if (!(members_.size() < kMaxMembers && strokePoints_.size() + 2 <= kMaxPointsPerCall &&
                      Compact(closing))) {
                    Start(paint, shape);
                    strokePoints_.push_back(points[i]);
                    strokeTypes_.push_back(kSvgPointStart);
                }
                Include(closing);
                strokePoints_.push_back(first);
                strokeTypes_.push_back(kSvgPointLine);
                continuesAt_ = SIZE_MAX;
            }
        }
        // The index belongs to this outline; kept, it could match a point of the next one and draw
        // a line between the two.
        continuesAt_ = SIZE_MAX;
    }
    // A long stroke goes in pieces that meet end to end, so that only a join at
    // a cut becomes two caps (inside the stroke for round and butt caps).
    void AppendInPieces(const SvgDeviceOutline& outline) {
        const std::vector<SvgPoint>& points = outline.points;
        const std::vector<uint8_t>& types = outline.types;
        // Draws what has been collected and opens a batch for the rest of the same stroke. The
        // member is copied because Flush clears the list; including it again lets later shapes be
        // tested against the whole stroke, not just its last piece.
        auto nextPiece = [&] {
            const Paint paint = paint_;
            const SvgShape* shape = penShape_;
            const Member member = members_.back();
            Flush();  // draws the fill, if any, with the first piece
            paint_ = paint;
            paint_.fill = 0;
            penShape_ = shape;
            pending_ = true;
            Include(member);
        };
        for (size_t i = 0; i < points.size(); ++i) {
            const uint8_t type = types[i] & ~kSvgPointClose;
            if (type == kSvgPointStart) {
                // 4 is a start point and the three points of a curve, so that a start is not left
                // behind without its first segment.
                if (strokePoints_.size() + 4 > kMaxPointsPerCall) nextPiece();
                strokePoints_.push_back(points[i]);
                strokeTypes_.push_back(types[i]);
                continue;
            }
            const size_t segment = type == kSvgPointBezier ? 3 : 1;
            if (strokePoints_.size() + segment + 1 > kMaxPointsPerCall) {
                // Copied out before nextPiece empties the list; the next piece starts at this same
                // point.
                const SvgPoint from = strokePoints_.back();
                nextPiece();
                strokePoints_.push_back(from);
                strokeTypes_.push_back(kSvgPointStart);
            }
            for (size_t k = 0; k < segment && i < points.size(); ++k, ++i) {
                strokePoints_.push_back(points[i]);
                strokeTypes_.push_back(types[i]);
            }
            --i;
        }
    }

    Gdiplus::Graphics& graphics_;
    const SvgDrawing& drawing_;
    const double penScale_;
    const Clock::time_point deadline_;
    bool expired_ = false;
    bool pending_ = false;
    Paint paint_;
    const SvgShape* penShape_ = nullptr;  // dashes of the batch's pen
    std::vector<SvgPoint> fillPoints_, strokePoints_;
    std::vector<uint8_t> fillTypes_, strokeTypes_;
    std::vector<Member> members_;
    Member bounds_{};    // of all members, their reach included
    size_t continuesAt_ = SIZE_MAX;  // outline point the stroke path ends at, while cutting segments
    double area_ = 0;    // sum of the members' own areas
};

// Flush casts SvgPoint arrays to PointF and passes the type bytes unchanged, so sizes and values
// have to agree.
static_assert(sizeof(SvgPoint) == sizeof(Gdiplus::PointF));
static_assert(kSvgPointStart == Gdiplus::PathPointTypeStart && kSvgPointLine == Gdiplus::PathPointTypeLine &&
              kSvgPointBezier == Gdiplus::PathPointTypeBezier && kSvgPointClose == Gdiplus::PathPointTypeCloseSubpath);

// False when GDI+ cannot be set up; a drawing stopped by the time limit still counts as drawn.
// `bits` must hold `height` rows of width * 4 bytes and outlive the call.
bool DrawShapes(const SvgDrawing& drawing, const SvgMatrix& toPixels, uint8_t* bits, int width, int height) {
    // Declared first and so destroyed last: GDI+ must not be shut down while the canvas and the
    // graphics exist.
    GdiplusSession session;
    if (!session.Started()) return false;
    // GDI+ draws straight into the engine bitmap's memory, already premultiplied.
    Gdiplus::Bitmap canvas(width, height, width * 4, PixelFormat32bppPARGB, bits);
    if (canvas.GetLastStatus() != Gdiplus::Ok) return false;
    Gdiplus::Graphics graphics(&canvas);
    if (graphics.GetLastStatus() != Gdiplus::Ok) return false;
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    // Puts whole coordinates on pixel edges instead of pixel centres, so a shape from 0 to 10
    // fills ten pixels exactly.
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    // The square root of the area scale: stretching by 4 across and 1 down gives a pen scale of 2,
    // one width in all directions.
    const double penScale = std::sqrt(std::fabs(toPixels.a * toPixels.d - toPixels.b * toPixels.c));
    const double guard = SvgGuardBand(width, height);
    // Overwritten from shape to shape; Draw copies the points, so a waiting batch does not depend
    // on them.
    SvgDeviceOutline fill, stroke;
    {
        Batcher batcher(graphics, drawing, penScale, Batcher::Clock::now() + kDrawTimeBudget);
        for (size_t index = 0; index < drawing.shapes.size() && !batcher.Expired(); ++index) {
            const SvgShape& shape = drawing.shapes[index];
            const bool filled =
                (shape.fill >> 24) && BuildSvgDeviceOutline(drawing, shape, toPixels, width, height, 0, false, fill);
            // A pen this wide already covers the canvas from anywhere that matters, and
            // keeps what is clipped at the guard band, joins included, out of sight.
            const double miter =
                shape.join == SvgLineJoin::Miter ? std::clamp<double>(shape.miterLimit, 1.5, kMaxMiterLimit) : 1.5;
            // Bounds the reach to a quarter of the guard band, as guard / (2 * miter) / 2 * miter
            // = guard / 4. A stroke of 3 at scale 2 with miter 4 is 6 pixels wide and reaches 12.
            // The 1.5 used for other joins covers the corner of a square cap, about 1.42 half
            // widths away.
            const double penWidth = std::min<double>(shape.strokeWidth * penScale, guard / (2 * miter));
            const float reach = static_cast<float>(penWidth / 2 * miter);
            const bool stroked = (shape.stroke >> 24) && std::isfinite(penWidth) && penWidth >= 1e-3 &&
                                 BuildSvgDeviceOutline(drawing, shape, toPixels, width, height, reach, true, stroke);
            if (filled || stroked)
                batcher.Draw(shape, filled ? &fill : nullptr, stroked ? &stroke : nullptr,
                             static_cast<float>(penWidth), reach);
        }
    }
    // Waits for GDI+ to finish, since the caller goes on to use the memory behind the canvas.
    graphics.Flush(Gdiplus::FlushIntentionSync);
    return true;
}

}  // namespace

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
        // The text goes out of scope at the end of this block, before the bitmap is made, so the
        // drawing must not keep views into it.
        FileBytes text;
        if (!ReadWholeFile(path, text, kSvgMaxFileBytes)) return nullptr;
        if (!ParseSvgDrawing(text.View(), drawing)) return nullptr;
    }
    int outWidth = 0, outHeight = 0;
    SvgMatrix toPixels;
    if (!FitSvgDrawing(drawing, maxWidth, maxHeight, &outWidth, &outHeight, &toPixels)) return nullptr;
    uint8_t* bits = nullptr;
    ScopedBitmap bitmap(CreateEngineBitmap(outWidth, outHeight, &bits));
    if (!bitmap) return nullptr;
    bool drawn = false;
    try {
        drawn = DrawShapes(drawing, toPixels, bits, outWidth, outHeight);
    } catch (const std::bad_alloc&) {
    }
    if (!drawn) return nullptr;
    GdiFlush();
    if (width) *width = outWidth;
    if (height) *height = outHeight;
    return bitmap.Release();
}

// `software` tells which path made the bitmap: it becomes true when the software path succeeded,
// and stays false when both failed.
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
