// The software SVG path against a reference renderer: every drawing under
// tests/data/svg_ref is drawn by RasterizeSvgSoftware and by rsvg-convert
// (Debian's librsvg2-bin, a tool of the tests only) at the same size, both
// are laid on white, and their mean absolute difference must stay below 4 of
// 255. The folder is scanned when the tests are listed, so a new drawing is a
// new test without touching this file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/engine_bitmap.h"
#include "engines/svg/svg.h"
#include "tests/support/image_files.h"
#include "tests/support/test_support.h"

namespace {

constexpr double kMaxMeanError = 4.0;  // of 255, per colour channel
constexpr int kBox = 256;

// The source tree as a Windows path (Wine maps the Linux root to Z:).
std::wstring SourcePath(const std::string& relative) {
    std::string path = std::string("Z:") + QUORVA_SOURCE_DIR + "/" + relative;
    for (char& c : path)
        if (c == '/') c = '\\';
    return std::wstring(path.begin(), path.end());
}

std::wstring ReferenceFolder() { return SourcePath("tests/data/svg_ref"); }

std::vector<std::string> ReferenceDrawings() {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((ReferenceFolder() + L"\\*.svg").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        names.push_back(Narrow(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Wine runs a Linux program named by its Z: path; the program sees the
// arguments as written, so its paths must be Linux paths. Wine's kernel32
// tells them; on Windows there is no such call and no rsvg-convert.
std::string UnixPath(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return {};
    char* unix = toUnix(path.c_str());
    if (!unix) return {};
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Draws `svg` with rsvg-convert at exactly width × height into `png`. Wine
// hands out no waitable handle for a Linux process, so the shell writes the
// picture under another name and renames it when done (or leaves a failure
// mark), and the test polls for either; the time-out only keeps a hung
// renderer from hanging the run.
bool RenderReference(const std::wstring& svg, int width, int height, const std::wstring& png, std::string& error) {
    const std::wstring part = png + L".part", failed = png + L".failed", log = png + L".log";
    const std::string svgUnix = UnixPath(svg), pngUnix = UnixPath(png), partUnix = UnixPath(part),
                      failedUnix = UnixPath(failed), logUnix = UnixPath(log);
    if (svgUnix.empty() || pngUnix.empty()) {
        error = "no Linux paths: not running under Wine";
        return false;
    }
    const std::string script = "rsvg-convert --format=png --background-color=none -w " + std::to_string(width) +
                               " -h " + std::to_string(height) + " -o '" + partUnix + "' '" + svgUnix + "' 2>'" +
                               logUnix + "' && mv '" + partUnix + "' '" + pngUnix + "' || touch '" + failedUnix + "'";
    std::wstring command = L"Z:\\bin\\sh -c \"" + std::wstring(script.begin(), script.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        error = "cannot start /bin/sh (" + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    for (int poll = 0; poll < 1200; ++poll) {
        if (FileExists(png)) return true;
        if (FileExists(failed)) {
            error = "rsvg-convert failed: " + ReadFileBytes(log) + " (is librsvg2-bin installed? tools/setup.sh)";
            return false;
        }
        Sleep(50);
    }
    error = "rsvg-convert did not finish";
    return false;
}

// A picture laid on white: 3 bytes (blue, green, red) a pixel.
struct OnWhite {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;
};

OnWhite FromPremultiplied(const PixelImage& image) {
    OnWhite out{image.width, image.height, {}};
    out.bgr.reserve(static_cast<size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            for (int c = 0; c < 3; ++c) out.bgr.push_back(static_cast<uint8_t>(std::min(255, p[c] + 255 - p[3])));
        }
    return out;
}

OnWhite FromStraight(const Image& image) {
    OnWhite out{image.width, image.height, {}};
    out.bgr.reserve(static_cast<size_t>(image.width) * image.height * 3);
    for (size_t i = 0; i + 3 < image.bgra.size(); i += 4) {
        const int alpha = image.bgra[i + 3];
        for (int c = 0; c < 3; ++c)
            out.bgr.push_back(static_cast<uint8_t>((image.bgra[i + c] * alpha + 255 * (255 - alpha) + 127) / 255));
    }
    return out;
}

// Mean absolute difference per colour channel, 0…255; -1 when the sizes differ.
double MeanError(const OnWhite& a, const OnWhite& b) {
    if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size() || a.bgr.empty()) return -1;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.bgr.size(); ++i) sum += static_cast<uint64_t>(std::abs(a.bgr[i] - b.bgr[i]));
    return static_cast<double>(sum) / static_cast<double>(a.bgr.size());
}

// Pixels that are not white: a drawing whose reference shows nothing proves nothing.
size_t Inked(const OnWhite& image) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < image.bgr.size(); i += 3)
        count += image.bgr[i] < 250 || image.bgr[i + 1] < 250 || image.bgr[i + 2] < 250;
    return count;
}

bool SavePng(const OnWhite& image, const std::wstring& path) {
    Frame frame;
    frame.width = image.width;
    frame.height = image.height;
    for (size_t i = 0; i + 2 < image.bgr.size(); i += 3)
        frame.bgra.insert(frame.bgra.end(), {image.bgr[i], image.bgr[i + 1], image.bgr[i + 2], 255});
    return WriteImageFile(path, GUID_ContainerFormatPng, {frame});
}

// Where a failing drawing leaves both pictures: beside the test programs.
std::wstring FailureFolder() {
    const std::wstring folder = ExeFolder() + L"\\..\\svg_ref_failures";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::string TestName(const std::string& file) {
    std::string name;
    for (char c : file.substr(0, file.rfind('.'))) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class SvgReference : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST(SvgReferenceHarness, MeanErrorComparesLaidOnWhite) {
    PixelImage ours{2, 1, {0, 0, 255, 255, /* half-transparent black */ 0, 0, 0, 128}};
    Image reference;
    reference.width = 2;
    reference.height = 1;
    reference.bgra = {0, 0, 255, 255, 0, 0, 0, 0};  // red, then fully transparent
    const OnWhite a = FromPremultiplied(ours), b = FromStraight(reference);
    // Half-covered black on white is grey 127 in each channel; transparent is white.
    EXPECT_EQ(a.bgr[3], 127);
    EXPECT_EQ(b.bgr[3], 255);
    EXPECT_NEAR(MeanError(a, b), 128.0 / 2, 1e-9);
    EXPECT_EQ(MeanError(a, a), 0.0);
    EXPECT_EQ(Inked(b), 1u);
    OnWhite other = a;
    other.width = 1;
    EXPECT_LT(MeanError(a, other), 0);
}

TEST(SvgReferenceHarness, FindsTheDrawings) {
    EXPECT_GE(ReferenceDrawings().size(), 10u) << "no reference drawings under " << Narrow(ReferenceFolder());
}

TEST_P(SvgReference, LooksLikeTheReferenceRenderer) {
    const std::string file = GetParam();
    const std::wstring svg = ReferenceFolder() + L"\\" + std::wstring(file.begin(), file.end());

    int width = 0, height = 0;
    HBITMAP bitmap = RasterizeSvgSoftware(svg.c_str(), kBox, kBox, &width, &height);
    ASSERT_NE(bitmap, nullptr) << file << ": the software path drew nothing";
    PixelImage pixels;
    const bool read = ReadBitmapPixels(bitmap, pixels);
    DeleteObject(bitmap);
    ASSERT_TRUE(read);
    ASSERT_EQ(pixels.width, width);
    ASSERT_EQ(pixels.height, height);

    ScratchFolder scratch;
    const std::wstring referencePng = scratch / L"reference.png";
    std::string error;
    ASSERT_TRUE(RenderReference(svg, width, height, referencePng, error)) << file << ": " << error;
    Image reference;
    ASSERT_TRUE(ReadPngFile(referencePng, reference)) << file << ": unreadable reference picture";
    ASSERT_EQ(reference.width, width);
    ASSERT_EQ(reference.height, height);

    const OnWhite a = FromPremultiplied(pixels), b = FromStraight(reference);
    EXPECT_GT(Inked(b), 0u) << file << ": the reference shows nothing, so the comparison proves nothing";
    const double error255 = MeanError(a, b);
    std::printf("[ SVG REF  ] %-40s %4d x %-4d mean abs error %.3f\n", file.c_str(), width, height, error255);
    EXPECT_GE(error255, 0.0);
    EXPECT_LT(error255, kMaxMeanError) << file << ": differs from rsvg-convert; pictures in "
                                       << Narrow(FailureFolder());
    if (error255 < 0 || error255 >= kMaxMeanError) {
        const std::wstring stem = FailureFolder() + L"\\" + std::wstring(file.begin(), file.end());
        EXPECT_TRUE(SavePng(a, stem + L".ours.png"));
        EXPECT_TRUE(SavePng(b, stem + L".rsvg.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Drawings, SvgReference, ::testing::ValuesIn(ReferenceDrawings()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return TestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SvgReference);
