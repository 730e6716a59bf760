// The pure half of the metafile engine: header reading, the structural check
// every file passes before GDI+ or GDI sees it, and result sizes. Only the
// engine and its tests include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderBytes = 22;
// Metafiles are read into memory, and checked, up to this size; larger ones are refused.
constexpr uint64_t kMetafileMaxFileBytes = 128ull << 20;

struct PlaceableBounds {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The bounding box of a placeable metafile; false without the key or with an
// empty box (width or height not above 0).
bool ReadPlaceableBounds(std::string_view file, PlaceableBounds* bounds);

// The metafile players read counts, handle-table indices and bitmap sizes
// from records without checking them against the record (Wine's crash on a
// stray object index), so a file is played only when every record of the
// kinds that carry them stays inside itself and inside the file.

// A Windows metafile without its placeable header.
bool IsPlayableWindowsMetafile(std::string_view metafile);
bool IsPlayableEnhancedMetafile(std::string_view file);
// Any metafile file: enhanced, placeable or plain Windows metafile.
bool IsPlayableMetafileFile(std::string_view file);

// A bitmap info header with its colour table (`info`) and its pixels
// (`bits`), as records carry them; true when the pixels the header describes
// fit in `bits` and the bitmap is of a kind the players draw.
bool IsWholeDib(std::string_view info, std::string_view bits);

double ClampAspect(double aspect);

struct MetafileSize {
    int width = 0;
    int height = 0;
};
// The picture of w × h pixels scaled, up or down, to fill the box in one dimension.
MetafileSize ScaleToBox(double width, double height, int boxWidth, int boxHeight);
// The largest size of the given aspect that fits the box.
MetafileSize FitAspect(double aspect, int boxWidth, int boxHeight);
