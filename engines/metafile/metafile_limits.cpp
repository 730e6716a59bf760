/*
 * Walks the records of a metafile before it is played and cuts the file at the first one that
 * draws too far outside the picture or exceeds a budget. LimitMetafileForPlaying picks the walker:
 * EmfWalker follows the coordinate mapping to device pixels, and WmfWalker follows the logical
 * window. Both charge points, filled points and edge heights to a Budget. A cut file gets a new
 * end record and corrected totals in its header. The record readers do no range tests, so the
 * structural check has to come first.
 */
#include "engines/metafile/metafile_limits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engines/metafile/metafile_parse.h"

namespace {

// Copied bytewise because a record field need not be aligned in the string. The caller guarantees
// that the bytes at the offset exist.
uint16_t Word(std::string_view bytes, size_t offset) {
    uint16_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}
int16_t Short(std::string_view bytes, size_t offset) { return static_cast<int16_t>(Word(bytes, offset)); }
uint32_t Dword(std::string_view bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}
int32_t Long(std::string_view bytes, size_t offset) { return static_cast<int32_t>(Dword(bytes, offset)); }
float Float(std::string_view bytes, size_t offset) {
    float value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}
// Overwrites bytes in place; the string has to be long enough already.
void PutWord(std::string& bytes, size_t offset, uint16_t value) { std::memcpy(&bytes[offset], &value, 2); }
void PutDword(std::string& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }

// Counts work and remembers the first limit broken.
struct Budget {
    // Its `cut` flag decides whether the file is rebuilt. Callers stop at the first false, so
    // `why` names the first limit broken.
    MetafileLimitReport report;
    // Filled points count twice, once in the total and once in the fill sum. A sum exactly at its
    // budget still passes.
    bool Spend(uint64_t points, bool filled) {
        report.points += points;
        if (filled) report.fillPoints += points;
        if (report.points > kMetafilePointBudget) return Fail("point budget");
        if (report.fillPoints > kMetafileFillPointBudget) return Fail("fill budget");
        return true;
    }
    // Vertical extent of filled edges, in picture heights.
    bool SpendSpan(double heights) {
        report.fillSpan += heights;
        // Written as a negation so that NaN, for which every comparison is false, breaks the limit
        // as well.
        if (!(report.fillSpan <= kMetafileFillSpanBudget)) return Fail("fill span");
        return true;
    }
    // Returns false so that a test can end in `|| Fail(...)` and pass the result straight up.
    bool Fail(const char* why) {
        report.cut = true;
        report.why = why;
        return false;
    }
};

// --- Enhanced metafiles ------------------------------------------------------

// Logical to reference-device mapping as GDI keeps it while it plays a file:
// world transform, then window to viewport.
struct EmfMapping {
    // Starts as the identity. A point is a row vector: x × eM11 + y × eM21 + eDx gives the new x.
    double world[6] = {1, 0, 0, 1, 0, 0};  // eM11 eM12 eM21 eM22 eDx eDy
    int32_t mapMode = 1;                    // MM_TEXT
    double windowOrgX = 0, windowOrgY = 0, windowExtX = 1, windowExtY = 1;
    double viewportOrgX = 0, viewportOrgY = 0, viewportExtX = 1, viewportExtY = 1;
};

struct EmfDevice {
    // LimitEnhanced fills these in from the header; they stay 1 if the header has no positive
    // device sizes.
    double pixelsPerMmX = 1, pixelsPerMmY = 1;
};

// Window and viewport extents in force for the mapping's mode.
void Extents(const EmfMapping& m, const EmfDevice& device, double* scaleX, double* scaleY) {
    // The fixed modes define a unit by physical length. At 4 pixels per mm, MM_LOMETRIC gives 4 ÷
    // 10 = 0.4 pixels a unit, so 100 units are 40 pixels. The vertical scale is negated because y
    // points up in these modes.
    double unitsPerMm = 0;
    switch (m.mapMode) {
        case 2: unitsPerMm = 10; break;             // MM_LOMETRIC
        case 3: unitsPerMm = 100; break;            // MM_HIMETRIC
        case 4: unitsPerMm = 100 / 25.4; break;     // MM_LOENGLISH
        case 5: unitsPerMm = 1000 / 25.4; break;    // MM_HIENGLISH
        case 6: unitsPerMm = 1440 / 25.4; break;    // MM_TWIPS
        case 7:                                      // MM_ISOTROPIC: the smaller scale on both axes
        // The window extents divided by here cannot be 0: they start at 1, records that set a 0
        // are ignored, and scaling one down to 0 ends the walk.
        case 8: {                                    // MM_ANISOTROPIC
            *scaleX = m.viewportExtX / m.windowExtX;
            *scaleY = m.viewportExtY / m.windowExtY;
            // A viewport of 800 × 600 over a window of 400 × 100 gives scales 2 and 6, and both
            // become 2. copysign keeps an axis that was flipped flipped.
            if (m.mapMode == 7) {
                const double scale = std::min(std::fabs(*scaleX), std::fabs(*scaleY));
                *scaleX = std::copysign(scale, *scaleX);
                *scaleY = std::copysign(scale, *scaleY);
            }
            return;
        }
        default: *scaleX = *scaleY = 1; return;  // MM_TEXT and unknown modes
    }
    *scaleX = device.pixelsPerMmX / unitsPerMm;
    *scaleY = -device.pixelsPerMmY / unitsPerMm;
}

// Replays the mapping state of the file record by record. `box` is the picture in device pixels,
// `saved` is the SAVEDC stack, and `budget` holds the sums and the reason for a cut. Record
// changes the mapping, and the drawing records after it are measured with what it left.
struct EmfWalker {
    DrawingBox box;
    EmfDevice device;
    EmfMapping mapping;
    std::vector<EmfMapping> saved;
    Budget budget;

