// Every extension the catalogue knows, with what each part of the product
// answers for it: the catalogue's tests and category, the engine routes of the
// viewer and of the dispatcher, the engine name and the thumbnail treatment.
#include <gtest/gtest.h>

#include <string>

#include "formats/extensions.h"
#include "formats/format_table.h"
#include "settings/localization.h"
#include "tests/support/test_support.h"

namespace {

// One row per extension, filled by position, so a new or moved field shifts the meaning of the
// initializers in the rows below. The rows' own order matters as well: the tests use the row index
// to address the supported list and the format table, so a new extension has to be inserted at the
// same place here as there. The first 104 rows are the supported ones, and anything known but
// unsupported belongs after them.
struct Expected {
    // Lower case with the leading dot. The same text is a lookup key for the catalogue and the
    // table and is also glued onto a path, so a missing dot would turn "file.jpg" into "filejpg"
    // and break the supported check.
    const wchar_t* extension;
    // The English text, compared by content. It is not a summary of the test letters: .pdf and
    // .vsd are both "Document" without being Office, and .dxf is "CAD / 3D" while the vector test
    // still answers true for it.
    const char* category;
    // Catalogue tests that answer true: Raster, Camera image, Office, Text,
    // Media, Preview handler, Font, Vector, Audio.
    const char* tests;
    // Held apart from the dispatcher's route because neither follows from the other. A .gif row
    // pairs GifAnimation with GenericOnly, a .psd row pairs Dispatcher with Psd, and .svgz has its
    // own viewer route while the dispatcher has only the generic one for it.
    ViewerRoute viewerRoute;
    // Decides nothing about the viewer: .cmx shares CorelPreview with .cdr and .cdt here, yet its
    // viewer route is plain Dispatcher. Within the media rows, the video extensions expect
    // VideoThumbnail and the audio ones TypeCard.
    DispatchRoute dispatchRoute;
    // A stored text that cannot be worked out from the route. Both .pdf and .ai dispatch to
    // PdfPage, but only .ai is expected to report "PDFium"; .pdf keeps the general name.
    const wchar_t* engineName;
    // Independent of the cleanups: .psd is Oversampled with no cleanup, while .cmx is Direct and
    // still has three. OversampledUnshrunk appears for the two SVG extensions only.
    ThumbnailBox thumbnail;
    // A set of flags joined with |, compared as one number, so an extra flag fails the test just
    // as a missing one does. For example .cdr and .cdt carry four flags, and .cmx has the same set
    // without kFlattenOntoWhite.
    int cleanups;
};

// The 104 supported extensions in the order of the supported list, then the
// two that only the vector test and the dispatcher know.
const Expected kExpected[] = {
    {L".jpg", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".jpeg", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".jpe", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".jfif", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".png", "Image", "R", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".gif", "Image", "R", ViewerRoute::GifAnimation, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".bmp", "Image", "R", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".dib", "Image", "R", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".tif", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".tiff", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".ico", "Image", "R", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".webp", "Image", "R", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".wdp", "Image", "R", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".jxr", "Image", "R", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".hdp", "Image", "R", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".heic", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".heif", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".avif", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".svg", "Vector / design", "PV", ViewerRoute::Svg, DispatchRoute::Svg, L"Quorva2 / Windows decoder", ThumbnailBox::OversampledUnshrunk, kCleanNone},
    {L".svgz", "Vector / design", "PV", ViewerRoute::CompressedSvg, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::OversampledUnshrunk, kCleanNone},
    {L".pdf", "Document", "P", ViewerRoute::PdfPage, DispatchRoute::PdfPage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".psd", "Image", "RP", ViewerRoute::Dispatcher, DispatchRoute::Psd, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".psb", "Image", "RP", ViewerRoute::Dispatcher, DispatchRoute::Psd, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".ai", "Vector / design", "PV", ViewerRoute::Dispatcher, DispatchRoute::PdfPage, L"PDFium", ThumbnailBox::Oversampled, kClearEdgeWhite},
    {L".eps", "Vector / design", "PV", ViewerRoute::Dispatcher, DispatchRoute::EpsPreview, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kClearEdgeWhite},
    {L".cdr", "Vector / design", "PV", ViewerRoute::CorelPreview, DispatchRoute::CorelPreview, L"Windows/Corel preview provider", ThumbnailBox::Oversampled, kStripScrollbarEdges | kClearEdgeWhite | kCropToContent | kFlattenOntoWhite},
    {L".cdt", "Vector / design", "PV", ViewerRoute::CorelPreview, DispatchRoute::CorelPreview, L"Windows/Corel preview provider", ThumbnailBox::Oversampled, kStripScrollbarEdges | kClearEdgeWhite | kCropToContent | kFlattenOntoWhite},
    {L".wmf", "Vector / design", "V", ViewerRoute::Dispatcher, DispatchRoute::Metafile, L"Quorva2 native metafile renderer", ThumbnailBox::Oversampled, kCleanNone},
    {L".emf", "Vector / design", "V", ViewerRoute::Dispatcher, DispatchRoute::Metafile, L"Quorva2 native metafile renderer", ThumbnailBox::Oversampled, kCleanNone},
    {L".dxf", "CAD / 3D", "V", ViewerRoute::Dispatcher, DispatchRoute::Dxf, L"Quorva2 DXF renderer", ThumbnailBox::Oversampled, kCleanNone},
    {L".stl", "CAD / 3D", "V", ViewerRoute::Dispatcher, DispatchRoute::Stl, L"Quorva2 STL renderer", ThumbnailBox::Oversampled, kCleanNone},
    {L".raw", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".arw", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".cr2", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".cr3", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".nef", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".orf", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".raf", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".rw2", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".dng", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".nrw", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".sr2", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".pef", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".srw", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".3fr", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".erf", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".kdc", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".mrw", "Image", "RC", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".ppt", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".pptx", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".pps", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".ppsx", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".pot", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".potx", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".doc", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".docx", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".docm", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".dot", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".dotx", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".rtf", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".xls", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".xlsx", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".xlsm", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".xlsb", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".xlt", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".xltx", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".odt", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".ods", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".odp", "Document", "OP", ViewerRoute::OfficeThumbnail, DispatchRoute::OfficePage, L"Quorva2 / Windows decoder", ThumbnailBox::Oversampled, kCleanNone},
    {L".vsd", "Document", "", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".vsdx", "Document", "", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".ttf", "Font", "PF", ViewerRoute::Dispatcher, DispatchRoute::FontSample, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".otf", "Font", "PF", ViewerRoute::Dispatcher, DispatchRoute::FontSample, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".ttc", "Font", "PF", ViewerRoute::Dispatcher, DispatchRoute::FontSample, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".html", "Text / source code", "TP", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".htm", "Text / source code", "TP", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".mhtml", "Text / source code", "TP", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".phtml", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".txt", "Text / source code", "TP", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".md", "Text / source code", "TP", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".json", "Text / source code", "TP", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".xml", "Text / source code", "TP", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".csv", "Text / source code", "TP", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".php", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".js", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".css", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".ini", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".log", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".bat", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".cmd", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".ps1", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".py", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".cpp", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".h", "Text / source code", "T", ViewerRoute::TextView, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".mp4", "Audio / video", "M", ViewerRoute::MediaPlayback, DispatchRoute::VideoThumbnail, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".m4v", "Audio / video", "M", ViewerRoute::MediaPlayback, DispatchRoute::VideoThumbnail, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".mov", "Audio / video", "M", ViewerRoute::MediaPlayback, DispatchRoute::VideoThumbnail, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".avi", "Audio / video", "M", ViewerRoute::MediaPlayback, DispatchRoute::VideoThumbnail, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".mkv", "Audio / video", "M", ViewerRoute::MediaPlayback, DispatchRoute::VideoThumbnail, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".mp3", "Audio / video", "MA", ViewerRoute::MediaPlayback, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".wav", "Audio / video", "MA", ViewerRoute::MediaPlayback, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".m4a", "Audio / video", "MA", ViewerRoute::MediaPlayback, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".aac", "Audio / video", "MA", ViewerRoute::MediaPlayback, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".flac", "Audio / video", "MA", ViewerRoute::MediaPlayback, DispatchRoute::TypeCard, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
    {L".cmx", "Vector / design", "V", ViewerRoute::Dispatcher, DispatchRoute::CorelPreview, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kStripScrollbarEdges | kClearEdgeWhite | kCropToContent},
    {L".dwg", "CAD / 3D", "V", ViewerRoute::Dispatcher, DispatchRoute::GenericOnly, L"Quorva2 / Windows decoder", ThumbnailBox::Direct, kCleanNone},
};

// Turns a row's letter string into the expected answer of one catalogue test. Letters may stand in
// any order but must be capitals, because the search is exact: for "RC" the letter C is found at
// position 1 and gives true, for "R" it is not found and gives false. A letter that no test below
// asks about would be ignored silently, so a new catalogue test needs both a letter and a check.
bool Has(const char* tests, char letter) { return std::string(tests).find(letter) != std::string::npos; }

}  // namespace

// Goes through the rows once and holds each catalogue function to its letter in both directions,
// so an extension wrongly added to a list fails here just like one that was dropped. The functions
// are checked one by one, which lets a failure name both the function and the extension.
TEST(FormatAnswers, CatalogueTestsAndCategoryForEveryExtension) {
    // Guards the fixed split at 104 used in the loop. Adding a supported extension means raising
    // this number, the list size below and the two index comparisons together, or the new row
    // would be judged as unsupported.
    ASSERT_EQ(std::size(kExpected), 106u);
    auto supported = SupportedExtensions();
    // A fatal check, because the loop indexes this list up to 103 and a shorter list would be read
    // past its end.
    ASSERT_EQ(supported.size(), 104u);
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        const Expected& e = kExpected[i];
        // A string object is needed rather than the bare pointer: the path further down is built
        // with +, which cannot join two wide character pointers.
        const std::wstring extension = e.extension;
        // The narrow copy serves the failure messages only; the catalogue is asked with the wide
        // text.
        const std::string name = Narrow(e.extension);
        // The last two rows have no counterpart in the supported list, so index 104 would already
        // be outside it. For the other rows the position itself is tested, which makes the order
        // of the list part of its contract and not just its contents.
        if (i < 104) {
            EXPECT_EQ(std::wstring(supported[i]), extension) << "order of the supported list at " << i;
        }
        // Unlike the tests that follow, this function is given a whole path and has to find the
        // extension itself. Rows 0 to 103 must be accepted. Row 104 asks for "C:\x\file.cmx" and
        // expects false, although the vector test knows that extension, so being known to one list
        // does not make a file supported.
        EXPECT_EQ(IsSupportedExtension((L"C:\\x\\file" + extension).c_str()), i < 104) << name;
        // Covers more than plain pictures: .psd and .psb count as raster too, although they also
        // have a preview handler.
        EXPECT_EQ(IsRasterExtension(extension), Has(e.tests, 'R')) << name;
        // Not limited to raw files. The JPEG, TIFF, HEIF and AVIF extensions answer true along
        // with .cr2 or .nef, whereas .png and .webp do not. In the expected rows a camera
        // extension is also a raster one.
        EXPECT_EQ(IsCameraImageExtension(extension), Has(e.tests, 'C')) << name;
        // Narrower than the "Document" category: .pdf, .vsd and .vsdx are documents for which this
        // must stay false. The rows that do expect true also expect a preview handler.
        EXPECT_EQ(IsOfficeExtension(extension), Has(e.tests, 'O')) << name;
        // Matches the "Text / source code" category row for row, and those rows all expect the
        // TextView route in the viewer.
        EXPECT_EQ(IsTextExtension(extension), Has(e.tests, 'T')) << name;
        // True for sound and video alike; the audio test further down is what separates the two.
        EXPECT_EQ(IsMediaExtension(extension), Has(e.tests, 'M')) << name;
        // Cuts across the categories, so it cannot be derived from them. Among the text files
        // .html and .txt have a handler but .php and .log do not, and among the vector files .svg
        // has one but .wmf does not.
        EXPECT_EQ(IsPreviewHandlerExtension(extension), Has(e.tests, 'P')) << name;
        // Font files carry both this letter and the preview handler's, so .ttf has to pass two of
        // these checks with true.
        EXPECT_EQ(IsFontExtension(extension), Has(e.tests, 'F')) << name;
        // Spans two categories, "Vector / design" and "CAD / 3D", and is the one test here that
        // answers true for the unsupported .cmx and .dwg.
        EXPECT_EQ(IsVectorExtension(extension), Has(e.tests, 'V')) << name;
        // A subset of the media test: .mp3 expects true from both, .mp4 from the media test alone.
        // Moving an extension between the two groups also changes the dispatcher route expected
        // for it.
        EXPECT_EQ(IsAudioExtension(extension), Has(e.tests, 'A')) << name;
        // The language is passed explicitly, so the result does not hang on the settings of the
        // machine running the test. Narrowing the name allows a comparison by content with the
        // table's plain text.
        EXPECT_EQ(Narrow(ExtensionCategoryName(kLanguageEnglish, extension)), e.category) << name;
    }
}

