/*
 * Sorts files by extension. A path is reduced to a lower-case extension, the extension is looked
 * up in the format table, and the entry's kind or role bits give the answer. The extension
 * versions of the tests do the lookup and pass the result to the format versions, so a caller
 * already holding an entry can skip it. The user's list of disabled extensions is a separate
 * question that the table tests do not consult.
 */
#include "formats/extensions.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwctype>

#include "formats/format_table.h"
#include "settings/localization.h"
#include "settings/settings_store.h"

// Only the last dot counts: "Photo.JPG" gives ".jpg" and "a.tar.gz" gives ".gz". A null path or a
// name without a dot gives an empty string.
std::wstring FileExtension(const wchar_t* path) {
    if (!path) return {};
    std::wstring extension = PathFindExtensionW(path);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(towlower(c));
    return extension;
}

std::span<const wchar_t* const> SupportedExtensions() { return SupportedFormatExtensions(); }

// Asks the table alone, so an extension the user has disabled still counts as supported.
bool IsSupportedExtension(const wchar_t* path) { return HasFormatRole(FileExtension(path), kSupported); }

bool IsExtensionEnabledBy(const std::wstring& extension, const std::wstring& disabledSetting) {
    // Without this an empty extension would count as disabled whenever the setting is empty, since
    // ";;" is found in ";;".
    if (extension.empty()) return true;
    // Semicolons around both sides force whole entries to match: with ".jpg;.png" the search for
    // ";.jp;" finds nothing. The search is exact, so an entry with capitals or added spaces does
    // not match a lower-case extension.
    const std::wstring listed = L";" + disabledSetting + L";";
    return listed.find(L";" + extension + L";") == std::wstring::npos;
}

bool IsExtensionEnabled(const wchar_t* path) { return IsExtensionEnabledFor(FileExtension(path)); }

// Asks for the setting on each call; code testing many extensions can fetch it once and use
// IsExtensionEnabledBy.
bool IsExtensionEnabledFor(const std::wstring& extension) {
    if (extension.empty()) return true;
    return IsExtensionEnabledBy(extension, ReadSettingString(L"DisabledExtensions", L""));
}

bool IsRasterFormat(const FormatEntry* format) { return format && format->kind == FormatKind::Raster; }
// Tests a role bit and not the kind, so it can hold together with one of the kind tests.
bool IsCameraImageFormat(const FormatEntry* format) { return format && (format->roles & kCameraImage); }
bool IsOfficeFormat(const FormatEntry* format) { return format && format->kind == FormatKind::Office; }
bool IsTextFormat(const FormatEntry* format) { return format && format->kind == FormatKind::Text; }
bool IsPreviewHandlerFormat(const FormatEntry* format) { return format && (format->roles & kPreviewHandler); }
bool IsFontFormat(const FormatEntry* format) { return format && format->kind == FormatKind::Font; }
bool IsAudioFormat(const FormatEntry* format) { return format && format->kind == FormatKind::Audio; }
// Audio is included, so this alone does not tell sound from video.
bool IsMediaFormat(const FormatEntry* format) {
    return format && (format->kind == FormatKind::Audio || format->kind == FormatKind::Video);
}
// Drawings in the wide sense: design formats and CAD / 3D.
bool IsVectorFormat(const FormatEntry* format) {
    return format && (format->kind == FormatKind::Vector || format->kind == FormatKind::Cad);
}

// An extension the table does not know yields a null entry, for which these tests answer false.
bool IsRasterExtension(const std::wstring& extension) { return IsRasterFormat(FindFormat(extension)); }
bool IsCameraImageExtension(const std::wstring& extension) { return IsCameraImageFormat(FindFormat(extension)); }
bool IsOfficeExtension(const std::wstring& extension) { return IsOfficeFormat(FindFormat(extension)); }
bool IsTextExtension(const std::wstring& extension) { return IsTextFormat(FindFormat(extension)); }
bool IsPreviewHandlerExtension(const std::wstring& extension) { return IsPreviewHandlerFormat(FindFormat(extension)); }
bool IsFontExtension(const std::wstring& extension) { return IsFontFormat(FindFormat(extension)); }
bool IsAudioExtension(const std::wstring& extension) { return IsAudioFormat(FindFormat(extension)); }
bool IsMediaExtension(const std::wstring& extension) { return IsMediaFormat(FindFormat(extension)); }
bool IsVectorExtension(const std::wstring& extension) { return IsVectorFormat(FindFormat(extension)); }

const wchar_t* ExtensionCategoryName(int languageIndex, const std::wstring& extension) {
    return FormatCategoryName(languageIndex, FindFormat(extension));
}

const wchar_t* FormatCategoryName(int languageIndex, const FormatEntry* format) {
    // A null format is treated as Vector, so an unknown extension is also shown as "Vector /
    // design". A kind without a case of its own would end at the same final return.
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
