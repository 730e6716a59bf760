/*
 * Sorts file extensions into groups by looking them up in fixed lists, and checks them against the
 * user's disabled list. Paths are first reduced to a lower-case extension by FileExtension; the
 * group tests take such an extension and compare it exactly. The lists are independent of each
 * other, so a new format has to be entered in each list it belongs to.
 */
#include "host/extensions.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwctype>

#include "settings/localization.h"
#include "settings/settings_store.h"

namespace {

// The order is visible to callers, since SupportedExtensions hands out this array directly.
constexpr const wchar_t* kSupported[] = {
    L".jpg", L".jpeg", L".jpe", L".jfif", L".png", L".gif", L".bmp", L".dib", L".tif", L".tiff",
    L".ico", L".webp", L".wdp", L".jxr", L".hdp", L".heic", L".heif", L".avif", L".svg", L".svgz",
    L".pdf", L".psd", L".psb", L".ai", L".eps", L".cdr", L".cdt", L".wmf", L".emf", L".dxf",
    L".stl", L".raw", L".arw", L".cr2", L".cr3", L".nef", L".orf", L".raf", L".rw2", L".dng",
    L".ppt", L".pptx", L".pps", L".ppsx", L".pot", L".potx", L".doc", L".docx", L".docm", L".dot",
    L".dotx", L".rtf", L".xls", L".xlsx", L".xlsm", L".xlsb", L".xlt", L".xltx", L".odt", L".ods",
    L".odp", L".vsd", L".vsdx", L".ttf", L".otf", L".ttc", L".html", L".htm", L".mhtml", L".phtml",
    L".txt", L".md", L".json", L".xml", L".csv", L".php", L".js", L".css", L".ini", L".log",
    L".bat", L".cmd", L".ps1", L".py", L".cpp", L".h", L".mp4", L".m4v", L".mov", L".avi",
    L".mkv", L".mp3", L".wav", L".m4a", L".aac", L".flac",
};

constexpr const wchar_t* kRaster[] = {
    L".jpg", L".jpeg", L".jpe", L".jfif", L".png", L".gif", L".bmp", L".dib", L".tif", L".tiff",
    L".ico", L".webp", L".wdp", L".jxr", L".hdp", L".heic", L".heif", L".avif", L".psd", L".psb",
    L".raw", L".arw", L".cr2", L".cr3", L".nef", L".orf", L".raf", L".rw2", L".dng",
};

constexpr const wchar_t* kCameraImage[] = {
    L".jpg", L".jpeg", L".jpe", L".jfif", L".tif", L".tiff", L".heic", L".heif", L".avif",
    L".raw", L".arw", L".cr2", L".cr3", L".nef", L".orf", L".raf", L".rw2", L".dng",
};

constexpr const wchar_t* kOffice[] = {
    L".doc", L".docx", L".docm", L".dot", L".dotx", L".rtf", L".ppt", L".pptx", L".pps", L".ppsx",
    L".pot", L".potx", L".xls", L".xlsx", L".xlsm", L".xlsb", L".xlt", L".xltx", L".odt", L".ods",
    L".odp",
};

constexpr const wchar_t* kText[] = {
    L".txt", L".md", L".json", L".xml", L".html", L".htm", L".mhtml", L".php", L".phtml", L".js",
    L".css", L".csv", L".ini", L".log", L".bat", L".cmd", L".ps1", L".py", L".cpp", L".h",
};

constexpr const wchar_t* kMedia[] = {
    L".mp4", L".m4v", L".mov", L".avi", L".mkv", L".mp3", L".wav", L".m4a", L".aac", L".flac",
};

constexpr const wchar_t* kPreviewHandler[] = {
    L".pdf", L".svg", L".svgz", L".cdr", L".cdt", L".ai", L".eps", L".psd", L".psb", L".ppt",
    L".pptx", L".pps", L".ppsx", L".pot", L".potx", L".doc", L".docx", L".docm", L".dot", L".dotx",
    L".rtf", L".xls", L".xlsx", L".xlsm", L".xlsb", L".xlt", L".xltx", L".odt", L".ods", L".odp",
    L".ttf", L".otf", L".ttc", L".html", L".htm", L".mhtml", L".txt", L".md", L".json", L".xml",
    L".csv",
};

// The counts catch an entry lost or added by accident; a deliberate change must update the number
// beside its list.
static_assert(std::size(kSupported) == 96);
static_assert(std::size(kRaster) == 29);
static_assert(std::size(kCameraImage) == 18);
static_assert(std::size(kOffice) == 21);
static_assert(std::size(kText) == 20);
static_assert(std::size(kMedia) == 10);
static_assert(std::size(kPreviewHandler) == 41);

// The array length is deduced from the argument, so no count is passed. The comparison is by text,
// not by pointer, and is case-sensitive.
template <size_t N>
bool InList(const wchar_t* const (&list)[N], const std::wstring& extension) {
    for (const wchar_t* entry : list) {
        if (extension == entry) return true;
    }
    return false;
}

bool IsOneOf(const std::wstring& extension, std::initializer_list<const wchar_t*> entries) {
    for (const wchar_t* entry : entries) {
        if (extension == entry) return true;
    }
    return false;
}

}  // namespace

