/*
 * Checks the messages that pass between the plug-in and its PDF worker, purely as bytes in memory.
 * Well-formed messages are encoded, split into header and payload, and decoded again; malformed
 * ones are made by patching a good message or by writing fields by hand, and must be refused. A
 * last check compares a decoded render reply with the request it answers, since a reply can be
 * well formed and still claim more pixels than were asked for.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/engine_bitmap.h"
#include "documents/pdf/pdf_protocol.h"

namespace {

// Drops the header, because DecodePdfPayload takes the payload alone. The message must be at least
// kPdfHeaderBytes long, or the range would start past its end.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& message) {
    return {message.begin() + kPdfHeaderBytes, message.end()};
}

// Little-endian fields for hand-made payloads.
struct Bytes {
    // Each writer appends to this and returns the same object, so calls chain in field order and
    // the finished vector is copied out at the end.
    std::vector<uint8_t> data;
    Bytes& U32(uint32_t value) {
        // Shifting puts the low byte first whatever the machine's own order: 0x1234 becomes 34 12
        // 00 00.
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    // The low half goes first, which keeps all eight bytes little-endian.
    Bytes& U64(uint64_t value) { return U32(static_cast<uint32_t>(value)).U32(static_cast<uint32_t>(value >> 32)); }
    Bytes& U16(uint16_t value) {
        data.push_back(static_cast<uint8_t>(value));
        data.push_back(static_cast<uint8_t>(value >> 8));
        return *this;
    }
};

TEST(PdfProtocol, MessagesRoundTrip) {
    // Nearly every field gets a value of its own, so that fields swapped between encoder and
    // decoder do not compare equal by chance.
    PdfRenderRequest render;
    render.document = 7;
    render.page = 1320;
    render.boxWidth = 1024;
    render.boxHeight = 768;
    render.clipX = 10;
    render.clipY = 20;
    render.clipWidth = 300;
    render.clipHeight = 200;
    render.section = 0x1234;
    render.sectionBytes = 300 * 200 * 4;
    const std::vector<uint8_t> message = EncodePdfMessage(42, render);
    PdfHeader header;
    // An assertion, since the header's fields mean nothing after a refusal. The length it carries
    // counts the payload without the header.
    ASSERT_TRUE(DecodePdfHeader(message.data(), message.size(), header));
    EXPECT_EQ(header.type, PdfMessageType::Render);
    EXPECT_EQ(header.id, 42u);
    EXPECT_EQ(header.length, message.size() - kPdfHeaderBytes);
    PdfRenderRequest decoded;
    const std::vector<uint8_t> payload = Payload(message);
    ASSERT_TRUE(DecodePdfPayload(payload.data(), payload.size(), decoded));
    EXPECT_EQ(decoded.page, 1320);
    EXPECT_EQ(decoded.clipHeight, 200);
    EXPECT_EQ(decoded.section, 0x1234u);

    // Letters outside ASCII show that whole UTF-16 units travel; a path narrowed to single bytes
    // would come back changed.
    const std::wstring path = L"C:\\Docs\\\u00e9t\u00e9 \u6587\u66f8.pdf";
    const std::vector<uint8_t> open = Payload(EncodePdfMessage(1, PdfOpenRequest{9, path}));
    PdfOpenRequest openDecoded;
    ASSERT_TRUE(DecodePdfPayload(open.data(), open.size(), openDecoded));
    EXPECT_EQ(openDecoded.path, path);
    EXPECT_EQ(openDecoded.document, 9u);

    // The line break inside the text must arrive as it was sent, with both of its characters.
    const std::vector<uint8_t> text = Payload(EncodePdfMessage(3, PdfTextReply{PdfStatus::Ok, L"line one\r\nline two"}));
    PdfTextReply textDecoded;
    ASSERT_TRUE(DecodePdfPayload(text.data(), text.size(), textDecoded));
    EXPECT_EQ(textDecoded.text, L"line one\r\nline two");

    const std::vector<uint8_t> reply =
        Payload(EncodePdfMessage(4, PdfOpenReply{PdfStatus::NeedsPassword, 0}));
    PdfOpenReply replyDecoded;
    ASSERT_TRUE(DecodePdfPayload(reply.data(), reply.size(), replyDecoded));
    EXPECT_EQ(replyDecoded.status, PdfStatus::NeedsPassword);
}

TEST(PdfProtocol, RefusesMalformedHeaders) {
    // This message has to pass first: each refusal below then comes from the one thing changed in
    // it.
    const std::vector<uint8_t> good = EncodePdfMessage(5, PdfCloseRequest{3});
    PdfHeader header;
    ASSERT_TRUE(DecodePdfHeader(good.data(), good.size(), header));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The length field starts at byte 12 and takes four bytes, so a header needs 16 and this one
    // lacks the last.
    cases.push_back({"short", {good.begin(), good.begin() + 15}});
    cases.push_back({"empty", {}});
    // Overwrites bytes in a copy and leaves `good` as it was. std::copy does not grow the vector,
    // so offset plus value must stay within the message.
    auto patched = [&](size_t offset, std::vector<uint8_t> value) {
        std::vector<uint8_t> bytes = good;
        std::copy(value.begin(), value.end(), bytes.begin() + offset);
        return bytes;
    };
    cases.push_back({"magic", patched(0, {'Q', 'P', 'D', 'X'})});
    cases.push_back({"version 2", patched(4, {2, 0})});
    cases.push_back({"version 0", patched(4, {0, 0})});
    cases.push_back({"unknown type", patched(6, {99, 0})});
    cases.push_back({"type zero", patched(6, {0, 0})});
    // The two lengths are the smallest one over the limit and the largest the field can hold.
    cases.push_back({"payload over the limit", patched(12, Bytes().U32(kPdfMaxPayload + 1).data)});
    cases.push_back({"payload of 4 GB", patched(12, {0xFF, 0xFF, 0xFF, 0xFF})});
    for (const Case& c : cases) EXPECT_FALSE(DecodePdfHeader(c.bytes.data(), c.bytes.size(), header)) << c.what;
    // The size claims a full header, so the null pointer itself must be noticed before anything is
    // read.
    EXPECT_FALSE(DecodePdfHeader(nullptr, 16, header));
}

// What either side may be sent; each must be refused whole.
TEST(PdfProtocol, RefusesMalformedPayloads) {
    // The valid starting point: page 0 in a box of 100 x 100, no clip, section 8 and 100 * 100 * 4
    // = 40000 bytes. It must decode, or the refusals below would prove nothing.
    const std::vector<uint8_t> render = Payload(EncodePdfMessage(1, PdfRenderRequest{1, 0, 100, 100, 0, 0, 0, 0, 8, 40000}));
    PdfRenderRequest renderOut;
    ASSERT_TRUE(DecodePdfPayload(render.data(), render.size(), renderOut));
    // Replaces one 32-bit field, counted from 0. Eight such fields come first, so index 8 is byte
    // 32, the low half of the 64-bit section; its high half is already zero, and writing 0 there
    // clears the whole handle.
    auto renderWith = [&](size_t field, uint32_t value) {
        std::vector<uint8_t> bytes = render;
        for (int i = 0; i < 4; ++i) bytes[field * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    // Pages count from 0, so kPdfMaxPages is already too high as a page, while the page count in
    // the replies below is tested at kPdfMaxPages + 1. Negative numbers travel as their unsigned
    // bit patterns.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } renders[] = {
        {"negative page", renderWith(1, static_cast<uint32_t>(-1))},
        {"page beyond any document", renderWith(1, kPdfMaxPages)},
        {"zero box width", renderWith(2, 0)},
        {"negative box height", renderWith(3, static_cast<uint32_t>(INT_MIN))},
        {"negative clip", renderWith(4, static_cast<uint32_t>(-5))},
        {"clip wider than any bitmap", renderWith(6, kMaxBitmapSide + 1)},
        {"no section", renderWith(8, 0)},
        {"truncated", {render.begin(), render.end() - 1}},
        {"one byte over", [&] {
             // A payload must be used up exactly; one spare byte is refused just as one missing
             // byte is.
             std::vector<uint8_t> bytes = render;
             bytes.push_back(0);
             return bytes;
         }()},
        {"section larger than any bitmap", Bytes().U32(1).U32(0).U32(100).U32(100).U32(0).U32(0).U32(0).U32(0).U64(8)
                                                .U64(kMaxBitmapPixels * 4 + 1).data},
    };
    for (const auto& c : renders)
        EXPECT_FALSE(DecodePdfPayload(c.bytes.data(), c.bytes.size(), renderOut)) << c.what;

    PdfOpenRequest open;
    // The layout is document, path length in UTF-16 units, then the units. A claim of 3 units
    // needs 6 bytes where only 2 follow. The length 0xFFFFFFFF doubled in 32 bits would wrap, so
    // the check must not rely on such a product. A zero inside would end the path early for code
    // that reads it as a C string.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } opens[] = {
        {"path longer than it claims", Bytes().U32(1).U32(3).U16('a').data},
        {"path length of 4 G units", Bytes().U32(1).U32(0xFFFFFFFF).U16('a').data},
        {"path over the limit", [] {
             Bytes bytes;
             bytes.U32(1).U32(kPdfMaxPathChars + 1);
             // Running to <= writes kPdfMaxPathChars + 1 units, as many as announced, so the limit
             // is the only reason left to refuse.
             for (uint32_t i = 0; i <= kPdfMaxPathChars; ++i) bytes.U16('a');
             return bytes.data;
         }()},
        {"empty path", Bytes().U32(1).U32(0).data},
        {"zero inside the path", Bytes().U32(1).U32(3).U16('a').U16(0).U16('b').data},
        {"bytes after the path", Bytes().U32(1).U32(1).U16('a').U16('b').data},
    };
    for (const auto& c : opens) EXPECT_FALSE(DecodePdfPayload(c.bytes.data(), c.bytes.size(), open)) << c.what;

    // Replies the worker may send.
    PdfOpenReply openReply;
    PdfRenderReply renderReply;
    PdfTextReply textReply;
    // One past the last known status; the page count after it is acceptable, so the status
    // decides.
    const std::vector<uint8_t> unknownStatus = Bytes().U32(kPdfStatusLast + 1).U32(3).data;
    const std::vector<uint8_t> negativeCount = Bytes().U32(0).U32(static_cast<uint32_t>(-1)).data;
    const std::vector<uint8_t> hugeCount = Bytes().U32(0).U32(kPdfMaxPages + 1).data;
    EXPECT_FALSE(DecodePdfPayload(unknownStatus.data(), unknownStatus.size(), openReply));
    EXPECT_FALSE(DecodePdfPayload(negativeCount.data(), negativeCount.size(), openReply));
    EXPECT_FALSE(DecodePdfPayload(hugeCount.data(), hugeCount.size(), openReply));
    // Six 32-bit values, where a render reply has seven fields: the final height is absent.
    const std::vector<uint8_t> shortRender = Bytes().U32(0).U32(1).U32(0).U32(10).U32(10).U32(10).data;
    EXPECT_FALSE(DecodePdfPayload(shortRender.data(), shortRender.size(), renderReply));
    const std::vector<uint8_t> textOverLimit = Bytes().U32(0).U32(kPdfMaxTextChars + 1).data;
    EXPECT_FALSE(DecodePdfPayload(textOverLimit.data(), textOverLimit.size(), textReply));
    // Two units are announced and one follows.
    const std::vector<uint8_t> textShort = Bytes().U32(0).U32(2).U16('x').data;
    EXPECT_FALSE(DecodePdfPayload(textShort.data(), textShort.size(), textReply));
}

TEST(PdfProtocol, ARenderReplyMustFitItsRequest) {
    PdfRenderRequest request;
    request.boxWidth = 1000;
    request.boxHeight = 800;
    // Room for the full box at four bytes a pixel, 3,200,000 bytes; the page of 618 x 800 needs
    // 1,977,600 of them.
    request.sectionBytes = 1000 * 800 * 4;
    // The last row guards the arithmetic: INT_MAX * INT_MAX wrapped to 32 bits is 1, which would
    // pass for a single pixel of 4 bytes.
    const struct {
        const char* what;
        int fullWidth, fullHeight, width, height;
        bool fits;
    } cases[] = {
        {"the whole page", 618, 800, 618, 800, true},
        {"wider than the box", 1001, 800, 1001, 800, false},
        {"part larger than the page", 600, 800, 618, 800, false},
        {"zero width", 618, 800, 0, 800, false},
        {"negative height", 618, 800, 618, -1, false},
        {"overflowing product", INT_MAX, INT_MAX, INT_MAX, INT_MAX, false},
    };
    for (const auto& c : cases) {
        PdfRenderReply reply;
        reply.fullWidth = c.fullWidth;
        reply.fullHeight = c.fullHeight;
        reply.width = c.width;
        reply.height = c.height;
        EXPECT_EQ(PdfRenderReplyFits(request, reply), c.fits) << c.what;
    }
    // A clipped request: the pixels must stay within the clip and the section.
    request.clipX = 500;
    request.clipY = 0;
    request.clipWidth = 200;
    request.clipHeight = 100;
    // The section now holds only the clip, 80,000 bytes, although the box is still 1000 x 800.
    request.sectionBytes = 200 * 100 * 4;
    // The part covers columns 500 to 700 of a page 1000 wide, and exactly fills clip and section.
    PdfRenderReply reply{PdfStatus::Ok, 1, 0, 1000, 800, 200, 100};
    EXPECT_TRUE(PdfRenderReplyFits(request, reply));
    // One column more leaves the clip and also needs 201 * 100 * 4 = 80,400 bytes.
    reply.width = 201;
    EXPECT_FALSE(PdfRenderReplyFits(request, reply));
    // The part alone would fit the clip, but it starts at 500 and would end at 700 on a page only
    // 600 wide.
    reply = PdfRenderReply{PdfStatus::Ok, 1, 0, 600, 800, 200, 100};
    EXPECT_FALSE(PdfRenderReplyFits(request, reply)) << "the part lies beyond the page's right edge";
    // A failure carries no pixels to check.
    reply = PdfRenderReply{PdfStatus::PageFailed, 1, 0, 0, 0, 0, 0};
    EXPECT_TRUE(PdfRenderReplyFits(request, reply));
}

}  // namespace
