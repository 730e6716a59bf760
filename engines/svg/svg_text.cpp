/*
 * Turns the text runs of a drawing into filled outlines. Layout walks the runs one text element at
 * a time, moves a pen from character to character, shifts stretches of text for their anchor, and
 * then appends the transformed glyph outlines to the drawing's verbs and points, giving each run's
 * shape its range. Glyphs come from an SvgGlyphSource in units of the em, with y pointing down.
 * The source built here on GDI picks an installed face, creates a large font, reads native
 * outlines and caches them. The runs, characters, positions and shapes must be in the drawing
 * before layout starts.
 */
#include "engines/svg/svg_text.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "base/gdi.h"

// ------------------------------------------------------------------ layout

namespace {

// One character with its pen position. The glyph is borrowed from the source and is read only
// after the whole element is placed, so the source must keep earlier glyphs in place while it adds
// new ones. It may be null.
struct Placed {
    uint32_t run;
    const SvgGlyph* glyph;
    double x, y;  // pen in the text's user units
};

// A stretch of text that is anchored as a whole. It begins at the first character or at one with
// an absolute position, and can span several runs; the anchor is that of the run it begins in.
struct Chunk {
    size_t firstPlaced;
    double startX, endX;
    SvgTextAnchor anchor;
};

// Moves a finished chunk so that its anchor point falls on its start. A chunk from 100 to 160
// moves by -30 for Middle and by -60 for End.
void Shift(std::vector<Placed>& placed, const Chunk& chunk, size_t endPlaced) {
    const double width = chunk.endX - chunk.startX;
    const double shift = chunk.anchor == SvgTextAnchor::Middle ? -width / 2
                         : chunk.anchor == SvgTextAnchor::End  ? -width
                                                               : 0;
    if (shift == 0 || !std::isfinite(shift)) return;
    for (size_t i = chunk.firstPlaced; i < endPlaced; ++i) placed[i].x += shift;
}

// Narrows a coordinate to float for the drawing: infinities and NaN become 0, and large values are
// held within a range that float can represent.
float Finite(double value) {
    constexpr double kLimit = 1e15;
    return static_cast<float>(std::isfinite(value) ? std::clamp(value, -kLimit, kLimit) : 0);
}

}  // namespace

