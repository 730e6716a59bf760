#include "engines/image/stb_decode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <new>
#include <vector>

#include "base/gdi.h"
#include "base/engine_bitmap.h"

namespace {

// stb_image's allocations, counted against a budget per thread: its PNG
// inflater grows its buffer for as long as the compressed data goes on,
// whatever the header claims, so a few hundred KB of zeros could take
// gigabytes. Each block carries its size in front.
// Outside a budget nothing is counted.
thread_local bool t_stbBudgeted = false;
thread_local uint64_t t_stbBytesLeft = 0;
constexpr size_t kBlockHeader = 16;

bool WithinBudget(size_t more) { return !t_stbBudgeted || more <= t_stbBytesLeft; }

void* StbMalloc(size_t size) {
    if (!WithinBudget(size) || size > SIZE_MAX - kBlockHeader) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size + kBlockHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof(size));
    if (t_stbBudgeted) t_stbBytesLeft -= size;
    return block + kBlockHeader;
}

void* StbRealloc(void* memory, size_t size) {
    if (!memory) return StbMalloc(size);
    uint8_t* block = static_cast<uint8_t*>(memory) - kBlockHeader;
    size_t old = 0;
    std::memcpy(&old, block, sizeof(old));
    if ((size > old && !WithinBudget(size - old)) || size > SIZE_MAX - kBlockHeader) return nullptr;
    auto* grown = static_cast<uint8_t*>(std::realloc(block, size + kBlockHeader));
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof(size));
    if (t_stbBudgeted) t_stbBytesLeft = size > old ? t_stbBytesLeft - (size - old) : t_stbBytesLeft + (old - size);
    return grown + kBlockHeader;
}

void StbFree(void* memory) {
    if (!memory) return;
    uint8_t* block = static_cast<uint8_t*>(memory) - kBlockHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof(size));
    if (t_stbBudgeted) t_stbBytesLeft += size;
    std::free(block);
}

// The budget for one decode on this thread, lifted again when it ends.
class StbBudget {
public:
    explicit StbBudget(uint64_t bytes) {
        t_stbBudgeted = true;
        t_stbBytesLeft = bytes;
    }
    ~StbBudget() { t_stbBudgeted = false; }
    StbBudget(const StbBudget&) = delete;
    StbBudget& operator=(const StbBudget&) = delete;
};

}  // namespace

// Only the formats that embedded previews and Photoshop composites use, read
// from memory; nothing else of the library is compiled in.
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#define STBI_MAX_DIMENSIONS 32768
#define STBI_MALLOC(size) StbMalloc(size)
#define STBI_REALLOC(block, size) StbRealloc(block, size)
#define STBI_FREE(block) StbFree(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

static_assert(STBI_MAX_DIMENSIONS == kMaxBitmapSide, "stb_image refuses what no engine bitmap could hold");

StbPixels::~StbPixels() {
    if (rgba) stbi_image_free(rgba);
}

// Tables and decoder records, whatever the picture's size.
constexpr uint64_t kStbFixedBytes = 1u << 20;

bool DecodeStbPixels(const uint8_t* data, size_t length, StbPixels& pixels, uint64_t maxPixels) {
    if (!data || length == 0 || length > static_cast<size_t>(INT_MAX) || pixels.rgba) return false;
    const int size = static_cast<int>(length);
    int width = 0, height = 0, channels = 0;
    // The header alone decides: a few compressed bytes may claim gigabytes.
    if (!stbi_info_from_memory(data, size, &width, &height, &channels) || width <= 0 || height <= 0) return false;
    const uint64_t pixelCount = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixelCount > maxPixels) return false;
    // 16-bit samples pass through a buffer twice as large before they are narrowed.
    if (pixelCount > maxPixels / 2 && stbi_is_16_bit_from_memory(data, size)) return false;
    // Every decoder here needs at most a few buffers of the whole picture
    // (PNG: inflated rows with a filter byte each, unfiltered picture or
    // interlace passes, the 8-bit RGBA result) and a copy of its compressed
    // data; anything beyond that is a file lying about its size.
    const uint64_t sampleBytes = stbi_is_16_bit_from_memory(data, size) ? 2 : 1;
    const uint64_t sourceBytes = static_cast<uint64_t>(std::clamp(channels, 1, 4)) * sampleBytes;
    const StbBudget budget(pixelCount * (3 * sourceBytes + 5) + length + kStbFixedBytes);
    int decodedWidth = 0, decodedHeight = 0;
    pixels.rgba = stbi_load_from_memory(data, size, &decodedWidth, &decodedHeight, &channels, 4);
    if (!pixels.rgba) return false;
    if (decodedWidth <= 0 || decodedHeight <= 0 ||
        static_cast<uint64_t>(decodedWidth) * static_cast<uint64_t>(decodedHeight) > maxPixels)
        return false;
    pixels.width = decodedWidth;
    pixels.height = decodedHeight;
    return true;
}

bool FitIntoBox(int width, int height, int maxWidth, int maxHeight, int* fittedWidth, int* fittedHeight,
                double* scale) {
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) return false;
    const double s = std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
    if (fittedWidth) *fittedWidth = std::max(1, static_cast<int>(std::lround(width * s)));
    if (fittedHeight) *fittedHeight = std::max(1, static_cast<int>(std::lround(height * s)));
    if (scale) *scale = s;
    return true;
}

