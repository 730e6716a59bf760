#include "documents/office/office_convert.h"

#include <objbase.h>
#include <oleauto.h>

#include <mutex>
#include <vector>

#include "base/com_ptr.h"
#include "documents/office/office_protection.h"
#include "formats/extensions.h"

namespace {

constexpr int kSecurityForceDisable = 3;
// Given as the password of Word's and Excel's Open: a protected document then
// fails at once instead of waiting on a password prompt nobody can see. An
// unprotected document ignores it.
constexpr const wchar_t* kNoPassword = L"quorva2-no-password";

const OfficeApplication kWord = {OfficeApplicationKind::Word, L"Word.Application", L"Documents",
                                 L"ExportAsFixedFormat", 1, 1, false};
const OfficeApplication kPowerPoint = {OfficeApplicationKind::PowerPoint, L"PowerPoint.Application",
                                       L"Presentations", L"SaveAs", 0, 0, true};
const OfficeApplication kExcel = {OfficeApplicationKind::Excel, L"Excel.Application", L"Workbooks",
                                  L"ExportAsFixedFormat", 1, 0, false};

std::mutex g_conversionGate;

// Owns a VARIANT.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &value_; }
    VARIANT& operator*() { return value_; }

private:
    VARIANT value_;
};

struct Argument {
    VARTYPE type;
    long number = 0;
    const wchar_t* text = nullptr;
};

Argument Text(const wchar_t* text) { return {VT_BSTR, 0, text}; }
Argument Int(long number) { return {VT_I4, number, nullptr}; }
Argument Bool(bool value) { return {VT_BOOL, value ? 1 : 0, nullptr}; }
Argument Missing() { return {VT_ERROR, 0, nullptr}; }

// Calls `name` on `object` with positional arguments given in their natural
// order (IDispatch wants them last first).
HRESULT CallByName(IDispatch* object, const wchar_t* name, WORD flags, const std::vector<Argument>& arguments,
                   VARIANT* result) {
    if (!object) return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT answer = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(answer)) return answer;
    std::vector<VARIANT> values(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        VARIANT& value = values[arguments.size() - 1 - i];
        VariantInit(&value);
        const Argument& argument = arguments[i];
        value.vt = argument.type;
        if (argument.type == VT_BSTR) {
            value.bstrVal = SysAllocString(argument.text);
            if (!value.bstrVal) answer = E_OUTOFMEMORY;
        } else if (argument.type == VT_BOOL) {
            value.boolVal = argument.number ? VARIANT_TRUE : VARIANT_FALSE;
        } else if (argument.type == VT_ERROR) {
            value.scode = DISP_E_PARAMNOTFOUND;
        } else {
            value.lVal = argument.number;
        }
    }
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{values.empty() ? nullptr : values.data(), nullptr, static_cast<UINT>(values.size()), 0};
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    if (SUCCEEDED(answer)) {
        EXCEPINFO exception{};
        answer = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, nullptr);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    for (VARIANT& value : values) VariantClear(&value);
    return answer;
}

HRESULT Put(IDispatch* object, const wchar_t* name, Argument value) {
    return CallByName(object, name, DISPATCH_PROPERTYPUT, {value}, nullptr);
}

// The object a property or method returned, or null.
IDispatch* TakeObject(VARIANT& value) {
    if (value.vt != VT_DISPATCH || !value.pdispVal) return nullptr;
    IDispatch* object = value.pdispVal;
    object->AddRef();
    return object;
}

// A call that takes the do-not-save flag where the application accepts it;
// an application that refuses it gets the call again without arguments, so
// that neither a document nor the process stays behind.
void CallClosing(IDispatch* object, const wchar_t* name, int argumentCount) {
    std::vector<Argument> arguments;
    if (argumentCount > 0) arguments.push_back(Int(0));
    Variant ignored;
    if (FAILED(CallByName(object, name, DISPATCH_METHOD, arguments, ignored.get())) && !arguments.empty()) {
        Variant again;
        CallByName(object, name, DISPATCH_METHOD, {}, again.get());
    }
}

std::vector<Argument> OpenArguments(const OfficeApplication& app, const wchar_t* path) {
    switch (app.kind) {
        case OfficeApplicationKind::Word:
            // FileName, ConfirmConversions, ReadOnly, AddToRecentFiles, PasswordDocument
            // A previewed file is no file the user worked on: it stays off Word's recent list.
            return {Text(path), Bool(false), Bool(true), Bool(false), Text(kNoPassword)};
        case OfficeApplicationKind::PowerPoint:
            // FileName, ReadOnly, Untitled, WithWindow
            return {Text(path), Bool(true), Bool(false), Bool(false)};
        default:
            // FileName, UpdateLinks, ReadOnly, Format, Password
            return {Text(path), Int(0), Bool(true), Missing(), Text(kNoPassword)};
    }
}

std::vector<Argument> ExportArguments(const OfficeApplication& app, const wchar_t* output) {
    switch (app.kind) {
        case OfficeApplicationKind::Word: return {Text(output), Int(17)};
        case OfficeApplicationKind::PowerPoint: return {Text(output), Int(32)};
        default: return {Int(0), Text(output)};
    }
}