// Near misses rather than random text: upper case, a trailing space, a shortened extension and a
// plausible one that is simply not listed. Together they show that the catalogue compares the
// whole text exactly and neither trims nor folds case, so callers have to normalise an extension
// before asking.
TEST(FormatAnswers, UnknownExtensionsBelongToNoList) {
    for (const wchar_t* extension : {L"", L".", L".xyz", L".JPG", L".svg ", L".sv", L".mpeg"}) {
        const std::wstring text = extension;
        // One expectation for all nine tests, since none of them may answer true. The || stops at
        // the first true answer, so a failure names the extension but not which list claimed it.
        EXPECT_FALSE(IsRasterExtension(text) || IsCameraImageExtension(text) || IsOfficeExtension(text) ||
                     IsTextExtension(text) || IsMediaExtension(text) || IsPreviewHandlerExtension(text) ||
                     IsFontExtension(text) || IsVectorExtension(text) || IsAudioExtension(text))
            << Narrow(extension);
        // The category function has no "unknown" result; it falls back to the name that .svg gets
        // legitimately. So ".jpg" is "Image" but ".JPG" becomes "Vector / design", and a caller
        // cannot use the category to find out whether an extension is known.
        EXPECT_EQ(Narrow(ExtensionCategoryName(kLanguageEnglish, text)), "Vector / design") << Narrow(extension);
    }
}

