/*
 * Checks ICC profiles, builds Little CMS transforms from them to sRGB and applies those to pixels;
 * it also reads a profile's description and extracts the profile embedded in a PNG.
 * ColourTransformToSrgb tests the header and tag table first, then searches a mutex-guarded list
 * of recent results, and only on a miss lets the library parse the bytes. Transforms are handed
 * out as shared pointers, so dropping one from the list does not end it for a caller still using
 * it. A null pointer means that no conversion is available.
 */
#include "engines/image/colour_profile.h"

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

// Owns both handles. The input kind is remembered because ApplyColourTransformPremultiplied can
// work only with four-byte colour pixels.
struct ColourTransform {
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;
    ColourInput input = ColourInput::Bgrx;
    ~ColourTransform() {
        // The transform belongs to the context, so it has to be deleted first.
        if (transform) cmsDeleteTransform(transform);
        if (context) cmsDeleteContext(context);
    }
};

namespace {

// Each byte is widened before shifting: promoted to a signed int, a first byte of 0x80 or more
// would shift into the sign bit.
uint32_t BigEndian32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// The array type accepts only four-character literals plus their terminator. The inner cast stops
// a signed char from spreading its sign over the higher bytes.
constexpr uint32_t Signature(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint8_t>(text[3]);
}

// Little CMS reports problems through its context; they only mean "refused".
void IgnoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

// A context of its own per profile, so that nothing is shared between threads
// but the finished transform.
cmsContext NewContext() {
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (context) cmsSetLogErrorHandlerTHR(context, IgnoreLcmsError);
    return context;
}

// Closes the profile on whichever path leaves the scope. It must be declared after whatever owns
// the context, so that it is destroyed before the context is.
struct ProfileHandle {
    cmsHPROFILE profile = nullptr;
    ~ProfileHandle() {
        if (profile) cmsCloseProfile(profile);
    }
};

cmsUInt32Number InputFormat(ColourInput input) {
    switch (input) {
    case ColourInput::Bgrx: return TYPE_BGRA_8;
    case ColourInput::Gray: return TYPE_GRAY_8;
    case ColourInput::CmykInverted: return TYPE_CMYK_8_REV;
    case ColourInput::Cmyk: return TYPE_CMYK_8;
    }
    return TYPE_BGRA_8;
}

cmsColorSpaceSignature SpaceOf(ColourInput input) {
    switch (input) {
    case ColourInput::Bgrx: return cmsSigRgbData;
    case ColourInput::Gray: return cmsSigGrayData;
    case ColourInput::CmykInverted:
    case ColourInput::Cmyk: return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

std::shared_ptr<const ColourTransform> BuildTransform(const uint8_t* profile, size_t size, ColourInput input) {
    auto result = std::make_shared<ColourTransform>();
    result->input = input;
    result->context = NewContext();
    if (!result->context) return nullptr;
    ProfileHandle source, srgb;
    source.profile = cmsOpenProfileFromMemTHR(result->context, profile, static_cast<cmsUInt32Number>(size));
    srgb.profile = cmsCreate_sRGBProfileTHR(result->context);
    // The profile's colour space must agree with the pixel layout, since the layout fixes the
    // number of channels read. A grey profile offered for Bgrx pixels is refused here.
    if (!source.profile || !srgb.profile || cmsGetColorSpace(source.profile) != SpaceOf(input)) return nullptr;
    // No one-pixel cache: the transform may run on several threads at once.
    result->transform = cmsCreateTransformTHR(result->context, source.profile, InputFormat(input), srgb.profile,
                                              TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    if (!result->transform) return nullptr;
    return result;
}

// The input kind is mixed into the starting value, so one CMYK profile used for both Cmyk and
// CmykInverted gets two separate cache entries.
uint64_t Fingerprint(const uint8_t* bytes, size_t size, ColourInput input) {
    uint64_t hash = 1469598103934665603ull ^ static_cast<uint64_t>(input);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash ^ (static_cast<uint64_t>(size) << 1);
}

// Refusals are stored too, so a profile the library rejects is not parsed again for each image
// that carries it.
struct CacheEntry {
    uint64_t fingerprint = 0;
    std::shared_ptr<const ColourTransform> transform;  // null: the profile was refused
};

constexpr size_t kCachedTransforms = 8;
std::mutex g_cacheLock;
std::vector<CacheEntry> g_cache;  // most recent last

}  // namespace

// Checks only structure: 128 header bytes, a four-byte tag count, then 12 bytes per tag. The
// declared size may be smaller than the buffer but not larger, and later bounds are taken from the
// declared size.
bool ColourProfileLooksSound(const uint8_t* profile, size_t size) {
    if (!profile || size < 132 || size > kMaxColourProfileBytes) return false;
    const uint32_t declared = BigEndian32(profile);
    if (declared < 132 || declared > size) return false;
    if (BigEndian32(profile + 36) != Signature("acsp")) return false;
    const uint32_t deviceClass = BigEndian32(profile + 12);
    if (deviceClass != Signature("scnr") && deviceClass != Signature("mntr") && deviceClass != Signature("prtr") &&
        deviceClass != Signature("spac"))
        return false;
    const uint32_t space = BigEndian32(profile + 16);
    if (space != Signature("RGB ") && space != Signature("GRAY") && space != Signature("CMYK")) return false;
    const uint32_t connection = BigEndian32(profile + 20);
    if (connection != Signature("XYZ ") && connection != Signature("Lab ")) return false;
    const uint32_t tags = BigEndian32(profile + 128);
    // Dividing avoids the overflow that tags * 12 could cause in 32 bits. A declared size of 156
    // leaves room for (156 - 132) / 12 = 2 tags.
    if (tags == 0 || tags > (declared - 132) / 12) return false;
    for (uint32_t i = 0; i < tags; ++i) {
        const uint8_t* entry = profile + 132 + static_cast<size_t>(i) * 12;
        // Held in 64 bits so that the sum of two large 32-bit values cannot wrap round and pass
        // the bounds test.
        const uint64_t offset = BigEndian32(entry + 4), length = BigEndian32(entry + 8);
        if (offset < 132 || length == 0 || offset + length > declared) return false;
    }
    return true;
}

std::shared_ptr<const ColourTransform> ColourTransformToSrgb(const uint8_t* profile, size_t size, ColourInput input) {
    if (!ColourProfileLooksSound(profile, size)) return nullptr;
    // Bytes after the declared end are ignored, so the same profile with different padding shares
    // one cache entry.
    size = BigEndian32(profile);
    const uint64_t fingerprint = Fingerprint(profile, size, input);
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
            if (it->fingerprint != fingerprint) continue;
            // Copied before the erase, which invalidates the iterator. Moving the hit to the back
            // leaves the least recently used entry at the front, where eviction takes it.
            CacheEntry entry = *it;
            g_cache.erase(it);
            g_cache.push_back(entry);
            return entry.transform;
        }
    }
    std::shared_ptr<const ColourTransform> built;
    try {
        // Built without holding the lock, so a slow parse does not block other threads. Two
        // threads that miss together may each build and store an equivalent transform.
        built = BuildTransform(profile, size, input);
        std::lock_guard<std::mutex> lock(g_cacheLock);
        if (g_cache.size() >= kCachedTransforms) g_cache.erase(g_cache.begin());
        g_cache.push_back({fingerprint, built});
    } catch (const std::bad_alloc&) {
        // Running out of memory here stores nothing, so a later call tries again instead of
        // finding a remembered refusal.
        return nullptr;
    }
    return built;
}

// The output takes four bytes per pixel whatever the input layout. The transform does not fill the
// fourth byte, so it is set to opaque afterwards.
void ApplyColourTransform(const ColourTransform& transform, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    cmsDoTransform(transform.transform, in, out, pixels);
    for (uint32_t i = 0; i < pixels; ++i) out[static_cast<size_t>(i) * 4 + 3] = 255;
}

// A profile applies to straight colours, so each pixel is divided by its alpha, converted and
// multiplied back in place. With alpha 128 a stored 64 becomes (64 * 255 + 64) / 128 = 128, and an
// unchanged 128 returns as (128 * 128 + 127) / 255 = 64. Alpha itself is never written. Other
// input kinds leave the pixels untouched.
void ApplyColourTransformPremultiplied(const ColourTransform& transform, uint8_t* bgra, uint32_t pixels) {
    if (transform.input != ColourInput::Bgrx) return;
    constexpr uint32_t kChunk = 1024;
    uint8_t straight[kChunk * 4];
    for (uint32_t start = 0; start < pixels; start += kChunk) {
        const uint32_t count = std::min(kChunk, pixels - start);
        uint8_t* chunk = bgra + static_cast<size_t>(start) * 4;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = chunk + i * 4;
            uint8_t* s = straight + i * 4;
            const uint32_t alpha = p[3];
            // Alpha 0 holds no colour to recover and would divide by zero. The cap handles a
            // colour stored larger than its alpha, which would exceed 255.
            for (int c = 0; c < 3; ++c)
                s[c] = alpha == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * 255 + alpha / 2) / alpha));
            s[3] = 255;
        }
        cmsDoTransform(transform.transform, straight, straight, count);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* p = chunk + i * 4;
            const uint8_t* s = straight + i * 4;
            const uint32_t alpha = p[3];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((s[c] * alpha + 127) / 255);
        }
    }
}

