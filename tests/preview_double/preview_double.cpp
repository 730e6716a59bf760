// A preview handler of our own for the tests: an in-process COM server
// whose classes differ only in the initialisation they accept and in how
// DoPreview and Unload behave. It paints its window white with a block of one known
// colour in the middle half, and writes the file's size in the block. With QUORVA_PREVIEW_DOUBLE_LOG set, it appends one line
// per call it receives to that file.
#include <windows.h>
#include <shobjidl.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

// {5A1C0000-7E57-4D0B-9C1A-0000000000NN}: NN is the mode.
enum class Mode { Stream = 1, File = 2, Item = 3, FailingPreview = 4, HangingPreview = 5, NoInitialisation = 6, HangingUnload = 7 };
// The last byte is left at zero here. DllGetClassObject clears the same byte of the requested
// class before comparing, after reading the mode from it.
constexpr GUID kClassBase = {0x5A1C0000, 0x7E57, 0x4D0B, {0x9C, 0x1A, 0, 0, 0, 0, 0, 0}};

// Set when the DLL is loaded and needed later to register the window class and create the window.
HMODULE g_module = nullptr;
// Counts the living Handler objects; DllCanUnloadNow answers from it.
std::atomic<long> g_objects{0};

// The file is opened and closed again for each line, so a line is already written out when the
// call that logged it hangs afterwards. Without the variable nothing is logged.
void Log(const std::string& line) {
    char path[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("QUORVA_PREVIEW_DOUBLE_LOG", path, MAX_PATH)) return;
    if (FILE* file = fopen(path, "ab")) {
        fprintf(file, "%s\n", line.c_str());
        fclose(file);
    }
}

// The three modes with their own way of initialising have their own colours, so a screenshot shows
// which way was taken. The other four share the last one.
COLORREF ColorFor(Mode mode) {
    switch (mode) {
        case Mode::Stream: return RGB(32, 160, 96);
        case Mode::File: return RGB(160, 32, 96);
        case Mode::Item: return RGB(96, 32, 160);
        default: return RGB(200, 200, 0);
    }
}

// What the window needs for painting, kept apart from the Handler. DoPreview allocates it, and the
// window frees it when it is destroyed.
struct WindowData {
    COLORREF color;
    unsigned long long size;
};

LRESULT CALLBACK DoubleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT || message == WM_PRINTCLIENT) {
        PAINTSTRUCT paint{};
        // WM_PRINTCLIENT brings its own device context in wParam. Only WM_PAINT may use
        // BeginPaint, and it needs the matching EndPaint below.
        HDC dc = message == WM_PAINT ? BeginPaint(window, &paint) : reinterpret_cast<HDC>(wParam);
        // Null until DoPreview has attached the data, which it does only after the window exists.
        // A paint before that gives a black block without text.
        auto* data = reinterpret_cast<WindowData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        RECT client{};
        GetClientRect(window, &client);
        // White margins of a quarter on every side around a block of the mode's colour.
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // In a client area of 400 × 200 the block runs from 100, 50 to 300, 150.
        const RECT block = {client.right / 4, client.bottom / 4, client.right * 3 / 4, client.bottom * 3 / 4};
        HBRUSH brush = CreateSolidBrush(data ? data->color : RGB(0, 0, 0));
        FillRect(dc, &block, brush);
        DeleteObject(brush);
        if (data) {
            wchar_t text[64];
            swprintf(text, 64, L"%llu bytes", data->size);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(255, 255, 255));
            RECT line = {block.left + 2, block.top + 2, block.right, block.top + 22};
            DrawTextW(dc, text, -1, &line, DT_SINGLELINE | DT_NOPREFIX);
        }
        if (message == WM_PAINT) EndPaint(window, &paint);
        return 0;
    }
    // WM_NCDESTROY is the last message a window gets, so no later paint can reach the freed data.
    // If none was attached, deleting null does nothing.
    if (message == WM_NCDESTROY) delete reinterpret_cast<WindowData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the class on the first call and remembers the outcome. After a failure it keeps
// returning null, which DoPreview turns into E_FAIL.
const wchar_t* WindowClass() {
    static const ATOM atom = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DoubleWindowProc;
        windowClass.hInstance = g_module;
        windowClass.lpszClassName = L"QuorvaPreviewDouble";
        return RegisterClassW(&windowClass);
    }();
    return atom ? L"QuorvaPreviewDouble" : nullptr;
}