// Checks the format table against the same rows the catalogue was checked against, which keeps the
// two descriptions of an extension in step. Here all rows are looked up, the two unsupported ones
// included.
TEST(FormatTable, RoutesNamesAndThumbnailTreatmentForEveryExtension) {
    // Fatal, because the loop uses one index for both sequences. It also catches a table entry
    // without an expected row, which the loop alone would never visit.
    ASSERT_EQ(AllFormats().size(), std::size(kExpected));
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        const Expected& e = kExpected[i];
        const std::string name = Narrow(e.extension);
        const FormatEntry* format = FindFormat(e.extension);
        // Ends the whole test and not just this round, as the lines below read through the
        // pointer. Extensions after the first missing one are therefore not reported.
        ASSERT_NE(format, nullptr) << name;
        // Compares addresses, not contents. The lookup has to return the entry inside the table
        // itself, at the same position as the row; a copy with equal fields would fail, and so
        // would a second entry for an extension, since the lookup can return only one of them.
        EXPECT_EQ(format, &AllFormats()[i]) << "table order at " << name;
        EXPECT_EQ(format->viewerRoute, e.viewerRoute) << name;
        EXPECT_EQ(format->dispatchRoute, e.dispatchRoute) << name;
        // Wrapped in a string so that the characters are compared; two bare pointers would be
        // compared by address.
        EXPECT_EQ(std::wstring(format->engineName), e.engineName) << name;
        EXPECT_EQ(format->thumbnail, e.thumbnail) << name;
        EXPECT_EQ(format->cleanups, e.cleanups) << name;
        // Ties the role to the viewer route in both directions: .cdr and .cdt must have it and all
        // other rows must not. That includes .cmx, which reaches CorelPreview through the
        // dispatcher only. The inner brackets are needed because != binds tighter than &.
        EXPECT_EQ((format->roles & kCorelDrawing) != 0, e.viewerRoute == ViewerRoute::CorelPreview) << name;
    }
    EXPECT_EQ(FindFormat(L""), nullptr);
    EXPECT_EQ(FindFormat(L".xyz"), nullptr);
    // An exact match, as in the catalogue, so the caller has to lower the case first. A null
    // result is the normal answer for an unknown extension and must be checked before use.
    EXPECT_EQ(FindFormat(L".SVG"), nullptr) << "the table holds lower case only";
}

// Loops over the table itself instead of the expected rows, so a newly added format is covered
// without touching this test.
TEST(FormatTable, OnlySvgHasAFixedViewerBox) {
    for (const FormatEntry& format : AllFormats()) {
        // Chosen by the viewer's route, since .svgz has no SVG route in the dispatcher. The test
        // above ties these two routes to .svg and .svgz.
        const bool svg = format.viewerRoute == ViewerRoute::Svg || format.viewerRoute == ViewerRoute::CompressedSvg;
        // 4096 for the two SVG routes and 0, meaning no fixed box, for the rest. A third format
        // with a fixed box would have to be added to the condition above.
        EXPECT_EQ(format.fixedViewerBox, svg ? 4096 : 0) << Narrow(format.extension);
    }
}
