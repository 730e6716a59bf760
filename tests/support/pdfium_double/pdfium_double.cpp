// A small pdfium.dll of our own for the tests: the 13 entry points the
// plug-in uses, with pdfium's signatures, over a real (if minimal) reading of
// PDF files: the trailer through startxref and the xref table, the catalog,
// the page tree with inherited MediaBoxes. Encrypted or damaged files fail to
// open; a page object that cannot be read fails to load. Each page renders as
// a solid colour that identifies it (page_colours.h) inside a white margin.
//
// Every call is appended to "pdfium_calls.log" beside the DLL as
// "THREAD NAME ARGS": the tests check order and pairing from it. A call made
// while another thread is inside the library, or while another thread's
// session (init to destroy) is open, is logged as "THREAD overlap NAME".
// Before each destroy, "inside-us N" gives the microseconds the session spent
// inside the library.
//
// A file "pdfium_double.mode" beside the DLL makes it misbehave as a hostile
// file makes the real library: "hang-open" never returns from opening a
// document, "hang-render" never returns from rendering a page, and
// "allocate-render" commits and touches memory without end while rendering
// (the process ends when memory is refused, as the real library aborts; at
// 3 GiB it hangs, so that a broken limit cannot take the machine with it).
//
// An /Encrypt entry in the trailer refuses the document with the password
// error, unless the encryption dictionary has an empty user string ("/U <>"):
// such a file has only an owner password and opens.
//
// Built twice; PDFIUM_DOUBLE_WITHOUT_PAGE_WIDTH leaves FPDF_GetPageWidthF out.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "documents/pdf/pdfium_api.h"
#include "tests/support/pdfium_double/page_colours.h"

#define DOUBLE_EXPORT extern "C" __declspec(dllexport)

namespace {

HMODULE g_module = nullptr;
CRITICAL_SECTION g_logLock;
std::atomic<int> g_inside{0};
std::atomic<DWORD> g_sessionThread{0};
// Time spent inside the library during the open session, in performance-counter ticks.
std::atomic<long long> g_insideTicks{0};

std::atomic<unsigned long> g_lastError{0};

std::string Mode() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring file(path, length);
    file = file.substr(0, file.find_last_of(L'\\') + 1) + L"pdfium_double.mode";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    char text[64] = {};
    DWORD read = 0;
    ReadFile(handle, text, sizeof(text) - 1, &read, nullptr);
    CloseHandle(handle);
    std::string mode(text, read);
    while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r' || mode.back() == ' ')) mode.pop_back();
    return mode;
}

[[noreturn]] void HangForever() {
    for (;;) Sleep(INFINITE);
}

// Commits and touches memory in 16 MB steps, as a decompression bomb does.
[[noreturn]] void AllocateWithoutEnd() {
    constexpr size_t kStep = 16u << 20;
    for (size_t total = 0; total < (3ull << 30); total += kStep) {
        auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, kStep, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        // Refused (a job's limit): the real library aborts on this.
        if (!block) ExitProcess(3);
        for (size_t offset = 0; offset < kStep; offset += 4096) block[offset] = 1;
    }
    HangForever();
}

long long Ticks() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

void Log(const std::string& line) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring file(path, length);
    file = file.substr(0, file.find_last_of(L'\\') + 1) + L"pdfium_calls.log";
    const std::string text = std::to_string(GetCurrentThreadId()) + " " + line + "\n";
    // Worker processes log to one file: appends from two processes must not
    // land on the same end.
    static HANDLE processes = CreateMutexW(nullptr, FALSE, L"Local\\quorva-pdfium-double-log");
    if (processes) WaitForSingleObject(processes, 10000);
    EnterCriticalSection(&g_logLock);
    HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(handle);
    }
    LeaveCriticalSection(&g_logLock);
    if (processes) ReleaseMutex(processes);
}

// Marks one call as inside the library for its whole duration.
class Call {
public:
    Call(const char* name, const std::string& args) : start_(Ticks()) {
        const DWORD self = GetCurrentThreadId();
        const DWORD session = g_sessionThread.load();
        if (++g_inside > 1 || (session != 0 && session != self)) Log(std::string("overlap ") + name);
        Log(args.empty() ? name : std::string(name) + " " + args);
    }
    ~Call() {
        --g_inside;
        g_insideTicks += Ticks() - start_;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    long long start_;
};

// --- Reading the file ---------------------------------------------------------

struct PageBox {
    float width = 0;
    float height = 0;
};

struct Document {
    std::string_view data;
    std::vector<size_t> offsets;  // by object number; 0 = free
    int rootPages = 0;
    int pageCount = 0;
};

struct Page {
    int index = 0;
    PageBox box;
    std::string text;  // the strings its content stream shows with Tj
};

struct TextPage {
    std::wstring text;
};

struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    uint8_t* pixels = nullptr;
};

