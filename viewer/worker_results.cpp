#include "viewer/worker_results.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Registered {
    HWND window;
    OfficeRenderResult* result;
};

std::mutex g_lock;
std::vector<Registered> g_registered;

}  // namespace

void FreeOfficeRenderResult(OfficeRenderResult* result) {
    if (!result) return;
    if (result->bitmap) DeleteObject(result->bitmap);
    delete result;
}

bool PostOfficeRenderResult(HWND window, OfficeRenderResult* result) {
    if (!result) return false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_registered.push_back({window, result});
    }
    if (PostMessageW(window, kMessageOfficeResult, 0, reinterpret_cast<LPARAM>(result))) return true;
    // Nobody will take it: undo the registration unless the window already did.
    bool stillRegistered = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = std::find_if(g_registered.begin(), g_registered.end(),
                               [result](const Registered& entry) { return entry.result == result; });
        if (it != g_registered.end()) {
            g_registered.erase(it);
            stillRegistered = true;
        }
    }
    if (stillRegistered) FreeOfficeRenderResult(result);
    return false;
}

OfficeRenderResult* TakeOfficeRenderResult(HWND window, LPARAM lParam) {
    if (!lParam) return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = std::find_if(g_registered.begin(), g_registered.end(), [&](const Registered& entry) {
        return entry.window == window && reinterpret_cast<LPARAM>(entry.result) == lParam;
    });
    if (it == g_registered.end()) return nullptr;
    OfficeRenderResult* result = it->result;
    g_registered.erase(it);
    return result;
}

void FreeOfficeRenderResultsFor(HWND window) {
    std::vector<OfficeRenderResult*> orphans;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (auto it = g_registered.begin(); it != g_registered.end();) {
            if (it->window == window) {
                orphans.push_back(it->result);
                it = g_registered.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (OfficeRenderResult* result : orphans) FreeOfficeRenderResult(result);
}

int PendingOfficeRenderResultCount() {
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<int>(g_registered.size());
}