void LayOutSvgText(SvgDrawing& drawing, SvgGlyphSource& glyphs, RasterWork& work) {
    std::vector<Placed> placed;
    size_t run = 0;
    while (run < drawing.textRuns.size()) {
        // The runs of one text element are laid out together.
        size_t end = run + 1;
        while (end < drawing.textRuns.size() && drawing.textRuns[end].element == drawing.textRuns[run].element) ++end;
        placed.clear();
        Chunk chunk{0, 0, 0, drawing.textRuns[run].anchor};
        // The pen carries over from one run of the element to the next, so a change of style
        // within a line continues where the text before it stopped.
        double penX = 0, penY = 0;
        bool first = true;
        for (size_t r = run; r < end && !work.exhausted; ++r) {
            const SvgTextRun& textRun = drawing.textRuns[r];
            // The sum is made in 64 bits because two 32-bit values could wrap and pass the test.
            // Positions are indexed like characters, so both arrays must have the same length.
            if (uint64_t{textRun.firstChar} + textRun.charCount > drawing.textChars.size() ||
                drawing.textPositions.size() != drawing.textChars.size())
                continue;
            const double size = std::isfinite(textRun.fontSize) ? std::clamp<double>(textRun.fontSize, 0, kSvgMaxFontSize) : 0;
            for (uint32_t i = 0; i < textRun.charCount; ++i) {
                const SvgTextPosition& position = drawing.textPositions[textRun.firstChar + i];
                // One finite coordinate is enough to start a new chunk; the other keeps the pen's
                // present value.
                const bool absolute = std::isfinite(position.x) || std::isfinite(position.y);
                if (absolute || first) {
                    if (!first) {
                        // The chunk that ends here has to be shifted now, before its start and
                        // extent are overwritten.
                        Shift(placed, chunk, placed.size());
                    }
                    if (std::isfinite(position.x)) penX = position.x;
                    if (std::isfinite(position.y)) penY = position.y;
                    chunk = {placed.size(), penX, penX, textRun.anchor};
                    first = false;
                }
                // Relative offsets move the pen without starting a chunk, so they count towards
                // the width that is anchored.
                penX += std::isfinite(position.dx) ? position.dx : 0;
                penY += std::isfinite(position.dy) ? position.dy : 0;
                // An offset on a chunk's first character moves its start as well. With x = 100 and
                // dx = 5 the chunk starts at 105, and the offset does not widen it.
                if (placed.size() == chunk.firstPlaced) chunk.startX = penX;
                const SvgGlyph* glyph = glyphs.Glyph(textRun, drawing.textChars[textRun.firstChar + i]);
                // A character costs one unit plus one for each point of its outline, so blanks are
                // charged too. When the budget refuses, the characters already placed are still
                // anchored and drawn.
                if (!work.Spend(1 + (glyph ? glyph->points.size() : 0))) break;
                placed.push_back({static_cast<uint32_t>(r), glyph, penX, penY});
                // Advances are in em, so 0.5 at font size 16 moves the pen by 8. A missing glyph
                // leaves the pen where it is.
                if (glyph && std::isfinite(glyph->advance)) penX += glyph->advance * size;
                chunk.endX = penX;
            }
        }
        // The last chunk has no successor to trigger its shift. If first is still true, nothing
        // was placed.
        if (!first) Shift(placed, chunk, placed.size());

        // Each run's outlines go together, so that its shape holds one range.
        size_t next = 0;
        for (size_t r = run; r < end; ++r) {
            const SvgTextRun& textRun = drawing.textRuns[r];
            if (textRun.shape >= drawing.shapes.size()) continue;
            SvgShape& shape = drawing.shapes[textRun.shape];
            // The shape's range starts at the present end of the arrays; the counts are taken from
            // their growth after the run's glyphs are appended.
            shape.firstVerb = static_cast<uint32_t>(drawing.verbs.size());
            shape.firstPoint = static_cast<uint32_t>(drawing.points.size());
            const double size = std::isfinite(textRun.fontSize) ? std::clamp<double>(textRun.fontSize, 0, kSvgMaxFontSize) : 0;
            const SvgMatrix& m = textRun.toDrawing;
            for (; next < placed.size() && placed[next].run == r; ++next) {
                const Placed& p = placed[next];
                if (!p.glyph || p.glyph->verbs.empty()) continue;
                // A glyph goes in whole or not at all. Once one would pass the point limit, the
                // rest of this run is skipped by the loop below, and the shape keeps the glyphs
                // that fitted.
                if (drawing.points.size() + p.glyph->points.size() > kSvgMaxPoints) break;
                drawing.verbs.insert(drawing.verbs.end(), p.glyph->verbs.begin(), p.glyph->verbs.end());
                for (const SvgPoint& point : p.glyph->points) {
                    // Scales from em to user units around the pen, then applies the run's matrix.
                    // A point at 0.5 em with the pen at 100 and size 16 lies at x = 108 before the
                    // matrix.
                    const double x = p.x + point.x * size, y = p.y + point.y * size;
                    drawing.points.push_back({Finite(m.a * x + m.c * y + m.e), Finite(m.b * x + m.d * y + m.f)});
                }
            }
            while (next < placed.size() && placed[next].run == r) ++next;
            shape.verbCount = static_cast<uint32_t>(drawing.verbs.size() - shape.firstVerb);
            shape.pointCount = static_cast<uint32_t>(drawing.points.size() - shape.firstPoint);
        }
        run = end;
    }
}

// ------------------------------------------------------------------- faces

