// The test automation server that plays Word, PowerPoint and Excel
// (tests/support/office_double/), registered for the current user while a
// test runs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Copies office_double.exe into `folder` and registers that copy under the
// three applications' ProgIDs in the current user's classes; the destructor
// unregisters it and ends every copy still running.
class OfficeDoubleRegistration {
public:
    explicit OfficeDoubleRegistration(const std::wstring& folder);
    ~OfficeDoubleRegistration();
    OfficeDoubleRegistration(const OfficeDoubleRegistration&) = delete;
    OfficeDoubleRegistration& operator=(const OfficeDoubleRegistration&) = delete;
    bool ok() const { return ok_; }
    const std::wstring& folder() const { return folder_; }
    // Writes the failure modes the server reads before every call.
    void SetModes(const std::string& modes) const;
    // Every call the servers logged so far, one line each: "PID APP NAME ARGS".
    std::vector<std::string> Calls() const;
    // The logged lines of `app` ("word", "powerpoint", "excel") whose name
    // part starts with `name` (PID and app dropped).
    std::vector<std::string> CallsOf(const std::string& app) const;
    // Starts a copy that plays an instance the user runs ("running APP"),
    // and waits until it is in the running object table.
    bool StartRunning(const std::string& app);
    // Asks running instances to stop and waits (bounded) until no copy runs.
    bool WaitUntilNoneRuns() const;

private:
    bool Register(HKEY root) const;
    bool ClassesShowThisCopy() const;
    void Unregister(HKEY root) const;
    std::wstring folder_;
    HKEY root_ = HKEY_CURRENT_USER;
    bool ok_ = false;
};

// Processes named office_double.exe now running.
int CountOfficeDoubleProcesses();
