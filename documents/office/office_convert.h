// Exporting an Office document as PDF through the installed Office
// application, driven by late-bound automation.
#pragma once
#include <windows.h>

#include <string>

enum class OfficeApplicationKind { Word, PowerPoint, Excel };

struct OfficeApplication {
    OfficeApplicationKind kind;
    const wchar_t* progId;
    const wchar_t* collection;
    const wchar_t* exportMethod;
    // Arguments "Close" and "Quit" are given (the do-not-save flag); the
    // applications that accept none get none.
    int closeArguments;
    int quitArguments;
    // CoCreateInstance hands out the instance the user already runs.
    bool attachesToRunningInstance;
};

// The application that opens a file of this lower-cased extension, or null.
const OfficeApplication* OfficeApplicationFor(const std::wstring& extension);

// Exports the document as a PDF into a new private folder under the
// temporary folder; true when the PDF exists afterwards, its path then in
// `outputPath`. On false nothing is left behind. Only one conversion runs in
// the process at a time; a second caller waits its turn. The calling thread
// must be in a COM apartment.
bool ConvertOfficeToPdf(const wchar_t* path, std::wstring* outputPath);
// Deletes an exported PDF (if still there) and the private folder made for it.
void DiscardOfficeExport(const std::wstring& outputPath);
