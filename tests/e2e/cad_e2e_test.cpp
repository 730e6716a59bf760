// DXF drawings, STL models and metafiles through the real DLL: thumbnails
// through the export and one drawing in the viewer window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

constexpr COLORREF kInk = RGB(32, 91, 176);
constexpr COLORREF kWhite = RGB(255, 255, 255);

class CadE2E : public HostFixture {
protected:
    // Declaring this name hides the base's version with a size, so the call has to be qualified;
    // without that it would not find the overload with three arguments.
    Image Thumbnail(const std::wstring& path) { return HostFixture::Thumbnail(path, 256, 256); }
};
class DxfE2E : public CadE2E {};
class StlE2E : public CadE2E {};
class MetafileE2E : public CadE2E {};

// Counts pixels whose red, green and blue each differ from the colour by no more than the
// tolerance. Right and bottom are exclusive, and each match adds 1 through the bool.
int CountNear(const Image& image, COLORREF color, int tolerance, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const COLORREF c = image.At(x, y);
            count += std::abs(GetRValue(c) - GetRValue(color)) <= tolerance &&
                     std::abs(GetGValue(c) - GetGValue(color)) <= tolerance &&
                     std::abs(GetBValue(c) - GetBValue(color)) <= tolerance;
        }
    return count;
}

// A square outline with a circle inside, 0…100 × 0…100.
std::string SquareAndCircle() {
    // DXF is a list of pairs, a group code on one line and its value on the next: 10 and 20 are x
    // and y, 40 is the radius. The outline repeats its first corner as a fifth vertex, which
    // closes the square without a closed flag.
    std::string dxf = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    dxf += "  0\r\nLWPOLYLINE\r\n 10\r\n0\r\n 20\r\n0\r\n 10\r\n100\r\n 20\r\n0\r\n 10\r\n100\r\n 20\r\n100\r\n"
           " 10\r\n0\r\n 20\r\n100\r\n 10\r\n0\r\n 20\r\n0\r\n";
    dxf += "  0\r\nCIRCLE\r\n 10\r\n50\r\n 20\r\n50\r\n 40\r\n25\r\n";
    return dxf + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

// The top face (z = 1) of a unit cube as two triangles, then the front face.
std::string BinaryCubeFaces() {
    // Each row is one STL record: the normal, then three corners, 12 floats in all.
    const float triangles[][12] = {
        {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1},
        {0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}, {0, -1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1},
    };
    // Binary STL is an 80-byte header, a 4-byte count and 50 bytes per triangle: 48 of floats and
    // 2 of attributes. Four triangles make 84 + 200 = 284 bytes, and the count must match the rows
    // above.
    std::string out(80, ' ');
    const uint32_t count = 4;
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& t : triangles) {
        out.append(reinterpret_cast<const char*>(t), sizeof(t));
        out.append(2, '\0');
    }
    return out;
}

}  // namespace

TEST_F(DxfE2E, InTheViewerAndAsThumbnail) {
    const std::wstring path = folder / L"plan.dxf";
    WriteFileBytes(path, SquareAndCircle());
    const std::wstring shot = folder / L"shot.png";
    const HostRun run = Host({L"--load", path, L"--screenshot", shot});
    ASSERT_TRUE(run.Said("load 1"));
    Image image;
    ASSERT_TRUE(ReadPngFile(shot, image));
    // The view lies left of the information panel, below the toolbar.
    EXPECT_GT(CountNear(image, kInk, 60, 0, 72, 578, 664), 600) << "the square and the circle";
    EXPECT_GT(image.CountColor(kWhite, 0, 72, 578, 664), 30000) << "on a white drawing";

    const Image thumb = Thumbnail(path);
    EXPECT_GT(CountNear(thumb, kInk, 40, 0, 0, 256, 256), 200);
    // The circle's centre is also the centre of the square, so a drawing fitted in the middle puts
    // it at (128, 128), clear of both outlines.
    EXPECT_EQ(thumb.At(128, 128), kWhite) << "inside the circle";
}

TEST_F(StlE2E, Thumbnail) {
    const std::wstring path = folder / L"cube.stl";
    WriteFileBytes(path, BinaryCubeFaces());
    const Image thumb = Thumbnail(path);
    // The two faces have different normals and so different shades. A tolerance of 2 keeps the
    // counts apart, since the greens alone differ by 22.
    EXPECT_GT(CountNear(thumb, RGB(56, 116, 176), 2, 0, 0, 256, 256), 3000) << "the top face";
    EXPECT_GT(CountNear(thumb, RGB(45, 94, 143), 2, 0, 0, 256, 256), 1000) << "the front face";
}

TEST_F(MetafileE2E, Thumbnail) {
    const std::wstring path = folder / L"shapes.emf";
    HDC screen = GetDC(nullptr);
    // The frame is in hundredths of a millimetre, so this is 254 × 127 mm.
    const RECT frame{0, 0, 25400, 12700};
    HDC dc = CreateEnhMetaFileW(screen, path.c_str(), &frame, nullptr);
    // Turns the frame's millimetres into device pixels, the units FillRect draws in. On a screen
    // of 1920 pixels over 508 mm the width is 254 × 1920 / 508 = 960. The screen DC must still be
    // held for these queries.
    const int width = MulDiv(254, GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, HORZSIZE));
    const int height = MulDiv(127, GetDeviceCaps(screen, VERTRES), GetDeviceCaps(screen, VERTSIZE));
    ReleaseDC(nullptr, screen);
    ASSERT_NE(dc, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(220, 30, 20));
    const RECT left{0, 0, width / 2, height};
    FillRect(dc, &left, red);
    DeleteObject(red);
    // Closing the DC completes the file and returns a handle; deleting that handle frees it but
    // leaves the file on disk for the thumbnail.
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));

    const Image thumb = Thumbnail(path);
    // 2 : 1 into 256 × 256: 256 × 128 in the middle of the canvas, left half red.
    EXPECT_EQ(CountNear(thumb, RGB(220, 30, 20), 3, 8, 80, 120, 176), 112 * 96);
    // The unpainted half covers x 128 to 256 and y 64 to 192; the sample stays inside it, away
    // from the seam and the edges, so an exact count holds.
    EXPECT_EQ(CountNear(thumb, kWhite, 3, 136, 80, 190, 176), 54 * 96);
}