std::vector<std::wstring> SvgFontFaceCandidates(std::string_view families) {
    // Lists faces to try in order of preference: those named by the style, with generic names
    // expanded into these lists, and then general fallbacks. "Helvetica, serif" gives Helvetica,
    // Liberation Sans, Times New Roman, Liberation Serif, DejaVu Serif and Tahoma.
    static const wchar_t* const kSerif[] = {L"Times New Roman", L"Liberation Serif", L"DejaVu Serif"};
    static const wchar_t* const kSans[] = {L"Arial", L"Liberation Sans", L"DejaVu Sans", L"Tahoma"};
    static const wchar_t* const kMono[] = {L"Courier New", L"Liberation Mono", L"DejaVu Sans Mono"};
    std::vector<std::wstring> faces;
    auto add = [&](const std::wstring& face) {
        // LF_FACESIZE includes the terminator, so a longer name could not be passed to GDI. A
        // repeated name keeps its first, most preferred place.
        if (!face.empty() && face.size() < LF_FACESIZE && std::find(faces.begin(), faces.end(), face) == faces.end())
            faces.push_back(face);
    };
    auto addAll = [&](const auto& list) {
        for (const wchar_t* face : list) add(face);
    };
    auto lower = [](std::string text) {
        // Changes ASCII letters only, so the result does not depend on the locale.
        for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return text;
    };
    size_t count = 0;
    // At most 16 entries of the list are looked at, empty ones included. Each round cuts one entry
    // off the front.
    while (!families.empty() && count++ < 16) {
        const size_t comma = families.find(',');
        std::string_view name = families.substr(0, comma);
        families = comma == std::string_view::npos ? std::string_view() : families.substr(comma + 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == '\n')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n')) name.remove_suffix(1);
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        if (name.empty()) continue;
        const std::string key = lower(std::string(name));
        if (key == "serif") addAll(kSerif);
        else if (key == "sans-serif" || key == "cursive" || key == "fantasy" || key == "system-ui") addAll(kSans);
        else if (key == "monospace") addAll(kMono);
        else {
            // Names are ASCII in practice; anything else cannot name a face here.
            std::wstring face;
            for (char c : name) face.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'?');
            if (face.find(L'?') == std::wstring::npos) add(face);
            // Liberation faces have the same metrics as these common ones. They are added after
            // the requested name, so they serve only when that one is not installed.
            if (key == "arial" || key == "helvetica") add(L"Liberation Sans");
            else if (key == "times new roman" || key == "times") add(L"Liberation Serif");
            else if (key == "courier new" || key == "courier") add(L"Liberation Mono");
        }
    }
    // Added for every request, so the list is never empty, even when families is.
    addAll(kSerif);
    add(L"Tahoma");
    return faces;
}

// ---------------------------------------------------------------- outlines

bool ReadGlyphOutline(const uint8_t* data, size_t size, double em, SvgGlyph& glyph) {
    // Reads the buffer format of GetGlyphOutline: polygons, each a header followed by curve
    // records. Sizes are checked before the bytes behind them are read. On false the glyph may
    // hold part of an outline, which the caller has to discard.
    glyph.verbs.clear();
    glyph.points.clear();
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(em > 0)) return false;
    auto fixed = [](const POINTFX& p, double scale, SvgPoint& out) {
        // FIXED holds a signed whole part and an unsigned fraction that is added to it: -1 with
        // 49152 means -0.25. At an em of 2048, a value of 1024 becomes 0.5.
        const double x = (p.x.value + p.x.fract / 65536.0) * scale;
        const double y = (p.y.value + p.y.fract / 65536.0) * scale;
        // Font outlines have y pointing up and the drawing has it pointing down.
        out = {static_cast<float>(x), static_cast<float>(-y)};
    };
    const double scale = 1 / em;
    auto room = [&](size_t points) { return glyph.points.size() + points <= kSvgMaxGlyphPoints; };
    size_t at = 0;
    while (at < size) {
        if (size - at < sizeof(TTPOLYGONHEADER)) return false;
        TTPOLYGONHEADER header;
        // Copied out because the byte buffer gives no promise of alignment at this offset.
        std::memcpy(&header, data + at, sizeof header);
        // cb covers the header and all curves of the polygon. Requiring at least the header's size
        // also makes sure that the outer loop moves forward.
        if (header.dwType != TT_POLYGON_TYPE || header.cb < sizeof header || header.cb > size - at) return false;
        const size_t polygonEnd = at + header.cb;
        SvgPoint start, current;
        fixed(header.pfxStart, scale, start);
        if (!room(1)) return false;
        glyph.verbs.push_back(SvgVerb::Move);
        glyph.points.push_back(start);
        current = start;
        size_t p = at + sizeof header;
        while (p < polygonEnd) {
            constexpr size_t kCurveHead = offsetof(TTPOLYCURVE, apfx);
            if (polygonEnd - p < kCurveHead) return false;
            WORD type = 0, count = 0;
            std::memcpy(&type, data + p, sizeof type);
            std::memcpy(&count, data + p + sizeof(WORD), sizeof count);
            // Dividing the space left, rather than multiplying the count, keeps the check free of
            // overflow. An empty record is refused because the code below takes the last of its
            // points.
            if (count == 0 || (polygonEnd - p - kCurveHead) / sizeof(POINTFX) < count) return false;
            std::vector<SvgPoint> points(count);
            for (WORD i = 0; i < count; ++i) {
                POINTFX fx;
                std::memcpy(&fx, data + p + kCurveHead + i * sizeof(POINTFX), sizeof fx);
                fixed(fx, scale, points[i]);
            }
            p += kCurveHead + static_cast<size_t>(count) * sizeof(POINTFX);
            if (type == TT_PRIM_LINE) {
                if (!room(count)) return false;
                for (const SvgPoint& point : points) {
                    glyph.verbs.push_back(SvgVerb::Line);
                    glyph.points.push_back(point);
                }
                current = points.back();
            } else if (type == TT_PRIM_QSPLINE) {
                // Off-curve points with the on-curve points between them implied at the midpoints.
                if (count < 2 || !room(3 * count)) return false;
                for (WORD i = 0; i + 1 < count; ++i) {
                    const SvgPoint control = points[i];
                    // For points A, B, C the first curve has control A and ends midway between A
                    // and B; the second has control B and ends at C, the one point that lies on
                    // the curve as given.
                    const SvgPoint end = i + 2 < count ? SvgPoint{(points[i].x + points[i + 1].x) / 2,
                                                                  (points[i].y + points[i + 1].y) / 2}
                                                       : points[i + 1];
                    glyph.verbs.push_back(SvgVerb::Cubic);
                    // The exact cubic form of a quadratic: both inner points lie two thirds of the
                    // way from an end to the control point. Along one axis, from 0 through control
                    // 3 to 6, they are 2 and 4.
                    glyph.points.push_back({current.x + 2.0f / 3 * (control.x - current.x),
                                            current.y + 2.0f / 3 * (control.y - current.y)});
                    glyph.points.push_back({end.x + 2.0f / 3 * (control.x - end.x), end.y + 2.0f / 3 * (control.y - end.y)});
                    glyph.points.push_back(end);
                    current = end;
                }
            } else if (type == TT_PRIM_CSPLINE) {
                // Each cubic takes two control points and an end point, so the count must divide
                // by three for the copy below to stay inside the record.
                if (count % 3 != 0 || !room(count)) return false;
                for (WORD i = 0; i < count; i += 3) {
                    glyph.verbs.push_back(SvgVerb::Cubic);
                    glyph.points.insert(glyph.points.end(), points.begin() + i, points.begin() + i + 3);
                }
                current = points.back();
            } else {
                return false;
            }
        }
        // The polygon is closed explicitly, since its records need not return to the start point.
        glyph.verbs.push_back(SvgVerb::Close);
        at = polygonEnd;
    }
    return true;
}

