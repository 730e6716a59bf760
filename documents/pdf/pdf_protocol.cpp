/*
 * Turns the requests and replies exchanged with the PDF worker into bytes and back, and works out
 * the pixel sizes both sides rely on. An encoder collects its fields in a PayloadWriter, which
 * then puts the header in front. The receiver runs DecodePdfHeader on the first 16 bytes and then
 * the DecodePdfPayload overload for the type found there. Each decoder reads its fields in the
 * order its encoder wrote them, so the two must change together. Decoders fill the message as they
 * read, so after false its contents mean nothing.
 */
#include "documents/pdf/pdf_protocol.h"

#include <algorithm>
#include <cmath>

#include "base/byte_reader.h"
#include "base/engine_bitmap.h"

namespace {

// Gathers the payload before the header exists, because the header carries the payload's length.
class PayloadWriter {
public:
    void U32(uint32_t value) {
        // Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 becomes
        // 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void U64(uint64_t value) {
        // The low half goes first, so the eight bytes form one little-endian number that the
        // reader takes in a single read.
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    // A count of UTF-16 units, then the units; cut to `limit`.
    void Text(const std::wstring& text, uint32_t limit) {
        // The count written is the one after the cut, so it matches the units that follow, and a
        // reader using the same limit accepts the cut text.
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(text.size(), limit));
        U32(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t unit = static_cast<uint16_t>(text[i]);
            bytes_.push_back(static_cast<uint8_t>(unit));
            bytes_.push_back(static_cast<uint8_t>(unit >> 8));
        }
    }
    // The fields sit at offsets 0, 4, 6, 8 and 12. A Close request, whose payload is one U32,
    // gives a 20-byte message with length 4.
    std::vector<uint8_t> Message(PdfMessageType type, uint32_t id) const {
        std::vector<uint8_t> message(kPdfHeaderBytes + bytes_.size());
        PutU32LE(message.data(), kPdfWireMagic);
        PutU16LE(message.data() + 4, kPdfWireVersion);
        PutU16LE(message.data() + 6, static_cast<uint16_t>(type));
        PutU32LE(message.data() + 8, id);
        PutU32LE(message.data() + 12, static_cast<uint32_t>(bytes_.size()));
        std::copy(bytes_.begin(), bytes_.end(), message.begin() + kPdfHeaderBytes);
        return message;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Reads fields in order; every read past the end fails, and Done() requires
// that nothing is left over.
class PayloadReader {
public:
    PayloadReader(const uint8_t* bytes, size_t size) : reader_(bytes, size) {}
    bool U32(uint32_t& value) {
        // The offset moves only after a successful read, so a failed read leaves the position
        // where it was.
        const auto read = reader_.U32LE(offset_);
        if (!read) return false;
        value = *read;
        offset_ += 4;
        return true;
    }
    bool I32(int32_t& value) {
        uint32_t raw = 0;
        if (!U32(raw)) return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    bool U64(uint64_t& value) {
        const auto read = reader_.U64LE(offset_);
        if (!read) return false;
        value = *read;
        offset_ += 8;
        return true;
    }
    bool Text(std::wstring& text, uint32_t limit) {
        uint32_t count = 0;
        // Both checks come before the resize: the limit bounds the allocation, and Has() proves
        // the units are there, which the unchecked dereferences in the loop below depend on.
        if (!U32(count) || count > limit || !reader_.Has(offset_, uint64_t{count} * 2)) return false;
        text.resize(count);
        for (uint32_t i = 0; i < count; ++i) text[i] = static_cast<wchar_t>(*reader_.U16LE(offset_ + 2ull * i));
        offset_ += uint64_t{count} * 2;
        return true;
    }
    bool Status(PdfStatus& status) {
        uint32_t raw = 0;
        // One comparison is enough because the statuses run from 0 without gaps; a new status must
        // also raise kPdfStatusLast.
        if (!U32(raw) || raw > kPdfStatusLast) return false;
        status = static_cast<PdfStatus>(raw);
        return true;
    }
    bool Done() const { return offset_ == reader_.Size(); }

private:
    ByteReader reader_;
    uint64_t offset_ = 0;
};

// A new message type must be added here too, or DecodePdfHeader refuses every message that carries
// it.
bool KnownType(uint16_t type) {
    switch (static_cast<PdfMessageType>(type)) {
    case PdfMessageType::Open:
    case PdfMessageType::Close:
    case PdfMessageType::Render:
    case PdfMessageType::Text:
    case PdfMessageType::OpenReply:
    case PdfMessageType::RenderReply:
    case PdfMessageType::TextReply: return true;
    }
    return false;
}

// Pages count from zero, so the upper bound is exclusive.
bool PageInRange(int32_t page) { return page >= 0 && page < kPdfMaxPages; }
// Zero is accepted because an empty clip stands for the whole page.
bool SideInRange(int32_t side) { return side >= 0 && side <= kMaxBitmapSide; }

}  // namespace

std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfOpenRequest& message) {
    PayloadWriter writer;
    writer.U32(message.document);
    // A path of 8 units gives a payload of 4 + 4 + 16 = 24 bytes. A path above the limit is cut
    // here, not refused.
    writer.Text(message.path, kPdfMaxPathChars);
    return writer.Message(PdfMessageType::Open, id);
}

std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfOpenReply& message) {
    PayloadWriter writer;
    writer.U32(static_cast<uint32_t>(message.status));
    writer.I32(message.pageCount);
    return writer.Message(PdfMessageType::OpenReply, id);
}

std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfCloseRequest& message) {
    PayloadWriter writer;
    writer.U32(message.document);
    return writer.Message(PdfMessageType::Close, id);
}

