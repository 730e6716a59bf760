// The test pdfium.dll: installing it beside the plug-in and reading its call log.
#pragma once
#include <string>
#include <vector>

#include "tests/support/pdf_writer.h"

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