bool IsSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }

// The unsigned number at `pos` (after blanks); advances `pos`.
bool ReadNumber(std::string_view text, size_t& pos, long long& value) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 12)
        value = value * 10 + (text[pos++] - '0');
    return pos > start;
}

bool ReadWord(std::string_view text, size_t& pos, std::string_view word) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    if (text.substr(pos, word.size()) != word) return false;
    pos += word.size();
    return true;
}

// The text of a dictionary key's value: from after the key to the end of the body.
bool FindKey(std::string_view body, std::string_view key, size_t& pos) {
    for (size_t at = body.find(key); at != std::string_view::npos; at = body.find(key, at + 1)) {
        const size_t end = at + key.size();
        // "/Type /Page" must not match "/Type /Pages".
        if (end < body.size() && ((body[end] >= 'A' && body[end] <= 'Z') || (body[end] >= 'a' && body[end] <= 'z')))
            continue;
        pos = end;
        return true;
    }
    return false;
}

bool ReadReference(std::string_view body, std::string_view key, int& object) {
    size_t pos = 0;
    long long number = 0, generation = 0;
    if (!FindKey(body, key, pos) || !ReadNumber(body, pos, number) || !ReadNumber(body, pos, generation) ||
        !ReadWord(body, pos, "R"))
        return false;
    object = static_cast<int>(number);
    return true;
}

// The body of object `number` between "N 0 obj" and "endobj".
bool ObjectBody(const Document& document, int number, std::string_view& body) {
    if (number <= 0 || static_cast<size_t>(number) >= document.offsets.size() || !document.offsets[number]) return false;
    size_t pos = document.offsets[number];
    if (pos >= document.data.size()) return false;
    long long found = 0, generation = 0;
    if (!ReadNumber(document.data, pos, found) || found != number || !ReadNumber(document.data, pos, generation) ||
        !ReadWord(document.data, pos, "obj"))
        return false;
    const size_t end = document.data.find("endobj", pos);
    if (end == std::string_view::npos) return false;
    body = document.data.substr(pos, end - pos);
    return true;
}

