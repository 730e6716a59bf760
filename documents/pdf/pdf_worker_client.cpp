/*
 * Runs one worker process and exchanges messages with it over a private pipe, under a deadline and
 * a memory limit. Send and Call first go through Start, which keeps a live worker or launches a
 * new one, and then move bytes with Transfer. When a transfer fails or a reply does not match,
 * they End the process, because the pipe may hold half a message; the next request starts a fresh
 * worker that knows none of the earlier one's documents. All transfers share one event, so
 * requests must not overlap. Stop only sets an event, which is how another thread breaks a wait.
 */
#include "documents/pdf/pdf_worker_client.h"

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cwchar>

namespace {

// How often a waiting call looks at the worker's memory.
constexpr DWORD kMemoryCheckMs = 25;

// Tells apart two pipes made by this process within the same clock tick.
std::atomic<uint32_t> g_pipeCounter{0};

// A pipe only this process and the worker know: a fresh name, one instance,
// the first and only, opened at once by us for the worker's end.
bool MakePipe(HANDLE& ours, HANDLE& theirs) {
    wchar_t name[96];
    swprintf(name, 96, L"\\\\.\\pipe\\quorva-pdf-%lu-%lu-%llu", GetCurrentProcessId(),
             static_cast<unsigned long>(++g_pipeCounter), static_cast<unsigned long long>(GetTickCount64()));
    // Our end is overlapped so that Transfer can wait with a deadline; the worker's end, opened
    // below without that flag, blocks in plain reads and writes.
    ours = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 16,
                            1 << 16, 0, nullptr);
    // The members use null for no handle, so the Windows failure value is turned into null.
    if (ours == INVALID_HANDLE_VALUE) {
        ours = nullptr;
        return false;
    }
    // Only the worker's end is inheritable; ours is created without these attributes and stays in
    // this process.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    theirs = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (theirs == INVALID_HANDLE_VALUE) {
        theirs = nullptr;
        CloseHandle(ours);
        ours = nullptr;
        return false;
    }
    return true;
}

// Null is not fatal: Start then runs the worker without a job.
HANDLE MakeJob(uint64_t memoryLimit) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last job handle ends the worker, which also covers a host that crashes, and an
    // unhandled exception ends it without an error dialog.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(memoryLimit);
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// The worker's memory: the larger of its private commit and its working set.
// A job's limit is the rule; this second look covers systems that do not
// apply it, and some of them count no private commit for another process
// (Wine reports only the working set).
uint64_t CommittedBytes(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    // A failed query counts as 0 bytes, so it does not end the worker; the deadline still applies.
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters)))
        return 0;
    return std::max<uint64_t>(counters.PrivateUsage, counters.WorkingSetSize);
}

}  // namespace

