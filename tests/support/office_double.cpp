#include "tests/support/office_double.h"

#include <objbase.h>
#include <oleauto.h>
#include <tlhelp32.h>

#include <sstream>

#include "tests/support/office_double/office_double_ids.h"
#include "tests/support/test_support.h"

namespace {

// `app` is the word put on the server's command line, so it has to be one its wWinMain recognises.
// The same text is compared again when the registration is verified.
struct Registered {
    const wchar_t* progId;
    const wchar_t* app;
    const CLSID* clsid;
};

const Registered kApps[] = {{L"Word.Application", L"word", &kWordDoubleClsid},
                            {L"PowerPoint.Application", L"powerpoint", &kPowerPointDoubleClsid},
                            {L"Excel.Application", L"excel", &kExcelDoubleClsid}};

// The result keeps the braces, as COM expects for key names under CLSID. A GUID takes 38
// characters plus the terminator, so 64 is ample.
std::wstring ClsidText(const CLSID& clsid) {
    wchar_t text[64] = {};
    StringFromGUID2(clsid, text, 64);
    return text;
}

// Writes the key's default value, since the value name is null. RegCreateKeyExW also creates
// missing parent keys and opens a key that exists, so registering twice simply overwrites.
bool SetValue(HKEY root, const std::wstring& key, const std::wstring& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // REG_SZ sizes are in bytes and include the terminator: a 5-character value passes 12.
    const LONG result = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

std::vector<DWORD> DoubleProcesses() {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, L"office_double.exe") == 0) found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

}  // namespace

int CountOfficeDoubleProcesses() { return static_cast<int>(DoubleProcesses().size()); }

// If the copy fails, `ok_` stays false and nothing is registered, so callers must check ok()
// before using the servers.
OfficeDoubleRegistration::OfficeDoubleRegistration(const std::wstring& folder) : folder_(folder) {
    const std::wstring source = ExeFolder() + L"\\office_double.exe";
    const std::wstring target = folder + L"\\office_double.exe";
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) return;
    ok_ = Register(HKEY_CURRENT_USER);
    // This Wine's class lookups read only the machine's classes, not the
    // current user's: there the copy is registered in the test prefix's
    // machine classes instead. What the merged view shows is compared with
    // this copy's command line, so that a registration left behind by a test
    // process that was killed cannot stand in for this one.
    if (ok_ && !ClassesShowThisCopy()) {
        Unregister(HKEY_CURRENT_USER);
        // Set before registering, so that even a partly failed attempt is cleaned up by the
        // destructor in the machine's classes.
        root_ = HKEY_LOCAL_MACHINE;
        ok_ = Register(root_) && ClassesShowThisCopy();
    }
}

// Checks each ProgID's CLSID and then the LocalServer32 command as an exact string, including
// quotes and case. A command too long for the buffer makes RegGetValueW fail and counts as not
// ours.
bool OfficeDoubleRegistration::ClassesShowThisCopy() const {
    for (const Registered& app : kApps) {
        CLSID found{};
        if (FAILED(CLSIDFromProgID(app.progId, &found)) || found != *app.clsid) return false;
        wchar_t command[2 * MAX_PATH] = {};
        DWORD size = sizeof(command);
        const std::wstring key = L"CLSID\\" + ClsidText(*app.clsid) + L"\\LocalServer32";
        if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command, &size) !=
            ERROR_SUCCESS)
            return false;
        if (std::wstring(command) != L"\"" + folder_ + L"\\office_double.exe\" " + app.app) return false;
    }
    return true;
}