namespace {

// The em square fonts are made at: outlines come back in its pixels, so a
// large one keeps the fixed-point fractions of small details.
constexpr int kEm = 2048;
// Outline bytes one glyph may need from the platform.
constexpr DWORD kMaxOutlineBytes = 1u << 20;
// Fonts one render may create.
constexpr size_t kMaxFonts = 64;

// Called once for each match, so being called at all means that the face exists. Returning 0 ends
// the enumeration at the first one.
int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// Glyph source on a memory device context. Fonts are created once per family, weight and slant,
// glyphs are read once per font and character, and both are kept until the source is destroyed.
class SystemGlyphSource : public SvgGlyphSource {
public:
    SystemGlyphSource() : dc_(CreateCompatibleDC(nullptr)) {}
    ~SystemGlyphSource() override {
        // GDI does not delete a font that is still selected. The fonts are destroyed before dc_,
        // being declared after it, so the first object has to be put back here.
        if (dc_ && original_) SelectObject(dc_, original_);
    }

    const SvgGlyph* Glyph(const SvgTextRun& run, char16_t character) override {
        const int font = FontFor(run);
        if (font < 0) return nullptr;
        // The character fills the low 16 bits and the font index the bits above: font 2 with "A"
        // gives 2 * 65536 + 65 = 131137.
        const uint64_t key = static_cast<uint64_t>(font) << 16 | character;
        if (const auto found = glyphs_.find(key); found != glyphs_.end()) return &found->second;
        SvgGlyph glyph;
        Read(font, character, glyph);
        // The returned pointer stays good while more glyphs are added, because unordered_map does
        // not move its elements. Layout depends on this. Glyphs that could not be read are cached
        // as well, without an outline.
        return &glyphs_.emplace(key, std::move(glyph)).first->second;
    }

private:
    struct FontKey {
        std::string family;
        uint16_t weight;
        bool italic;
        bool operator<(const FontKey& o) const {
            // Compares family, then weight, then slant, which gives the strict order that std::map
            // needs.
            return family != o.family ? family < o.family : weight != o.weight ? weight < o.weight : italic < o.italic;
        }
    };

