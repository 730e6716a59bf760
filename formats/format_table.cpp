/*
 * Holds the format rows as compile-time data and answers questions about them by scanning. Static
 * assertions check the row count, the row order and the size of the main groups, so an edit that
 * upsets one of these stops the build instead of changing behaviour. FindFormat does the search by
 * extension and HasFormatRole builds on it, while the list functions hand out spans over static
 * arrays that callers may keep. The only state that changes at run time is an atomic lookup
 * counter, so queries need no lock and no set-up call.
 */
#include "formats/format_table.h"

#include <array>
#include <atomic>

namespace {

using K = FormatKind;
using V = ViewerRoute;
using D = DispatchRoute;
using T = ThumbnailBox;
// The short names let a row combine its role bits: kSupported | kCamera is 1 | 2 = 3, and
// kSupported | kHandler is 1 | 4 = 5. OR-ing yields an int, which the braces accept for the
// uint8_t roles field only because it is a constant that fits; a role bit past 128 would no longer
// compile.
constexpr uint8_t kCamera = kCameraImage;
constexpr uint8_t kHandler = kPreviewHandler;
// The engine names are arrays with static storage, so a row keeps just a pointer and an entry's
// engineName stays valid for the life of the module.
constexpr const wchar_t kDecoder[] = L"Quorva2 / Windows decoder";
constexpr const wchar_t kMetafileEngine[] = L"Quorva2 native metafile renderer";
// Used by the .cdr and .cdt rows, the two that also carry kCorelDrawing; their roles come to 1 | 4
// | 8 = 13.
constexpr const wchar_t kCorelProvider[] = L"Windows/Corel preview provider";
// Captures of a preview window come with scroll bars and a white page.
constexpr uint8_t kCaptureCleanups = kStripScrollbarEdges | kClearEdgeWhite | kCropToContent;
// Adds the one bit that acts on the finished thumbnail to the three that act on generic-chain
// bitmaps: 7 | 8 = 15. The .cdr and .cdt rows take all four, .cmx takes the three capture bits,
// and .ai and .eps take kClearEdgeWhite alone.
constexpr uint8_t kCorelCleanups = kCaptureCleanups | kFlattenOntoWhite;

// One row per extension. The first 104 rows are the supported extensions in
// the order the host's detect string, folder navigation and the settings
// window list them; ".cmx" and ".dwg" follow, known to the vector test and the
// dispatcher but never offered.
constexpr FormatEntry kFormats[] = {
    {L".jpg", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".jpeg", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".jpe", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".jfif", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".png", K::Raster, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".gif", K::Raster, kSupported, V::GifAnimation, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".bmp", K::Raster, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".dib", K::Raster, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".tif", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".tiff", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".ico", K::Raster, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".webp", K::Raster, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".wdp", K::Raster, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".jxr", K::Raster, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".hdp", K::Raster, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".heic", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".heif", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".avif", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".svg", K::Vector, kSupported | kHandler, V::Svg, D::Svg, kDecoder, T::OversampledUnshrunk, kCleanNone, 4096},
    {L".svgz", K::Vector, kSupported | kHandler, V::CompressedSvg, D::GenericOnly, kDecoder, T::OversampledUnshrunk, kCleanNone, 4096},
    {L".pdf", K::Document, kSupported | kHandler, V::PdfPage, D::PdfPage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".psd", K::Raster, kSupported | kHandler, V::Dispatcher, D::Psd, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".psb", K::Raster, kSupported | kHandler, V::Dispatcher, D::Psd, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".ai", K::Vector, kSupported | kHandler, V::Dispatcher, D::PdfPage, L"PDFium", T::Oversampled, kClearEdgeWhite, 0},
    {L".eps", K::Vector, kSupported | kHandler, V::Dispatcher, D::EpsPreview, kDecoder, T::Oversampled, kClearEdgeWhite, 0},
    {L".cdr", K::Vector, kSupported | kHandler | kCorelDrawing, V::CorelPreview, D::CorelPreview, kCorelProvider, T::Oversampled, kCorelCleanups, 0},
    {L".cdt", K::Vector, kSupported | kHandler | kCorelDrawing, V::CorelPreview, D::CorelPreview, kCorelProvider, T::Oversampled, kCorelCleanups, 0},
    {L".wmf", K::Vector, kSupported, V::Dispatcher, D::Metafile, kMetafileEngine, T::Oversampled, kCleanNone, 0},
    {L".emf", K::Vector, kSupported, V::Dispatcher, D::Metafile, kMetafileEngine, T::Oversampled, kCleanNone, 0},
    {L".dxf", K::Cad, kSupported, V::Dispatcher, D::Dxf, L"Quorva2 DXF renderer", T::Oversampled, kCleanNone, 0},
    {L".stl", K::Cad, kSupported, V::Dispatcher, D::Stl, L"Quorva2 STL renderer", T::Oversampled, kCleanNone, 0},
    {L".raw", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".arw", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".cr2", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".cr3", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".nef", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".orf", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".raf", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".rw2", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".dng", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".nrw", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".sr2", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".pef", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".srw", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".3fr", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".erf", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".kdc", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".mrw", K::Raster, kSupported | kCamera, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".ppt", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".pptx", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".pps", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".ppsx", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".pot", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".potx", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".doc", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".docx", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".docm", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".dot", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".dotx", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".rtf", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".xls", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".xlsx", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".xlsm", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".xlsb", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".xlt", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".xltx", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".odt", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".ods", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".odp", K::Office, kSupported | kHandler, V::OfficeThumbnail, D::OfficePage, kDecoder, T::Oversampled, kCleanNone, 0},
    {L".vsd", K::Document, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".vsdx", K::Document, kSupported, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
    {L".ttf", K::Font, kSupported | kHandler, V::Dispatcher, D::FontSample, kDecoder, T::Direct, kCleanNone, 0},
    {L".otf", K::Font, kSupported | kHandler, V::Dispatcher, D::FontSample, kDecoder, T::Direct, kCleanNone, 0},
    {L".ttc", K::Font, kSupported | kHandler, V::Dispatcher, D::FontSample, kDecoder, T::Direct, kCleanNone, 0},
    {L".html", K::Text, kSupported | kHandler, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".htm", K::Text, kSupported | kHandler, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".mhtml", K::Text, kSupported | kHandler, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".phtml", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".txt", K::Text, kSupported | kHandler, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".md", K::Text, kSupported | kHandler, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".json", K::Text, kSupported | kHandler, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".xml", K::Text, kSupported | kHandler, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".csv", K::Text, kSupported | kHandler, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".php", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".js", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".css", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".ini", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".log", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".bat", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".cmd", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".ps1", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".py", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".cpp", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".h", K::Text, kSupported, V::TextView, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".mp4", K::Video, kSupported, V::MediaPlayback, D::VideoThumbnail, kDecoder, T::Direct, kCleanNone, 0},
    {L".m4v", K::Video, kSupported, V::MediaPlayback, D::VideoThumbnail, kDecoder, T::Direct, kCleanNone, 0},
    {L".mov", K::Video, kSupported, V::MediaPlayback, D::VideoThumbnail, kDecoder, T::Direct, kCleanNone, 0},
    {L".avi", K::Video, kSupported, V::MediaPlayback, D::VideoThumbnail, kDecoder, T::Direct, kCleanNone, 0},
    {L".mkv", K::Video, kSupported, V::MediaPlayback, D::VideoThumbnail, kDecoder, T::Direct, kCleanNone, 0},
    {L".mp3", K::Audio, kSupported, V::MediaPlayback, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".wav", K::Audio, kSupported, V::MediaPlayback, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".m4a", K::Audio, kSupported, V::MediaPlayback, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".aac", K::Audio, kSupported, V::MediaPlayback, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".flac", K::Audio, kSupported, V::MediaPlayback, D::TypeCard, kDecoder, T::Direct, kCleanNone, 0},
    {L".cmx", K::Vector, kRoleNone, V::Dispatcher, D::CorelPreview, kDecoder, T::Direct, kCaptureCleanups, 0},
    {L".dwg", K::Cad, kRoleNone, V::Dispatcher, D::GenericOnly, kDecoder, T::Direct, kCleanNone, 0},
};

// Both the boundary between offered and merely known rows and the length of the extension list. A
// new supported format goes in above .cmx and raises this number together with each group count it
// touches: one more camera raw row would turn 104, 37 and 26 into 105, 38 and 27.
constexpr size_t kSupportedCount = 104;

// Proves that the kSupported flag and the row's position say the same thing. The extension list
// below copies the leading rows without looking at their flags, so a supported row placed after
// .cmx would otherwise drop out of the list while HasFormatRole still reported it as supported.
constexpr bool SupportedRowsComeFirst() {
    size_t index = 0;
    for (const FormatEntry& entry : kFormats) {
        // Compares two truths, so it catches both kinds of misplacement: an unflagged row at index
        // 40 gives false against true, and a flagged row at index 104 gives true against false.
        // For .cmx at index 104 both sides are false and the scan goes on.
        if (((entry.roles & kSupported) != 0) != (index < kSupportedCount)) return false;
        ++index;
    }
    return true;
}

// Counts the supported rows that pass a test, at compile time when used in a static_assert, since
// the lambdas given to it are usable in constant expressions. Rows without kSupported are skipped
// before the test runs, so .dwg and .cmx never add to a group count.
template <typename Test>
constexpr size_t CountRows(Test test) {
    size_t count = 0;
    for (const FormatEntry& entry : kFormats)
        if ((entry.roles & kSupported) && test(entry)) ++count;
    return count;
}

// 104 supported rows plus .cmx and .dwg make 106. A row added or removed without adjusting
// kSupportedCount fails here first.
static_assert(std::size(kFormats) == kSupportedCount + 2);
static_assert(SupportedRowsComeFirst());
// The 37 are 18 rows from .jpg to .avif, then .psd and .psb, then 17 from .raw to .mrw. The count
// guards against a row pasted with the wrong kind, which would move the file to another settings
// category.
static_assert(CountRows([](const FormatEntry& e) { return e.kind == FormatKind::Raster; }) == 37);
// Nine general formats (.jpg, .jpeg, .jpe, .jfif, .tif, .tiff, .heic, .heif and .avif) and the 17
// raw rows. Being raster is not enough: .png, .webp and .psd have no camera role.
static_assert(CountRows([](const FormatEntry& e) { return (e.roles & kCameraImage) != 0; }) == 26);
// Six presentation, six word-processing (with .rtf), six spreadsheet and three OpenDocument
// extensions. These rows share both the OfficeThumbnail and the OfficePage route.
static_assert(CountRows([](const FormatEntry& e) { return e.kind == FormatKind::Office; }) == 21);
// Eight of the 20 text rows also look for a preview handler; the other 12, from .phtml and .php to
// .cpp and .h, do not.
static_assert(CountRows([](const FormatEntry& e) { return e.kind == FormatKind::Text; }) == 20);
// Five video and five audio rows. They share the MediaPlayback viewer route but part in the
// dispatcher, where video goes to VideoThumbnail and audio to TypeCard.
static_assert(CountRows([](const FormatEntry& e) {
                  return e.kind == FormatKind::Audio || e.kind == FormatKind::Video;
              }) == 10);
// The 21 office rows, 8 of the text rows, the 3 fonts, and .svg, .svgz, .pdf, .psd, .psb, .ai,
// .eps, .cdr and .cdt add up to 41.
static_assert(CountRows([](const FormatEntry& e) { return (e.roles & kPreviewHandler) != 0; }) == 41);

// Built during compilation from the table itself, so the list cannot differ from the rows in
// content or order. Its elements are the rows' own extension pointers; no text is copied.
constexpr auto kSupportedExtensions = [] {
    std::array<const wchar_t*, kSupportedCount> list{};
    // Takes rows by position alone, which is correct only while SupportedRowsComeFirst holds.
    for (size_t i = 0; i < kSupportedCount; ++i) list[i] = kFormats[i].extension;
    return list;
}();

}  // namespace

namespace {
// Shared by all threads that look up a format; it starts at zero when the module is loaded and
// nothing here resets it, so a test has to compare the values before and after.
std::atomic<long> g_lookups{0};
}  // namespace

const FormatEntry* FindFormat(const std::wstring& extension) {
    // Counted before the search, so misses count as well as hits. Relaxed order is enough because
    // the number stands alone and no other data is published through it.
    g_lookups.fetch_add(1, std::memory_order_relaxed);
    for (const FormatEntry& entry : kFormats)
        if (extension == entry.extension) return &entry;
    // Also the result for an empty extension, since no row has empty text. Callers must test for
    // null before reading a field.
    return nullptr;
}

// Calls to HasFormatRole are included, because each of them makes one FindFormat lookup. Reading
// the extension list or the whole table adds nothing.
long FormatLookupCountForTesting() { return g_lookups.load(std::memory_order_relaxed); }

// Covers all 106 rows, so a caller that wants only offered formats must check kSupported itself or
// stop at the first row without it.
std::span<const FormatEntry> AllFormats() { return kFormats; }

// Asks for every given bit, not just one of them: for .png, whose roles are 1, the mask kSupported
// | kCameraImage is 3, and 1 & 3 = 1 differs from 3, so the answer is false. For .jpg, with roles
// 3, it is true.
bool HasFormatRole(const std::wstring& extension, uint8_t roles) {
    const FormatEntry* format = FindFormat(extension);
    // The null check comes first, so an unknown extension has no role at all. With kRoleNone as
    // the mask the comparison becomes 0 == 0, and the call then tells merely whether the table has
    // the extension, .cmx and .dwg included.
    return format && (format->roles & roles) == roles;
}

// The span refers to a static array, so it stays valid after the call and costs no allocation.
std::span<const wchar_t* const> SupportedFormatExtensions() { return kSupportedExtensions; }
