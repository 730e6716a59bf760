// PDF files for the tests, and the test pdfium.dll that reads them.
#pragma once
#include <string>
#include <vector>

struct PdfPageSpec {
    std::string mediaBox = "0 0 612 792";
    // The page's object is overwritten, so the page cannot be loaded.
    bool damaged = false;
};

// A PDF with these pages: catalog, one pages node, the page objects, an xref
// table and a trailer; `encrypted` adds an /Encrypt entry to the trailer.
std::string PdfBytes(const std::vector<PdfPageSpec>& pages, bool encrypted = false);
// `count` pages of the same MediaBox.
std::string PdfBytes(int count, const std::string& mediaBox = "0 0 612 792");

enum class PdfiumDouble { Full, WithoutPageWidth };
// Copies the test pdfium.dll beside the plug-in in `folder`.
void InstallPdfiumDouble(const std::wstring& folder, PdfiumDouble variant = PdfiumDouble::Full);

struct PdfiumCall {
    std::string thread;
    std::string name;
    std::string args;
};
// The calls the double logged in `folder`, in order.
std::vector<PdfiumCall> PdfiumCalls(const std::wstring& folder);
// Names of the calls, one string per call ("FPDF_InitLibrary", ...).
std::vector<std::string> PdfiumCallNames(const std::vector<PdfiumCall>& calls);
// Empty when every session ran alone (no overlap, and no other thread's call
// between an init and its destroy) and every thread paired init/destroy,
// document load/close, page load/close and bitmap create/destroy; else what
// went wrong.
std::string PdfiumLogProblems(const std::vector<PdfiumCall>& calls);
