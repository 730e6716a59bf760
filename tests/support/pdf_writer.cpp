/*
 * Builds a whole PDF in memory: first a list of object bodies, then the file text, whose xref
 * table needs the byte position of each object. An object's number is its index in that list plus
 * one, so references written early hold only while the push order stays catalog, pages node,
 * pages, content streams, encryption dictionary.
 */
#include "tests/support/pdf_writer.h"

#include <cstdio>

namespace {

// Ten digits bring an xref entry to exactly 20 bytes, line end included, as the format requires.
std::string Offset(size_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%010zu", value);
    return text;
}

}  // namespace

std::string PdfBytes(const std::vector<PdfTestPage>& pages, PdfEncryption encryption) {
    const bool encrypted = encryption != PdfEncryption::None;
    // Objects: 1 catalog, 2 pages node, 3.. pages, then the encryption dictionary.
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t index = 0; index < pages.size(); ++index) kids += std::to_string(index + 3) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    // Content streams follow the pages.
    size_t nextObject = pages.size() + 3;
    // Only pages with text take a stream number, in page order. With three pages and text on the
    // first and third, the streams become objects 6 and 7.
    std::vector<std::string> streams;
    for (const PdfTestPage& page : pages) {
        std::string contents;
        if (!page.text.empty()) {
            const std::string stream = "BT /F1 12 Tf 72 720 Td (" + page.text + ") Tj ET";
            streams.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
            contents = " /Contents " + std::to_string(nextObject++) + " 0 R";
        }
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + page.mediaBox + "] /Resources << >>" + contents +
                          " >>");
    }
    objects.insert(objects.end(), streams.begin(), streams.end());
    const size_t encryptObject = objects.size() + 1;
    if (encrypted)
        objects.push_back(std::string("<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <00> /U ") +
                          (encryption == PdfEncryption::UserPassword ? "<00>" : "<>") + " >>");

    std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(file.size());
        // A damaged page keeps its xref entry, which then points at a PDF comment instead of an
        // object header. Testing index >= 2 first keeps index - 2 from wrapping.
        const bool damaged = index >= 2 && index - 2 < pages.size() && pages[index - 2].damaged;
        if (damaged)
            file += "%% this object was overwritten\n";
        else
            file += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const size_t xref = file.size();
    // Object 0, the head of the free list, adds one: four objects give five entries.
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    for (size_t offset : offsets) file += Offset(offset) + " 00000 n\r\n";
    file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
    if (encrypted) file += " /Encrypt " + std::to_string(encryptObject) + " 0 R /ID [<01> <01>]";
    file += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

std::string PdfBytes(int count, const std::string& mediaBox) {
    return PdfBytes(std::vector<PdfTestPage>(static_cast<size_t>(count), PdfTestPage{mediaBox, false, {}}));
}

