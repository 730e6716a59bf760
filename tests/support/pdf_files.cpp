#include "tests/support/pdf_files.h"

#include <windows.h>

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

void InstallPdfiumDouble(const std::wstring& folder, PdfiumDouble variant) {
    const std::wstring source = ExeFolder() + L"\\pdfium_double\\" +
                                (variant == PdfiumDouble::Full ? L"full" : L"no_width") + L"\\pdfium.dll";
    const std::wstring target = folder + L"\\pdfium.dll";
    // An existing DLL is overwritten, so a second call can switch the variant. ADD_FAILURE marks
    // the test failed but lets the function go on to the worker.
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) ADD_FAILURE() << "cannot copy " << Narrow(source);
    // A worker still running keeps its program file: one already there stays.
    const std::wstring worker = ExeFolder() + L"\\quorva_pdf.exe";
    if (!CopyFileW(worker.c_str(), (folder + L"\\quorva_pdf.exe").c_str(), TRUE) && GetLastError() != ERROR_FILE_EXISTS)
        ADD_FAILURE() << "cannot copy " << Narrow(worker);
}

void SetPdfiumDoubleMode(const std::wstring& folder, const std::string& mode) {
    const std::wstring path = folder + L"\\pdfium_double.mode";
    if (mode.empty())
        DeleteFileW(path.c_str());
    else
        WriteFileBytes(path, mode);
}

std::vector<PdfiumCall> PdfiumCalls(const std::wstring& folder) {
    std::istringstream lines(ReadFileBytes(folder + L"\\pdfium_calls.log"));
    std::vector<PdfiumCall> calls;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        PdfiumCall call;
        fields >> call.thread >> call.name;
        // Skipping whitespace first keeps the separator out of `args`, which takes the rest of the
        // line with its inner spaces. A line with no arguments leaves it empty.
        std::getline(fields >> std::ws, call.args);
        if (!call.name.empty()) calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> PdfiumCallNames(const std::vector<PdfiumCall>& calls) {
    std::vector<std::string> names;
    // rfind with position 0 is a prefix test, which drops event lines such as "page" or "overlap".
    for (const PdfiumCall& call : calls)
        if (call.name.rfind("FPDF", 0) == 0) names.push_back(call.name);
    return names;
}

// Returns an empty string when nothing is wrong. Pages and bitmaps are counted per thread and may
// only be 0 or 1, so closing a page on another thread is reported for both threads. Documents are
// counted across all threads, and only surplus closes are reported.
std::string PdfiumLogProblems(const std::vector<PdfiumCall>& calls) {
    std::string problems;
    std::map<std::string, std::map<std::string, int>> open;  // thread → kind → count open
    const std::map<std::string, std::pair<std::string, int>> pairs = {
        {"page", {"page", 1}},     {"FPDF_ClosePage", {"page", -1}},
        {"bitmap", {"bitmap", 1}}, {"FPDFBitmap_Destroy", {"bitmap", -1}}};
    int documents = 0;
    for (const PdfiumCall& call : calls) {
        if (call.name == "overlap") problems += "overlap at " + call.args + " on " + call.thread + "; ";
        if (call.name == "document") ++documents;
        if (call.name == "FPDF_CloseDocument" && --documents < 0) problems += "a document closed twice; ";
        const auto pair = pairs.find(call.name);
        if (pair != pairs.end()) {
            // A first lookup starts at 0. Two "page" events in a row reach 2 and are reported
            // once; two closes then bring the count back to 0.
            int& count = open[call.thread][pair->second.first];
            count += pair->second.second;
            if (count < 0 || count > 1) problems += call.name + " unpaired on " + call.thread + "; ";
        }
    }
    for (const auto& [thread, kinds] : open)
        for (const auto& [kind, count] : kinds)
            if (count != 0) problems += kind + " left open on " + thread + "; ";
    // Finds the eighth separator, starting each search just past the previous one. Nine problems
    // become the first eight plus "..."; exactly eight stay as they are, because nothing follows
    // the last separator.
    size_t cut = 0;
    for (int kept = 0; kept < 8 && cut != std::string::npos; ++kept) cut = problems.find("; ", cut ? cut + 2 : 0);
    if (cut != std::string::npos && cut + 2 < problems.size()) problems = problems.substr(0, cut + 2) + "...";
    return problems;
}