float ToFloat(double value) {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

// Width and height as pdfium reports them: right − left and top − bottom, in float.
bool ReadMediaBox(std::string_view body, PageBox& box) {
    size_t pos = 0;
    if (!FindKey(body, "/MediaBox", pos) || !ReadWord(body, pos, "[")) return false;
    const size_t end = body.find(']', pos);
    if (end == std::string_view::npos) return false;
    const std::string numbers(body.substr(pos, end - pos));
    float values[4] = {};
    const char* cursor = numbers.c_str();
    for (float& value : values) {
        char* next = nullptr;
        const double parsed = std::strtod(cursor, &next);
        if (next == cursor) return false;
        value = ToFloat(parsed);
        cursor = next;
    }
    box.width = values[2] - values[0];
    box.height = values[3] - values[1];
    return true;
}

bool ReadKids(std::string_view body, std::vector<int>& kids) {
    size_t pos = 0;
    if (!FindKey(body, "/Kids", pos) || !ReadWord(body, pos, "[")) return false;
    while (!ReadWord(body, pos, "]")) {
        long long number = 0, generation = 0;
        if (!ReadNumber(body, pos, number) || !ReadNumber(body, pos, generation) || !ReadWord(body, pos, "R"))
            return false;
        kids.push_back(static_cast<int>(number));
        if (kids.size() > 100000) return false;
    }
    return true;
}

bool ReadCount(std::string_view body, int& count) {
    size_t pos = 0;
    long long value = 0;
    if (!FindKey(body, "/Count", pos) || !ReadNumber(body, pos, value) || value > 1000000) return false;
    count = static_cast<int>(value);
    return true;
}

// The strings shown by "(...) Tj" in a content stream.
std::string ShownText(std::string_view stream) {
    std::string text;
    for (size_t open = stream.find('('); open != std::string_view::npos; open = stream.find('(', open + 1)) {
        const size_t close = stream.find(')', open);
        if (close == std::string_view::npos) break;
        size_t after = close + 1;
        if (ReadWord(stream, after, "Tj")) text += std::string(stream.substr(open + 1, close - open - 1));
        open = close;
    }
    return text;
}

// The text of the page whose dictionary is `body`: its /Contents stream's strings.
std::string PageText(const Document& document, std::string_view body) {
    int contents = 0;
    std::string_view stream;
    if (!ReadReference(body, "/Contents", contents) || !ObjectBody(document, contents, stream)) return {};
    const size_t start = stream.find("stream");
    const size_t end = stream.rfind("endstream");
    if (start == std::string_view::npos || end == std::string_view::npos || end <= start) return {};
    return ShownText(stream.substr(start + 6, end - start - 6));
}

// Walks the page tree to leaf `index`, carrying an inherited MediaBox.
bool FindPage(const Document& document, int node, int& index, PageBox inherited, bool haveBox, int depth,
              PageBox& result, std::string& text) {
    std::string_view body;
    if (depth > 32 || !ObjectBody(document, node, body)) return false;
    PageBox own;
    if (ReadMediaBox(body, own)) {
        inherited = own;
        haveBox = true;
    }
    size_t pos = 0;
    if (FindKey(body, "/Type /Page", pos)) {
        if (index-- != 0) return false;
        result = inherited;
        text = PageText(document, body);
        return haveBox;
    }
    if (!FindKey(body, "/Type /Pages", pos)) return false;
    std::vector<int> kids;
    if (!ReadKids(body, kids)) return false;
    for (int kid : kids) {
        std::string_view kidBody;
        int count = 1;
        if (!ObjectBody(document, kid, kidBody)) return false;
        if (FindKey(kidBody, "/Type /Pages", pos) && !ReadCount(kidBody, count)) return false;
        if (index >= count) {
            index -= count;
            continue;
        }
        return FindPage(document, kid, index, inherited, haveBox, depth + 1, result, text);
    }
    return false;
}

bool OpenDocument(Document& document) {
    const std::string_view data = document.data;
    if (data.substr(0, 5) != "%PDF-") return false;
    const size_t startxref = data.rfind("startxref");
    if (startxref == std::string_view::npos) return false;
    size_t pos = startxref + 9;
    long long xref = 0;
    if (!ReadNumber(data, pos, xref) || static_cast<size_t>(xref) >= data.size()) return false;
    pos = static_cast<size_t>(xref);
    long long first = 0, count = 0;
    if (!ReadWord(data, pos, "xref") || !ReadNumber(data, pos, first) || !ReadNumber(data, pos, count) ||
        count > 1000000 || first != 0)
        return false;
    document.offsets.assign(static_cast<size_t>(count), 0);
    for (long long entry = 0; entry < count; ++entry) {
        long long offset = 0, generation = 0;
        if (!ReadNumber(data, pos, offset) || !ReadNumber(data, pos, generation)) return false;
        while (pos < data.size() && IsSpace(data[pos])) ++pos;
        if (pos >= data.size() || (data[pos] != 'n' && data[pos] != 'f')) return false;
        if (data[pos++] == 'n') document.offsets[entry] = static_cast<size_t>(offset);
    }
    if (!ReadWord(data, pos, "trailer")) return false;
    const std::string_view trailer = data.substr(pos, startxref - pos);
    size_t key = 0;
    int encrypt = 0;
    if (ReadReference(trailer, "/Encrypt", encrypt)) {
        std::string_view dictionary;
        size_t user = 0;
        const bool ownerOnly = ObjectBody(document, encrypt, dictionary) && FindKey(dictionary, "/U", user) &&
                               ReadWord(dictionary, user, "<>");
        // No password is ever given: only an owner-password-only file opens.
        if (!ownerOnly) {
            g_lastError = kPdfiumErrorPassword;
            return false;
        }
    }
    int root = 0;
    std::string_view catalog, pages;
    if (!ReadReference(trailer, "/Root", root) || !ObjectBody(document, root, catalog) ||
        !FindKey(catalog, "/Type /Catalog", key) || !ReadReference(catalog, "/Pages", document.rootPages) ||
        !ObjectBody(document, document.rootPages, pages) || !ReadCount(pages, document.pageCount))
        return false;
    return true;
}

void FillBgra(const Bitmap& bitmap, int left, int top, int width, int height, uint32_t colour) {
    const int right = std::min(bitmap.width, left + std::max(width, 0));
    const int bottom = std::min(bitmap.height, top + std::max(height, 0));
    for (int y = std::max(top, 0); y < bottom; ++y) {
        uint8_t* row = bitmap.pixels + static_cast<size_t>(y) * bitmap.stride;
        for (int x = std::max(left, 0); x < right; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, &colour, 4);
    }
}

std::string Pointer(const void* value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", value);
    return text;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        InitializeCriticalSection(&g_logLock);
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteCriticalSection(&g_logLock);
    }
    return TRUE;
}