    // Applies the world transform, then window to viewport. With window origin 100, scale 0.5 and
    // viewport origin 20, page x = 300 becomes (300 − 100) × 0.5 + 20 = 120.
    void Device(double x, double y, double* dx, double* dy) const {
        const double* w = mapping.world;
        const double pageX = x * w[0] + y * w[2] + w[4], pageY = x * w[1] + y * w[3] + w[5];
        double scaleX, scaleY;
        Extents(mapping, device, &scaleX, &scaleY);
        // MM_TEXT only shifts by the two origins; its extents play no part.
        const bool scaled = mapping.mapMode != 1;
        *dx = scaled ? (pageX - mapping.windowOrgX) * scaleX + mapping.viewportOrgX : pageX - mapping.windowOrgX + mapping.viewportOrgX;
        *dy = scaled ? (pageY - mapping.windowOrgY) * scaleY + mapping.viewportOrgY : pageY - mapping.windowOrgY + mapping.viewportOrgY;
    }
    // Hands back the device y as well, so that callers can add up edge heights without mapping
    // twice.
    bool Point(double x, double y, double* deviceY = nullptr) {
        double dx, dy;
        Device(x, y, &dx, &dy);
        if (deviceY) *deviceY = dy;
        return InsideDrawingLimits(box, dx, dy) || budget.Fail("coordinates");
    }
    // At least 1, because spans are divided by it.
    double Height() const { return std::max(box.bottom - box.top, 1.0); }
    // A length (pen width, font height) drawn at the current scale.
    bool Length(double length) {
        double x0, y0, x1, y1;
        // Mapping two points and subtracting cancels all offsets, which leaves the scale alone.
        // The larger axis counts.
        Device(0, 0, &x0, &y0);
        Device(length, length, &x1, &y1);
        const double size = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
        const double picture = std::max({box.right - box.left, box.bottom - box.top, 1.0});
        // The limit is the longer side of the picture plus the margin on both sides.
        return (std::isfinite(size) && size <= picture * (1 + 2 * kDrawingMarginPictures)) || budget.Fail("length");
    }
    // All four corners are mapped because a rotation or shear can throw any of them outside. The
    // two upright edges count for the span, so a rectangle as high as the picture costs 2.
    bool Box(std::string_view r, size_t at) {
        double top, bottom;
        return budget.Spend(4, true) && Point(Long(r, at), Long(r, at + 4), &top) &&
               Point(Long(r, at + 8), Long(r, at + 12), &bottom) && Point(Long(r, at), Long(r, at + 12)) &&
               Point(Long(r, at + 8), Long(r, at + 4)) && budget.SpendSpan(2 * std::fabs(bottom - top) / Height());
    }
    bool Points(std::string_view r, size_t at, uint64_t count, bool shortPoints, bool filled) {
        // Charged before the loop, so a huge count is refused without reading its points.
        if (!budget.Spend(count, filled)) return false;
        // A point takes 4 bytes as two 16-bit values, or 8 as two 32-bit ones.
        const size_t step = shortPoints ? 4 : 8;
        double first = 0, previous = 0, span = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const size_t p = at + static_cast<size_t>(i) * step;
            double y = 0;
            const bool inside =
                shortPoints ? Point(Short(r, p), Short(r, p + 2), &y) : Point(Long(r, p), Long(r, p + 4), &y);
            if (!inside) return false;
            // The first point has no predecessor, so it only marks where the outline has to close.
            // In a picture 200 high, y values 0, 100, 100, 0 give 100 + 0 + 100, the closing edge
            // adds 0, and the span is 1.
            if (i == 0) first = y;
            else span += std::fabs(y - previous);
            previous = y;
        }
        // Open lines are not filled and cost no span.
        if (!filled) return true;
        return budget.SpendSpan((span + std::fabs(previous - first)) / Height());
    }
    // Destination rectangle of a blit: origin and extent.
    bool Destination(int32_t x, int32_t y, int32_t cx, int32_t cy) {
        // The sums are made in double, since a 32-bit origin plus extent could overflow. Negative
        // extents are fine: the corner just lies on the other side.
        return budget.Spend(2, false) && Point(x, y) && Point(double(x) + cx, double(y) + cy);
    }
    // The six values come from floats in the file and may be infinite or NaN. The mapping is
    // replaced only when all of them are finite.
    bool Transform(const double next[6]) {
        for (int i = 0; i < 6; ++i)
            if (!std::isfinite(next[i])) return budget.Fail("transform");
        std::copy(next, next + 6, mapping.world);
        return true;
    }
    bool Record(uint32_t type, std::string_view r);
};

