// Text of the software SVG path: runs of characters laid out into glyph
// outlines, which then draw like any other shape. The layout is pure logic
// over a glyph source; the system's source reads outlines through GDI.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engines/raster/raster_coverage.h"
#include "engines/svg/svg_parse.h"

// A glyph in em units (1 is the font size), y growing downward, its origin
// on the baseline at the pen.
struct SvgGlyph {
    std::vector<SvgVerb> verbs;
    std::vector<SvgPoint> points;
    double advance = 0;
};

class SvgGlyphSource {
public:
    virtual ~SvgGlyphSource() = default;
    // The glyph of `character` in the run's font; null when the font cannot
    // be had (the character then takes no room). Valid as long as the source.
    virtual const SvgGlyph* Glyph(const SvgTextRun& run, char16_t character) = 0;
};

// Points a single glyph may bring; a glyph with more is drawn as nothing.
constexpr size_t kSvgMaxGlyphPoints = 1u << 14;

// Fills every run's shape with its glyphs, appended to the drawing's verbs
// and points in drawing units: pens move by advances, absolute x / y start
// chunks, dx / dy shift, and each chunk is anchored as its first character
// says. Stops adding outlines once `work` is spent or the drawing holds
// kSvgMaxPoints points.
void LayOutSvgText(SvgDrawing& drawing, SvgGlyphSource& glyphs, RasterWork& work);

// The faces a font-family list asks for, in the order to try them: named
// families as written (unquoted), metric twins after the common Windows
// names, generic families as faces Windows and Wine have, and a serif
// fallback last.
std::vector<std::wstring> SvgFontFaceCandidates(std::string_view families);

// Glyph outlines of the installed fonts, read unhinted through GDI on a
// memory DC of its own and kept per font and glyph for the source's life.
std::unique_ptr<SvgGlyphSource> MakeSystemGlyphSource();

// Reads a GGO_NATIVE outline buffer (TTPOLYGONHEADER records) into `glyph`,
// scaled by 1 / `em` with y flipped. False when a record's size or count
// does not fit the buffer or the glyph has too many points.
bool ReadGlyphOutline(const uint8_t* data, size_t size, double em, SvgGlyph& glyph);