std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfRenderRequest& message) {
    PayloadWriter writer;
    writer.U32(message.document);
    // The order of this list is the wire order; the list in the matching decoder must stay the
    // same.
    for (int32_t field : {message.page, message.boxWidth, message.boxHeight, message.clipX, message.clipY,
                          message.clipWidth, message.clipHeight})
        writer.I32(field);
    writer.U64(message.section);
    writer.U64(message.sectionBytes);
    return writer.Message(PdfMessageType::Render, id);
}

std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfRenderReply& message) {
    PayloadWriter writer;
    writer.U32(static_cast<uint32_t>(message.status));
    for (int32_t field : {message.pageCount, message.page, message.fullWidth, message.fullHeight, message.width,
                          message.height})
        writer.I32(field);
    return writer.Message(PdfMessageType::RenderReply, id);
}

std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfTextRequest& message) {
    PayloadWriter writer;
    writer.U32(message.document);
    writer.I32(message.page);
    return writer.Message(PdfMessageType::Text, id);
}

std::vector<uint8_t> EncodePdfMessage(uint32_t id, const PdfTextReply& message) {
    PayloadWriter writer;
    writer.U32(static_cast<uint32_t>(message.status));
    // The cut keeps the largest reply at 2 MiB of text plus 8 bytes, well under kPdfMaxPayload, so
    // DecodePdfHeader does not refuse it for its length.
    writer.Text(message.text, kPdfMaxTextChars);
    return writer.Message(PdfMessageType::TextReply, id);
}

// Accepts requests and replies alike; whether the type suits the moment is for the caller to
// check. The header is written only once every field has passed.
bool DecodePdfHeader(const uint8_t* bytes, size_t size, PdfHeader& header) {
    const ByteReader reader(bytes, size);
    const auto magic = reader.U32LE(0);
    const auto version = reader.U16LE(4);
    const auto type = reader.U16LE(6);
    const auto id = reader.U32LE(8);
    const auto length = reader.U32LE(12);
    if (!magic || !version || !type || !id || !length) return false;
    // The length is bounded here because a receiver sizes its payload buffer from it.
    if (*magic != kPdfWireMagic || *version != kPdfWireVersion || !KnownType(*type) || *length > kPdfMaxPayload)
        return false;
    header.type = static_cast<PdfMessageType>(*type);
    header.id = *id;
    header.length = *length;
    return true;
}

bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfOpenRequest& message) {
    PayloadReader reader(bytes, size);
    // A path with a null inside is refused, since a Windows call taking a null-terminated string
    // would stop there and use a shorter path than the one sent.
    return reader.U32(message.document) && reader.Text(message.path, kPdfMaxPathChars) && !message.path.empty() &&
           message.path.find(L'\0') == std::wstring::npos && reader.Done();
}

bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfOpenReply& message) {
    PayloadReader reader(bytes, size);
    // The page count must be present and in range whatever the status says.
    return reader.Status(message.status) && reader.I32(message.pageCount) && message.pageCount >= 0 &&
           message.pageCount <= kPdfMaxPages && reader.Done();
}

bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfCloseRequest& message) {
    PayloadReader reader(bytes, size);
    return reader.U32(message.document) && reader.Done();
}

bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfRenderRequest& message) {
    PayloadReader reader(bytes, size);
    if (!reader.U32(message.document)) return false;
    for (int32_t* field : {&message.page, &message.boxWidth, &message.boxHeight, &message.clipX, &message.clipY,
                           &message.clipWidth, &message.clipHeight})
        if (!reader.I32(*field)) return false;
    if (!reader.U64(message.section) || !reader.U64(message.sectionBytes) || !reader.Done()) return false;
    // The box has no upper limit here because PdfPagePixelSize caps it. The section size may not
    // exceed the largest engine bitmap at 4 bytes a pixel, and a zero handle is refused.
    return PageInRange(message.page) && message.boxWidth > 0 && message.boxHeight > 0 && message.clipX >= 0 &&
           message.clipY >= 0 && SideInRange(message.clipWidth) && SideInRange(message.clipHeight) &&
           message.section != 0 && message.sectionBytes > 0 && message.sectionBytes <= kMaxBitmapPixels * 4;
}

bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfRenderReply& message) {
    PayloadReader reader(bytes, size);
    if (!reader.Status(message.status)) return false;
    for (int32_t* field : {&message.pageCount, &message.page, &message.fullWidth, &message.fullHeight, &message.width,
                           &message.height})
        if (!reader.I32(*field)) return false;
    // Only the page numbers are checked here. The sizes can be judged only against the request, so
    // the receiver must also call PdfRenderReplyFits.
    return reader.Done() && message.pageCount >= 0 && message.pageCount <= kPdfMaxPages && message.page >= 0 &&
           message.page <= kPdfMaxPages;
}

bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfTextRequest& message) {
    PayloadReader reader(bytes, size);
    return reader.U32(message.document) && reader.I32(message.page) && reader.Done() && PageInRange(message.page);
}

bool DecodePdfPayload(const uint8_t* bytes, size_t size, PdfTextReply& message) {
    PayloadReader reader(bytes, size);
    return reader.Status(message.status) && reader.Text(message.text, kPdfMaxTextChars) && reader.Done();
}

PdfPixelSize PdfPagePixelSize(double pageWidth, double pageHeight, int maxWidth, int maxHeight) {
    // NaN and infinity are stopped here, as they would otherwise reach the conversion to int at
    // the end.
    if (!std::isfinite(pageWidth) || !std::isfinite(pageHeight) || maxWidth <= 0 || maxHeight <= 0) return {};
    const double boxWidth = std::min(maxWidth, kMaxBitmapSide);
    const double boxHeight = std::min(maxHeight, kMaxBitmapSide);
    // The smaller ratio makes both sides fit. With a box of 1000 × 1000 inside the engine limits,
    // a page of 612 × 792 gets min(1000/792, 1000/612) = 1.263 and becomes 773 × 1000.
    const double scale = std::min(boxHeight / std::max(pageHeight, 1.0), boxWidth / std::max(pageWidth, 1.0));
    // std::round rounds halves away from zero. Each side stays within its box
    // side, since a side of at least one point scales to at most the box.
    double width = std::max(std::round(pageWidth * scale), 1.0);
    double height = std::max(std::round(pageHeight * scale), 1.0);
    // Both sides shrink by the same factor, so the area shrinks by its square, hence the root:
    // four times too many pixels gives a factor of 0.5. Rounding down keeps the product from
    // creeping back over the limit.
    if (width * height > static_cast<double>(kMaxBitmapPixels)) {
        const double shrink = std::sqrt(static_cast<double>(kMaxBitmapPixels) / (width * height));
        width = std::max(std::floor(width * shrink), 1.0);
        height = std::max(std::floor(height * shrink), 1.0);
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

bool PdfRenderReplyFits(const PdfRenderRequest& request, const PdfRenderReply& reply) {
    // A failed reply has no pixels to check, so true here does not mean success; the caller still
    // has to look at the status.
    if (reply.status != PdfStatus::Ok) return true;
    if (reply.width <= 0 || reply.height <= 0 || reply.fullWidth <= 0 || reply.fullHeight <= 0) return false;
    // The same cap as in PdfPagePixelSize, so a page size computed there for this box passes.
    if (reply.fullWidth > std::min(request.boxWidth, kMaxBitmapSide) ||
        reply.fullHeight > std::min(request.boxHeight, kMaxBitmapSide))
        return false;
    // The sums are made in 64 bits because clipX and clipY may be as large as an int32_t allows.
    // On a page 800 wide with clipX 600, a width of 200 passes and 201 does not.
    if (int64_t{request.clipX} + reply.width > reply.fullWidth || int64_t{request.clipY} + reply.height > reply.fullHeight)
        return false;
    // The part may be smaller than the clip, as at a page edge, but not larger.
    if (request.clipWidth > 0 && (reply.width > request.clipWidth || reply.height > request.clipHeight)) return false;
    // Keeps a reader of the pixels inside the section: 800 × 600 needs 1,920,000 bytes.
    return uint64_t(reply.width) * uint64_t(reply.height) * 4 <= request.sectionBytes;
}
