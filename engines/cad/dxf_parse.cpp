/*
 * Turns the text of an ASCII DXF file into a compact list of shapes over one shared point array,
 * then works out where they land in a bitmap. ParseDxf reads lines in pairs of group code and
 * value; code 0 closes the current entity and opens the next. Group gathers raw values, and
 * DrawingBuilder checks them, flattens splines within a budget and appends the result to the
 * drawing. The layout functions run afterwards in a fixed order: measure the drawing, fit the
 * extent to a box, then convert coordinates to pixels with that layout.
 */
#include "engines/cad/dxf_parse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "base/text_decode.h"
#include "engines/cad/number_text.h"

namespace {

// Sizes the fixed array in DeBoor, so SplineUsable must refuse higher degrees before any
// evaluation.
constexpr int kMaxDegree = 16;
constexpr double kPixelLimit = 1 << 22;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsTextWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsTextWhite(text.back())) text.remove_suffix(1);
    return text;
}

// Lines end at a line feed; a carriage return stays on its line.
struct LineReader {
    const char* next;
    const char* end;
    bool Read(std::string_view& line) {
        if (next >= end) return false;
        const char* feed = static_cast<const char*>(std::memchr(next, '\n', static_cast<size_t>(end - next)));
        const char* stop = feed ? feed : end;
        line = std::string_view(next, static_cast<size_t>(stop - next));
        next = feed ? feed + 1 : end;
        return true;
    }
};

bool IsUsable(double value) { return std::fabs(value) <= kDxfMaxMagnitude; }  // false for NaN too

bool PointsUsable(const std::vector<DxfPoint>& points) {
    for (const DxfPoint& point : points)
        if (!IsUsable(point.x) || !IsUsable(point.y)) return false;
    return true;
}

// The checks that keep DeBoor inside its arrays: n control points of degree p need n + p + 1
// knots, so 4 points of degree 3 need 8. The last test demands a curve with some length in t, from
// knots[p] to knots[n]; a NaN at either end fails it too.
bool SplineUsable(const DxfEntity& entity) {
    const size_t n = entity.points.size();
    const int p = entity.degree;
    if (n < 2 || p <= 0 || p > kMaxDegree || static_cast<size_t>(p) >= n) return false;
    if (entity.knots.size() < n + static_cast<size_t>(p) + 1) return false;
    return entity.knots[static_cast<size_t>(p)] < entity.knots[n];
}

// The knot span of t, searched upwards from `from`. For a rising t the span
// never falls, whatever the order of the knots, so flattening can carry it
// from one sample to the next and stays linear in the control points.
size_t FindSpan(const DxfEntity& entity, double t, size_t from) {
    const size_t n = entity.points.size();
    if (t >= entity.knots[n]) return n - 1;
    size_t k = from;
    while (k < n - 1 && t >= entity.knots[k + 1]) ++k;
    return k;
}

// De Boor's algorithm: copies the p + 1 control points that influence span k, then blends
// neighbours in p rounds until d[p] holds the curve point. Needs a spline that passed SplineUsable
// and a k from FindSpan, between p and n - 1; the highest knot read is then knots[k + p], within
// the n + p + 1 required.
DxfPoint DeBoor(const DxfEntity& entity, double t, size_t k) {
    const size_t p = static_cast<size_t>(entity.degree);
    DxfPoint d[kMaxDegree + 1];
    for (size_t j = 0; j <= p; ++j) d[j] = entity.points[j + k - p];
    for (size_t r = 1; r <= p; ++r) {
        // Runs downwards because d[j] needs d[j - 1] from the previous round; upwards it would
        // read a value already overwritten in this one.
        for (size_t j = p; j >= r; --j) {
            const double low = entity.knots[j + k - p];
            const double denominator = entity.knots[j + 1 + k - r] - low;
            // Repeated knots make the interval zero wide; alpha 0 then takes d[j - 1] unchanged
            // instead of dividing by zero.
            const double alpha = std::fabs(denominator) > 1e-12 ? (t - low) / denominator : 0.0;
            d[j].x = (1 - alpha) * d[j - 1].x + alpha * d[j].x;
            d[j].y = (1 - alpha) * d[j - 1].y + alpha * d[j].y;
        }
    }
    return d[p];
}

// Makes the later cast to int defined: NaN has to be caught first because std::clamp would pass it
// through, and the limit of 4194304 fits an int with room to spare for sums.
double TruncateToPixel(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, -kPixelLimit, kPixelLimit);
}

// What one entity group has collected so far.
struct Group {
    bool drawable = false;
    DxfKind kind = DxfKind::Line;
    std::vector<double> xs, ys, knots;
    double x = 0, y = 0, x2 = 0, y2 = 0;
    int degree = 3;
    double radius = 0, startAngle = 0, endAngle = 360;

