#include "tests/support/pdf_files.h"

#include <windows.h>

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

std::string Offset(size_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%010zu", value);
    return text;
}

}  // namespace

std::string PdfBytes(const std::vector<PdfPageSpec>& pages, bool encrypted) {
    // Objects: 1 catalog, 2 pages node, 3.. pages, then the encryption dictionary.
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t index = 0; index < pages.size(); ++index) kids += std::to_string(index + 3) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (const PdfPageSpec& page : pages)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + page.mediaBox + "] /Resources << >> >>");
    const size_t encryptObject = objects.size() + 1;
    if (encrypted) objects.push_back("<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <00> /U <00> >>");

    std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(file.size());
        const bool damaged = index >= 2 && index - 2 < pages.size() && pages[index - 2].damaged;
        if (damaged)
            file += "%% this object was overwritten\n";
        else
            file += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const size_t xref = file.size();
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    for (size_t offset : offsets) file += Offset(offset) + " 00000 n\r\n";
    file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
    if (encrypted) file += " /Encrypt " + std::to_string(encryptObject) + " 0 R /ID [<01> <01>]";
    file += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

std::string PdfBytes(int count, const std::string& mediaBox) {
    return PdfBytes(std::vector<PdfPageSpec>(static_cast<size_t>(count), PdfPageSpec{mediaBox, false}));
}

void InstallPdfiumDouble(const std::wstring& folder, PdfiumDouble variant) {
    const std::wstring source = ExeFolder() + L"\\pdfium_double\\" +
                                (variant == PdfiumDouble::Full ? L"full" : L"no_width") + L"\\pdfium.dll";
    const std::wstring target = folder + L"\\pdfium.dll";
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) ADD_FAILURE() << "cannot copy " << Narrow(source);
}

std::vector<PdfiumCall> PdfiumCalls(const std::wstring& folder) {
    std::istringstream lines(ReadFileBytes(folder + L"\\pdfium_calls.log"));
    std::vector<PdfiumCall> calls;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        PdfiumCall call;
        fields >> call.thread >> call.name;
        std::getline(fields >> std::ws, call.args);
        if (!call.name.empty()) calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> PdfiumCallNames(const std::vector<PdfiumCall>& calls) {
    std::vector<std::string> names;
    for (const PdfiumCall& call : calls)
        if (call.name.rfind("FPDF", 0) == 0) names.push_back(call.name);
    return names;
}

std::string PdfiumLogProblems(const std::vector<PdfiumCall>& calls) {
    std::string problems;
    std::string sessionThread;  // the thread between an init and its destroy
    std::map<std::string, std::map<std::string, int>> open;  // thread → kind → count open
    const std::map<std::string, std::pair<std::string, int>> pairs = {
        {"FPDF_InitLibrary", {"library", 1}}, {"FPDF_DestroyLibrary", {"library", -1}},
        {"document", {"document", 1}},        {"FPDF_CloseDocument", {"document", -1}},
        {"page", {"page", 1}},                {"FPDF_ClosePage", {"page", -1}},
        {"bitmap", {"bitmap", 1}},            {"FPDFBitmap_Destroy", {"bitmap", -1}}};
    for (const PdfiumCall& call : calls) {
        if (call.name == "overlap") problems += "overlap at " + call.args + " on " + call.thread + "; ";
        if (call.name == "FPDF_InitLibrary") {
            if (!sessionThread.empty()) problems += "init inside another session; ";
            sessionThread = call.thread;
        } else if (!sessionThread.empty() && call.thread != sessionThread) {
            problems += call.name + " from " + call.thread + " inside the session of " + sessionThread + "; ";
        } else if (sessionThread.empty() && call.name != "overlap") {
            problems += call.name + " outside a session; ";
        }
        if (call.name == "FPDF_DestroyLibrary") sessionThread.clear();
        const auto pair = pairs.find(call.name);
        if (pair != pairs.end()) {
            int& count = open[call.thread][pair->second.first];
            count += pair->second.second;
            if (count < 0 || count > 1) problems += call.name + " unpaired on " + call.thread + "; ";
        }
    }
    for (const auto& [thread, kinds] : open)
        for (const auto& [kind, count] : kinds)
            if (count != 0) problems += kind + " left open on " + thread + "; ";
    // A run without the lock goes wrong everywhere: the first problems tell enough.
    size_t cut = 0;
    for (int kept = 0; kept < 8 && cut != std::string::npos; ++kept) cut = problems.find("; ", cut ? cut + 2 : 0);
    if (cut != std::string::npos && cut + 2 < problems.size()) problems = problems.substr(0, cut + 2) + "...";
    return problems;
}
