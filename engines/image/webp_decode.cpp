/*
 * Turns WebP bytes or a WebP file into a premultiplied BGRA engine bitmap fitted into a box.
 * DecodeWebpFile tests the first 16 bytes of the file, then opens a view of it and passes the
 * bytes to DecodeWebpMemory. That reads the features, refuses bad sizes before any bitmap is
 * allocated, takes the frame count and ICC profile from the demuxer, and picks the still or the
 * animation route. The colour transform comes last and works in place on the finished bitmap.
 */
#include "engines/image/webp_decode.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <new>

#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "engines/image/area_shrink.h"
#include "engines/image/colour_profile.h"
#include "engines/image/image_header.h"
#include "engines/image/stb_decode.h"

namespace {

// WebP files are limited to 4 GB by their RIFF header; we read at most this.
constexpr uint64_t kMaxWebpFileBytes = 1ull << 30;

// The demuxer refers to the caller's bytes and does not copy them, so those bytes have to outlive
// this object.
struct Demuxer {
    WebPDemuxer* demux = nullptr;
    ~Demuxer() {
        if (demux) WebPDemuxDelete(demux);
    }
};

// The canvas that WebPAnimDecoderGetNext hands out belongs to the decoder. This object therefore
// has to live until the last canvas row has been averaged.
struct AnimDecoder {
    WebPAnimDecoder* decoder = nullptr;
    ~AnimDecoder() {
        if (decoder) WebPAnimDecoderDelete(decoder);
    }
};

// A still picture scaled by libwebp straight into the bitmap's pixels.
HBITMAP DecodeStill(const uint8_t* data, size_t size, WebPDecoderConfig& config, int width, int height, bool scaled) {
    uint8_t* bits = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(width, height, &bits);
    if (!bitmap) return nullptr;
    // With scaling off libwebp ignores the two scaled sizes, so a picture that already fits is
    // decoded without resampling.
    config.options.use_scaling = scaled ? 1 : 0;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
    // MODE_bgrA is the premultiplied variant, which the later colour step relies on.
    config.output.colorspace = MODE_bgrA;
    // libwebp writes into the bitmap's own memory. The stride and size given below tell it how far
    // it may write.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bits;
    config.output.u.RGBA.stride = width * 4;
    config.output.u.RGBA.size = PixelBufferBytes(width, height);
    const VP8StatusCode status = WebPDecode(data, size, &config);
    // External memory is left alone here, so the bitmap's pixels survive; only what libwebp
    // allocated itself is freed.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

// The first frame of an animation, composed on its canvas, then averaged down.
HBITMAP DecodeFirstFrame(const WebPData& webp, int canvasWidth, int canvasHeight, int width, int height) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
    options.color_mode = MODE_bgrA;
    options.use_threads = 0;
    AnimDecoder anim;
    anim.decoder = WebPAnimDecoderNew(&webp, &options);
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The first call yields frame one already composed on the full canvas. The timestamp is a
    // required output that nothing reads.
    if (!anim.decoder || !WebPAnimDecoderGetNext(anim.decoder, &canvas, &timestamp) || !canvas) return nullptr;
    uint8_t* bits = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(width, height, &bits);
    if (!bitmap) return nullptr;
    AreaShrink shrink;
    if (!BeginAreaShrink(shrink, canvasWidth, canvasHeight, width, height, bits, RowLayout::Pbgra)) {
        DeleteObject(bitmap);
        return nullptr;
    }
    // The cast comes before the multiplication because row 20,000 of a canvas 30,000 wide starts
    // at byte 2,400,000,000, beyond the range of int.
    for (int y = 0; y < canvasHeight; ++y) AddAreaShrinkRow(shrink, canvas + static_cast<size_t>(y) * canvasWidth * 4);
    return bitmap;
}

}  // namespace