// A transform is six consecutive 4-byte floats, 24 bytes in all.
void ReadXform(std::string_view r, size_t at, double out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = Float(r, at + 4 * i);
}

// a × b, as GDI's CombineTransform: apply a first, then b.
void Combine(const double a[6], const double b[6], double out[6]) {
    // Built in a temporary so that `out` may be one of the inputs. The offset of `a` passes
    // through the matrix of `b`: a shift by 10 followed by a scale of 2 shifts by 20.
    const double result[6] = {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
                              a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
                              a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
    std::copy(result, result + 6, out);
}

// Sizes were checked by the structural pass: each record holds the fixed
// part of its type, and counted arrays fit.
bool EmfWalker::Record(uint32_t type, std::string_view r) {
    // Offsets count from the start of the record, including its 8 bytes of type and size. False
    // comes back only once the budget has noted a reason, and the caller then drops this record
    // and the rest.
    switch (type) {
        // The bounds fill bytes 8 to 23, the count is at 24 and the points start at 28. Types 85
        // to 89 are the same calls with 16-bit points; only the polygon is filled.
        case 2: case 3: case 4: case 5: case 6:  // POLYBEZIER … POLYLINETO
            return Points(r, 28, Dword(r, 24), false, type == 3);
        case 85: case 86: case 87: case 88: case 89:
            return Points(r, 28, Dword(r, 24), true, type == 86);
        // One 4-byte count per polygon comes before the points, so three polygons put them at 32 +
        // 12 = 44. All outlines are walked as one, which means that the jumps between them add to
        // the span too.
        case 7: case 8: case 90: case 91:  // POLYPOLYLINE, POLYPOLYGON
            return Points(r, 32 + 4 * size_t{Dword(r, 24)}, Dword(r, 28), type >= 90, type == 8 || type == 91);
        // Charged as filled, like its 16-bit form below.
        case 56: return Points(r, 28, Dword(r, 24), false, true);  // POLYDRAW
        case 92: return Points(r, 28, Dword(r, 24), true, true);
        // Moving the pen is tested too, so a line cannot start from a far-off position.
        case 27: case 54: return budget.Spend(1, false) && Point(Long(r, 8), Long(r, 12));  // MOVETOEX, LINETO
        case 42: case 43: case 44: return Box(r, 8);  // ELLIPSE, RECTANGLE, ROUNDRECT
        // ARC, CHORD, PIE, ARCTO: the radial points only give directions.
        case 45: case 46: case 47: case 55: return Box(r, 8);
        // Tests two opposite corners of the square around the circle, worked out in double so that
        // a large radius cannot overflow.
        case 41: {  // ANGLEARC: centre and radius
            const double x = Long(r, 8), y = Long(r, 12), radius = Dword(r, 16);
            return budget.Spend(4, false) && Point(x - radius, y - radius) && Point(x + radius, y + radius);
        }
        // The reference point follows the bounds, the graphics mode and two scales. Only this
        // point is tested, not the extent of the text.
        case 83: case 84: return budget.Spend(1, false) && Point(Long(r, 36), Long(r, 40));  // EXTTEXTOUT
        case 76: case 77: case 78: case 114: case 116:  // BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT
            return Destination(Long(r, 24), Long(r, 28), Long(r, 32), Long(r, 36));
        // Three corners of a parallelogram; the fourth follows from them.
        case 79: return Points(r, 24, 3, false, false);  // PLGBLT
        // This call draws at source size, so the extent is the source's, stored behind the source
        // position.
        case 80: return Destination(Long(r, 24), Long(r, 28), Long(r, 40), Long(r, 44));  // SETDIBITSTODEVICE
        // The destination extent stands near the end of the fixed part, far from its origin.
        case 81: return Destination(Long(r, 24), Long(r, 28), Long(r, 72), Long(r, 76));  // STRETCHDIBITS
        // Charges the vertices as filled points but adds no edge span. The table starts at 36, so
        // vertex 2 has its x at 68 and its y at 72.
        case 118: {  // GRADIENTFILL: vertices of 16 bytes
            const uint64_t vertices = Dword(r, 24);
            if (!budget.Spend(vertices, true)) return false;
            for (uint64_t i = 0; i < vertices; ++i)
                if (!Point(Long(r, 36 + 16 * size_t(i)), Long(r, 40 + 16 * size_t(i)))) return false;
            return true;
        }
        // Pens and fonts are measured under the mapping in force when they are created.
        case 38: return Length(Long(r, 16));                       // CREATEPEN: width
        case 95: return Length(Dword(r, 32));                      // EXTCREATEPEN
        // The height can be negative, which asks for character height instead of cell height, so
        // its size alone is tested. A record too short to hold one passes.
        case 82: return r.size() < 16 || Length(std::fabs(double(Long(r, 12))));    // EXTCREATEFONTINDIRECTW: height
        case 17: mapping.mapMode = Long(r, 8); return true;        // SETMAPMODE
        case 9: case 11: {  // SETWINDOWEXTEX, SETVIEWPORTEXTEX: GDI ignores an extent of 0
            const int32_t cx = Long(r, 8), cy = Long(r, 12);
            // One zero is enough to leave both extents as they were.
            if (!cx || !cy) return true;
            (type == 9 ? mapping.windowExtX : mapping.viewportExtX) = cx;
            (type == 9 ? mapping.windowExtY : mapping.viewportExtY) = cy;
            return true;
        }
        case 10: mapping.windowOrgX = Long(r, 8); mapping.windowOrgY = Long(r, 12); return true;
        case 12: mapping.viewportOrgX = Long(r, 8); mapping.viewportOrgY = Long(r, 12); return true;
        case 31: case 32: {  // SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX: num x / denom x, num y / denom y
            const double xNum = Long(r, 8), xDenom = Long(r, 12), yNum = Long(r, 16), yDenom = Long(r, 20);
            // A record with any zero factor is skipped and leaves the mapping as it was.
            if (!xNum || !xDenom || !yNum || !yDenom) return true;
            double& extX = type == 31 ? mapping.viewportExtX : mapping.windowExtX;
            double& extY = type == 31 ? mapping.viewportExtY : mapping.windowExtY;
            // Extents stay whole numbers: 1000 × 3 ÷ 7 = 428.57 becomes 428.
            extX = std::trunc(extX * xNum / xDenom);
            extY = std::trunc(extY * yNum / yDenom);
            // 3 × 1 ÷ 4 = 0.75 truncates to 0, and a window extent of 0 would be a divisor in
            // Extents, so the walk ends here.
            if (!extX || !extY) return budget.Fail("transform");
            return true;
        }
        case 35: {  // SETWORLDTRANSFORM
            double next[6];
            ReadXform(r, 8, next);
            return Transform(next);
        }
        case 36: {  // MODIFYWORLDTRANSFORM
            double given[6], next[6];
            ReadXform(r, 8, given);
            // The mode stands behind the 24-byte matrix, at 8 + 24 = 32. An unknown mode leaves
            // the transform unchanged.
            switch (Dword(r, 32)) {
                case 1: { const double identity[6] = {1, 0, 0, 1, 0, 0}; return Transform(identity); }
                // Left means that the given matrix acts on points first; right means that it acts
                // after the current one.
                case 2: Combine(given, mapping.world, next); return Transform(next);  // MWT_LEFTMULTIPLY
                case 3: Combine(mapping.world, given, next); return Transform(next);  // MWT_RIGHTMULTIPLY
                case 4: return Transform(given);
                default: return true;
            }
        }
        case 33:  // SAVEDC
            // Bounds the memory a file can claim by saving without restoring.
            if (saved.size() >= 1024) return budget.Fail("saved states");
            saved.push_back(mapping);
            return true;
        case 34: {  // RESTOREDC: a negative index counts back from the latest
            const int32_t index = Long(r, 8);
            // Zero, positive and too deep indexes change nothing. Widening to 64 bits first allows
            // the lowest 32-bit value to be negated.
            if (index >= 0 || uint64_t(-int64_t(index)) > saved.size()) return true;
            // With three states saved, index −2 resizes to 3 − 2 + 1 = 2; the second state becomes
            // current and is then removed, leaving one.
            saved.resize(saved.size() - size_t(-int64_t(index)) + 1);
            mapping = saved.back();
            saved.pop_back();
            return true;
        }
        // Types not listed are kept without charging points, but they still count towards the
        // record budget.
        default: return true;
    }
}

std::string LimitEnhanced(std::string_view file, Budget* budget) {
    EmfWalker walker;
    // Picture box: the bounds (inclusive, device units) joined with the frame
    // (0.01 mm) measured on the reference device.
    const double pixelsX = Long(file, 72), pixelsY = Long(file, 76);  // szlDevice
    const double mmX = Long(file, 80), mmY = Long(file, 84);          // szlMillimeters
    // A device of 1920 pixels over 480 mm gives 4 pixels per mm, so a frame edge at 21000 is 210
    // mm or 840 pixels.
    if (mmX > 0 && mmY > 0 && pixelsX > 0 && pixelsY > 0) walker.device = {pixelsX / mmX, pixelsY / mmY};
    // The + 1 turns the inclusive right and bottom edges into exclusive ones.
    DrawingBox box{double(Long(file, 8)), double(Long(file, 12)), double(Long(file, 16)) + 1, double(Long(file, 20)) + 1};
    const DrawingBox frame{Long(file, 24) / 100.0 * walker.device.pixelsPerMmX, Long(file, 28) / 100.0 * walker.device.pixelsPerMmY,
                           Long(file, 32) / 100.0 * walker.device.pixelsPerMmX, Long(file, 36) / 100.0 * walker.device.pixelsPerMmY};
    // Empty bounds leave the frame as the only box. If both hold something the union counts, and
    // an empty frame leaves the bounds alone.
    if (box.right <= box.left || box.bottom <= box.top) {
        box = frame;
    } else if (frame.right > frame.left && frame.bottom > frame.top) {
        box = {std::min(box.left, frame.left), std::min(box.top, frame.top), std::max(box.right, frame.right),
               std::max(box.bottom, frame.bottom)};
    }
    walker.box = box;

    const uint64_t totalBytes = Dword(file, 48);
    // Starts behind the header record, whose own size stands at byte 4.
    uint64_t offset = Dword(file, 4);
    // The 64-bit offset cannot wrap when a 32-bit size is added. At least the type and size of a
    // record have to lie within the total.
    while (offset + 8 <= totalBytes) {
        const uint32_t type = Dword(file, size_t(offset));
        const uint32_t size = Dword(file, size_t(offset) + 4);
        if (type == 14) break;  // EOF
        // Tested before the record is measured, so at most this many records are kept besides the
        // header and the end.
        if (walker.budget.report.recordsKept >= kMetafileRecordBudget) {
            walker.budget.Fail("record budget");
            break;
        }
        // On failure `offset` still points to the start of the refused record, which is where the
        // file is cut.
        if (!walker.Record(type, file.substr(size_t(offset), size))) break;
        ++walker.budget.report.recordsKept;
        offset += size;
    }
    *budget = walker.budget;
    // A file within the limits is returned byte for byte, with its own end record and palette.
    if (!budget->report.cut) return std::string(file);
    // The records kept, then an end record (no palette).
    std::string cut(file.substr(0, size_t(offset)));
    // Type 14, 20 bytes long, no palette entries, palette offset 16, and the length repeated at
    // the end: five values of 4 bytes make the 20.
    const uint32_t end[5] = {14, 20, 0, 16, 20};
    cut.append(reinterpret_cast<const char*>(end), sizeof(end));
    // The header's totals have to match the shorter file. Ten records kept give a count of 12.
    PutDword(cut, 48, uint32_t(cut.size()));
    PutDword(cut, 52, uint32_t(budget->report.recordsKept + 2));  // header and end included
    PutDword(cut, 68, 0);  // nPalEntries: the palette went with the old end record
    return cut;
}

// --- Windows metafiles -------------------------------------------------------

struct WmfWalker {
    // Starts as the placeable bounds and then follows the window records. Right may be less than
    // left, and bottom less than top, in a mirrored picture.
    DrawingBox window;  // logical window the picture is mapped from
    Budget budget;

    // Normalised to the window, so that the margin is in picture sizes and
    // heights are fractions of the picture's.
    double Height() const { return window.bottom - window.top ? window.bottom - window.top : 1; }
    bool Point(double x, double y) {
        const double width = window.right - window.left;
        const DrawingBox unit{0, 0, 1, 1};
        // With a window from 1000 down to 0, x = 250 gives (250 − 1000) ÷ −1000 = 0.75, so
        // mirrored windows need no special case. A side of 0 is divided by 1 instead.
        const double u = (x - window.left) / (width ? width : 1), v = (y - window.top) / Height();
        return InsideDrawingLimits(unit, u, v) || budget.Fail("coordinates");
    }
    // Parameters hold y before x, and boxes as bottom, right, top, left.
    bool Box(std::string_view p, size_t at) {
        const double bottom = Short(p, at), right = Short(p, at + 2), top = Short(p, at + 4), left = Short(p, at + 6);
        // fabs is needed because the height is negative when the window runs upwards.
        return budget.Spend(4, true) && Point(left, top) && Point(right, bottom) && Point(left, bottom) &&
               Point(right, top) && budget.SpendSpan(2 * std::fabs(bottom - top) / std::fabs(Height()));
    }
    // Charges a single point and swaps the stored order, y before x, for Point.
    bool YX(std::string_view p, size_t at) { return budget.Spend(1, false) && Point(Short(p, at + 2), Short(p, at)); }
    // Unlike other parameters, point arrays hold x before y.
    bool Points(std::string_view p, size_t at, uint64_t count, bool filled) {
        if (!budget.Spend(count, filled)) return false;
        double span = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const size_t point = at + 4 * size_t(i);
            if (!Point(Short(p, point), Short(p, point + 2))) return false;
            // For the first point this reads the y of the last one, so the closing edge is counted
            // at the start. For the others `point - 2` is the y of the point before.
            const double previous = Short(p, i ? point - 2 : at + 4 * size_t(count - 1) + 2);
            span += std::fabs(Short(p, point + 2) - previous);
        }
        // Polylines and empty arrays cost no span.
        return !filled || count == 0 || budget.SpendSpan(span / std::fabs(Height()));
    }
    // Destination height, width, y, x at `at`.
    bool Destination(std::string_view p, size_t at) {
        if (at + 8 > p.size()) return true;  // a short form GDI does not draw from
        // The extents are signed, and a negative one puts the second corner on the other side of
        // the origin.
        const double height = Short(p, at), width = Short(p, at + 2), y = Short(p, at + 4), x = Short(p, at + 6);
        return budget.Spend(2, false) && Point(x, y) && Point(x + width, y + height);
    }
    bool Length(double length) {
        const double picture = std::max(window.right - window.left, window.bottom - window.top);
        // Pen and font sizes are in logical units, so they are compared with the longer window
        // side directly; font heights may be negative.
        return std::fabs(length) <= std::max(picture, 1.0) * (1 + 2 * kDrawingMarginPictures) || budget.Fail("length");
    }
    bool Record(uint16_t function, std::string_view p);
};