    // Resets every collected value, so that nothing leaks from one entity into the next. Names
    // must match exactly, in capitals. For an unknown name `kind` keeps its old value, so
    // `drawable` has to be tested before `kind` means anything.
    void Start(std::string_view name) {
        static constexpr struct {
            std::string_view name;
            DxfKind kind;
        } kNames[] = {{"LINE", DxfKind::Line},         {"CIRCLE", DxfKind::Circle},
                      {"ARC", DxfKind::Arc},           {"POINT", DxfKind::Point},
                      {"LWPOLYLINE", DxfKind::LwPolyline}, {"POLYLINE", DxfKind::Polyline},
                      {"SPLINE", DxfKind::Spline}};
        drawable = false;
        for (const auto& entry : kNames)
            if (name == entry.name) {
                drawable = true;
                kind = entry.kind;
            }
        xs.clear();
        ys.clear();
        knots.clear();
        x = y = x2 = y2 = 0;
        degree = 3;
        radius = 0;
        startAngle = 0;
        endAngle = 360;
    }

    bool IsList() const { return kind == DxfKind::LwPolyline || kind == DxfKind::Polyline || kind == DxfKind::Spline; }

    // Repeated codes 10 and 20 build up lists for polylines and splines; for the other kinds the
    // last value wins. X and Y go to separate lists because they arrive in separate pairs, and are
    // only joined by index in Finish.
    void Take(int32_t code, std::string_view value) {
        switch (code) {
            case 10:
                x = ParseDxfNumber(value);
                if (IsList()) xs.push_back(x);
                break;
            case 20:
                y = ParseDxfNumber(value);
                if (IsList()) ys.push_back(y);
                break;
            case 11: x2 = ParseDxfNumber(value); break;
            case 21: y2 = ParseDxfNumber(value); break;
            case 40:
                // Code 40 carries one knot per pair in a spline, but is stored as the radius for
                // the other kinds.
                if (kind == DxfKind::Spline)
                    knots.push_back(ParseDxfNumber(value));
                else
                    radius = ParseDxfNumber(value);
                break;
            case 50: startAngle = ParseDxfNumber(value); break;
            case 51: endAngle = ParseDxfNumber(value); break;
            case 71: {
                const double number = ParseDxfNumber(value);
                // Compared as a double first: converting NaN or 1e300 to int is undefined.
                degree = !(number >= 1) ? 1 : number >= kMaxDegree ? kMaxDegree : static_cast<int>(number);
                break;
            }
            default: break;
        }
    }
};

// `entity` is scratch space kept between groups so that its vectors can reuse their memory;
// `splineBudget` is what remains for the whole drawing, not for one spline.
struct DrawingBuilder {
    DxfDrawing& drawing;
    size_t splineBudget;
    DxfEntity entity;

    // Validates before touching the drawing, so a rejected entity leaves no stray points behind.
    // Must run before the next Group::Start, which clears the collected values.
    void Finish(Group& group) {
        if (!group.drawable) return;
        entity.kind = group.kind;
        entity.points.clear();
        entity.knots.clear();
        switch (group.kind) {
            case DxfKind::Line: entity.points = {{group.x, group.y}, {group.x2, group.y2}}; break;
            case DxfKind::Circle:
            case DxfKind::Arc:
            case DxfKind::Point: entity.points = {{group.x, group.y}}; break;
            default: {
                // An X without its Y, or the reverse, is dropped: 5 X values and 4 Y values give 4
                // points.
                const size_t count = std::min(group.xs.size(), group.ys.size());
                entity.points.resize(count);
                for (size_t i = 0; i < count; ++i) entity.points[i] = {group.xs[i], group.ys[i]};
            }
        }
        if (entity.points.empty()) return;
        // Swapping avoids copying a long knot list; the group gets the emptied vector back.
        entity.knots.swap(group.knots);
        entity.degree = group.degree;
        entity.radius = group.radius;
        entity.startAngle = group.startAngle;
        entity.endAngle = group.endAngle;

        if (!PointsUsable(entity.points) || !IsUsable(entity.radius)) return;
        // Only arcs need their angles, so a bad angle does not cost another kind its place in the
        // drawing.
        if (entity.kind == DxfKind::Arc && !(std::isfinite(entity.startAngle) && std::isfinite(entity.endAngle)))
            return;
        // Has to come before the size check and the point count below, since flattening changes
        // the number of points.
        if (entity.kind == DxfKind::Spline) FlattenWithinBudget();
        // A shape refers to its points by 32-bit index and count, so an entity that would push the
        // total past that range is left out.
        if (drawing.points.size() + entity.points.size() > UINT32_MAX) return;

        DxfShape shape;
        shape.kind = entity.kind;
        shape.firstPoint = static_cast<uint32_t>(drawing.points.size());
        shape.pointCount = static_cast<uint32_t>(entity.points.size());
        shape.radius = entity.radius;
        shape.startAngle = entity.startAngle;
        shape.endAngle = entity.endAngle;
        drawing.points.insert(drawing.points.end(), entity.points.begin(), entity.points.end());
        drawing.shapes.push_back(shape);
    }

