/*
 * Detects Wine once, on the first call that needs it, and lets an answer forced by a test override
 * that result.
 */
#include "base/wine_policy.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<int> g_forced{-1};

}  // namespace

bool RunningUnderWine() {
    static const bool underWine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return underWine;
}

bool UseWineWorkarounds() {
    const int forced = g_forced.load(std::memory_order_relaxed);
    return forced < 0 ? RunningUnderWine() : forced != 0;
}

void ForceWineWorkaroundsForTesting(int answer) {
    // Stores only -1, 0 or 1: an answer of 7 becomes 1, and -5 becomes -1.
    g_forced.store(answer < 0 ? -1 : (answer ? 1 : 0), std::memory_order_relaxed);
}