// One object behind all the interfaces. The caller initialises it with a stream, path or item,
// which only records the size, then passes the parent and rectangle to SetWindow. DoPreview
// creates the window from these values, and Unload destroys it.
class Handler : public IPreviewHandler,
                public IInitializeWithStream,
                public IInitializeWithFile,
                public IInitializeWithItem {
public:
    explicit Handler(Mode mode) : mode_(mode) { ++g_objects; }
    // Covers a caller that releases the handler without Unload. Destroying the window also frees
    // its WindowData.
    ~Handler() {
        if (window_) DestroyWindow(window_);
        --g_objects;
    }

    // The mode decides which initialisation is offered: File and Item only their own,
    // NoInitialisation none, and the remaining four modes the stream.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Each base has its own vtable pointer, so the cast must name the interface asked for.
        // IUnknown always goes through IPreviewHandler, because COM requires the same pointer for
        // it every time.
        if (iid == IID_IUnknown || iid == IID_IPreviewHandler) *out = static_cast<IPreviewHandler*>(this);
        else if (iid == IID_IInitializeWithStream && (mode_ != Mode::File && mode_ != Mode::Item && mode_ != Mode::NoInitialisation))
            *out = static_cast<IInitializeWithStream*>(this);
        else if (iid == IID_IInitializeWithFile && mode_ == Mode::File)
            *out = static_cast<IInitializeWithFile*>(this);
        else if (iid == IID_IInitializeWithItem && mode_ == Mode::Item)
            *out = static_cast<IInitializeWithItem*>(this);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the object may be gone before the return. Only the
        // last release is logged.
        const ULONG left = --references_;
        if (left == 0) {
            Log("Release");
            delete this;
        }
        return left;
    }

    STDMETHODIMP Initialize(IStream* stream, DWORD) override {
        STATSTG stat{};
        // STATFLAG_NONAME leaves out the stream's name, which would otherwise have to be freed.
        // The content is never read.
        if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return E_FAIL;
        size_ = stat.cbSize.QuadPart;
        Log("Initialize stream " + std::to_string(size_));
        return S_OK;
    }
    STDMETHODIMP Initialize(LPCWSTR path, DWORD) override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return E_FAIL;
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. A high half of 1 and a low half of 0 give 4294967296.
        size_ = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        Log("Initialize file " + std::to_string(size_));
        return S_OK;
    }
    STDMETHODIMP Initialize(IShellItem* item, DWORD) override {
        wchar_t* path = nullptr;
        if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return E_FAIL;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        const bool found = GetFileAttributesExW(path, GetFileExInfoStandard, &data);
        // Freed before the result is looked at, so the failing return doesn't leak it.
        CoTaskMemFree(path);
        if (!found) return E_FAIL;
        size_ = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        Log("Initialize item " + std::to_string(size_));
        return S_OK;
    }

    STDMETHODIMP SetWindow(HWND parent, const RECT* rect) override {
        if (!rect) return E_INVALIDARG;
        parent_ = parent;
        // The rectangle is copied, since the caller's may be gone by the time DoPreview uses it.
        rect_ = *rect;
        Log("SetWindow " + Describe(*rect));
        return S_OK;
    }
    STDMETHODIMP SetRect(const RECT* rect) override {
        if (!rect) return E_INVALIDARG;
        rect_ = *rect;
        Log("SetRect " + Describe(*rect));
        // Before DoPreview there is no window to move, and the stored rectangle is used when it is
        // created.
        if (window_)
            SetWindowPos(window_, nullptr, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        return S_OK;
    }
    STDMETHODIMP DoPreview() override {
        // Logged before the mode is looked at, so failing and hanging previews leave their line
        // too.
        Log("DoPreview");
        if (mode_ == Mode::FailingPreview) return E_FAIL;
        // Never returns, and the calling thread stays blocked here.
        if (mode_ == Mode::HangingPreview) Sleep(INFINITE);
        // Without an earlier SetWindow there is no parent, and a child window can't be created.
        if (!parent_ || !WindowClass()) return E_FAIL;
        window_ = CreateWindowExW(0, WindowClass(), L"", WS_CHILD | WS_VISIBLE, rect_.left, rect_.top,
                                  rect_.right - rect_.left, rect_.bottom - rect_.top, parent_, nullptr, g_module, nullptr);
        if (!window_) return E_FAIL;
        // From here on the window owns the data. Colour and size are copies, so painting doesn't
        // depend on the Handler.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new WindowData{ColorFor(mode_), size_}));
        // Asks for a fresh paint now that the data is attached, in case the window was already
        // drawn without it.
        InvalidateRect(window_, nullptr, TRUE);
        return S_OK;
    }
    STDMETHODIMP Unload() override {
        Log("Unload");
        if (mode_ == Mode::HangingUnload) Sleep(INFINITE);
        if (window_) DestroyWindow(window_);
        // Cleared so that a second Unload or the destructor doesn't destroy the window again.
        window_ = nullptr;
        return S_OK;
    }
    STDMETHODIMP SetFocus() override { return S_OK; }
    STDMETHODIMP QueryFocus(HWND* focus) override {
        if (focus) *focus = nullptr;
        return S_OK;
    }
    // S_FALSE tells the caller that the key was not handled here.
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    static std::string Describe(const RECT& rect) {
        return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " + std::to_string(rect.right) + " " +
               std::to_string(rect.bottom);
    }

    Mode mode_;
    // Starts at 1 for whoever creates the object, who must release that reference in the end.
    std::atomic<ULONG> references_{1};
    HWND parent_ = nullptr;
    HWND window_ = nullptr;
    RECT rect_{};
    unsigned long long size_ = 0;
};

// Carries the mode from the requested class ID to the Handler it creates.
class Factory : public IClassFactory {
public:
    explicit Factory(Mode mode) : mode_(mode) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = (iid == IID_IUnknown || iid == IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        Log("Create " + std::to_string(static_cast<int>(mode_)));
        auto* handler = new Handler(mode_);
        const HRESULT result = handler->QueryInterface(iid, out);
        // Drops the creator's own reference. After a successful query the caller's is left; after
        // a failed one the count reaches zero and the handler deletes itself.
        handler->Release();
        return result;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    Mode mode_;
    std::atomic<ULONG> references_{1};
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    GUID base = clsid;
    // A class ID ending in 05 gives mode 5, HangingPreview. Values outside 1 to 7 are refused
    // below, before the cast to Mode.
    const int mode = base.Data4[7];
    base.Data4[7] = 0;
    if (base != kClassBase || mode < 1 || mode > 7) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory(static_cast<Mode>(mode));
    const HRESULT result = factory->QueryInterface(iid, out);
    // As in CreateInstance, only the caller's reference remains, or none if the interface was
    // refused.
    factory->Release();
    return result;
}

extern "C" HRESULT __stdcall DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