std::wstring ColourProfileDescription(const uint8_t* profile, size_t size) {
    if (!ColourProfileLooksSound(profile, size)) return {};
    cmsContext context = NewContext();
    if (!context) return {};
    std::wstring text;
    {
        // The inner scope closes the profile before the context it was opened in is deleted.
        ProfileHandle handle;
        handle.profile = cmsOpenProfileFromMemTHR(context, profile, BigEndian32(profile));
        wchar_t buffer[256] = {};
        if (handle.profile &&
            cmsGetProfileInfo(handle.profile, cmsInfoDescription, "en", "US", buffer, sizeof buffer / sizeof buffer[0]) > 0) {
            buffer[255] = 0;
            text = buffer;
        }
    }
    cmsDeleteContext(context);
    while (!text.empty() && (text.back() == L' ' || text.back() == 0)) text.pop_back();
    return text;
}

// Walks the chunks from the signature on and inflates the first iCCP chunk found. The result is
// only decompressed; the functions that take a profile check its structure themselves.
std::vector<uint8_t> PngIccProfile(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || size < 8 || std::memcmp(data, kSignature, 8) != 0) return {};
    size_t at = 8;
    while (at + 12 <= size) {
        const uint64_t length = BigEndian32(data + at);
        const uint32_t type = BigEndian32(data + at + 4);
        // The loop condition guarantees that at least 12 bytes remain, so the subtraction cannot
        // wrap. Passing this test means the whole chunk lies inside the data.
        if (length > size - at - 12) return {};
        const uint8_t* body = data + at + 8;
        // PNG requires iCCP to come before the image data, so there is nothing to find beyond this
        // point.
        if (type == Signature("IDAT") || type == Signature("IEND")) return {};
        if (type == Signature("iCCP")) {
            // name (1–79 bytes), NUL, compression method 0, zlib stream
            const uint8_t* end = static_cast<const uint8_t*>(std::memchr(body, 0, std::min<uint64_t>(length, 80)));
            // The name must be non-empty and end within 80 bytes, its terminator included. The
            // length test comes before end[1] is read, so the method byte is known to be inside
            // the chunk.
            if (!end || end == body || static_cast<uint64_t>(end - body) + 2 > length || end[1] != 0) return {};
            const uint8_t* stream = end + 2;
            const size_t streamBytes = static_cast<size_t>(length - static_cast<uint64_t>(stream - body));
            std::vector<uint8_t> profile;
            z_stream z{};
            if (inflateInit(&z) != Z_OK) return {};
            z.next_in = const_cast<Bytef*>(stream);
            z.avail_in = static_cast<uInt>(streamBytes);
            int status = Z_OK;
            uint8_t chunk[16384];
            bool sound = true;
            try {
                while (status == Z_OK) {
                    z.next_out = chunk;
                    z.avail_out = sizeof chunk;
                    status = inflate(&z, Z_NO_FLUSH);
                    const size_t produced = sizeof chunk - z.avail_out;
                    // The size limit is tested before the output is appended, so a small stream
                    // cannot expand without bound. A truncated stream ends in Z_BUF_ERROR and is
                    // refused, never returned as a partial profile.
                    if ((status != Z_OK && status != Z_STREAM_END) || profile.size() + produced > kMaxColourProfileBytes ||
                        (status == Z_OK && produced == 0)) {
                        sound = false;
                        break;
                    }
                    profile.insert(profile.end(), chunk, chunk + produced);
                }
            } catch (const std::bad_alloc&) {
                sound = false;
            }
            // Reached after success, refusal and an allocation failure alike, so the inflate state
            // is released in each case.
            inflateEnd(&z);
            if (!sound) return {};
            return profile;
        }
        // The 12 bytes are the length, type and CRC fields around the body; the CRC is skipped
        // without being compared.
        at += static_cast<size_t>(length) + 12;
    }
    return {};
}