// Offsets here count from the parameters, behind the 6 bytes of size and function. The window
// records do not come here, because LimitWindows handles them itself.
bool WmfWalker::Record(uint16_t function, std::string_view p) {
    switch (function) {
        case 0x0214: case 0x0213: return YX(p, 0);  // MOVETO, LINETO
        case 0x041F: return YX(p, 4);                // SETPIXEL: colour, y, x
        // Both have a 4-byte colour before the point, and EXTFLOODFILL has a 2-byte mode before
        // that.
        case 0x0419: case 0x0548: return YX(p, function == 0x0548 ? 6 : 4);  // FLOODFILL, EXTFLOODFILL
        case 0x041B: case 0x0418: return Box(p, 0);  // RECTANGLE, ELLIPSE
        case 0x061C: return Box(p, 4);               // ROUNDRECT: corner height and width first
        case 0x0817: case 0x081A: case 0x0830:       // ARC, PIE, CHORD: end, start, box
            return Box(p, 8);
        // A count word, then the points; only the polygon is filled.
        case 0x0324: case 0x0325: return Points(p, 2, Word(p, 0), function == 0x0324);
        case 0x0538: {  // POLYPOLYGON
            // The counts are added up first to find the total. Two polygons of 4 and 3 points put
            // the points at 2 + 4 = 6 and make 7 of them. The 64-bit sum cannot overflow with
            // 16-bit counts.
            const size_t polygons = Word(p, 0);
            uint64_t points = 0;
            for (size_t i = 0; i < polygons; ++i) points += Word(p, 2 + 2 * i);
            return Points(p, 2 + 2 * polygons, points, true);
        }
        case 0x0521: {  // TEXTOUT: length, string, y, x
            // The string is padded to an even length: 5 characters take 6 bytes and put the point
            // at 8, while 4 characters put it at 6.
            const size_t at = 2 + ((Word(p, 0) + 1u) & ~1u);
            return YX(p, at);
        }
        case 0x0A32: return YX(p, 0);  // EXTTEXTOUT
        // A raster operation and the source position take 8 bytes. The form without a bitmap has
        // one more word there, and its parameters end at 10 + 8 = 18 bytes, which tells the two
        // apart.
        case 0x0940: return Destination(p, p.size() <= 18 ? 10 : 8);   // DIBBITBLT, with or without a bitmap
        // Two source extents come on top, hence 12 and 14, and 14 + 8 = 22 bytes for the short
        // form.
        case 0x0B41: return Destination(p, p.size() <= 22 ? 14 : 12);  // DIBSTRETCHBLT
        case 0x0922: return Destination(p, p.size() <= 18 ? 10 : 8);   // BITBLT
        case 0x0B23: return Destination(p, p.size() <= 22 ? 14 : 12);  // STRETCHBLT
        case 0x0F43: return Destination(p, 14);                         // STRETCHDIB
        case 0x0D33: return Destination(p, 10);                         // SETDIBTODEV
        case 0x02FA: return Length(Short(p, 2));                        // CREATEPENINDIRECT: width
        case 0x02FB: return Length(Short(p, 0));                        // CREATEFONTINDIRECT: height
        default: return true;
    }
}

