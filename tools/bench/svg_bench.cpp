// Times the SVG engine from file to bitmap beside merely reading the file.
//
//   svg_bench [--runs N] [--box W H] [--breakdown] [--png OUT.png] [--root-rewrite] FILE.svg...
//   svg_bench --box W H --render LIST OUTDIR
//
// For every file, N times (default 7): ReadWholeFile alone, RenderSvgFile
// (the engine as the viewer calls it) and RasterizeSvgSoftware. With
// --breakdown also the software path's steps: parse and draw. --png writes
// the engine's picture of the last file, to look at what it drew.
// --root-rewrite times FitSvgRootText on a 5 MB root tag (linear in its length).
// Prints one tab-separated line per figure, medians in milliseconds:
//   result FILE METRIC VALUE
// --render draws every file named in LIST (one Windows path a line, UTF-8)
// once through RenderSvgFile, on white, into OUTDIR\N.png (N = line number
// from 0) and prints "rendered N W H" or "rendered N 0 0" for no picture
// (the comparison tool, tools/svg_compare, reads these).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/engine_bitmap.h"
#include "base/file_read.h"
#include "engines/svg/svg.h"
#include "engines/svg/svg_parse.h"
#include "tools/lister_host/png_writer.h"

namespace {

LARGE_INTEGER g_frequency;

double Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(g_frequency.QuadPart);
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Narrow(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) result += c < 128 ? static_cast<char>(c) : '?';
    return result;
}

void Report(const std::wstring& file, const char* metric, double value) {
    std::printf("result\t%s\t%s\t%.1f\n", Narrow(file).c_str(), metric, value);
    std::fflush(stdout);
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

// Draws each listed file on white into OUTDIR; false when the list cannot be read.
bool RenderList(const std::wstring& list, const std::wstring& folder, int boxWidth, int boxHeight) {
    FileBytes bytes;
    if (!ReadWholeFile(list.c_str(), bytes, 64u << 20)) return false;
    const std::string_view text = bytes.View();
    size_t index = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        int width = 0, height = 0;
        bool software = false;
        HBITMAP bitmap = RenderSvgFile(Widen(line).c_str(), boxWidth, boxHeight, &width, &height, &software);
        PixelImage image;
        if (bitmap && ReadBitmapPixels(bitmap, image)) {
            // Premultiplied pixels over white.
            for (size_t i = 0; i + 3 < image.bgra.size(); i += 4) {
                const int keep = 255 - image.bgra[i + 3];
                for (int c = 0; c < 3; ++c) image.bgra[i + c] = static_cast<uint8_t>(std::min(255, image.bgra[i + c] + keep));
                image.bgra[i + 3] = 255;
            }
            WritePngFile(folder + L"\\" + std::to_wstring(index) + L".png", image.width, image.height,
                         image.bgra.data(), false);
            std::printf("rendered\t%zu\t%d\t%d\n", index, image.width, image.height);
        } else {
            std::printf("rendered\t%zu\t0\t0\n", index);
        }
        std::fflush(stdout);
        if (bitmap) DeleteObject(bitmap);
        ++index;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    QueryPerformanceFrequency(&g_frequency);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // for the PNG encoder
    int runs = 7, boxWidth = 4096, boxHeight = 4096, failures = 0;
    bool breakdown = false, rootRewrite = false;
    std::wstring png, renderList, renderFolder;
    std::vector<std::wstring> files;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--runs" && i + 1 < argc) runs = std::max(1, _wtoi(argv[++i]));
        else if (argument == L"--box" && i + 2 < argc) boxWidth = _wtoi(argv[++i]), boxHeight = _wtoi(argv[++i]);
        else if (argument == L"--breakdown") breakdown = true;
        else if (argument == L"--png" && i + 1 < argc) png = argv[++i];
        else if (argument == L"--root-rewrite") rootRewrite = true;
        else if (argument == L"--render" && i + 2 < argc) renderList = argv[++i], renderFolder = argv[++i];
        else files.push_back(argument);
    }
    if (!renderList.empty()) return RenderList(renderList, renderFolder, boxWidth, boxHeight) ? 0 : 1;
    if (rootRewrite) {
        std::string text = "<svg";
        while (text.size() < 5u << 20) text += " data-x=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"";
        text += " width=\"7\"><rect/></svg>";
        std::vector<double> rewrite;
        for (int run = 0; run < runs; ++run) {
            const double start = Now();
            const std::string result = FitSvgRootText(text, 640, 480);
            rewrite.push_back(Now() - start);
            if (result.size() < text.size()) ++failures;
        }
        Report(L"(5 MB root tag)", "root rewrite", Median(rewrite));
        if (files.empty()) return failures ? 1 : 0;
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: svg_bench [--runs N] [--box W H] [--breakdown] [--png OUT.png] FILE.svg...\n");
        return 2;
    }
    for (const std::wstring& file : files) {
        std::vector<double> read, engine, software, parse, draw;
        int width = 0, height = 0;
        bool usedSoftware = false;
        for (int run = 0; run < runs; ++run) {
            FileBytes bytes;
            double start = Now();
            if (!ReadWholeFile(file.c_str(), bytes, kSvgMaxFileBytes)) ++failures;
            read.push_back(Now() - start);

            start = Now();
            HBITMAP bitmap = RenderSvgFile(file.c_str(), boxWidth, boxHeight, &width, &height, &usedSoftware);
            engine.push_back(Now() - start);
            if (!bitmap) {
                ++failures;
            } else {
                PixelImage image;
                if (!png.empty() && run == 0 && &file == &files.back() && ReadBitmapPixels(bitmap, image))
                    WritePngFile(png, image.width, image.height, image.bgra.data(), true);
                DeleteObject(bitmap);
            }

            start = Now();
            bitmap = RasterizeSvgSoftware(file.c_str(), boxWidth, boxHeight, nullptr, nullptr);
            software.push_back(Now() - start);
            if (bitmap) DeleteObject(bitmap);

            if (breakdown) {
                SvgDrawing drawing;
                start = Now();
                ParseSvgDrawing(bytes.View(), drawing);
                const double parsed = Now();
                parse.push_back(parsed - start);
                draw.push_back(software.back() - read.back() - (parsed - start));
                if (run == 0)
                    std::printf("info\t%s\tshapes %zu points %zu size %dx%d %s\n", Narrow(file).c_str(),
                                drawing.shapes.size(), drawing.points.size(), width, height,
                                usedSoftware ? "software" : "direct2d");
            }
        }
        Report(file, "read", Median(read));
        Report(file, "engine", Median(engine));
        Report(file, "software", Median(software));
        if (breakdown) {
            Report(file, "parse", Median(parse));
            Report(file, "draw (software - read - parse)", Median(draw));
        }
    }
    return failures ? 1 : 0;
}