// COM follows ProgID to CLSID to LocalServer32, so all four values are needed for each
// application. The first failure skips the remaining writes; what was already written stays until
// Unregister.
bool OfficeDoubleRegistration::Register(HKEY root) const {
    const std::wstring target = folder_ + L"\\office_double.exe";
    bool ok = true;
    for (const Registered& app : kApps) {
        const std::wstring clsid = ClsidText(*app.clsid);
        ok = ok && SetValue(root, std::wstring(L"Software\\Classes\\") + app.progId, app.progId);
        ok = ok && SetValue(root, std::wstring(L"Software\\Classes\\") + app.progId + L"\\CLSID", clsid);
        ok = ok && SetValue(root, L"Software\\Classes\\CLSID\\" + clsid, app.progId);
        ok = ok && SetValue(root, L"Software\\Classes\\CLSID\\" + clsid + L"\\LocalServer32",
                            L"\"" + target + L"\" " + app.app);
    }
    return ok;
}

void OfficeDoubleRegistration::Unregister(HKEY root) const {
    for (const Registered& app : kApps) {
        RegDeleteTreeW(root, (std::wstring(L"Software\\Classes\\") + app.progId).c_str());
        RegDeleteTreeW(root, (L"Software\\Classes\\CLSID\\" + ClsidText(*app.clsid)).c_str());
    }
}

// Processes go before the registry keys: the polite stop comes first, then termination. Waiting on
// each terminated process lets Windows release the executable, so the folder can be deleted
// afterwards.
OfficeDoubleRegistration::~OfficeDoubleRegistration() {
    WaitUntilNoneRuns();
    for (DWORD pid : DoubleProcesses()) {
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    Unregister(root_);
}

void OfficeDoubleRegistration::SetModes(const std::string& modes) const {
    WriteFileBytes(folder_ + L"\\office_double.mode", modes);
}

std::vector<std::string> OfficeDoubleRegistration::Calls() const {
    std::vector<std::string> calls;
    std::istringstream lines(ReadFileBytes(folder_ + L"\\office_double.log"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) calls.push_back(line);
    }
    return calls;
}

// Splits at the first two spaces: "412 word Quit n=0" yields "Quit n=0" for "word". The
// application field must match whole, so lines from an instance started by StartRunning need
// "word-running". Failure lines keep their two leading spaces.
std::vector<std::string> OfficeDoubleRegistration::CallsOf(const std::string& app) const {
    std::vector<std::string> calls;
    for (const std::string& line : Calls()) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const size_t next = line.find(' ', space + 1);
        if (next == std::string::npos || line.compare(space + 1, next - space - 1, app) != 0) continue;
        calls.push_back(line.substr(next + 1));
    }
    return calls;
}

// `app` must be exactly "word", "powerpoint" or "excel": any other text would make this wait for
// Excel's CLSID while the server plays Word.
bool OfficeDoubleRegistration::StartRunning(const std::string& app) {
    std::wstring command = L"\"" + folder_ + L"\\office_double.exe\" running " + std::wstring(app.begin(), app.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may modify its command line, hence the writable buffer from data().
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const CLSID& clsid = app == "word" ? kWordDoubleClsid : app == "powerpoint" ? kPowerPointDoubleClsid
                                                                                : kExcelDoubleClsid;
    // The thread may already be in an apartment. S_FALSE still has to be balanced by
    // CoUninitialize, whereas RPC_E_CHANGED_MODE must not be, which is why the later call depends
    // on `entered`.
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool found = false;
    // Bounded poll: only keeps a broken server from hanging the test.
    for (int attempt = 0; attempt < 200 && !found; ++attempt) {
        IUnknown* active = nullptr;
        if (SUCCEEDED(GetActiveObject(clsid, nullptr, &active)) && active) {
            active->Release();
            found = true;
        } else {
            Sleep(50);
        }
    }
    if (SUCCEEDED(entered)) CoUninitialize();
    return found;
}

// Only "running" instances watch for the stop file; the others leave when their last object is
// released. The file is not deleted here, so StartRunning has to come before this call in a given
// folder. The poll lasts about 10 seconds (200 × 50 ms), and the final count catches a process
// that ended during the last sleep.
bool OfficeDoubleRegistration::WaitUntilNoneRuns() const {
    WriteFileBytes(folder_ + L"\\office_double.stop", "stop");
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (CountOfficeDoubleProcesses() == 0) return true;
        Sleep(50);
    }
    return CountOfficeDoubleProcesses() == 0;
}
