/*
 * Replaces entries in the executable's import table so that calls to a set of GDI functions pass
 * through wrappers that count successes. The constructor zeroes the counts and installs the
 * wrappers, each wrapper calls the saved original, and the destructor puts the originals back.
 * Counts and saved pointers belong to the whole process, so one counter must end before the next
 * begins. Calls made from other modules use their own import tables and are not counted.
 */
#include "tests/support/gdi_counter.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

// Atomic, because the wrappers run on whichever thread makes the GDI call.
std::atomic<long> g_created{0};
std::atomic<long> g_deleted{0};

// The real functions, filled in by SwapImports before the matching wrapper can be reached through
// its slot.
HBRUSH(WINAPI* g_createSolidBrush)(COLORREF) = nullptr;
HPEN(WINAPI* g_createPen)(int, int, COLORREF) = nullptr;
HFONT(WINAPI* g_createFontW)(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                             LPCWSTR) = nullptr;
HRGN(WINAPI* g_createRoundRectRgn)(int, int, int, int, int, int) = nullptr;
HRGN(WINAPI* g_createRectRgn)(int, int, int, int) = nullptr;
HDC(WINAPI* g_createCompatibleDC)(HDC) = nullptr;
HBITMAP(WINAPI* g_createCompatibleBitmap)(HDC, int, int) = nullptr;
HBITMAP(WINAPI* g_createDIBSection)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD) = nullptr;
BOOL(WINAPI* g_deleteObject)(HGDIOBJ) = nullptr;
BOOL(WINAPI* g_deleteDC)(HDC) = nullptr;

// Passes the handle through unchanged and counts it unless it is null, so a failed creation does
// not look like a leak.
template <typename T>
T Counted(T object) {
    if (object) ++g_created;
    return object;
}

HBRUSH WINAPI CountedCreateSolidBrush(COLORREF color) { return Counted(g_createSolidBrush(color)); }
HPEN WINAPI CountedCreatePen(int style, int width, COLORREF color) { return Counted(g_createPen(style, width, color)); }
HFONT WINAPI CountedCreateFontW(int a, int b, int c, int d, int e, DWORD f, DWORD g, DWORD h, DWORD i, DWORD j, DWORD k,
                                DWORD l, DWORD m, LPCWSTR n) {
    return Counted(g_createFontW(a, b, c, d, e, f, g, h, i, j, k, l, m, n));
}
HRGN WINAPI CountedCreateRoundRectRgn(int a, int b, int c, int d, int e, int f) {
    return Counted(g_createRoundRectRgn(a, b, c, d, e, f));
}
HRGN WINAPI CountedCreateRectRgn(int a, int b, int c, int d) { return Counted(g_createRectRgn(a, b, c, d)); }
HDC WINAPI CountedCreateCompatibleDC(HDC dc) { return Counted(g_createCompatibleDC(dc)); }
HBITMAP WINAPI CountedCreateCompatibleBitmap(HDC dc, int w, int h) { return Counted(g_createCompatibleBitmap(dc, w, h)); }
HBITMAP WINAPI CountedCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                       DWORD offset) {
    return Counted(g_createDIBSection(dc, info, usage, bits, section, offset));
}
// Counts after the call and on success alone: a refused deletion leaves the object outstanding.
BOOL WINAPI CountedDeleteObject(HGDIOBJ object) {
    const BOOL deleted = g_deleteObject(object);
    if (deleted) ++g_deleted;
    return deleted;
}
BOOL WINAPI CountedDeleteDC(HDC dc) {
    const BOOL deleted = g_deleteDC(dc);
    if (deleted) ++g_deleted;
    return deleted;
}

// Ties an imported function's name to the pointer that keeps its original address and to the
// wrapper that takes its place.
struct Hook {
    const char* name;
    void** original;
    void* replacement;
};

// The casts let one loop handle functions of different signatures, so the compiler cannot check an
// entry: name, pointer and wrapper must belong to the same function.
Hook g_hooks[] = {
    {"CreateSolidBrush", reinterpret_cast<void**>(&g_createSolidBrush), reinterpret_cast<void*>(CountedCreateSolidBrush)},
    {"CreatePen", reinterpret_cast<void**>(&g_createPen), reinterpret_cast<void*>(CountedCreatePen)},
    {"CreateFontW", reinterpret_cast<void**>(&g_createFontW), reinterpret_cast<void*>(CountedCreateFontW)},
    {"CreateRoundRectRgn", reinterpret_cast<void**>(&g_createRoundRectRgn),
     reinterpret_cast<void*>(CountedCreateRoundRectRgn)},
    {"CreateRectRgn", reinterpret_cast<void**>(&g_createRectRgn), reinterpret_cast<void*>(CountedCreateRectRgn)},
    {"CreateCompatibleDC", reinterpret_cast<void**>(&g_createCompatibleDC),
     reinterpret_cast<void*>(CountedCreateCompatibleDC)},
    {"CreateCompatibleBitmap", reinterpret_cast<void**>(&g_createCompatibleBitmap),
     reinterpret_cast<void*>(CountedCreateCompatibleBitmap)},
    {"CreateDIBSection", reinterpret_cast<void**>(&g_createDIBSection), reinterpret_cast<void*>(CountedCreateDIBSection)},
    {"DeleteObject", reinterpret_cast<void**>(&g_deleteObject), reinterpret_cast<void*>(CountedDeleteObject)},
    {"DeleteDC", reinterpret_cast<void**>(&g_deleteDC), reinterpret_cast<void*>(CountedDeleteDC)},
};

// Swaps the import slots of this executable's gdi32 imports; returns how many were found.
int SwapImports(bool install) {
    // A null name gives the executable's own module, whose load address is the base for the
    // relative addresses below.
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int swapped = 0;
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         descriptor->Name; ++descriptor) {
        // The spelling of the DLL name in the import table may vary in case, so the comparison
        // ignores it.
        if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), "gdi32.dll") != 0) continue;
        // The loader overwrites the FirstThunk array with function addresses, so names are read
        // from the parallel OriginalFirstThunk array; both pointers must advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            for (Hook& hook : g_hooks) {
                if (std::strcmp(hook.name, name) != 0) continue;
                DWORD old = 0;
                // Import slots may sit in read-only memory, so the page is made writable for the
                // swap and its former protection is put back afterwards.
                VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
                // The original is saved before the slot changes, so a wrapper called at once
                // already has its target.
                if (install) {
                    *hook.original = reinterpret_cast<void*>(slots->u1.Function);
                    slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook.replacement);
                } else if (*hook.original) {
                    slots->u1.Function = reinterpret_cast<ULONG_PTR>(*hook.original);
                }
                // The second `old` is there because VirtualProtect fails without a place to store
                // the previous protection.
                VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
                ++swapped;
            }
        }
    }
    return swapped;
}

}  // namespace

GdiObjectCounter::GdiObjectCounter() {
    g_created = 0;
    g_deleted = 0;
    // An executable imports just the functions it uses, so fewer than the ten hooks may be found;
    // five matches are enough to report the counter as installed.
    installed_ = SwapImports(true) >= 5;
}

GdiObjectCounter::~GdiObjectCounter() { SwapImports(false); }

// Three creations and two deletions give 1. Deleting an object made before the counter started
// lowers the result too, even below zero.
long GdiObjectCounter::Outstanding() const { return g_created - g_deleted; }
long GdiObjectCounter::Created() const { return g_created; }