// The walker follows window origin and extent, which place the picture.
std::string LimitWindows(std::string_view placeable, std::string_view metafile, const PlaceableBounds& bounds,
                         Budget* budget) {
    WmfWalker walker;
    walker.window = {double(bounds.left), double(bounds.top), double(bounds.right), double(bounds.bottom)};
    // Sizes in these files count 16-bit words, so they are doubled to get bytes.
    const uint64_t totalBytes = uint64_t{Dword(metafile, 6)} * 2;
    uint64_t offset = 18;
    while (offset + 6 <= totalBytes) {
        const uint64_t recordBytes = uint64_t{Dword(metafile, size_t(offset))} * 2;
        const uint16_t function = Word(metafile, size_t(offset) + 4);
        // Function 0 marks the end record, which is not counted as kept.
        if (function == 0) break;
        if (walker.budget.report.recordsKept >= kMetafileRecordBudget) {
            walker.budget.Fail("record budget");
            break;
        }
        // Relies on the structural check for a record size of at least 3 words; a smaller one
        // would make the subtraction wrap.
        const std::string_view parameters = metafile.substr(size_t(offset) + 6, size_t(recordBytes) - 6);
        if (function == 0x020C) {  // SETWINDOWEXT: y, x; GDI ignores 0
            const int16_t y = Short(parameters, 0), x = Short(parameters, 2);
            if (x && y) {
                // The origin stays and the far edges move, so later points are measured against
                // the new extent.
                walker.window.right = walker.window.left + x;
                walker.window.bottom = walker.window.top + y;
            }
        } else if (function == 0x020B) {
            // Moving the origin keeps the extent: a window from 0 to 1000 moved to 200 runs to
            // 1200.
            const double width = walker.window.right - walker.window.left, height = walker.window.bottom - walker.window.top;
            walker.window.left = Short(parameters, 2), walker.window.top = Short(parameters, 0);
            walker.window.right = walker.window.left + width, walker.window.bottom = walker.window.top + height;
        } else if (!walker.Record(function, parameters)) {
            break;
        }
        ++walker.budget.report.recordsKept;
        offset += recordBytes;
    }
    *budget = walker.budget;
    // `placeable` is empty for a file without that header, so offsets counted from its size work
    // for both forms.
    std::string out(placeable);
    if (!budget->report.cut) {
        out.append(metafile);
    } else {
        out.append(metafile.substr(0, size_t(offset)));
        // An end record: the size of 3 words in two halves, low half first, then function 0.
        const uint16_t end[3] = {3, 0, 0};
        out.append(reinterpret_cast<const char*>(end), sizeof(end));
        // The total is in words and leaves out the placeable header: 18 bytes of header, 76 of
        // records and 6 of end record make 100 bytes, stored as 50.
        PutDword(out, placeable.size() + 6, uint32_t((out.size() - placeable.size()) / 2));
    }
    // Written even to an uncut file. The walk above started at byte 18, and 9 words make a player
    // start there as well.
    PutWord(out, placeable.size() + 2, 9);  // records follow the 18-byte header
    return out;
}

}  // namespace

