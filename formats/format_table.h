// The one table of file formats: for each extension its kind, the engine
// routes of the viewer's load pipeline and of the render dispatcher, its
// engine name and the thumbnail treatment. Plain data; the code that runs a
// route lives with the engines (engines/render_dispatch) and the viewer
// (viewer/load). Nothing else decides an engine by comparing extensions.
#pragma once
#include <cstdint>
#include <span>
#include <string>

// What a file is; the settings window's category follows from it.
enum class FormatKind : uint8_t {
    Raster,    // "Image"
    Vector,    // "Vector / design"
    Cad,       // "CAD / 3D"
    Document,  // "Document": PDF and Visio
    Office,    // "Document": Word, Excel, PowerPoint, OpenDocument
    Text,      // "Text / source code"
    Font,      // "Font"
    Audio,     // "Audio / video"
    Video,     // "Audio / video"
};

// The first engine the viewer's load pipeline hands the file to. Media, text
// and GIF fall back to the dispatcher when their engine declines; every route
// but Office ends with a Windows preview handler when no picture came out.
enum class ViewerRoute : uint8_t {
    Dispatcher,       // the render dispatcher alone
    MediaPlayback,    // playback, else the dispatcher
    TextView,         // the text view, else the dispatcher
    GifAnimation,     // the GIF animation, else the dispatcher
    OfficeThumbnail,  // the Shell thumbnail (and the full render on request); no fallback
    Svg,              // the SVG engine, then the image decoder, then the Shell thumbnail
    CompressedSvg,    // the image decoder, then the Shell thumbnail
    PdfPage,          // PDFium alone
    CorelPreview,     // the embedded preview, then the dispatcher without that route
};

// The specialised engine the render dispatcher tries before its generic
// chain (image decoder, Shell thumbnail, preview-handler capture). An
// extension has exactly one route, so no route can take a file before
// another; the final ones keep their answer, even null, and skip the chain.
enum class DispatchRoute : uint8_t {
    GenericOnly,     // straight to the generic chain
    CorelPreview,    // embedded CorelDRAW preview
    Metafile,        // WMF / EMF player
    Stl,             // STL model
    Dxf,             // DXF drawing
    PdfPage,         // PDFium, first page
    EpsPreview,      // preview embedded in an EPS file
    Psd,             // Photoshop composite image
    OfficePage,      // Office document page, else the type card; final
    TypeCard,        // drawn type card; final
    FontSample,      // font sample
    VideoThumbnail,  // Shell frame or the media card; final
    Svg,             // SVG engine
};

// Bitmap clean-ups, as bits.
enum FormatCleanup : uint8_t {
    kCleanNone = 0,
    // Applied to bitmaps of the dispatcher's generic chain, in this order.
    kStripScrollbarEdges = 1,
    kClearEdgeWhite = 2,
    kCropToContent = 4,
    // Applied to the finished thumbnail.
    kFlattenOntoWhite = 8,
};

// Catalogue roles that do not follow from the kind, as bits.
enum FormatRole : uint8_t {
    kRoleNone = 0,
    kSupported = 1,       // offered by the host, shown by the viewer
    kCameraImage = 2,     // carries EXIF camera data
    kPreviewHandler = 4,  // an installed Windows preview handler is looked for
    kCorelDrawing = 8,    // a CorelDRAW drawing: version facts, failure text
};

enum class ThumbnailBox : uint8_t {
    Direct,                // rendered into the thumbnail size
    Oversampled,           // rendered at twice the size, then shrunk
    OversampledUnshrunk,   // rendered at twice the size and left so (SVG)
};

struct FormatEntry {
    const wchar_t* extension;  // lower case, with its dot
    FormatKind kind;
    uint8_t roles;  // FormatRole bits
    ViewerRoute viewerRoute;
    DispatchRoute dispatchRoute;
    // Engine name the viewer shows when the dispatcher had the file.
    const wchar_t* engineName;
    ThumbnailBox thumbnail;
    uint8_t cleanups;  // FormatCleanup bits
    // Side of the square box the viewer asks for; 0: from the window.
    int fixedViewerBox;
};

// The entry for a lower-cased extension, or null for one the table does not
// know. Also knows ".cmx" and ".dwg", which are not supported.
const FormatEntry* FindFormat(const std::wstring& extension);
std::span<const FormatEntry> AllFormats();
// How many lookups FindFormat has answered in this process (tests count a load's).
long FormatLookupCountForTesting();
// Whether the extension is in the table with all the FormatRole bits given.
bool HasFormatRole(const std::wstring& extension, uint8_t roles);
// The 104 supported extensions, in the table's order.
std::span<const wchar_t* const> SupportedFormatExtensions();
