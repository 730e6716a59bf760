// Times DXF and STL files to bitmaps against merely reading the same files.
//   cad_bench [FOLDER] [RUNS]
// Writes a 16 MB DXF, a 256 MB binary STL and a 50 MB ASCII STL into FOLDER
// (default: a new folder in the temporary folder, removed afterwards) and
// prints a Markdown table of medians over RUNS runs (default 5), then the
// time to flatten a spline of a million control points (linear in them).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "engines/cad/dxf.h"
#include "engines/cad/dxf_parse.h"
#include "engines/cad/stl.h"
#include "engines/cad/stl_parse.h"

namespace {

// Both formats are drawn into the same box, so their times are for the same output limits.
constexpr int kBoxWidth = 1600;
constexpr int kBoxHeight = 1200;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Takes a copy, because sorting reorders the values. The list must not be empty. Five values give
// the one at index 2, four give the mean of those at 1 and 2.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Replaces an existing file. Returns false if the file can't be created or a write fails or falls
// short; an empty string gives an empty file and true.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so the data goes out in slices of at most 1 << 26 bytes
        // (64 MiB). A 256 MB file needs several rounds.
        const DWORD slice = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 26));
        ok = WriteFile(file, bytes.data() + done, slice, &written, nullptr) && written == slice;
        done += written;
    }
    CloseHandle(file);
    return ok;
}

// A drawing like a plan: many short lines, polylines, circles and arcs, a few
// splines, and text and layer pairs the engine skips.
std::string MakeDxf(size_t targetBytes) {
    // The fixed seed gives the same drawing in each run of the same build, so timings of separate
    // runs can be compared.
    std::mt19937 random(16);
    std::uniform_real_distribution<double> where(0, 10000), step(-150, 150), radius(5, 200), angle(0, 360);
    std::string out = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    char buffer[256];
    // A DXF file is a sequence of pairs: a group code on one line, its value on the next. Codes
    // 10, 20 and 30 are the x, y and z of a point.
    auto pair = [&](int code, double value) {
        std::snprintf(buffer, sizeof(buffer), "%3d\r\n%.6f\r\n", code, value);
        out += buffer;
    };
    // Starts an entity: code 0 names its kind, 5 gives the handle in hexadecimal and 8 the layer.
    // The values that belong to the kind must follow before the next head, since a new code 0 ends
    // the entity.
    auto head = [&](const char* name, int handle) {
        std::snprintf(buffer, sizeof(buffer), "  0\r\n%s\r\n  5\r\n%X\r\n330\r\n1F\r\n100\r\nAcDbEntity\r\n  8\r\nWALLS\r\n", name,
                      handle);
        out += buffer;
    };
    // Stopping 4096 bytes early leaves room for the last entity and the closing lines, so the
    // result stays just below the target. The target has to be larger than 4096, because the
    // subtraction is unsigned. Counting the handles up keeps them unique.
    for (int handle = 0x100; out.size() < targetBytes - 4096; ++handle) {
        // Out of a hundred entities, about 60 are lines, 15 polylines, 8 circles, 8 arcs, 1 a
        // spline and 8 texts.
        const int kind = static_cast<int>(random() % 100);
        const double x = where(random), y = where(random);
        if (kind < 60) {
            head("LINE", handle);
            // The comma operator fixes the order of the calls, so the random numbers are drawn in
            // the same sequence each time. Separate function arguments would not promise that.
            pair(10, x), pair(20, y), pair(30, 0), pair(11, x + step(random)), pair(21, y + step(random)), pair(31, 0);
        } else if (kind < 75) {
            head("LWPOLYLINE", handle);
            out += " 90\r\n12\r\n 70\r\n0\r\n";
            double px = x, py = y;
            // Each vertex starts from the one before, at most 50 units away per axis, so the
            // polyline wanders instead of jumping across the sheet.
            for (int i = 0; i < 12; ++i) pair(10, px += step(random) / 3), pair(20, py += step(random) / 3);
        } else if (kind < 83) {
            head("CIRCLE", handle);
            pair(10, x), pair(20, y), pair(30, 0), pair(40, radius(random));
        } else if (kind < 91) {
            head("ARC", handle);
            pair(10, x), pair(20, y), pair(30, 0), pair(40, radius(random)), pair(50, angle(random)), pair(51, angle(random));
        } else if (kind < 92) {
            head("SPLINE", handle);
            // Code 71 is the degree, 72 the number of knots and 73 the number of control points.
            // They have to agree: 6 points + degree 3 + 1 = 10 knots.
            out += " 71\r\n3\r\n 72\r\n10\r\n 73\r\n6\r\n";
            // Repeating the first and the last knot four times, degree + 1, makes the curve start
            // and end on its outer control points.
            for (double k : {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}) pair(40, k);
            for (int i = 0; i < 6; ++i) pair(10, x + 40 * i), pair(20, y + step(random)), pair(30, 0);
        } else {
            head("TEXT", handle);
            pair(10, x), pair(20, y), pair(30, 0), pair(40, 2.5);
            out += "  1\r\nROOM LABEL\r\n";
        }
    }
    out += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    return out;
}