// No process starts here; the first Send or Call does that.
PdfWorker::PdfWorker(std::wstring program, uint64_t memoryLimit)
    : program_(std::move(program)), memoryLimit_(memoryLimit) {
    // Both events are manual-reset: a completed transfer or a stop stays signalled until it is
    // reset, so a stop set before the wait begins is still seen.
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PdfWorker::~PdfWorker() {
    End();
    if (event_) CloseHandle(event_);
    if (stopEvent_) CloseHandle(stopEvent_);
}

// Also cleans up after a partly finished Start, and may be called again, since each handle is
// tested and then cleared. The process is ended directly as well because there may be no job.
void PdfWorker::End() {
    if (job_) TerminateJobObject(job_, 1);
    if (process_) {
        TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
    if (job_) CloseHandle(job_);
    if (pipe_) CloseHandle(pipe_);
    process_ = job_ = pipe_ = nullptr;
    processId_ = 0;
}

void PdfWorker::Stop() {
    if (stopEvent_) SetEvent(stopEvent_);
}

bool PdfWorker::Start() {
    if (process_) {
        // A worker told to stop, or dead by itself, is replaced.
        if (WaitForSingleObject(stopEvent_, 0) == WAIT_TIMEOUT && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
            return true;
        End();
    }
    if (!event_ || !stopEvent_) return false;
    // Clears the stop that ended the previous worker; otherwise the new one's first wait would
    // break off at once.
    ResetEvent(stopEvent_);
    const DWORD attributes = GetFileAttributesW(program_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    HANDLE theirs = nullptr;
    if (!MakePipe(pipe_, theirs)) return false;
    job_ = MakeJob(memoryLimit_);

    // Only the pipe is inherited, where the system can be told so.
    SIZE_T listBytes = 0;
    // This first call is expected to fail; it only reports how much memory the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
    std::vector<uint8_t> listMemory(listBytes);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    bool haveList = listBytes > 0 && InitializeProcThreadAttributeList(list, 1, 0, &listBytes);
    // The list keeps a pointer to `theirs`, not a copy, so the variable must live until the list
    // is deleted.
    if (haveList && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &theirs, sizeof(theirs),
                                               nullptr, nullptr)) {
        DeleteProcThreadAttributeList(list);
        haveList = false;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = haveList ? sizeof(startup) : sizeof(STARTUPINFOW);
    // The worker receives the pipe as its standard handles, so no handle value has to be passed on
    // the command line.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = theirs;
    startup.StartupInfo.hStdOutput = theirs;
    startup.StartupInfo.hStdError = theirs;
    startup.lpAttributeList = haveList ? list : nullptr;
    // The quotes keep a path with spaces as one argument. CreateProcessW may write into the
    // command line, so it gets a buffer of its own.
    std::wstring commandLine = L"\"" + program_ + L"\"";
    PROCESS_INFORMATION info{};
    // Suspended, so that the worker is in the job before it runs any code of its own.
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL started = CreateProcessW(program_.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        nullptr, &startup.StartupInfo, &info);
    if (haveList) DeleteProcThreadAttributeList(list);
    // The worker has its own copy by now. If ours stayed open, the pipe would not break when the
    // worker dies.
    CloseHandle(theirs);
    if (!started) {
        End();
        return false;
    }
    // Without the job (a host in a job that forbids another) the deadline and
    // the memory check still hold; only the end with the host is lost.
    if (job_ && !AssignProcessToJobObject(job_, info.hProcess)) {
        // The worker never entered this job, so closing it does not end the worker.
        CloseHandle(job_);
        job_ = nullptr;
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    // A changed number shows that the process is a new one, in which documents must be opened
    // again.
    ++generation_;
    return true;
}

// The result is a handle value that means something only inside the current worker, so it must be
// made again after a restart. Zero reports failure and is also what the decoder of a render
// request refuses.
uint64_t PdfWorker::ShareHandle(HANDLE object) const {
    if (!process_ || !object) return 0;
    HANDLE theirs = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), object, process_, &theirs, 0, FALSE, DUPLICATE_SAME_ACCESS)) return 0;
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(theirs));
}

// Moves exactly `size` bytes or returns false with the reason in `failure`. The deadline is a
// point in time, not a duration, so several transfers can share one.
bool PdfWorker::Transfer(void* bytes, size_t size, bool write, ULONGLONG deadline, PdfCallResult& failure) {
    auto* cursor = static_cast<uint8_t*>(bytes);
    while (size > 0) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        ResetEvent(event_);
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
        DWORD done = 0;
        const BOOL immediate = write ? WriteFile(pipe_, cursor, chunk, &done, &overlapped)
                                     : ReadFile(pipe_, cursor, chunk, &done, &overlapped);
        if (!immediate && GetLastError() != ERROR_IO_PENDING) {
            failure = PdfCallResult::Broken;
            return false;
        }
        bool finished = immediate;
        while (!finished) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                failure = PdfCallResult::Overrun;
                break;
            }
            // When several are signalled the lowest index wins, so a completed transfer counts
            // even if the worker has just ended or been stopped.
            const HANDLE waits[] = {event_, process_, stopEvent_};
            // Short waits let the memory be checked about every 25 ms; with 10 ms left, the wait
            // is 10 ms.
            const DWORD wait = std::min<ULONGLONG>(deadline - now, kMemoryCheckMs);
            const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, wait);
            if (woke == WAIT_OBJECT_0) {
                finished = true;
            } else if (woke == WAIT_OBJECT_0 + 1) {
                // Data written before the end may still be in the pipe.
                finished = WaitForSingleObject(event_, 0) == WAIT_OBJECT_0;
                if (!finished) failure = PdfCallResult::Broken;
                if (!finished) break;
            } else if (woke == WAIT_OBJECT_0 + 2) {
                // A stop is reported like a missed deadline; callers cannot tell the two apart.
                failure = PdfCallResult::Overrun;
                break;
            } else if (woke == WAIT_TIMEOUT) {
                // A limit of zero turns this check off.
                if (memoryLimit_ && CommittedBytes(process_) > memoryLimit_) {
                    failure = PdfCallResult::OverMemory;
                    break;
                }
            } else {
                failure = PdfCallResult::Broken;
                break;
            }
        }
        if (!finished) {
            // The system may still be using `overlapped` on this stack and the caller's buffer, so
            // the cancelled operation must be waited for before returning.
            CancelIoEx(pipe_, &overlapped);
            GetOverlappedResult(pipe_, &overlapped, &done, TRUE);
            return false;
        }
        // Zero bytes would make no progress and keep the loop running, so it counts as a broken
        // pipe.
        if (!GetOverlappedResult(pipe_, &overlapped, &done, FALSE) || done == 0) {
            failure = PdfCallResult::Broken;
            return false;
        }
        // A transfer may complete with fewer bytes than asked; the loop goes on with the rest.
        cursor += done;
        size -= done;
    }
    return true;
}

