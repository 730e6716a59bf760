/*
 * Builds EMF and WMF pictures record by record, and one WMF recorded by GDI itself. EmfRecord and
 * WmfRecord encode single records, the RedLeftHalf functions string them into a drawing, and
 * EnhancedMetafile or PlaceableWindowsMetafile adds the header and end record. Sizes, counts and
 * checksums are filled in after the bytes they describe exist. Numbers are copied in memory order,
 * which is little-endian on Windows.
 */
#include "tests/support/metafile_fixtures.h"

#include <algorithm>
#include <cstring>

#include "tests/support/test_support.h"

namespace {

// Overwrites bytes in place, so the string must already reach past `offset`; the Append functions
// grow it instead.
void Put32(std::string& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
void Put16(std::string& bytes, size_t offset, uint16_t value) { std::memcpy(&bytes[offset], &value, 2); }
void Append32(std::string& bytes, uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); }
void Append16(std::string& bytes, uint16_t value) { bytes.append(reinterpret_cast<const char*>(&value), 2); }

constexpr COLORREF kRed = RGB(220, 30, 20);

}  // namespace

std::string EmfRecord(uint32_t type, const std::vector<int32_t>& fields) {
    std::string record;
    Append32(record, type);
    // The size is in bytes and includes type and size: four fields give 8 + 16 = 24.
    Append32(record, static_cast<uint32_t>(8 + 4 * fields.size()));
    for (int32_t field : fields) Append32(record, static_cast<uint32_t>(field));
    return record;
}

std::string EnhancedMetafile(int width, int height, const std::string& records) {
    std::string file(88, '\0');
    Put32(file, 0, 1);
    Put32(file, 4, 88);
    Put32(file, 16, static_cast<uint32_t>(width - 1));  // bounds, inclusive
    Put32(file, 20, static_cast<uint32_t>(height - 1));
    // At 96 pixels per inch, 96 pixels are 2540 units; the division rounds down, so 100 pixels
    // become 2645.
    Put32(file, 32, static_cast<uint32_t>(width * 2540 / 96));  // frame, 0.01 mm
    Put32(file, 36, static_cast<uint32_t>(height * 2540 / 96));
    Put32(file, 40, 0x464D4520);
    Put32(file, 44, 0x10000);
    Put16(file, 56, 4);  // handles
    Put32(file, 72, 960);  // reference device: 960 × 960 pixels on 254 × 254 mm
    Put32(file, 76, 960);
    Put32(file, 80, 254);
    Put32(file, 84, 254);
    file += records;
    // The end record is 8 + 12 = 20 bytes long and repeats that length in its last field.
    file += EmfRecord(14, {0, 16, 20});
    Put32(file, 48, static_cast<uint32_t>(file.size()));
    uint32_t count = 0;
    // The walk starts at the header, which counts as a record through its size of 88 written
    // above. Caller records need a true, non-zero size for the walk to move on. EmfRedLeftHalf
    // gives 1 + 4 + 1 = 6.
    for (size_t offset = 0; offset + 8 <= file.size(); ++count) {
        uint32_t size;
        std::memcpy(&size, &file[offset + 4], 4);
        offset += size;
    }
    Put32(file, 52, count);
    return file;
}

// The brush takes handle 1, and the high bit marks NULL_PEN as a stock object. Without a pen a
// rectangle loses one more pixel at the right and bottom, hence the + 1: a width of 100 fills
// columns 0 to 49.
std::string EmfRedLeftHalf(int width, int height) {
    return EmfRecord(39, {1, BS_SOLID, static_cast<int32_t>(kRed), 0}) +  // CREATEBRUSHINDIRECT
           EmfRecord(37, {1}) +                                          // SELECTOBJECT
           EmfRecord(37, {static_cast<int32_t>(0x80000000u | NULL_PEN)}) +
           EmfRecord(43, {0, 0, width / 2 + 1, height + 1});  // RECTANGLE
}

std::string WmfRecord(uint16_t function, const std::vector<int16_t>& parameters) {
    std::string record;
    // WMF sizes are in 16-bit words: two for the size, one for the function, then the parameters,
    // so a rectangle takes 7.
    Append32(record, static_cast<uint32_t>(3 + parameters.size()));
    Append16(record, function);
    for (int16_t parameter : parameters) Append16(record, static_cast<uint16_t>(parameter));
    return record;
}