// Triangles of a sphere, row by row, with their facet normals.
void SphereTriangles(size_t count, const std::function<void(const StlTriangle&)>& take) {
    const size_t columns = 2048;
    // Each cell of the grid gives two triangles, so a row holds 4096. The division rounds up, so
    // there are always enough: 5000000 triangles need 1221 rows, the last only partly used.
    const size_t rows = std::max<size_t>(1, (count + 2 * columns - 1) / (2 * columns));
    const double pi = 3.14159265358979323846;
    // Row 0 is the pole at z = 50 and the last row the opposite one. Column 2048 comes round to
    // the angle of column 0, which closes the ring.
    auto at = [&](size_t row, size_t column) {
        const double theta = pi * static_cast<double>(row) / static_cast<double>(rows);
        const double phi = 2 * pi * static_cast<double>(column) / static_cast<double>(columns);
        return StlVertex{50 * std::sin(theta) * std::cos(phi), 50 * std::sin(theta) * std::sin(phi), 50 * std::cos(theta)};
    };
    size_t made = 0;
    for (size_t row = 0; row < rows && made < count; ++row)
        for (size_t column = 0; column < columns && made < count; ++column) {
            const StlVertex a = at(row, column), b = at(row + 1, column), c = at(row + 1, column + 1),
                            d = at(row, column + 1);
            for (const StlTriangle& t : {StlTriangle{a, b, c, {}}, StlTriangle{a, c, d, {}}}) {
                // The count is tested before the triangle is handed over, so take is called
                // exactly count times, even when the limit falls between the two triangles of a
                // cell.
                if (made++ >= count) break;
                const double ux = t.second.x - t.first.x, uy = t.second.y - t.first.y, uz = t.second.z - t.first.z;
                const double vx = t.third.x - t.first.x, vy = t.third.y - t.first.y, vz = t.third.z - t.first.z;
                StlTriangle shaded = t;
                // The cross product of the two edges from the first corner is perpendicular to the
                // triangle, and its length is twice the area.
                shaded.normal = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
                const double length = std::sqrt(shaded.normal.x * shaded.normal.x + shaded.normal.y * shaded.normal.y +
                                                shaded.normal.z * shaded.normal.z);
                // In row 0 the corners a and d are both the pole, so the triangle a, c, d has no
                // area. Its normal stays zero, where dividing by the length would give NaN.
                if (length > 0) shaded.normal = {shaded.normal.x / length, shaded.normal.y / length, shaded.normal.z / length};
                take(shaded);
            }
        }
}

