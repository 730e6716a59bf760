// Mutated fixtures fed to the preview parsers a fixed number of times, from
// fixed seeds: every run tries the same inputs in the same order.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <filesystem>

#include "engines/containers/embedded_preview.h"
#include "engines/containers/embedded_preview_parse.h"
#include "engines/image/stb_decode.h"
#include "engines/containers/zip_reader.h"
#include "tests/support/preview_fixtures.h"
#include "tests/support/test_support.h"

namespace {


// Repeatable source of damaged inputs: the state depends only on the seed and the number of draws
// so far, so adding, dropping or reordering a draw changes every later mutant of that run.
class Mutator {
public:
    explicit Mutator(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a generator modulo 2^64 repeat with short periods, so the top 31 bits
        // are returned; Below() takes remainders and would show the pattern otherwise.
        return static_cast<uint32_t>(state_ >> 33);
    }
    // A limit of 0 gives 0 without drawing, so the state does not move.
    uint32_t Below(uint32_t limit) { return limit ? Next() % limit : 0; }

    // One to four changes: random bytes, a 16- or 32-bit field set to a value
    // that parsers get wrong, or a cut. Changes fall within `window` bytes of
    // the start when it is not 0.
    std::string Mutate(const std::string& seed, size_t window = 0) {
        std::string bytes = seed;
        const int changes = 1 + static_cast<int>(Below(4));
        // A cut can leave nothing; the loop stops there because no offset is valid in an empty
        // string.
        for (int i = 0; i < changes && !bytes.empty(); ++i) {
            // Worked out again on each pass, since an earlier cut or erase may have made the
            // string shorter than the window.
            const size_t span = window ? std::min(window, bytes.size()) : bytes.size();
            // The window limits where a change starts. A field may run up to three bytes past it,
            // an erase shifts whatever follows, and the cut below picks its length from the whole
            // string.
            const size_t at = Below(static_cast<uint32_t>(span));
            // Out of six draws, two overwrite a byte, two write a field, one cuts the end and one
            // erases from the middle.
            switch (Below(6)) {
                case 0:
                case 1:
                    bytes[at] = static_cast<char>(Next());
                    break;
                case 2:
                case 3: {
                    static constexpr uint32_t kValues[] = {0,          1,          0x7F,       0x80,      0xFF,
                                                           0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                                           0xFFFFFFF0, 0x40000001, 8,          40,         4};
                    uint32_t value = kValues[Below(sizeof(kValues) / sizeof(kValues[0]))];
                    // One time in three the value lands near the file's own size, where bounds
                    // checks go wrong by a few bytes: 1000 bytes give 968 to 1031. Below 32 bytes
                    // the subtraction may wrap to a huge unsigned value, which is just as useful
                    // here.
                    if (Below(3) == 0) value = static_cast<uint32_t>(bytes.size()) + Below(64) - 32;
                    // A two-byte field takes the low half of the value, so 0x10000 is written as
                    // 0.
                    const size_t width = Below(2) ? 4 : 2;
                    const bool big = Below(2);
                    // Stops at the end of the string, so a field near the end is written in part.
                    // For four bytes of 0x80000000, big-endian order writes 80 00 00 00 and
                    // little-endian order 00 00 00 80.
                    for (size_t b = 0; b < width && at + b < bytes.size(); ++b)
                        bytes[at + b] = static_cast<char>(value >> (8 * (big ? width - 1 - b : b)));
                    break;
                }
                case 4:
                    // The new length is 0 to size - 1, so a cut removes at least one byte.
                    bytes.resize(Below(static_cast<uint32_t>(bytes.size())));
                    break;
                default:
                    // Removes 1 to 16 bytes, fewer at the end; what follows moves down, so stored
                    // offsets and lengths no longer match the data.
                    bytes.erase(at, std::min<size_t>(Below(16) + 1, bytes.size() - at));
                    break;
            }
        }
        return bytes;
    }

private:
    uint64_t state_;
};

// Points into the string itself, so the result is good only while that string lives unchanged.
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Neighbouring pixels differ in blue, green and alpha, unlike a solid frame. Blue and green wrap
// after 16 steps: column 15 gives 240 and column 16 would give 0 again.
Frame Gradient(int width, int height) {
    Frame frame = SolidFrame(width, height, 0, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame.bgra[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 16), p[1] = static_cast<uint8_t>(y * 16), p[2] = 99;
            p[3] = static_cast<uint8_t>(255 - x);
        }
    return frame;
}

// Mutations per fuzz test: fixed, so every run checks the same files, and
// sized to keep each test to a second or two on the build machines.
constexpr int kZipRuns = 60000;
constexpr int kRiffRuns = 3000;
constexpr int kPsdRuns = 3000;
constexpr int kEpsHeaderRuns = 20000;
// Far fewer than the header runs, because each of these writes a file and goes through the whole
// engine.
constexpr int kEpsFileRuns = 150;

// `accepted` counts the runs whose body returned true; what that means is up to each test.
struct Tally {
    int runs = 0, accepted = 0;
};

// `runs` mutations of the seeds, the same ones on every run.
template <typename Body>
Tally RunMutations(const std::vector<std::string>& seeds, uint64_t seed, size_t window, int runs, Body body) {
    // One generator both picks the seeds and mutates them, so `seed` fixes the whole sequence.
    Mutator mutator(seed);
    Tally tally;
    while (tally.runs < runs) {
        // `seeds` must not be empty: Below(0) would give index 0 of nothing. Each mutant starts
        // from an intact seed, so damage does not build up from run to run.
        const std::string& base = seeds[mutator.Below(static_cast<uint32_t>(seeds.size()))];
        // The mutant is a temporary that lives until `body` returns; pointers into it must not be
        // kept longer.
        if (body(mutator.Mutate(base, window))) ++tally.accepted;
        ++tally.runs;
    }
    return tally;
}

}  // namespace

