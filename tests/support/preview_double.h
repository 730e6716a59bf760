// Registers our own preview handler (tests/preview_double) in the test
// prefix for one extension through one of the routes Windows offers, and
// removes every key it made when it goes. Tests that use it take the
// display lock, so two registrations never overlap.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

enum class PreviewDoubleMode { Stream = 1, File = 2, Item = 3, FailingPreview = 4, HangingPreview = 5, NoInitialisation = 6,
                                HangingUnload = 7 };
enum class PreviewRoute { ExtensionKey, SystemFileAssociations, ProgId };

// The class id of the double's mode, in registry form.
std::wstring PreviewDoubleClsid(PreviewDoubleMode mode);

class RegisteredPreviewDouble {
public:
    RegisteredPreviewDouble(const std::wstring& extension, PreviewDoubleMode mode,
                            PreviewRoute route = PreviewRoute::ExtensionKey);
    ~RegisteredPreviewDouble();
    RegisteredPreviewDouble(const RegisteredPreviewDouble&) = delete;
    RegisteredPreviewDouble& operator=(const RegisteredPreviewDouble&) = delete;
    bool ok() const { return ok_; }

private:
    std::vector<std::wstring> keys_;  // under HKLM\Software\Classes, removed with their subkeys
    bool ok_ = false;
};

// Points the double's call log at a file (an empty path stops logging); the
// host processes the tests start inherit it.
void LogPreviewDoubleTo(const std::wstring& path);
// The log's lines so far.
std::vector<std::string> PreviewDoubleLog(const std::wstring& path);