    // Wild knots can throw the curve far outside its control points; such a
    // spline keeps its control points.
    void FlattenWithinBudget() {
        const size_t cost = FlattenedSplinePointCount(entity);
        // Too dear for what is left of the budget means drawn through its control points; a later,
        // cheaper spline can still be flattened.
        if (!cost || cost > splineBudget) return;
        // FlattenSpline replaces the points in place, so the copy is the only way back.
        std::vector<DxfPoint> control = entity.points;
        FlattenSpline(entity);
        if (!PointsUsable(entity.points)) {
            entity.points.swap(control);
            return;
        }
        // Charged only on success; a spline that fell back to its control points costs nothing.
        splineBudget -= cost;
    }
};

}  // namespace

// Text after the digits is ignored, so "10\r" gives 10. `code` is left untouched on failure.
bool ParseDxfGroupCode(std::string_view line, int32_t* code) {
    size_t i = 0;
    while (i < line.size() && IsTextWhite(line[i])) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
    int64_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (line[i] - '0'), int64_t{1} << 40);
    value = negative ? -value : value;
    *code = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    return true;
}

double ParseDxfNumber(std::string_view line) {
    double value = 0;
    return ParseLeadingNumber(line, &value) ? value : 0;
}

// Checks just the knots that evaluation can reach; surplus ones at the end do not matter. Twelve
// samples per control point, from 96 to 1200, plus the end point: 4 points give 97, 50 give 601,
// and 100 or more give 1201.
size_t FlattenedSplinePointCount(const DxfEntity& entity) {
    if (entity.kind != DxfKind::Spline || !SplineUsable(entity)) return 0;
    const size_t n = entity.points.size();
    for (size_t i = 0; i < n + static_cast<size_t>(entity.degree) + 1; ++i)
        if (!IsUsable(entity.knots[i])) return 0;
    return std::clamp<size_t>(12 * n, 96, 1200) + 1;
}

// Searches for the span from the start at each call, unlike FlattenSpline. An unusable spline
// yields its first control point, or the origin when it has none.
DxfPoint EvaluateBSpline(const DxfEntity& entity, double t) {
    if (!SplineUsable(entity)) return entity.points.empty() ? DxfPoint{} : entity.points.front();
    return DeBoor(entity, t, FindSpan(entity, t, static_cast<size_t>(entity.degree)));
}

void FlattenSpline(DxfEntity& entity) {
    const size_t count = FlattenedSplinePointCount(entity);
    if (!count) return;
    const size_t n = entity.points.size();
    const size_t samples = count - 1;
    const double t0 = entity.knots[static_cast<size_t>(entity.degree)];
    const double t1 = entity.knots[n];
    std::vector<DxfPoint> curve(count);
    size_t span = static_cast<size_t>(entity.degree);
    for (size_t i = 0; i <= samples; ++i) {
        // The last sample takes t1 itself, so rounding cannot stop the curve short of its end.
        const double t = i == samples ? t1 : t0 + (t1 - t0) * static_cast<double>(i) / static_cast<double>(samples);
        span = FindSpan(entity, t, span);
        curve[i] = DeBoor(entity, t, span);
    }
    entity.points.swap(curve);
}