// Bytes 4 to 7 hold the RIFF size and are not compared. DecodeWebpFile reads exactly the 16 bytes
// demanded here, so the two numbers have to change together.
bool LooksLikeWebp(const uint8_t* data, size_t size) {
    return data && size >= 16 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

HBITMAP DecodeWebpMemory(const uint8_t* data, size_t size, int maxWidth, int maxHeight, WebpFacts* facts) {
    WebpFacts scratch;
    // Later lines can write facts without testing for null. They are filled step by step, so a
    // null result may still leave the canvas size and flags set.
    WebpFacts& out = facts ? *facts : scratch;
    if (!LooksLikeWebp(data, size) || maxWidth < 1 || maxHeight < 1) return nullptr;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) return nullptr;
    const WebPBitstreamFeatures& features = config.input;
    out.width = static_cast<uint32_t>(features.width);
    out.height = static_cast<uint32_t>(features.height);
    out.alpha = features.has_alpha != 0;
    // libwebp reports 0 for undefined or mixed, 1 for lossy and 2 for lossless, so a mixed file
    // counts as not lossless.
    out.lossless = features.format == 2;
    out.frames = 1;
    if (features.width < 1 || features.height < 1 || !FrameSizeWithinLimits(out.width, out.height)) return nullptr;
    int width = 0, height = 0;
    double scale = 0;
    if (!FitIntoBox(features.width, features.height, maxWidth, maxHeight, &width, &height, &scale) ||
        !PixelBufferBytes(width, height))
        return nullptr;

    const WebPData webp = {data, size};
    Demuxer demuxer;
    // A null demuxer is no failure: the still route goes on with one frame and no new profile.
    demuxer.demux = WebPDemux(&webp);
    if (demuxer.demux) {
        out.frames = WebPDemuxGetI(demuxer.demux, WEBP_FF_FRAME_COUNT);
        WebPChunkIterator chunk;
        // Chunk numbers start at 1, so this asks for the first ICCP chunk.
        if (WebPDemuxGetChunk(demuxer.demux, "ICCP", 1, &chunk)) {
            // A larger profile is skipped, and the picture is still shown.
            if (chunk.chunk.size <= kMaxColourProfileBytes) {
                try {
                    out.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
                } catch (const std::bad_alloc&) {
                    // Running out of memory costs only the colour conversion: the empty profile
                    // makes the test after decoding return the bitmap as it is.
                    out.iccProfile.clear();
                }
            }
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }
    const bool scaled = width != features.width || height != features.height;
    HBITMAP bitmap = features.has_animation
                         ? DecodeFirstFrame(webp, features.width, features.height, width, height)
                         : DecodeStill(data, size, config, width, height, scaled);
    if (!bitmap || out.iccProfile.empty()) return bitmap;
    if (const auto transform = ColourTransformToSrgb(out.iccProfile.data(), out.iccProfile.size(), ColourInput::Bgrx)) {
        // GetObjectW fills a whole DIBSECTION only for a DIB section, so the size test also proves
        // that the pixel pointer was delivered.
        DIBSECTION section{};
        if (GetObjectW(bitmap, sizeof section, &section) == sizeof section && section.dsBm.bmBits) {
            // Rows of 32-bit pixels have no padding, so the bitmap is handled as one run of width
            // × height pixels.
            ApplyColourTransformPremultiplied(*transform, static_cast<uint8_t*>(section.dsBm.bmBits),
                                              static_cast<uint32_t>(width) * static_cast<uint32_t>(height));
            out.colourManaged = true;
        }
    }
    return bitmap;
}

std::vector<uint8_t> WebpIccProfile(const uint8_t* data, size_t size) {
    if (!LooksLikeWebp(data, size)) return {};
    const WebPData webp = {data, size};
    Demuxer demuxer;
    demuxer.demux = WebPDemux(&webp);
    std::vector<uint8_t> profile;
    WebPChunkIterator chunk;
    if (demuxer.demux && WebPDemuxGetChunk(demuxer.demux, "ICCP", 1, &chunk)) {
        if (chunk.chunk.size <= kMaxColourProfileBytes) profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return profile;
}

HBITMAP DecodeWebpFile(const wchar_t* path, int maxWidth, int maxHeight, WebpFacts* facts) {
    if (!path) return nullptr;
    {
        // The inner scope closes this handle before the view opens the file again.
        ReadOnlyFile file(path);
        uint8_t start[16] = {};
        if (!file.IsOpen() || file.Size() > kMaxWebpFileBytes || !file.ReadAt(0, start, sizeof start) ||
            !LooksLikeWebp(start, sizeof start))
            return nullptr;
    }
    FilePrefixView view;
    if (!view.Open(path, kMaxWebpFileBytes)) return nullptr;
    // Decoding ends before the view is destroyed, and the bitmap has pixels of its own.
    return DecodeWebpMemory(reinterpret_cast<const uint8_t*>(view.View().data()), view.View().size(), maxWidth,
                            maxHeight, facts);
}