TEST(ZipFuzz, MutatedArchivesAreReadOrRefusedSafely) {
    const std::string picture = EncodeImage(GUID_ContainerFormatPng, Gradient(16, 16));
    const std::vector<std::string> seeds = {
        MakeZip({{"previews/", ""}, {"previews/page1.png", picture}, {"thumb.png", picture, false}}),
        MakeZip({{"big/page.png", picture, true, true}, {"x.txt", std::string(300, 'x')}}),
    };
    // Accepted means that the directory could be read, even if no entry could then be extracted.
    const Tally tally = RunMutations(seeds, 0x5EED0001, 0, kZipRuns, [](const std::string& zip) {
        std::vector<ZipEntry> entries;
        if (!ReadZipDirectory(Bytes(zip), zip.size(), entries)) return false;
        for (const ZipEntry& entry : entries) {
            // Names point into the archive rather than at copies, so a damaged name length would
            // show as a range that leaves the buffer.
            EXPECT_GE(reinterpret_cast<const uint8_t*>(entry.name.data()), Bytes(zip));
            EXPECT_LE(reinterpret_cast<const uint8_t*>(entry.name.data()) + entry.name.size(), Bytes(zip) + zip.size());
            std::vector<uint8_t> out;
            if (ExtractZipEntry(Bytes(zip), zip.size(), entry, 1 << 20, out))
                EXPECT_EQ(out.size(), entry.uncompressedSize);
            else
                EXPECT_TRUE(out.empty());
        }
        return true;
    });
    EXPECT_GT(tally.accepted, 0) << "some mutations must still be readable";
    EXPECT_LT(tally.accepted, tally.runs) << "and some must be refused";
}

TEST(RiffFuzz, MutatedRiffFilesAreWalkedOrRefusedSafely) {
    const std::string disp24 = RiffChunk("DISP", DispData(Gradient(12, 9), 24));
    const std::string disp8 = RiffChunk("DISP", DispData(Gradient(6, 5), 8));
    const std::string disp32 = RiffChunk("DISP", DispData(Gradient(7, 7), 32));
    // The first seed hides its larger picture two lists deep and ends its body with three stray
    // bytes, too few for a chunk header of eight.
    const std::vector<std::string> seeds = {
        RiffList("RIFF", "CDR9", disp8 + RiffList("LIST", "page", RiffList("LIST", "layr", disp24)) + "odd"),
        RiffList("RIFF", "CDRA", RiffList("LIST", "doc ", disp32) + disp8),
    };
    int decoded = 0;
    const Tally tally = RunMutations(seeds, 0x5EED0002, 0, kRiffRuns, [&](const std::string& riff) {
        DispChunk chunk;
        if (!FindLargestDispChunk(Bytes(riff), riff.size(), chunk)) return false;
        EXPECT_GT(chunk.size, 8u);
        EXPECT_LE(chunk.offset + chunk.size, riff.size());
        std::vector<uint8_t> bmp;
        // A chunk that was found counts as accepted even when no bitmap can be made of it;
        // `decoded` counts the complete successes.
        if (!BuildBmpFromDisp(Bytes(riff) + chunk.offset, chunk.size, bmp)) return true;
        int width = 0, height = 0;
        if (HBITMAP bitmap = DecodeImageMemory(bmp.data(), bmp.size(), 64, 64, &width, &height)) {
            EXPECT_GT(width, 0);
            EXPECT_LE(width, 64);
            EXPECT_LE(height, 64);
            // The caller owns the bitmap; without this, thousands of runs would pile up GDI
            // handles.
            DeleteObject(bitmap);
            ++decoded;
        }
        return true;
    });
    EXPECT_GT(tally.accepted, 0) << "some mutants keep a DISP chunk";
    EXPECT_GT(decoded, 0);
}

