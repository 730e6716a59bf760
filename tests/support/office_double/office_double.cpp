// An out-of-process automation server of our own that stands in for the three
// Office applications in the tests. It is registered (tests/support/
// office_double.h) under the applications' ProgIDs with a command line naming
// the application it plays: "office_double.exe word|powerpoint|excel".
//
// Each application answers through IDispatch the names the plug-in calls, and
// checks argument counts and types the way the real application does:
// Excel's and PowerPoint's Quit and PowerPoint's Close take no arguments,
// PowerPoint cannot be hidden and has no ScreenUpdating, the collections open
// only with a string path. A document's "export" copies the document's own
// bytes to the output path, so a test writes a PDF under an Office name.
// Word logs "added-to-recent-files" for an Open that does not pass
// AddToRecentFiles as False, as the real one would list the file.
//
// Beside the exe:
//   office_double.log   every call, "PID APP NAME ARGS", appended
//   office_double.mode  one word per line choosing a failure:
//     open-fails, export-fails, security-refused, security-ignored,
//     slow-export (the export takes three seconds), strict-close (Close
//     takes no arguments in every application), protected (Open fails at
//     once when given a password, else waits 20 s as on an invisible prompt)
//
// "office_double.exe running APP" plays an instance the user started: it puts
// itself in the running object table and stays until "office_double.stop"
// appears beside the exe. As PowerPoint it also serves new requests with that
// same instance, as the real PowerPoint does.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/office_double/office_double_ids.h"