std::string PlaceableWindowsMetafile(int width, int height, const std::string& records, uint16_t headerWords) {
    std::string file(22, '\0');
    Put32(file, 0, 0x9AC6CDD7);
    Put16(file, 10, static_cast<uint16_t>(width));
    Put16(file, 12, static_cast<uint16_t>(height));
    Put16(file, 14, 96);
    uint16_t checksum = 0;
    // The checksum is the XOR of the ten words before it, so the fields above must be set first.
    for (size_t i = 0; i < 20; i += 2) {
        uint16_t word;
        std::memcpy(&word, &file[i], 2);
        checksum ^= word;
    }
    Put16(file, 20, checksum);
    std::string metafile(18, '\0');
    Put16(metafile, 0, 1);
    // Stored as given, though the header built here is 9 words long, so a test can claim another
    // size.
    Put16(metafile, 2, headerWords);
    Put16(metafile, 4, 0x300);
    Put16(metafile, 10, 2);  // objects
    metafile += records;
    metafile += WmfRecord(0, {});
    // Counted in words from the start of the inner metafile; the 22 placeable bytes are left out.
    Put32(metafile, 6, static_cast<uint32_t>(metafile.size() / 2));
    uint32_t largest = 0;  // in words, as players size their record buffer by it
    for (size_t offset = 18; offset + 4 <= metafile.size();) {
        uint32_t words;
        std::memcpy(&words, &metafile[offset], 4);
        // A record claims at least its own 3 words; a smaller claim ends the walk, which a size of
        // 0 would otherwise keep in place.
        if (words < 3) break;
        largest = std::max(largest, words);
        offset += 2 * size_t{words};
    }
    Put32(metafile, 12, largest);
    return file + metafile;
}

// WMF stores parameters in reverse, so height comes before width and a rectangle reads bottom,
// right, top, left.
std::string WmfRedLeftHalf(int width, int height) {
    // A colour fills two parameters, low word first: RGB(220, 30, 20) is 0x00141EDC, split into
    // 0x1EDC and 0x0014.
    const int16_t red[2] = {static_cast<int16_t>(kRed & 0xFFFF), static_cast<int16_t>(kRed >> 16)};
    return WmfRecord(0x020B, {0, 0}) +  // SETWINDOWORG
           WmfRecord(0x020C, {static_cast<int16_t>(height), static_cast<int16_t>(width)}) +  // SETWINDOWEXT
           WmfRecord(0x02FC, {BS_SOLID, red[0], red[1], 0}) +  // CREATEBRUSHINDIRECT
           WmfRecord(0x012D, {0}) +                             // SELECTOBJECT
           WmfRecord(0x041B, {static_cast<int16_t>(height), static_cast<int16_t>(width / 2), 0, 0}) +  // RECTANGLE
           // A dot in the far corner: GDI+ under Wine stretches what was drawn,
           // not the placeable box, over the picture.
           WmfRecord(0x041B, {static_cast<int16_t>(height), static_cast<int16_t>(width),
                              static_cast<int16_t>(height - 1), static_cast<int16_t>(width - 1)});
}

bool WriteGdiWindowsMetafile(const std::wstring& path, int width, int height) {
    // GDI writes a metafile without the placeable header, so it records into a neighbouring file
    // that is read back and deleted below.
    const std::wstring records = path + L".records";
    HDC dc = CreateMetaFileW(records.c_str());
    if (!dc) return false;
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, width, height, nullptr);
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ oldBrush = SelectObject(dc, red);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 0, 0, width / 2 + 1, height + 1);
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(20, 40, 210));
    SelectObject(dc, blue);
    MoveToEx(dc, width * 3 / 4, 0, nullptr);
    LineTo(dc, width * 3 / 4, height);
    TextOutW(dc, width / 2, height / 2, L"GDI", 3);
    // The old pen and brush go back first, because GDI does not delete objects that are still
    // selected.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(blue);
    DeleteObject(red);
    HMETAFILE wmf = CloseMetaFile(dc);
    if (!wmf) return false;
    // Frees the handle but leaves the file on disk, which is read next.
    DeleteMetaFile(wmf);
    const std::string body = ReadFileBytes(records);
    DeleteFileW(records.c_str());
    if (body.size() < 18) return false;
    // The placeable checksum covers its own header alone, so the first 22 bytes of an empty
    // metafile fit in front of the body GDI recorded.
    std::string placeable = PlaceableWindowsMetafile(width, height, "").substr(0, 22);
    WriteFileBytes(path, placeable + body);
    return true;
}