// For messages without a reply, such as Close; Ok means only that the bytes went into the pipe.
PdfCallResult PdfWorker::Send(const std::vector<uint8_t>& request, DWORD deadlineMs) {
    if (!Start()) return PdfCallResult::NoWorker;
    PdfCallResult failure = PdfCallResult::Broken;
    std::vector<uint8_t> copy = request;
    // The clock starts after Start, so launching the worker does not use up the deadline.
    if (Transfer(copy.data(), copy.size(), true, GetTickCount64() + deadlineMs, failure)) return PdfCallResult::Ok;
    End();
    return failure;
}

PdfCallResult PdfWorker::Call(const std::vector<uint8_t>& request, PdfMessageType replyType, DWORD deadlineMs,
                              std::vector<uint8_t>& payload) {
    payload.clear();
    if (!Start()) return PdfCallResult::NoWorker;
    PdfHeader sent;
    // The id for matching the reply is read from the request itself. A malformed request returns
    // before anything is sent, so the worker can stay.
    if (!DecodePdfHeader(request.data(), request.size(), sent)) return PdfCallResult::Broken;
    const ULONGLONG deadline = GetTickCount64() + deadlineMs;
    PdfCallResult failure = PdfCallResult::Broken;
    std::vector<uint8_t> copy = request;
    uint8_t head[kPdfHeaderBytes];
    PdfHeader header;
    bool ok = Transfer(copy.data(), copy.size(), true, deadline, failure) &&
              Transfer(head, sizeof(head), false, deadline, failure);
    // Another type or id means the stream is out of step with the requests, and nothing after it
    // could be matched.
    if (ok && (!DecodePdfHeader(head, sizeof(head), header) || header.type != replyType || header.id != sent.id)) {
        failure = PdfCallResult::Broken;
        ok = false;
    }
    if (ok) {
        // DecodePdfHeader has already held the length to kPdfMaxPayload, so the worker cannot
        // cause a larger allocation. The fields inside are left for the caller to decode.
        payload.resize(header.length);
        ok = header.length == 0 || Transfer(payload.data(), payload.size(), false, deadline, failure);
    }
    if (ok) return PdfCallResult::Ok;
    // The caller does not get a half-read payload.
    payload.clear();
    End();
    return failure;
}
