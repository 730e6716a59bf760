// The test pdfium.dll: installing it beside the plug-in and reading its call log.
#pragma once
#include <string>
#include <vector>

#include "tests/support/pdf_writer.h"

enum class PdfiumDouble { Full, WithoutPageWidth };
// Copies the test pdfium.dll and the PDF worker (quorva_pdf.exe) beside the
// plug-in in `folder`.
void InstallPdfiumDouble(const std::wstring& folder, PdfiumDouble variant = PdfiumDouble::Full);
// Writes the double's misbehaviour ("hang-open", "hang-render",
// "allocate-render"; empty: none) beside it.
void SetPdfiumDoubleMode(const std::wstring& folder, const std::string& mode);

struct PdfiumCall {
    std::string thread;
    std::string name;
    std::string args;
};
// The calls the double logged in `folder`, in order.
std::vector<PdfiumCall> PdfiumCalls(const std::wstring& folder);
// Names of the calls, one string per call ("FPDF_InitLibrary", ...).
std::vector<std::string> PdfiumCallNames(const std::vector<PdfiumCall>& calls);
// Empty when no two calls met inside the library, every thread paired page
// load/close and bitmap create/destroy, and no document was closed that was
// not open (a worker keeps its documents open until it ends); else what went
// wrong.
std::string PdfiumLogProblems(const std::vector<PdfiumCall>& calls);
