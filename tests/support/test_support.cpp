/*
 * Gives the tests their files, folders, child processes and pixel checks. Several paths start from
 * the folder of the running program: the fixtures lie in a folder next to it, and the plugin and
 * the host program are taken from it. RunHost starts the host with its output going into a pipe,
 * reads until the host has finished or run out of time, and splits the output into the lines that
 * HostRun then searches.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

std::wstring ExeFolder() {
    wchar_t path[4096] = {};
    // A null module stands for the running program. The cut below drops the last backslash too, so
    // callers add their own.
    GetModuleFileNameW(nullptr, path, 4096);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring Fixture(const wchar_t* name) { return ExeFolder() + L"\\..\\fixtures\\" + name; }

ScratchFolder::ScratchFolder() {
    // Tells apart folders that one process makes within the same clock tick.
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::wstring(temp) + L"quorva-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do; what cannot be removed stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    // Binary mode keeps "\n" from being written as "\r\n", so the file holds exactly the given
    // bytes.
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool HostRun::Said(const std::string& line) const {
    for (const std::string& said : lines)
        if (said == line) return true;
    return false;
}

std::string HostRun::After(const std::string& prefix) const {
    // Searching backwards from position 0 can match only at the start of the line.
    for (const std::string& said : lines)
        if (said.rfind(prefix, 0) == 0) return said.substr(prefix.size());
    return "<none>";
}

std::wstring InstallPlugin(const std::wstring& folder) {
    const std::wstring target = folder + L"\\quorva.dll";
    CopyFileW((ExeFolder() + L"\\quorva.dll").c_str(), target.c_str(), FALSE);
    return target;
}

std::string Narrow(const std::wstring& text) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered before it.
    if (text.empty()) return {};
    // The first call only measures; the second fills a string of that size. The explicit length
    // keeps a closing zero out of the count.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

HostRun RunHost(const std::vector<std::wstring>& args, DWORD timeoutMs) {
    HostRun run;
    std::wstring command = L"\"" + ExeFolder() + L"\\lister_host.exe\"";
    for (const std::wstring& arg : args) command += L" \"" + arg + L"\"";

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // The pipe was made with both ends inheritable; the host is to get the write end alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may change the command line it is given, so it needs a writable buffer with a
    // closing zero.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    // A start that fails is tried again a few times: under load this Wine
    // now and then refuses a process start that succeeds a moment later.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(500);
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        if (!started) startError = GetLastError();
    }
    // While this process kept its own copy of the write end, the pipe would never count as closed
    // and the peek below would not fail.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        run.exitCode = static_cast<DWORD>(-1);
        run.lines.push_back("the host did not start: error " + std::to_string(startError));
        return run;
    }
    std::string output;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    char buffer[4096];
    for (;;) {
        DWORD available = 0;
        // ReadFile would block on an empty pipe and the deadline would not be looked at, so the
        // loop reads only what is known to be there.
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;  // writer closed
        if (available > 0) {
            DWORD got = 0;
            if (!ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) || got == 0) break;
            output.append(buffer, got);
            continue;
        }
        // A process the host started (this Wine's desktop, started by the
        // first window of a session) may hold the pipe's write end after the
        // host is gone: its end ends the run once the pipe is drained.
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            // The host may have written between the first peek and its exit, so the pipe is looked
            // at once more before the loop ends.
            if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) continue;
            break;
        }
        if (GetTickCount64() > deadline) {
            run.timedOut = true;
            TerminateProcess(process.hProcess, 99);
            break;
        }
        Sleep(5);
    }
    // TerminateProcess does not wait for the process to end, and the exit code is final only after
    // that.
    WaitForSingleObject(process.hProcess, 10000);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        // Text-mode output turns a printed CR LF into CR CR LF.
        while (!text.empty() && text.back() == '\r') text.pop_back();
        run.lines.push_back(text);
    }
    return run;
}

COLORREF Image::At(int x, int y) const {
    // RGB leaves the top byte 0, so CLR_INVALID equals no real pixel colour.
    if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
    // At width 10 the pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92, stored as blue, green,
    // red, alpha.
    const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    return RGB(p[2], p[1], p[0]);
}

int Image::CountColor(COLORREF color, int left, int top, int right, int bottom) const {
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, width); ++x) count += At(x, y) == color;
    return count;
}
