#include "engines/image/jpeg_turbo.h"

// jpeglib.h expects the C library's FILE and size_t declared before it.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <new>

#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "engines/image/area_shrink.h"
#include "engines/image/colour_profile.h"
#include "engines/image/image_header.h"
#include "engines/image/stb_decode.h"

namespace {

// JPEG files larger than this are left to the platform codec.
constexpr uint64_t kMaxJpegFileBytes = 1ull << 30;

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the setjmp of the phase that called into the library.
// Only the phase functions below call setjmp, and none of them holds an
// object with a destructor, so the jump skips no C++ clean-up.
struct ErrorTrap {
    jpeg_error_mgr manager;
    jmp_buf jump;
    int warnings;
};

[[noreturn]] void JumpOnError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1); }

void CountWarnings(j_common_ptr info, int level) {
    if (level < 0) ++reinterpret_cast<ErrorTrap*>(info->err)->warnings;
}

void Silent(j_common_ptr) {}

// One decompressor and its error trap; destroyed with the record.
struct JpegSession {
    jpeg_decompress_struct info{};
    ErrorTrap trap{};
    bool created = false;
    JpegSession() = default;
    ~JpegSession() {
        if (created) jpeg_destroy_decompress(&info);
    }
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;
};

// Phase 1: the header, with the APP2 (ICC) markers kept.
bool ReadHeader(JpegSession& session, const uint8_t* data, size_t size) {
    session.info.err = jpeg_std_error(&session.trap.manager);
    session.trap.manager.error_exit = JumpOnError;
    session.trap.manager.emit_message = CountWarnings;
    session.trap.manager.output_message = Silent;
    if (setjmp(session.trap.jump)) return false;
    jpeg_create_decompress(&session.info);
    session.created = true;
    session.info.mem->max_memory_to_use = kJpegMemoryBudget;
    jpeg_mem_src(&session.info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&session.info, JPEG_APP0 + 2, 0xFFFF);
    return jpeg_read_header(&session.info, TRUE) == JPEG_HEADER_OK;
}

// Phase 2: the output colour space and scale, and the output size they give.
bool StartDecode(JpegSession& session, int eighths, J_COLOR_SPACE out) {
    if (setjmp(session.trap.jump)) return false;
    session.info.scale_num = static_cast<unsigned int>(eighths);
    session.info.scale_denom = 8;
    session.info.out_color_space = out;
    return jpeg_start_decompress(&session.info) != FALSE;
}

// CMYK rows as BGRX: an Adobe file stores every ink inverted (255 = none),
// which makes each channel the product of its ink and black.
void CmykRowToBgrx(const uint8_t* cmyk, uint8_t* bgrx, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, bgrx += 4) {
        const uint32_t c = inverted ? cmyk[0] : 255u - cmyk[0];
        const uint32_t m = inverted ? cmyk[1] : 255u - cmyk[1];
        const uint32_t y = inverted ? cmyk[2] : 255u - cmyk[2];
        const uint32_t k = inverted ? cmyk[3] : 255u - cmyk[3];
        bgrx[0] = static_cast<uint8_t>((y * k + 127) / 255);
        bgrx[1] = static_cast<uint8_t>((m * k + 127) / 255);
        bgrx[2] = static_cast<uint8_t>((c * k + 127) / 255);
        bgrx[3] = 255;
    }
}

// Phase 3: every output row, converted to sRGB through the file's profile
// or, for CMYK without one, by the inks alone, into the shrink.
bool DecodeRows(JpegSession& session, uint8_t* row, uint8_t* converted, bool cmyk, bool inverted,
                const ColourTransform* colour, AreaShrink& shrink) {
    if (setjmp(session.trap.jump)) return false;
    JSAMPROW rows[1] = {row};
    while (session.info.output_scanline < session.info.output_height) {
        if (jpeg_read_scanlines(&session.info, rows, 1) != 1) return false;
        if (colour) {
            ApplyColourTransform(*colour, row, converted, session.info.output_width);
            AddAreaShrinkRow(shrink, converted);
        } else if (cmyk) {
            CmykRowToBgrx(row, converted, session.info.output_width, inverted);
            AddAreaShrinkRow(shrink, converted);
        } else {
            AddAreaShrinkRow(shrink, row);
        }
    }
    jpeg_finish_decompress(&session.info);
    return true;
}

// The ICC profile once the header is read; empty when absent or incomplete.
void TakeIccProfile(JpegSession& session, std::vector<uint8_t>& profile) {
    JOCTET* bytes = nullptr;
    unsigned int length = 0;
    if (setjmp(session.trap.jump)) return;
    if (!jpeg_read_icc_profile(&session.info, &bytes, &length) || !bytes) return;
    try {
        profile.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        profile.clear();
    }
    free(bytes);
}

}  // namespace