// Returns true with an empty drawing when nothing in the text is drawable. `drawing` is replaced
// in either case, and after an allocation failure it is empty rather than half filled.
bool ParseDxf(std::string_view text, DxfDrawing& drawing, size_t splinePointBudget) {
    drawing = DxfDrawing{};
    // Binary DXF holds the same groups without line ends; it is not read.
    if (text.starts_with("AutoCAD Binary DXF")) return true;
    try {
        // Declared outside the branch that fills it because `text`, and the lines cut from it,
        // point into this string until parsing ends.
        std::string narrowed;
        bool bigEndian = false;
        size_t markBytes = 0;
        if (IsUtf16Text(text, &bigEndian, &markBytes)) {
            // Only ASCII matters to codes, numbers and entity names; every other
            // unit becomes a byte that matches none of them.
            const std::wstring units = Utf16Units(text.substr(markBytes), bigEndian);
            narrowed.resize(units.size());
            for (size_t i = 0; i < units.size(); ++i)
                narrowed[i] = units[i] < 0x80 ? static_cast<char>(units[i]) : static_cast<char>(0x80);
            text = narrowed;
        } else if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF") {
            text.remove_prefix(3);
        }

        // Room for what a drawing of this size usually holds (a point takes
        // at least two group pairs of text, an entity a few more), so that
        // large files are not copied again and again while they grow.
        drawing.points.reserve(text.size() / 40);
        drawing.shapes.reserve(text.size() / 200);
        LineReader lines{text.data(), text.data() + text.size()};
        Group group;
        DrawingBuilder builder{drawing, splinePointBudget, {}};
        bool inGroup = false;
        std::string_view codeLine, valueLine;
        // A code line without a value line after it ends the loop and is dropped.
        while (lines.Read(codeLine) && lines.Read(valueLine)) {
            int32_t code = 0;
            // Both lines are already consumed, so skipping a pair with an unreadable code keeps
            // codes and values in step.
            if (!ParseDxfGroupCode(codeLine, &code)) continue;
            if (code == 0) {
                if (inGroup) builder.Finish(group);
                group.Start(Trim(valueLine));
                inGroup = true;
            } else if (inGroup && group.drawable) {
                group.Take(code, valueLine);
            }
        }
        // No further code 0 closes the last entity when the text ends without one.
        if (inGroup) builder.Finish(group);
    } catch (const std::bad_alloc&) {
        drawing = DxfDrawing{};
        return false;
    }
    return true;
}

// Widens each point by the radius in both directions; taking both sides into both minimum and
// maximum also copes with a negative radius.
DxfExtent MeasureDxfDrawing(const DxfDrawing& drawing) {
    DxfExtent extent;
    for (const DxfShape& shape : drawing.shapes) {
        const double r = shape.radius;
        for (uint32_t i = 0; i < shape.pointCount; ++i) {
            const DxfPoint& point = drawing.points[shape.firstPoint + i];
            extent.minX = std::min({extent.minX, point.x - r, point.x + r});
            extent.maxX = std::max({extent.maxX, point.x - r, point.x + r});
            extent.minY = std::min({extent.minY, point.y - r, point.y + r});
            extent.maxY = std::max({extent.maxY, point.y - r, point.y + r});
        }
    }
    // A drawing without width or height gets one unit of it, around the
    // drawing so that a lone point or a flat line lands in the middle.
    if (extent.maxX <= extent.minX) {
        // A lone point at x = 5 gets 4.5 to 5.5, so its centre stays 5. An empty drawing still has
        // its 1e300 start values, where half a unit is lost to rounding and the width remains 0;
        // LayoutDxfDrawing turns that into scale 0.
        extent.minX -= 0.5;
        extent.maxX = extent.minX + 1;
    }
    if (extent.maxY <= extent.minY) {
        extent.minY -= 0.5;
        extent.maxY = extent.minY + 1;
    }
    return extent;
}

DxfLayout LayoutDxfDrawing(const DxfExtent& extent, int boxWidth, int boxHeight) {
    DxfLayout layout;
    layout.width = std::clamp(boxWidth, 320, 1800);
    layout.height = std::clamp(boxHeight, 240, 1400);
    // The tighter direction decides, and a tenth of it stays free as margin. An extent of 100 by
    // 50 in 800 by 600 pixels gives 0.9 * min(12, 8) = 7.2, so the drawing is 720 pixels wide with
    // 40 free on each side.
    layout.scale = 0.9 * std::min(layout.height / (extent.maxY - extent.minY), layout.width / (extent.maxX - extent.minX));
    if (!std::isfinite(layout.scale)) layout.scale = 0;
    layout.centreX = (extent.minX + extent.maxX) / 2;
    layout.centreY = (extent.minY + extent.maxY) / 2;
    return layout;
}

int DxfPixelX(const DxfLayout& layout, double x) {
    return static_cast<int>(TruncateToPixel((x - layout.centreX) * layout.scale + layout.width / 2));
}

// Flipped against DxfPixelX, because drawing Y grows upwards and pixel rows grow downwards: at
// height 600 and scale 7.2, a point 10 units above the centre lands on row 228.
int DxfPixelY(const DxfLayout& layout, double y) {
    return static_cast<int>(TruncateToPixel(layout.height / 2 - (y - layout.centreY) * layout.scale));
}

// At least one pixel, so that a circle too small for the scale still leaves a mark.
int DxfPixelRadius(const DxfLayout& layout, double radius) {
    return std::max(1, static_cast<int>(TruncateToPixel(layout.scale * radius)));
}