std::string MakeBinaryStl(uint64_t targetBytes) {
    // A binary STL has an 80-byte header and a 4-byte count, then 50 bytes per triangle: twelve
    // floats and a 2-byte attribute. Rounding down keeps the file within the target: 1000 bytes
    // give 18 triangles and 984 bytes. The target must be at least 84.
    const size_t count = static_cast<size_t>((targetBytes - 84) / 50);
    std::string out(84, '\0');
    const uint32_t count32 = static_cast<uint32_t>(count);
    std::memcpy(&out[80], &count32, 4);
    // Reserving the final size once avoids growing, and copying, a string of hundreds of megabytes
    // along the way.
    out.reserve(84 + 50 * count);
    SphereTriangles(count, [&](const StlTriangle& t) {
        // The format wants the normal first, then the three corners, as 32-bit floats.
        for (const StlVertex* v : {&t.normal, &t.first, &t.second, &t.third}) {
            const float xyz[3] = {static_cast<float>(v->x), static_cast<float>(v->y), static_cast<float>(v->z)};
            out.append(reinterpret_cast<const char*>(xyz), sizeof(xyz));
        }
        out.append(2, '\0');
    });
    return out;
}

std::string MakeAsciiStl(size_t targetBytes) {
    std::string out = "solid sphere\n";
    char buffer[512];
    // A facet takes roughly 250 bytes as text. Asking for twice the estimated number makes sure
    // that the size limit below ends the file, not the supply of triangles.
    const size_t estimate = targetBytes / 250;
    SphereTriangles(estimate * 2, [&](const StlTriangle& t) {
        // The margin equals the buffer, which holds at most 511 characters, so one more facet
        // can't pass the target. Triangles that arrive later are computed but dropped, which
        // leaves the sphere open at the bottom.
        if (out.size() > targetBytes - 512) return;
        std::snprintf(buffer, sizeof(buffer),
                      "  facet normal %e %e %e\n    outer loop\n      vertex %e %e %e\n      vertex %e %e %e\n"
                      "      vertex %e %e %e\n    endloop\n  endfacet\n",
                      t.normal.x, t.normal.y, t.normal.z, t.first.x, t.first.y, t.first.z, t.second.x, t.second.y,
                      t.second.z, t.third.x, t.third.y, t.third.z);
        out += buffer;
    });
    return out + "endsolid sphere\n";
}

// The baseline for the ratio in the table. The limit of UINT64_MAX lets the whole file through.
// The time is taken before the buffer is freed, and a failed read is reported on stderr but still
// gives a time.
double TimeRead(const std::wstring& path) {
    const auto start = Clock::now();
    FileBytes bytes;
    if (!ReadFilePrefix(path.c_str(), bytes, UINT64_MAX)) std::fprintf(stderr, "read failed\n");
    return Milliseconds(Clock::now() - start);
}

// Measures reading, parsing and drawing together, since the renderer starts from the path. The
// clock stops before the bitmap is deleted; a failure is reported, but its time still enters the
// median.
double TimeRender(HBITMAP (*render)(const wchar_t*, int, int, int*, int*), const std::wstring& path) {
    const auto start = Clock::now();
    HBITMAP bitmap = render(path.c_str(), kBoxWidth, kBoxHeight, nullptr, nullptr);
    const double elapsed = Milliseconds(Clock::now() - start);
    if (!bitmap) std::fprintf(stderr, "render failed\n");
    DeleteObject(bitmap);
    return elapsed;
}

// Reading plus the pure parse, without any drawing.
double TimeParse(bool dxf, const std::wstring& path) {
    const auto start = Clock::now();
    FileBytes bytes;
    // Reads up to the limit of the format, so the parser gets no more than that from a larger
    // file.
    ReadFilePrefix(path.c_str(), bytes, dxf ? kDxfMaxFileBytes : kStlMaxFileBytes);
    if (dxf) {
        DxfDrawing drawing;
        ParseDxf({bytes.data.get(), bytes.size}, drawing);
    } else {
        // The triangles live only in this block, so freeing them is part of the measured time, as
        // it is for the drawing above.
        std::vector<StlTriangle> triangles;
        ParseStl({bytes.data.get(), bytes.size}, triangles);
    }
    return Milliseconds(Clock::now() - start);
}