namespace {

enum class App { Word, PowerPoint, Excel };

std::wstring g_folder;
App g_app = App::Word;
bool g_running = false;
DWORD g_mainThread = 0;
std::atomic<int> g_objects{0};
bool g_quit = false;

const char* AppName() {
    switch (g_app) {
        case App::Word: return "word";
        case App::PowerPoint: return "powerpoint";
        default: return "excel";
    }
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += (c < 128) ? static_cast<char>(c) : '?';
    return out;
}

void Log(const std::string& line) {
    const std::wstring file = g_folder + L"office_double.log";
    const std::string text = std::to_string(GetCurrentProcessId()) + " " + AppName() + (g_running ? "-running " : " ") +
                             line + "\n";
    HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(handle);
}

bool Mode(const char* name) {
    std::ifstream file(Narrow(g_folder + L"office_double.mode"));
    std::string word;
    while (file >> word)
        if (word == name) return true;
    return false;
}

// One argument as "TYPE:VALUE" for the log.
std::string Describe(const VARIANT& value) {
    switch (value.vt) {
        case VT_BSTR: return "bstr:" + Narrow(value.bstrVal ? value.bstrVal : L"");
        case VT_I4: return "i4:" + std::to_string(value.lVal);
        case VT_BOOL: return std::string("bool:") + (value.boolVal ? "true" : "false");
        case VT_ERROR: return value.scode == DISP_E_PARAMNOTFOUND ? "missing" : "error";
        default: return "vt" + std::to_string(value.vt);
    }
}

// Positional argument `index` (0 = first) of an Invoke call.
const VARIANT* Arg(DISPPARAMS* params, UINT index) {
    const UINT positional = params->cArgs - params->cNamedArgs;
    if (index >= positional) return nullptr;
    return &params->rgvarg[params->cArgs - 1 - index];
}

bool Present(const VARIANT* value) { return value && !(value->vt == VT_ERROR && value->scode == DISP_E_PARAMNOTFOUND); }

std::string DescribeCall(const std::wstring& name, WORD flags, DISPPARAMS* params) {
    std::string line = Narrow(name);
    if (flags & DISPATCH_PROPERTYPUT) line += " put";
    else if (flags & DISPATCH_PROPERTYGET && !(flags & DISPATCH_METHOD)) line += " get";
    const UINT positional = params->cArgs - params->cNamedArgs;
    line += " n=" + std::to_string(positional);
    if (flags & DISPATCH_PROPERTYPUT) {
        if (params->cArgs >= 1) line += " " + Describe(params->rgvarg[0]);
    } else {
        for (UINT i = 0; i < positional; ++i) line += " " + Describe(*Arg(params, i));
    }
    return line;
}

void ObjectGone();

// A late-bound object answering a fixed list of names.
class DispatchObject : public IDispatch {
public:
    explicit DispatchObject(std::vector<std::wstring> names) : names_(std::move(names)) { ++g_objects; }
    virtual ~DispatchObject() { ObjectGone(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT result = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (size_t j = 0; j < names_.size(); ++j)
                if (_wcsicmp(names[i], names_[j].c_str()) == 0) ids[i] = static_cast<DISPID>(j + 1);
            if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        if (id < 1 || static_cast<size_t>(id) > names_.size() || !params) return DISP_E_MEMBERNOTFOUND;
        const std::wstring& name = names_[id - 1];
        Log(DescribeCall(name, flags, params));
        if (result) VariantInit(result);
        const HRESULT answer = Call(name, flags, params, result);
        if (FAILED(answer)) Log("  failed " + Narrow(name));
        return answer;
    }

protected:
    virtual HRESULT Call(const std::wstring& name, WORD flags, DISPPARAMS* params, VARIANT* result) = 0;

private:
    std::atomic<ULONG> references_{1};
    std::vector<std::wstring> names_;
};

bool IsPut(WORD flags, DISPPARAMS* params) {
    return (flags & DISPATCH_PROPERTYPUT) && params->cArgs == 1 && params->cNamedArgs == 1 &&
           params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
}

HRESULT PositionalCount(DISPPARAMS* params, UINT most) {
    return params->cArgs - params->cNamedArgs > most ? DISP_E_BADPARAMCOUNT : S_OK;
}

class Document : public DispatchObject {
public:
    explicit Document(std::string bytes)
        : DispatchObject({L"ExportAsFixedFormat", L"SaveAs", L"Close"}), bytes_(std::move(bytes)) {}

protected:
    HRESULT Call(const std::wstring& name, WORD, DISPPARAMS* params, VARIANT*) override {
        if (name == L"Close") {
            // Word's and Excel's Close take up to three optional arguments, PowerPoint's none.
            return PositionalCount(params, g_app == App::PowerPoint || Mode("strict-close") ? 0 : 3);
        }
        const bool export_ = g_app == App::PowerPoint ? name == L"SaveAs" : name == L"ExportAsFixedFormat";
        if (!export_) return DISP_E_MEMBERNOTFOUND;
        const VARIANT* first = Arg(params, 0);
        const VARIANT* second = Arg(params, 1);
        if (!first || !second) return DISP_E_PARAMNOTFOUND;
        const VARIANT* output = g_app == App::Excel ? second : first;
        const VARIANT* format = g_app == App::Excel ? first : second;
        const long pdf = g_app == App::Word ? 17 : g_app == App::PowerPoint ? 32 : 0;
        if (output->vt != VT_BSTR || format->vt != VT_I4 || format->lVal != pdf) return DISP_E_TYPEMISMATCH;
        if (Mode("export-fails")) return DISP_E_EXCEPTION;
        if (Mode("slow-export")) Sleep(3000);
        HANDLE file = CreateFileW(output->bstrVal, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) return DISP_E_EXCEPTION;
        DWORD written = 0;
        WriteFile(file, bytes_.data(), static_cast<DWORD>(bytes_.size()), &written, nullptr);
        CloseHandle(file);
        return S_OK;
    }

private:
    std::string bytes_;
};

class Collection : public DispatchObject {
public:
    Collection() : DispatchObject({L"Open"}) {}

protected:
    HRESULT Call(const std::wstring&, WORD flags, DISPPARAMS* params, VARIANT* result) override {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        // Documents.Open takes up to 16 arguments, Workbooks.Open 15,
        // Presentations.Open 4; the password is the fifth of Word's and Excel's.
        const UINT most = g_app == App::Word ? 16 : g_app == App::Excel ? 15 : 4;
        if (FAILED(PositionalCount(params, most))) return DISP_E_BADPARAMCOUNT;
        const VARIANT* path = Arg(params, 0);
        if (!path || path->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        if (Mode("open-fails")) return DISP_E_EXCEPTION;
        // Word puts every opened file on its recent list unless AddToRecentFiles is False.
        if (g_app == App::Word) {
            const VARIANT* recent = Arg(params, 3);
            if (!Present(recent) || recent->vt != VT_BOOL || recent->boolVal) Log("  added-to-recent-files");
        }
        if (Mode("protected")) {
            const VARIANT* password = g_app == App::PowerPoint ? nullptr : Arg(params, 4);
            if (!Present(password)) Sleep(20000);
            return DISP_E_EXCEPTION;
        }
        std::ifstream file(Narrow(path->bstrVal), std::ios::binary);
        if (!file) return DISP_E_EXCEPTION;
        std::stringstream bytes;
        bytes << file.rdbuf();
        if (!result) return S_OK;
        result->vt = VT_DISPATCH;
        result->pdispVal = new Document(bytes.str());
        return S_OK;
    }
};

class Application : public DispatchObject {
public:
    // PowerPoint's application has no ScreenUpdating: the name is unknown.
    Application()
        : DispatchObject({L"Visible", g_app == App::PowerPoint ? L"-" : L"ScreenUpdating", L"DisplayAlerts",
                          L"AutomationSecurity", L"Documents", L"Presentations", L"Workbooks", L"Quit"}) {}

protected:
    HRESULT Call(const std::wstring& name, WORD flags, DISPPARAMS* params, VARIANT* result) override {
        if (name == L"Quit") {
            if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
            if (FAILED(PositionalCount(params, g_app == App::Word ? 3 : 0))) return DISP_E_BADPARAMCOUNT;
            g_quit = true;
            return S_OK;
        }
        const wchar_t* collection =
            g_app == App::Word ? L"Documents" : g_app == App::PowerPoint ? L"Presentations" : L"Workbooks";
        if (name == L"Documents" || name == L"Presentations" || name == L"Workbooks") {
            if (name != collection || !(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
            result->vt = VT_DISPATCH;
            result->pdispVal = new Collection();
            return S_OK;
        }
        if (IsPut(flags, params)) {
            VARIANT value;
            VariantInit(&value);
            if (FAILED(VariantChangeType(&value, &params->rgvarg[0], 0, VT_I4))) return DISP_E_TYPEMISMATCH;
            if (name == L"Visible" && g_app == App::PowerPoint && value.lVal == 0) return DISP_E_EXCEPTION;
            if (name == L"AutomationSecurity") {
                if (Mode("security-refused")) return DISP_E_EXCEPTION;
                if (!Mode("security-ignored")) security_ = value.lVal;
            }
            return S_OK;
        }
        if ((flags & DISPATCH_PROPERTYGET) && result && params->cArgs == 0) {
            result->vt = VT_I4;
            result->lVal = name == L"AutomationSecurity" ? security_ : 0;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    long security_ = 1;
};

IDispatch* g_sharedApplication = nullptr;

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        Log("create");
        if (g_sharedApplication) return g_sharedApplication->QueryInterface(iid, out);
        Application* application = new Application();
        const HRESULT result = application->QueryInterface(iid, out);
        application->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

void ObjectGone() {
    if (--g_objects == 0 && !g_running) {
        if (!g_quit) Log("released-without-quit");
        PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    g_folder = self;
    g_folder.resize(g_folder.find_last_of(L'\\') + 1);
    g_mainThread = GetCurrentThreadId();
    std::vector<std::wstring> args(argv + 1, argv + count);
    LocalFree(argv);
    for (const std::wstring& arg : args) {
        if (arg == L"running") g_running = true;
        if (arg == L"powerpoint") g_app = App::PowerPoint;
        if (arg == L"excel") g_app = App::Excel;
    }
    const CLSID& clsid = g_app == App::Word ? kWordDoubleClsid
                         : g_app == App::PowerPoint ? kPowerPointDoubleClsid
                                                    : kExcelDoubleClsid;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    Log("start");
    DWORD classCookie = 0, activeCookie = 0;
    IDispatch* running = nullptr;
    if (g_running) {
        running = new Application();
        RegisterActiveObject(running, clsid, ACTIVEOBJECT_STRONG, &activeCookie);
        // Word and Excel start a new process for each new request; only
        // PowerPoint hands out the instance that runs.
        if (g_app == App::PowerPoint) {
            g_sharedApplication = running;
            CoRegisterClassObject(clsid, &g_factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &classCookie);
        }
    } else {
        CoRegisterClassObject(clsid, &g_factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &classCookie);
    }
    const std::wstring stop = g_folder + L"office_double.stop";
    // A watchdog ends a server nobody talks to, so a failed test cannot leave it behind.
    SetTimer(nullptr, 0, 100, nullptr);
    const DWORD started = GetTickCount();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) {
            if (g_running && GetFileAttributesW(stop.c_str()) != INVALID_FILE_ATTRIBUTES) break;
            if (GetTickCount() - started > 120000) break;
        }
        DispatchMessageW(&message);
    }
    if (activeCookie) RevokeActiveObject(activeCookie, nullptr);
    if (classCookie) CoRevokeClassObject(classCookie);
    if (running) running->Release();
    Log("exit");
    CoUninitialize();
    return 0;
}