    bool Installed(const std::wstring& face) {
        // Both answers are cached, so a missing face is enumerated only once.
        if (const auto found = installed_.find(face); found != installed_.end()) return found->second;
        LOGFONTW query{};
        query.lfCharSet = DEFAULT_CHARSET;
        // The structure is zeroed and one character is left free, so the name stays terminated.
        face.copy(query.lfFaceName, LF_FACESIZE - 1);
        bool found = false;
        EnumFontFamiliesExW(dc_, &query, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
        installed_.emplace(face, found);
        return found;
    }

    int FontFor(const SvgTextRun& run) {
        if (!dc_) return -1;
        FontKey key{run.family, run.weight, run.italic};
        if (const auto found = fontIndex_.find(key); found != fontIndex_.end()) return found->second;
        // Checked after the lookup, so fonts made earlier keep working once the limit is reached,
        // and only new combinations get no glyphs.
        if (fonts_.size() >= kMaxFonts) return -1;
        std::wstring face = L"Tahoma";
        for (const std::wstring& candidate : SvgFontFaceCandidates(run.family))
            if (Installed(candidate)) {
                face = candidate;
                break;
            }
        LOGFONTW logFont{};
        // A negative height asks for the em height rather than the cell height, so one em is
        // exactly kEm pixels and dividing by kEm gives em units.
        logFont.lfHeight = -kEm;
        // Zero would mean "no preference" to GDI, so the lowest weight passed is 1.
        logFont.lfWeight = std::clamp<int>(run.weight, 1, 1000);
        logFont.lfItalic = run.italic;
        logFont.lfCharSet = DEFAULT_CHARSET;
        // Restricts the mapper to TrueType fonts, as bitmap fonts have no outlines to read.
        logFont.lfOutPrecision = OUT_TT_ONLY_PRECIS;
        logFont.lfQuality = ANTIALIASED_QUALITY;
        face.copy(logFont.lfFaceName, LF_FACESIZE - 1);
        HFONT handle = CreateFontIndirectW(&logFont);
        if (!handle) return -1;
        fonts_.push_back(std::make_unique<ScopedFont>(handle));
        const int index = static_cast<int>(fonts_.size() - 1);
        // The index stays valid because fonts_ only grows.
        fontIndex_.emplace(std::move(key), index);
        return index;
    }

    void Read(int font, char16_t character, SvgGlyph& glyph) {
        HGDIOBJ previous = SelectObject(dc_, fonts_[static_cast<size_t>(font)]->get());
        // Only the first selection returns the context's own font; later ones return a font of
        // this class, which must not be recorded as the original.
        if (!original_) original_ = previous;
        // FIXED lists the fraction before the whole part, so {0, 1} is 1.0 and this is the
        // identity matrix.
        const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        GLYPHMETRICS metrics{};
        const UINT format = GGO_NATIVE | GGO_UNHINTED;
        // With no buffer the call returns the number of bytes needed; the second call below
        // fetches them.
        const DWORD size = GetGlyphOutlineW(dc_, character, format, &metrics, 0, nullptr, &identity);
        if (size == GDI_ERROR) {
            // Blanks have metrics but no outline.
            if (GetGlyphOutlineW(dc_, character, GGO_METRICS | GGO_UNHINTED, &metrics, 0, nullptr, &identity) != GDI_ERROR)
                glyph.advance = static_cast<double>(metrics.gmCellIncX) / kEm;
            return;
        }
        glyph.advance = static_cast<double>(metrics.gmCellIncX) / kEm;
        // The advance is already set, so a glyph with an empty or oversized outline still moves
        // the pen but draws nothing.
        if (size == 0 || size > kMaxOutlineBytes) return;
        buffer_.assign(size, 0);
        const DWORD written = GetGlyphOutlineW(dc_, character, format, &metrics, size, buffer_.data(), &identity);
        if (written == GDI_ERROR || written > size) return;
        if (!ReadGlyphOutline(buffer_.data(), written, kEm, glyph)) {
            // Drops what was read before the error, so that no partial letter is drawn; the
            // advance stays.
            glyph.verbs.clear();
            glyph.points.clear();
        }
    }

    AutoDeleteDC dc_;
    HGDIOBJ original_ = nullptr;
    // Owns the fonts; fontIndex_ and the glyph keys refer to them by position, so entries must not
    // be removed or reordered.
    std::vector<std::unique_ptr<ScopedFont>> fonts_;
    std::map<FontKey, int> fontIndex_;
    std::map<std::wstring, bool> installed_;
    std::unordered_map<uint64_t, SvgGlyph> glyphs_;
    // Kept between glyphs so that its memory is reused.
    std::vector<uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<SvgGlyphSource> MakeSystemGlyphSource() { return std::make_unique<SystemGlyphSource>(); }
