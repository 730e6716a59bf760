// The messages between the plug-in and its PDF worker process (quorva_pdf.exe).
// Each message is a 16-byte header (magic, version, type, request id, payload
// length) and a payload of little-endian fields. Both sides treat what they
// read as hostile: a wrong magic or version, an oversized or short payload,
// a field out of range or bytes left over make the message invalid. Page
// pixels never travel in messages: the plug-in hands the worker a section of
// shared memory it sized itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kPdfWireMagic = 0x46445051;  // "QPDF"
constexpr uint16_t kPdfWireVersion = 1;
constexpr size_t kPdfHeaderBytes = 16;
// No message is larger, whatever a header claims.
constexpr uint32_t kPdfMaxPayload = 4u << 20;
constexpr uint32_t kPdfMaxPathChars = 32767;
// A page's text and a query are cut to these many UTF-16 units.
constexpr uint32_t kPdfMaxTextChars = 1u << 20;
constexpr uint32_t kPdfMaxQueryChars = 1024;
constexpr int32_t kPdfMaxPages = 1 << 24;
// The worker refuses larger files before reading them.
constexpr uint64_t kPdfReadLimit = 1ull << 30;

enum class PdfMessageType : uint16_t {
    Open = 1,    // → OpenReply
    Close = 2,   // no reply
    Render = 3,  // → RenderReply
    Text = 4,    // → TextReply
    OpenReply = 101,
    RenderReply = 103,
    TextReply = 104,
};

enum class PdfStatus : uint32_t {
    Ok = 0,
    NoLibrary = 1,      // pdfium missing or lacking an entry point
    OpenFailed = 2,     // damaged, unreadable or too large
    NeedsPassword = 3,  // a user password is set
    PageFailed = 4,     // the document is open, this page is not
    BadRequest = 5,     // a request the worker could not take (unknown document, bad section)
};
constexpr uint32_t kPdfStatusLast = 5;

struct PdfHeader {
    PdfMessageType type = PdfMessageType::Open;
    uint32_t id = 0;
    uint32_t length = 0;
};

struct PdfOpenRequest {
    uint32_t document = 0;  // the caller's name for the document, kept by the worker
    std::wstring path;
};
struct PdfOpenReply {
    PdfStatus status = PdfStatus::Ok;
    int32_t pageCount = 0;
};
struct PdfCloseRequest {
    uint32_t document = 0;
};

// The page fitted into the box gives the full page size; the bitmap is the
// part of it at (clipX, clipY) of clipWidth × clipHeight, the whole page when
// the clip is empty. The pixels go into the section (a handle valid in the
// worker) of sectionBytes, top-down BGRA rows of 4 × width bytes.
struct PdfRenderRequest {
    uint32_t document = 0;
    int32_t page = 0;
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    int32_t clipX = 0;
    int32_t clipY = 0;
    int32_t clipWidth = 0;
    int32_t clipHeight = 0;
    uint64_t section = 0;
    uint64_t sectionBytes = 0;
};
struct PdfRenderReply {
    PdfStatus status = PdfStatus::Ok;
    int32_t pageCount = 0;
    int32_t page = 0;
    int32_t fullWidth = 0;  // the whole page at this size
    int32_t fullHeight = 0;
    int32_t width = 0;  // the pixels written
    int32_t height = 0;
};
struct PdfTextRequest {
    uint32_t document = 0;
    int32_t page = 0;
};
struct PdfTextReply {
    PdfStatus status = PdfStatus::Ok;
    std::wstring text;
};

// A whole message: header and payload.
std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfOpenRequest& message);
std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfOpenReply& message);
std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfCloseRequest& message);
std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfRenderRequest& message);
std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfRenderReply& message);
std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfTextRequest& message);
std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfTextReply& message);

// The header in the first kPdfHeaderBytes; false for anything but a header of
// this version with a known type and a payload within kPdfMaxPayload.
bool DecodePdfHeader(const uint8_t* bytes, size_t size, PdfHeader& header);

// A payload of the message's type; false when it is short, long, or holds a
// field out of range.
bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfOpenRequest& message);
bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfOpenReply& message);
bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfCloseRequest& message);
bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfRenderRequest& message);
bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfRenderReply& message);
bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfTextRequest& message);
bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfTextReply& message);

struct PdfPixelSize {
    int width = 0;
    int height = 0;
};

// The bitmap size of a page of `pageWidth` × `pageHeight` points fitted into
// the box with its aspect kept (enlarged as well as reduced). Sides below one
// point count as one point and the result is at least 1 × 1; it never exceeds
// the engine bitmap limits, whatever the box. {0, 0} when a page side or the
// box is not a finite positive number.
PdfPixelSize PdfPagePixelSize(double pageWidth, double pageHeight, int maxWidth, int maxHeight);

// Whether a render reply fits the request it answers: sizes positive, the
// part within the page and the box, the pixels within the section.
bool PdfRenderReplyFits(const PdfRenderRequest& request, const PdfRenderReply& reply);