TEST(PsdFuzz, MutatedPhotoshopFilesAreDecodedOrRefusedSafely) {
    const std::vector<std::string> seeds = {
        MakePsd(Gradient(16, 12), false, false),
        MakePsd(Gradient(16, 12), true, true),
        ReadFileBytes(ExeFolder() + L"\\testdata\\quadrants.psd"),
    };
    // Without the test file this seed would be empty, and Mutate() returns an empty seed
    // unchanged, wasting about a third of the runs.
    ASSERT_FALSE(seeds[2].empty());
    const Tally tally = RunMutations(seeds, 0x5EED0003, 0, kPsdRuns, [](const std::string& psd) {
        PsdHeader header;
        const bool parsed = ParsePsdHeader(Bytes(psd), psd.size(), header);
        if (parsed) {
            // The offset is that of the two-byte compression field, which must itself fit in the
            // file.
            EXPECT_LE(header.imageDataOffset + 2, psd.size());
        }
        int width = 0, height = 0;
        HBITMAP bitmap = DecodePsdBytes(Bytes(psd), psd.size(), 50, 50, &width, &height);
        if (!bitmap) return false;
        // The decoder must not accept a file that the header parser refuses; the reverse, a good
        // header with no bitmap, is allowed.
        EXPECT_TRUE(parsed);
        EXPECT_LE(width, 50);
        EXPECT_LE(height, 50);
        DeleteObject(bitmap);
        return true;
    });
    EXPECT_GT(tally.accepted, 0);
}

TEST(EpsFuzz, MutatedHeadersNeverReadOutsideTheFileNorLeaveTemporaryFiles) {
    ScratchFolder folder;
    const std::wstring temp = folder / L"temp";
    CreateDirectoryW(temp.c_str(), nullptr);
    // Gives temporary files a folder of their own, so that the last check can tell whether one was
    // left behind.
    TempFolderOverride tempOverride(temp);
    const std::string tiff = EncodeImage(GUID_ContainerFormatTiff, Gradient(16, 16));
    const std::vector<std::string> seeds = {MakeDosEps("%!PS-Adobe-3.0 EPSF-3.0\n", "", tiff),
                                            MakeDosEps(std::string(100, '%'), "", tiff)};
    // Header fields alone, in memory: cheap, so most of the runs go here.
    const Tally parsed = RunMutations(seeds, 0x5EED0004, 0, kEpsHeaderRuns, [](const std::string& eps) {
        DosEpsHeader header;
        if (!ParseDosEpsHeader(Bytes(eps), eps.size(), header)) return false;
        if (!EpsSectionFits(header.tiffOffset, header.tiffLength, eps.size())) return false;
        // Added in 64 bits: in 32 bits an offset of 0xFFFFFFF0 and a length of 0x20 would wrap to
        // 0x10 and seem to fit.
        EXPECT_LE(static_cast<uint64_t>(header.tiffOffset) + header.tiffLength, eps.size());
        return true;
    });
    EXPECT_GT(parsed.accepted, 0);

    // The whole engine on files whose header (only) was mutated.
    const std::wstring path = folder / L"mutated.eps";
    Mutator mutator(0x5EED0005);
    int runs = 0;
    while (runs < kEpsFileRuns) {
        // Takes the two seeds in turn and overwrites the same file on each run.
        WriteFileBytes(path, mutator.Mutate(seeds[runs % 2], kDosEpsHeaderBytes));
        int width = 0, height = 0;
        // No bitmap is a valid outcome for a damaged header; only a returned one is checked.
        if (HBITMAP bitmap = RenderEpsPreview(path.c_str(), 32, 32, &width, &height)) {
            EXPECT_LE(width, 32);
            DeleteObject(bitmap);
        }
        ++runs;
    }
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(temp)));
}