bool AreaShrinkRgba(const uint8_t* rgba, int width, int height, uint8_t* bgra, int targetWidth, int targetHeight) {
    if (!rgba || !bgra || targetWidth < 1 || targetHeight < 1 || targetWidth > width || targetHeight > height)
        return false;
    struct Sum {
        uint64_t alpha, weighted[3], plain[3];
    };
    std::vector<int> columnStart, rowStart;
    std::vector<Sum> sums;
    try {
        columnStart.resize(static_cast<size_t>(targetWidth) + 1);
        rowStart.resize(static_cast<size_t>(targetHeight) + 1);
        sums.resize(static_cast<size_t>(targetWidth));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Spans are never empty: the target is never larger than the source.
    for (int x = 0; x <= targetWidth; ++x)
        columnStart[x] = static_cast<int>(static_cast<int64_t>(x) * width / targetWidth);
    for (int y = 0; y <= targetHeight; ++y)
        rowStart[y] = static_cast<int>(static_cast<int64_t>(y) * height / targetHeight);
    const size_t sourceStride = static_cast<size_t>(width) * 4;
    for (int ty = 0; ty < targetHeight; ++ty) {
        std::fill(sums.begin(), sums.end(), Sum{});
        for (int sy = rowStart[ty]; sy < rowStart[ty + 1]; ++sy) {
            const uint8_t* row = rgba + static_cast<size_t>(sy) * sourceStride;
            for (int tx = 0; tx < targetWidth; ++tx) {
                Sum& sum = sums[tx];
                for (int sx = columnStart[tx]; sx < columnStart[tx + 1]; ++sx) {
                    const uint8_t* pixel = row + static_cast<size_t>(sx) * 4;
                    const uint32_t alpha = pixel[3];
                    sum.alpha += alpha;
                    for (int c = 0; c < 3; ++c) {
                        sum.weighted[c] += static_cast<uint64_t>(pixel[c]) * alpha;
                        sum.plain[c] += pixel[c];
                    }
                }
            }
        }
        uint8_t* out = bgra + static_cast<size_t>(ty) * targetWidth * 4;
        const uint64_t rows = static_cast<uint64_t>(rowStart[ty + 1] - rowStart[ty]);
        for (int tx = 0; tx < targetWidth; ++tx, out += 4) {
            const Sum& sum = sums[tx];
            const uint64_t count = rows * static_cast<uint64_t>(columnStart[tx + 1] - columnStart[tx]);
            const uint64_t alpha = (sum.alpha + count / 2) / count;
            uint8_t rgb[3];
            if (alpha == 0) {
                // Previews drawn on a transparent ground would vanish on the
                // viewer's backdrop: such areas show in their own colours.
                for (int c = 0; c < 3; ++c)
                    rgb[c] = static_cast<uint8_t>(sum.alpha ? (sum.weighted[c] + sum.alpha / 2) / sum.alpha
                                                            : (sum.plain[c] + count / 2) / count);
                out[3] = 255;
            } else {
                for (int c = 0; c < 3; ++c)
                    rgb[c] = static_cast<uint8_t>((sum.weighted[c] + count * 255 / 2) / (count * 255));
                out[3] = static_cast<uint8_t>(alpha);
            }
            out[0] = rgb[2];
            out[1] = rgb[1];
            out[2] = rgb[0];
        }
    }
    return true;
}

bool NearestSampleRgba(const uint8_t* rgba, int width, int height, double scale, uint8_t* bgra, int targetWidth,
                       int targetHeight) {
    if (!rgba || !bgra || width < 1 || height < 1 || targetWidth < 1 || targetHeight < 1 || !(scale > 0.0))
        return false;
    // The small allowance keeps ⌊x ÷ s⌋ exact where x ÷ s is a whole
    // number that floating point lands just below.
    std::vector<int> columns;
    try {
        columns.resize(static_cast<size_t>(targetWidth));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int x = 0; x < targetWidth; ++x)
        columns[x] = static_cast<int>(std::min(std::floor(x / scale + 1e-9), static_cast<double>(width - 1)));
    for (int y = 0; y < targetHeight; ++y) {
        const int sy = static_cast<int>(std::min(std::floor(y / scale + 1e-9), static_cast<double>(height - 1)));
        const uint8_t* row = rgba + static_cast<size_t>(sy) * width * 4;
        uint8_t* out = bgra + static_cast<size_t>(y) * targetWidth * 4;
        for (int x = 0; x < targetWidth; ++x, out += 4) {
            PremultiplyRgbaPixel(row + static_cast<size_t>(columns[x]) * 4, out);
        }
    }
    return true;
}

HBITMAP DecodeImageMemory(const uint8_t* data, size_t length, int maxWidth, int maxHeight, int* width, int* height) {
    if (maxWidth < 1 || maxHeight < 1) return nullptr;
    try {
        StbPixels pixels;
        if (!DecodeStbPixels(data, length, pixels, kMaxPreviewPixels)) return nullptr;
        int targetWidth = 0, targetHeight = 0;
        if (!FitIntoBox(pixels.width, pixels.height, maxWidth, maxHeight, &targetWidth, &targetHeight, nullptr))
            return nullptr;
        uint8_t* bits = nullptr;
        ScopedBitmap bitmap(CreateEngineBitmap(targetWidth, targetHeight, &bits));
        if (!bitmap) return nullptr;
        // Straight from the decoder's buffer into the target: the full-size
        // picture is never copied a second time.
        if (!AreaShrinkRgba(pixels.rgba, pixels.width, pixels.height, bits, targetWidth, targetHeight)) return nullptr;
        if (width) *width = targetWidth;
        if (height) *height = targetHeight;
        return bitmap.Release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