// Yields the last extension with its dot, in lower case: Photo.JPG gives .jpg and a.tar.gz gives
// .gz. PathFindExtensionW points at the closing zero when there is no extension, so the result is
// then empty, as it is for a null path.
std::wstring FileExtension(const wchar_t* path) {
    if (!path) return {};
    std::wstring extension = PathFindExtensionW(path);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(towlower(c));
    return extension;
}

std::span<const wchar_t* const> SupportedExtensions() { return kSupported; }

bool IsSupportedExtension(const wchar_t* path) {
    const std::wstring extension = FileExtension(path);
    return !extension.empty() && InList(kSupported, extension);
}

// Files without an extension cannot be disabled. The setting is a semicolon-separated list of
// dotted extensions, matched exactly, so a space or a capital letter in an item prevents a match.
bool IsExtensionEnabledBy(const std::wstring& extension, const std::wstring& disabledSetting) {
    if (extension.empty()) return true;
    // Semicolons around both sides force whole-item matches: with .html;.htm disabled, the search
    // for ;.h; in ;.html;.htm; finds nothing and .h stays enabled.
    const std::wstring listed = L";" + disabledSetting + L";";
    return listed.find(L";" + extension + L";") == std::wstring::npos;
}

bool IsExtensionEnabled(const wchar_t* path) {
    const std::wstring extension = FileExtension(path);
    // Answers before the setting is read, as the result could not depend on it.
    if (extension.empty()) return true;
    return IsExtensionEnabledBy(extension, ReadSettingString(L"DisabledExtensions", L""));
}

bool IsRasterExtension(const std::wstring& extension) { return InList(kRaster, extension); }
bool IsCameraImageExtension(const std::wstring& extension) { return InList(kCameraImage, extension); }
bool IsOfficeExtension(const std::wstring& extension) { return InList(kOffice, extension); }
bool IsTextExtension(const std::wstring& extension) { return InList(kText, extension); }
bool IsMediaExtension(const std::wstring& extension) { return InList(kMedia, extension); }
bool IsPreviewHandlerExtension(const std::wstring& extension) { return InList(kPreviewHandler, extension); }

bool IsFontExtension(const std::wstring& extension) {
    return IsOneOf(extension, {L".ttf", L".otf", L".ttc"});
}

// Includes .cmx and .dwg, which kSupported lacks, so a true result does not mean the format is
// offered.
bool IsVectorExtension(const std::wstring& extension) {
    return IsOneOf(extension, {L".svg", L".svgz", L".ai", L".eps", L".cdr", L".cdt", L".cmx", L".wmf",
                               L".emf", L".dxf", L".dwg", L".stl"});
}

bool IsAudioExtension(const std::wstring& extension) {
    return IsOneOf(extension, {L".mp3", L".wav", L".m4a", L".aac", L".flac"});
}

// The first matching group decides. Raster comes first, so .psd is an image; .pdf and the Visio
// types join the office formats as documents.
const wchar_t* ExtensionCategoryName(const ViewerState* state, const std::wstring& extension) {
    if (IsRasterExtension(extension)) return LocalizedText(state, L"Imagine", L"Image");
    if (IsMediaExtension(extension)) return LocalizedText(state, L"Audio / video", L"Audio / video");
    if (IsOfficeExtension(extension) || IsOneOf(extension, {L".pdf", L".vsd", L".vsdx"}))
        return LocalizedText(state, L"Document", L"Document");
    if (IsTextExtension(extension)) return LocalizedText(state, L"Text / cod sursă", L"Text / source code");
    if (IsFontExtension(extension)) return LocalizedText(state, L"Font", L"Font");
    // These three also count as vector in IsVectorExtension, so they must be picked out before the
    // final return.
    if (IsOneOf(extension, {L".stl", L".dwg", L".dxf"})) return LocalizedText(state, L"CAD / 3D", L"CAD / 3D");
    // The remainder: .svg, .ai or .cdr end here, but so does an unknown or empty extension.
    return LocalizedText(state, L"Vector / design", L"Vector / design");
}
