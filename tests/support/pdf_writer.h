// PDF files written for the tests and benchmarks: real PDF syntax (catalog,
// one pages node, page objects with a MediaBox, xref table, trailer), kept small.
#pragma once
#include <string>
#include <vector>

struct PdfTestPage {
    std::string mediaBox = "0 0 612 792";
    // The page's object is overwritten, so the page cannot be loaded.
    bool damaged = false;
    // Shown with one Tj in the page's content stream (plain ASCII, no parentheses).
    std::string text;
};

enum class PdfEncryption {
    None,
    UserPassword,       // opening needs a password
    OwnerPasswordOnly,  // an empty user password: the file opens
};

// A PDF with these pages, encrypted as asked (an /Encrypt entry in the trailer).
std::string PdfBytes(const std::vector<PdfTestPage>& pages, PdfEncryption encryption = PdfEncryption::None);
// `count` pages of the same MediaBox.
std::string PdfBytes(int count, const std::string& mediaBox = "0 0 612 792");