int JpegScaleEighths(uint32_t width, uint32_t height, int fittedWidth, int fittedHeight) {
    if (width == 0 || height == 0 || fittedWidth < 1 || fittedHeight < 1) return 8;
    for (int eighths = 1; eighths < 8; ++eighths) {
        if (JpegScaledSide(width, eighths) >= static_cast<uint32_t>(fittedWidth) &&
            JpegScaledSide(height, eighths) >= static_cast<uint32_t>(fittedHeight))
            return eighths;
    }
    return 8;
}

bool LooksLikeJpeg(const uint8_t* data, size_t size) {
    return data && size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

HBITMAP DecodeJpegMemory(const uint8_t* data, size_t size, int maxWidth, int maxHeight, JpegFacts* facts) {
    JpegFacts scratch;
    JpegFacts& out = facts ? *facts : scratch;
    if (!LooksLikeJpeg(data, size) || maxWidth < 1 || maxHeight < 1) return nullptr;
    JpegSession session;
    if (!ReadHeader(session, data, size)) return nullptr;
    jpeg_decompress_struct& info = session.info;
    out.width = info.image_width;
    out.height = info.image_height;
    out.components = info.num_components;
    out.progressive = info.progressive_mode != FALSE;
    out.arithmetic = info.arith_code != FALSE;
    out.adobeInverted = info.saw_Adobe_marker != FALSE;
    if (!FrameSizeWithinLimits(info.image_width, info.image_height) || info.data_precision != 8) return nullptr;
    TakeIccProfile(session, out.iccProfile);

    int fittedWidth = 0, fittedHeight = 0;
    double scale = 0;
    if (!FitIntoBox(static_cast<int>(info.image_width), static_cast<int>(info.image_height), maxWidth, maxHeight,
                    &fittedWidth, &fittedHeight, &scale) ||
        !PixelBufferBytes(fittedWidth, fittedHeight))
        return nullptr;
    const int eighths = JpegScaleEighths(info.image_width, info.image_height, fittedWidth, fittedHeight);

    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    const J_COLOR_SPACE outSpace = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    if (!cmyk && !gray && info.num_components != 3) return nullptr;
    if (!StartDecode(session, eighths, outSpace)) return nullptr;
    out.scaleEighths = eighths;
    const uint32_t outWidth = info.output_width, outHeight = info.output_height;
    if (outWidth < static_cast<uint32_t>(fittedWidth) || outHeight < static_cast<uint32_t>(fittedHeight) ||
        outWidth > static_cast<uint32_t>(kMaxAreaShrinkWidth))
        return nullptr;

    // An embedded profile the pixels' kind matches is converted to sRGB;
    // without one the pixels are taken as sRGB already.
    std::shared_ptr<const ColourTransform> colour;
    if (!out.iccProfile.empty())
        colour = ColourTransformToSrgb(out.iccProfile.data(), out.iccProfile.size(),
                                       cmyk ? (out.adobeInverted ? ColourInput::CmykInverted : ColourInput::Cmyk)
                                            : gray ? ColourInput::Gray : ColourInput::Bgrx);
    out.colourManaged = colour != nullptr;
    std::vector<uint8_t> row, converted;
    try {
        row.resize(static_cast<size_t>(outWidth) * static_cast<size_t>(info.output_components));
        if (cmyk || colour) converted.resize(static_cast<size_t>(outWidth) * 4);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    uint8_t* bits = nullptr;
    HBITMAP bitmap = CreateEngineBitmap(fittedWidth, fittedHeight, &bits);
    if (!bitmap) return nullptr;
    AreaShrink shrink;
    const RowLayout layout = gray && !colour ? RowLayout::Gray : RowLayout::Bgrx;
    if (!BeginAreaShrink(shrink, static_cast<int>(outWidth), static_cast<int>(outHeight), fittedWidth, fittedHeight,
                         bits, layout) ||
        !DecodeRows(session, row.data(), converted.data(), cmyk, out.adobeInverted, colour.get(), shrink) ||
        !AreaShrinkDone(shrink)) {
        DeleteObject(bitmap);
        return nullptr;
    }
    out.warnings = session.trap.warnings;
    return bitmap;
}

bool ReadJpegIccProfile(const uint8_t* data, size_t size, std::vector<uint8_t>& profile) {
    profile.clear();
    if (!LooksLikeJpeg(data, size)) return false;
    JpegSession session;
    if (!ReadHeader(session, data, size)) return false;
    TakeIccProfile(session, profile);
    return !profile.empty();
}

HBITMAP DecodeJpegFile(const wchar_t* path, int maxWidth, int maxHeight, JpegFacts* facts) {
    if (!path) return nullptr;
    {
        ReadOnlyFile file(path);
        uint8_t start[4] = {};
        if (!file.IsOpen() || file.Size() > kMaxJpegFileBytes || !file.ReadAt(0, start, sizeof start) ||
            !LooksLikeJpeg(start, sizeof start))
            return nullptr;
    }
    FilePrefixView view;
    if (!view.Open(path, kMaxJpegFileBytes)) return nullptr;
    const std::string_view bytes = view.View();
    return DecodeJpegMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), maxWidth, maxHeight, facts);
}