// A degree-3 spline of a million control points, as a hostile file may hold.
double TimeHugeSpline() {
    // The spline is built before the clock starts, so only the flattening is measured.
    DxfEntity spline;
    spline.kind = DxfKind::Spline;
    spline.degree = 3;
    for (int i = 0; i < 1000000; ++i) spline.points.push_back({static_cast<double>(i), static_cast<double>(i % 7)});
    // One knot for each control point plus degree + 1: 1000000 + 4.
    for (int i = 0; i < 1000004; ++i) spline.knots.push_back(static_cast<double>(i));
    const auto start = Clock::now();
    FlattenSpline(spline);
    return Milliseconds(Clock::now() - start);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring folder;
    // A missing or empty first argument selects the temporary folder. Only then are the files and
    // the folder removed at the end; a folder named by the caller keeps its files.
    const bool ownFolder = argc < 2 || !argv[1][0];
    if (ownFolder) {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        // The process ID keeps two benchmarks running at once out of each other's files.
        folder = std::wstring(temp) + L"quorva-cad-bench-" + std::to_wstring(GetCurrentProcessId());
    } else {
        folder = argv[1];
    }
    // _wtoi gives 0 for text that isn't a number, and the lower bound turns that into one run.
    // Median needs at least one value.
    const int runs = argc >= 3 ? std::max(1, _wtoi(argv[2])) : 5;
    // The result isn't checked, because the folder may already exist. If it can't be used, writing
    // the first file fails and ends the program.
    CreateDirectoryW(folder.c_str(), nullptr);

    // The contents come from a function rather than a string, so that the large files are built
    // one at a time, just before their turn.
    struct Case {
        const char* name;
        std::wstring path;
        bool dxf;
        HBITMAP (*render)(const wchar_t*, int, int, int*, int*);
        std::function<std::string()> make;
    };
    std::vector<Case> cases = {
        {"DXF, 16 MB", folder + L"\\plan.dxf", true, RenderDxfFile, [] { return MakeDxf(16'000'000); }},
        {"STL binary, 256 MB", folder + L"\\sphere-binary.stl", false, RenderStlFile,
         [] { return MakeBinaryStl(kStlMaxFileBytes); }},
        {"STL ASCII, 50 MB", folder + L"\\sphere-ascii.stl", false, RenderStlFile, [] { return MakeAsciiStl(50'000'000); }},
    };
    std::printf("| file | size | read (ms) | file→bitmap (ms) | ratio | read + parse only (ms) |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (Case& c : cases) {
        size_t size = 0;
        {
            // The inner block frees this string before the timing starts, so a copy of up to 256
            // MB doesn't take memory from the runs.
            const std::string bytes = c.make();
            size = bytes.size();
            if (!WriteWholeFile(c.path, bytes)) {
                std::fprintf(stderr, "cannot write %ls\n", c.path.c_str());
                return 1;
            }
        }
        TimeRead(c.path);  // warm the cache
        std::vector<double> reads, renders, parses;
        // Each round does one of each kind, so a slow phase of the machine touches the three
        // columns alike instead of spoiling one.
        for (int i = 0; i < runs; ++i) {
            reads.push_back(TimeRead(c.path));
            renders.push_back(TimeRender(c.render, c.path));
            parses.push_back(TimeParse(c.dxf, c.path));
        }
        // The ratio printed below divides these two: 2.00 means that the bitmap takes twice as
        // long as reading the file. Sizes are in millions of bytes.
        const double read = Median(reads), render = Median(renders);
        std::printf("| %s | %.1f MB | %.1f | %.1f | %.2f× | %.1f |\n", c.name, size / 1e6, read, render, render / read,
                    Median(parses));
        // Shows each row as soon as it is done, even when the output goes to a pipe or a file.
        std::fflush(stdout);
        if (ownFolder) DeleteFileW(c.path.c_str());
    }
    // Works only on an empty folder, which is why each file is deleted after its own case.
    if (ownFolder) RemoveDirectoryW(folder.c_str());
    std::vector<double> splines;
    // The spline needs no file, so it stands outside the table and has no read time to compare
    // with.
    for (int i = 0; i < runs; ++i) splines.push_back(TimeHugeSpline());
    std::printf("\nSpline of 1,000,000 control points flattened: %.1f ms\n", Median(splines));
    return 0;
}