DOUBLE_EXPORT void QUORVA_PDFIUM_CALL FPDF_InitLibrary() {
    g_insideTicks = 0;
    const Call call("FPDF_InitLibrary", "");
    DWORD none = 0;
    if (!g_sessionThread.compare_exchange_strong(none, GetCurrentThreadId())) Log("overlap nested-init");
}

DOUBLE_EXPORT void QUORVA_PDFIUM_CALL FPDF_DestroyLibrary() {
    // For the benchmark: what the session spent in here, so that the caller's
    // own cost can be told apart.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    Log("inside-us " + std::to_string(g_insideTicks.load() * 1000000 / frequency.QuadPart));
    {
        const Call call("FPDF_DestroyLibrary", "");
    }
    g_sessionThread = 0;
}

DOUBLE_EXPORT FPDF_DOCUMENT QUORVA_PDFIUM_CALL FPDF_LoadMemDocument64(const void* data, size_t size,
                                                                      FPDF_BYTESTRING password) {
    const Call call("FPDF_LoadMemDocument64", std::to_string(size) + (password ? " password" : " nopassword"));
    if (!data || !size) return nullptr;
    auto* document = new Document;
    document->data = std::string_view(static_cast<const char*>(data), size);
    if (Mode() == "hang-open") HangForever();
    g_lastError = 3;  // FPDF_ERR_FORMAT unless the password was the reason
    if (!OpenDocument(*document)) {
        delete document;
        Log("document-refused");
        return nullptr;
    }
    g_lastError = 0;
    Log("document " + Pointer(document));
    return reinterpret_cast<FPDF_DOCUMENT>(document);
}

DOUBLE_EXPORT void QUORVA_PDFIUM_CALL FPDF_CloseDocument(FPDF_DOCUMENT document) {
    const Call call("FPDF_CloseDocument", Pointer(document));
    delete reinterpret_cast<Document*>(document);
}

DOUBLE_EXPORT int QUORVA_PDFIUM_CALL FPDF_GetPageCount(FPDF_DOCUMENT document) {
    const Call call("FPDF_GetPageCount", "");
    return document ? reinterpret_cast<Document*>(document)->pageCount : 0;
}

DOUBLE_EXPORT FPDF_PAGE QUORVA_PDFIUM_CALL FPDF_LoadPage(FPDF_DOCUMENT handle, int index) {
    const Call call("FPDF_LoadPage", std::to_string(index));
    const auto* document = reinterpret_cast<Document*>(handle);
    if (!document || index < 0 || index >= document->pageCount) return nullptr;
    int remaining = index;
    PageBox box;
    std::string text;
    if (!FindPage(*document, document->rootPages, remaining, PageBox{}, false, 0, box, text)) {
        Log("page-refused");
        return nullptr;
    }
    Log("page");
    return reinterpret_cast<FPDF_PAGE>(new Page{index, box, text});
}

DOUBLE_EXPORT void QUORVA_PDFIUM_CALL FPDF_ClosePage(FPDF_PAGE page) {
    const Call call("FPDF_ClosePage", "");
    delete reinterpret_cast<Page*>(page);
}

#ifndef PDFIUM_DOUBLE_WITHOUT_PAGE_WIDTH
DOUBLE_EXPORT float QUORVA_PDFIUM_CALL FPDF_GetPageWidthF(FPDF_PAGE page) {
    const Call call("FPDF_GetPageWidthF", "");
    return page ? reinterpret_cast<Page*>(page)->box.width : 0;
}
#endif

DOUBLE_EXPORT float QUORVA_PDFIUM_CALL FPDF_GetPageHeightF(FPDF_PAGE page) {
    const Call call("FPDF_GetPageHeightF", "");
    return page ? reinterpret_cast<Page*>(page)->box.height : 0;
}

