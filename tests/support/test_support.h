// Helpers shared by the unit and end-to-end tests.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The folder of the running test program (where the build puts every binary).
std::wstring ExeFolder();

// Fixtures made by tools/make_fixtures.sh (ImageMagick, exiftool) before the tests run.
std::wstring Fixture(const wchar_t* name);

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);

struct HostRun {
    DWORD exitCode = 0;
    bool timedOut = false;
    std::vector<std::string> lines;
    bool Said(const std::string& line) const;
    // The rest of the first line that starts with `prefix`, or "<none>".
    std::string After(const std::string& prefix) const;
};

// Copies quorva.dll into `folder` so that its settings file is the test's own.
std::wstring InstallPlugin(const std::wstring& folder);
// Runs the test host (lister_host.exe) with the given arguments.
HostRun RunHost(const std::vector<std::wstring>& args, DWORD timeoutMs = 60000);

std::string Narrow(const std::wstring& text);  // UTF-8

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;  // top-down rows
    COLORREF At(int x, int y) const;
    // Pixels of exactly `color` inside [left, right) × [top, bottom).
    int CountColor(COLORREF color, int left, int top, int right, int bottom) const;
};
bool ReadPngFile(const std::wstring& path, Image& image);
