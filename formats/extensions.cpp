#include "formats/extensions.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwctype>

#include "formats/format_table.h"
#include "settings/localization.h"
#include "settings/settings_store.h"

namespace {

bool KindIs(const std::wstring& extension, FormatKind kind) {
    const FormatEntry* format = FindFormat(extension);
    return format && format->kind == kind;
}

}  // namespace

std::wstring FileExtension(const wchar_t* path) {
    if (!path) return {};
    std::wstring extension = PathFindExtensionW(path);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(towlower(c));
    return extension;
}

std::span<const wchar_t* const> SupportedExtensions() { return SupportedFormatExtensions(); }

bool IsSupportedExtension(const wchar_t* path) { return HasFormatRole(FileExtension(path), kSupported); }

bool IsExtensionEnabledBy(const std::wstring& extension, const std::wstring& disabledSetting) {
    if (extension.empty()) return true;
    const std::wstring listed = L";" + disabledSetting + L";";
    return listed.find(L";" + extension + L";") == std::wstring::npos;
}

bool IsExtensionEnabled(const wchar_t* path) {
    const std::wstring extension = FileExtension(path);
    if (extension.empty()) return true;
    return IsExtensionEnabledBy(extension, ReadSettingString(L"DisabledExtensions", L""));
}

bool IsRasterExtension(const std::wstring& extension) { return KindIs(extension, FormatKind::Raster); }
bool IsCameraImageExtension(const std::wstring& extension) { return HasFormatRole(extension, kCameraImage); }
bool IsOfficeExtension(const std::wstring& extension) { return KindIs(extension, FormatKind::Office); }
bool IsTextExtension(const std::wstring& extension) { return KindIs(extension, FormatKind::Text); }
bool IsPreviewHandlerExtension(const std::wstring& extension) { return HasFormatRole(extension, kPreviewHandler); }
bool IsFontExtension(const std::wstring& extension) { return KindIs(extension, FormatKind::Font); }
bool IsAudioExtension(const std::wstring& extension) { return KindIs(extension, FormatKind::Audio); }

bool IsMediaExtension(const std::wstring& extension) {
    const FormatEntry* format = FindFormat(extension);
    return format && (format->kind == FormatKind::Audio || format->kind == FormatKind::Video);
}

// Drawings in the wide sense: design formats and CAD / 3D.
bool IsVectorExtension(const std::wstring& extension) {
    const FormatEntry* format = FindFormat(extension);
    return format && (format->kind == FormatKind::Vector || format->kind == FormatKind::Cad);
}

const wchar_t* ExtensionCategoryName(int languageIndex, const std::wstring& extension) {
    const FormatEntry* format = FindFormat(extension);
    switch (format ? format->kind : FormatKind::Vector) {
    case FormatKind::Raster: return LocalizedTextFor(languageIndex, L"Imagine", L"Image");
    case FormatKind::Audio:
    case FormatKind::Video: return LocalizedTextFor(languageIndex, L"Audio / video", L"Audio / video");
    case FormatKind::Office:
    case FormatKind::Document: return LocalizedTextFor(languageIndex, L"Document", L"Document");
    case FormatKind::Text: return LocalizedTextFor(languageIndex, L"Text / cod sursă", L"Text / source code");
    case FormatKind::Font: return LocalizedTextFor(languageIndex, L"Font", L"Font");
    case FormatKind::Cad: return LocalizedTextFor(languageIndex, L"CAD / 3D", L"CAD / 3D");
    case FormatKind::Vector: break;
    }
    return LocalizedTextFor(languageIndex, L"Vector / design", L"Vector / design");
}