// Shared by both walkers: the enhanced one passes device pixels with the picture box, the other
// passes fractions of the window with a unit box. The edges of the margin still count as inside.
bool InsideDrawingLimits(const DrawingBox& box, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // Holds however large a box the file claims, since the margin grows with the box.
    if (std::fabs(x) > kDrawingAbsoluteLimit || std::fabs(y) > kDrawingAbsoluteLimit) return false;
    // A flat or inverted box is treated as 1 wide or high, so that it still has a margin.
    const double width = std::max(box.right - box.left, 1.0), height = std::max(box.bottom - box.top, 1.0);
    const double marginX = width * kDrawingMarginPictures, marginY = height * kDrawingMarginPictures;
    return x >= box.left - marginX && x <= box.left + width + marginX && y >= box.top - marginY &&
           y <= box.top + height + marginY;
}

std::string LimitMetafileForPlaying(std::string_view file, MetafileLimitReport* report) {
    Budget budget;
    std::string out;
    // An enhanced file needs its 88-byte fixed header, a first record of type 1 and the signature
    // at byte 40. Everything else is taken for a Windows metafile.
    if (file.size() >= 88 && Dword(file, 0) == 1 && Dword(file, 40) == 0x464D4520) {
        out = LimitEnhanced(file, &budget);
    } else {
        const bool placeable = file.size() > kPlaceableHeaderBytes && Dword(file, 0) == kPlaceableKey;
        PlaceableBounds bounds;
        if (!placeable || !ReadPlaceableBounds(file, &bounds)) {
            // Without a box only GDI+ plays it, in the file's own window; the
            // whole 16-bit range is the box then.
            bounds = {-32768, -32768, 32767, 32767};
        }
        // The walker gets the placeable header and the metafile behind it as separate pieces,
        // since offsets and totals count from the inner header.
        const size_t headerBytes = placeable ? kPlaceableHeaderBytes : 0;
        out = LimitWindows(file.substr(0, headerBytes), file.substr(headerBytes), bounds, &budget);
    }
    // The report is optional and is filled for uncut files too.
    if (report) *report = budget.report;
    return out;
}
