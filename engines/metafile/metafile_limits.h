// Limits on what a metafile may ask the players to draw. The structural check
// (metafile_parse.h) keeps every record inside the file; this one walks the
// records a second time, follows the mapping the players would set up, and
// cuts the file before the first record that would draw far outside the
// picture or past the work budget. GDI rasterises an arc or a pie over its
// whole box and fills self-crossing polygons in time that grows with their
// points, so one record can otherwise take minutes, gigabytes, or crash it.
// Only the metafile engine and its tests include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The picture's box in the units the limits are checked in (reference device
// pixels for enhanced metafiles, logical units for Windows metafiles).
struct DrawingBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// A drawn point may lie this many picture sizes beyond each edge of the box.
constexpr double kDrawingMarginPictures = 8;
// Whatever the box, no point beyond this many units from the origin.
constexpr double kDrawingAbsoluteLimit = double(1 << 24);
// Work budget of one file: points of every drawing record (a box counts as
// its corners), vertices of filled shapes, records played, and the fill span:
// the vertical extent of every edge of every filled shape, in picture
// heights. A fill costs a pass over each scan line an edge crosses, so a
// polygon of thousands of points that zigzags across the picture costs
// thousands of heights, an outline of as many points only a few.
constexpr uint64_t kMetafilePointBudget = 2'000'000;
constexpr uint64_t kMetafileFillPointBudget = 500'000;
constexpr uint64_t kMetafileRecordBudget = 1'000'000;
constexpr double kMetafileFillSpanBudget = 400;

// True when the point, in box units, is within the margin around the box and
// within the absolute limit. A box of zero width or height counts as one unit.
bool InsideDrawingLimits(const DrawingBox& box, double x, double y);

struct MetafileLimitReport {
    uint64_t recordsKept = 0;
    uint64_t points = 0;
    uint64_t fillPoints = 0;
    double fillSpan = 0;     // picture heights
    bool cut = false;        // a record broke a limit; the records before it are kept
    const char* why = "";    // which limit, for tests
};

// The file, ready for the players: an enhanced, placeable or plain Windows
// metafile that already passed IsPlayableMetafileFile. Returns the bytes
// unchanged, or a copy cut before the first record that breaks a limit and
// ended properly; a Windows metafile whose header size counts the placeable
// header gets the plain header size, as the players read records from there.
std::string LimitMetafileForPlaying(std::string_view file, MetafileLimitReport* report = nullptr);
