// One running quorva_pdf.exe, spoken to through one duplex pipe. The process
// runs in a job object of its own that limits its memory and ends it when the
// job handle closes (with this record, or with the host process). Calls block
// the calling thread up to their deadline, so they belong off the window
// thread; an overrun, a worker over its memory limit, a dead worker or a
// malformed reply all end the worker, and the next call starts a fresh one.
// Not thread-safe: one caller at a time.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "documents/pdf/pdf_protocol.h"

enum class PdfCallResult {
    Ok,
    NoWorker,  // the program is missing or would not start
    Overrun,     // past the deadline, or told to stop: the worker was ended
    OverMemory,  // past the memory limit: the worker was ended
    Broken,      // the worker died or answered nonsense, and was ended
};

class PdfWorker {
public:
    // `program`: the full path of quorva_pdf.exe.
    PdfWorker(std::wstring program, uint64_t memoryLimit);
    ~PdfWorker();
    PdfWorker(const PdfWorker&) = delete;
    PdfWorker& operator=(const PdfWorker&) = delete;

    // Starts the worker unless it runs; false when it cannot be started.
    bool Start();
    bool Running() const { return process_ != nullptr; }
    // Counts the workers started by this record: a document opened in an
    // earlier one is gone.
    uint32_t Generation() const { return generation_; }
    // Ends the worker at the next chance: a call waiting now returns at once
    // (safe from another thread).
    void Stop();
    // Ends the worker now (the caller's own thread).
    void End();
    const std::wstring& Program() const { return program_; }
    uint64_t MemoryLimit() const { return memoryLimit_; }
    // The worker's process id, or 0 (readable from any thread).
    DWORD ProcessId() const { return processId_.load(); }

    // Sends a request and waits up to `deadlineMs` for a reply of
    // `replyType` with the request's id; its payload goes to `payload`.
    PdfCallResult Call(const std::vector<uint8_t>& request, PdfMessageType replyType, DWORD deadlineMs,
                       std::vector<uint8_t>& payload);
    // Sends a request that has no reply.
    PdfCallResult Send(const std::vector<uint8_t>& request, DWORD deadlineMs);
    // A handle to `object` valid inside the worker (for a section), or 0.
    uint64_t ShareHandle(HANDLE object) const;

private:
    bool Transfer(void* bytes, size_t size, bool write, ULONGLONG deadline, PdfCallResult& failure);

    std::wstring program_;
    uint64_t memoryLimit_;
    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    HANDLE pipe_ = nullptr;
    HANDLE event_ = nullptr;
    HANDLE stopEvent_ = nullptr;
    std::atomic<DWORD> processId_{0};
    uint32_t generation_ = 0;
};