// A new folder of a random name under the temporary folder: nobody else can
// have reserved a name inside it.
std::wstring MakePrivateFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return {};
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid))) return {};
    wchar_t text[64] = {};
    if (!StringFromGUID2(guid, text, 64)) return {};
    const std::wstring folder = std::wstring(temp, length) + L"QW2" + text;
    if (!CreateDirectoryW(folder.c_str(), nullptr)) return {};
    return folder;
}

bool SameObject(IUnknown* first, IUnknown* second) {
    ComPtr<IUnknown> a, b;
    if (FAILED(first->QueryInterface(IID_IUnknown, a.PutVoid())) ||
        FAILED(second->QueryInterface(IID_IUnknown, b.PutVoid())))
        return true;  // cannot tell: treat it as the user's
    return a.get() == b.get();
}

// Opens, exports and closes the document in an application we started.
bool ExportWith(IDispatch* application, const OfficeApplication& app, const wchar_t* path, const wchar_t* output) {
    Put(application, L"Visible", Bool(false));
    Put(application, L"ScreenUpdating", Bool(false));
    Put(application, L"DisplayAlerts", Int(0));
    // Opening an untrusted document with its macros enabled is never an option.
    if (FAILED(Put(application, L"AutomationSecurity", Int(kSecurityForceDisable)))) return false;
    Variant security;
    if (FAILED(CallByName(application, L"AutomationSecurity", DISPATCH_PROPERTYGET, {}, security.get())) ||
        FAILED(VariantChangeType(security.get(), security.get(), 0, VT_I4)) || (*security).lVal != kSecurityForceDisable)
        return false;

    ComPtr<IDispatch> document;
    {
        Variant collectionValue;
        if (FAILED(CallByName(application, app.collection, DISPATCH_PROPERTYGET, {}, collectionValue.get()))) return false;
        ComPtr<IDispatch> collection;
        *collection.Put() = TakeObject(*collectionValue);
        if (!collection) return false;
        Variant opened;
        if (FAILED(CallByName(collection.get(), L"Open", DISPATCH_METHOD, OpenArguments(app, path), opened.get())))
            return false;
        *document.Put() = TakeObject(*opened);
        if (!document) return false;
    }
    Variant exported;
    const bool ok = SUCCEEDED(CallByName(document.get(), app.exportMethod, DISPATCH_METHOD,
                                         ExportArguments(app, output), exported.get())) &&
                    GetFileAttributesW(output) != INVALID_FILE_ATTRIBUTES;
    CallClosing(document.get(), L"Close", app.closeArguments);
    return ok;
}

}  // namespace

const OfficeApplication* OfficeApplicationFor(const std::wstring& extension) {
    static const wchar_t* const kWordExtensions[] = {L".doc", L".docx", L".docm", L".dot", L".dotx", L".rtf", L".odt"};
    static const wchar_t* const kPowerPointExtensions[] = {L".ppt",  L".pptx", L".pps", L".ppsx",
                                                           L".pot",  L".potx", L".odp"};
    static const wchar_t* const kExcelExtensions[] = {L".xls", L".xlsx", L".xlsm", L".xlsb", L".xlt", L".xltx", L".ods"};
    for (const wchar_t* known : kWordExtensions)
        if (extension == known) return &kWord;
    for (const wchar_t* known : kPowerPointExtensions)
        if (extension == known) return &kPowerPoint;
    for (const wchar_t* known : kExcelExtensions)
        if (extension == known) return &kExcel;
    return nullptr;
}

void DiscardOfficeExport(const std::wstring& outputPath) {
    if (outputPath.empty()) return;
    DeleteFileW(outputPath.c_str());
    const size_t slash = outputPath.find_last_of(L'\\');
    if (slash != std::wstring::npos) RemoveDirectoryW(outputPath.substr(0, slash).c_str());
}

bool ConvertOfficeToPdf(const wchar_t* path, std::wstring* outputPath) {
    if (!path || !outputPath) return false;
    outputPath->clear();
    const OfficeApplication* app = OfficeApplicationFor(FileExtension(path));
    if (!app) return false;
    // Office would wait on a password prompt that nobody sees.
    if (OfficeFileNeedsPassword(path)) return false;

    // Office processes are heavy: fast navigation must not start one per file.
    std::lock_guard<std::mutex> gate(g_conversionGate);
    const std::wstring folder = MakePrivateFolder();
    if (folder.empty()) return false;
    const std::wstring output = folder + L"\\document.pdf";

    CLSID clsid{};
    bool ok = false;
    if (SUCCEEDED(CLSIDFromProgID(app->progId, &clsid))) {
        // An instance the user runs is theirs: it is neither reconfigured nor
        // told to quit. Where a new request would be handed that very
        // instance, the conversion does not run.
        ComPtr<IUnknown> running;
        GetActiveObject(clsid, nullptr, running.Put());
        if (!(running && app->attachesToRunningInstance)) {
            ComPtr<IDispatch> application;
            if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                           application.PutVoid())) &&
                application && !(running && SameObject(running.get(), application.get()))) {
                ok = ExportWith(application.get(), *app, path, output.c_str());
                CallClosing(application.get(), L"Quit", app->quitArguments);
            }
        }
    }
    if (!ok) {
        DiscardOfficeExport(output);
        return false;
    }
    *outputPath = output;
    return true;
}