DOUBLE_EXPORT FPDF_BITMAP QUORVA_PDFIUM_CALL FPDFBitmap_CreateEx(int width, int height, int format, void* firstScan,
                                                                 int stride) {
    const Call call("FPDFBitmap_CreateEx", std::to_string(width) + " " + std::to_string(height) + " " +
                                               std::to_string(format) + " " + std::to_string(stride));
    // Only what the plug-in asks for: BGRA over memory the caller owns.
    if (width <= 0 || height <= 0 || format != kPdfiumBitmapBgra || !firstScan ||
        stride < static_cast<long long>(width) * 4)
        return nullptr;
    Log("bitmap");
    return reinterpret_cast<FPDF_BITMAP>(new Bitmap{width, height, stride, static_cast<uint8_t*>(firstScan)});
}

DOUBLE_EXPORT void QUORVA_PDFIUM_CALL FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
    const Call call("FPDFBitmap_Destroy", "");
    delete reinterpret_cast<Bitmap*>(bitmap);
}

DOUBLE_EXPORT FPDF_BOOL QUORVA_PDFIUM_CALL FPDFBitmap_FillRect(FPDF_BITMAP handle, int left, int top, int width,
                                                               int height, FPDF_DWORD colour) {
    char args[64];
    std::snprintf(args, sizeof(args), "%d %d %d %d %08lX", left, top, width, height, colour);
    const Call call("FPDFBitmap_FillRect", args);
    if (!handle) return 0;
    FillBgra(*reinterpret_cast<Bitmap*>(handle), left, top, width, height, static_cast<uint32_t>(colour));
    return 1;
}

DOUBLE_EXPORT void QUORVA_PDFIUM_CALL FPDF_RenderPageBitmap(FPDF_BITMAP handle, FPDF_PAGE pageHandle, int startX,
                                                            int startY, int sizeX, int sizeY, int rotate, int flags) {
    char args[96];
    std::snprintf(args, sizeof(args), "%d %d %d %d %d %d", startX, startY, sizeX, sizeY, rotate, flags);
    const Call call("FPDF_RenderPageBitmap", args);
    if (!handle || !pageHandle) return;
    const std::string mode = Mode();
    if (mode == "hang-render") HangForever();
    if (mode == "allocate-render") AllocateWithoutEnd();
    // Long enough that two unserialised callers would meet inside.
    Sleep(2);
    const int marginX = sizeX / kDoubleMarginDivisor, marginY = sizeY / kDoubleMarginDivisor;
    FillBgra(*reinterpret_cast<Bitmap*>(handle), startX + marginX, startY + marginY, sizeX - 2 * marginX,
             sizeY - 2 * marginY, DoublePageColour(reinterpret_cast<Page*>(pageHandle)->index));
}

DOUBLE_EXPORT unsigned long QUORVA_PDFIUM_CALL FPDF_GetLastError() {
    const Call call("FPDF_GetLastError", "");
    return g_lastError.load();
}

DOUBLE_EXPORT FPDF_TEXTPAGE QUORVA_PDFIUM_CALL FPDFText_LoadPage(FPDF_PAGE page) {
    const Call call("FPDFText_LoadPage", "");
    if (!page) return nullptr;
    const std::string& text = reinterpret_cast<Page*>(page)->text;
    return reinterpret_cast<FPDF_TEXTPAGE>(new TextPage{std::wstring(text.begin(), text.end())});
}

DOUBLE_EXPORT void QUORVA_PDFIUM_CALL FPDFText_ClosePage(FPDF_TEXTPAGE page) {
    const Call call("FPDFText_ClosePage", "");
    delete reinterpret_cast<TextPage*>(page);
}

DOUBLE_EXPORT int QUORVA_PDFIUM_CALL FPDFText_CountChars(FPDF_TEXTPAGE page) {
    const Call call("FPDFText_CountChars", "");
    return page ? static_cast<int>(reinterpret_cast<TextPage*>(page)->text.size()) : -1;
}

// As pdfium: `count` characters from `start` and a terminating zero; the
// number of units written, the zero included.
DOUBLE_EXPORT int QUORVA_PDFIUM_CALL FPDFText_GetText(FPDF_TEXTPAGE page, int start, int count, FPDF_WCHAR* result) {
    const Call call("FPDFText_GetText", std::to_string(start) + " " + std::to_string(count));
    if (!page || !result || start < 0 || count < 0) return 0;
    const std::wstring& text = reinterpret_cast<TextPage*>(page)->text;
    if (static_cast<size_t>(start) > text.size()) return 0;
    const size_t taken = std::min(text.size() - start, static_cast<size_t>(count));
    for (size_t i = 0; i < taken; ++i) result[i] = static_cast<FPDF_WCHAR>(text[start + i]);
    result[taken] = 0;
    return static_cast<int>(taken) + 1;
}
