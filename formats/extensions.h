// Which files the viewer takes, and in which role, decided by extension alone.
// Extensions are lower case with their dot (".jpg").
#pragma once
#include <string>
#include <span>

#include "formats/format_table.h"

std::wstring FileExtension(const wchar_t* path);

std::span<const wchar_t* const> SupportedExtensions();

bool IsSupportedExtension(const wchar_t* path);
bool IsExtensionEnabled(const wchar_t* path);
// The same for an extension already taken from its path.
bool IsExtensionEnabledFor(const std::wstring& extension);
// The disabled-list rule itself: `disabledSetting` is the raw DisabledExtensions value.
bool IsExtensionEnabledBy(const std::wstring& extension, const std::wstring& disabledSetting);

// The roles of a format already looked up (null: none).
bool IsRasterFormat(const FormatEntry* format);
bool IsCameraImageFormat(const FormatEntry* format);
bool IsOfficeFormat(const FormatEntry* format);
bool IsTextFormat(const FormatEntry* format);
bool IsMediaFormat(const FormatEntry* format);
bool IsPreviewHandlerFormat(const FormatEntry* format);
bool IsFontFormat(const FormatEntry* format);
bool IsVectorFormat(const FormatEntry* format);
bool IsAudioFormat(const FormatEntry* format);

// The same by extension, looked up in the table.
bool IsRasterExtension(const std::wstring& extension);
bool IsCameraImageExtension(const std::wstring& extension);
bool IsOfficeExtension(const std::wstring& extension);
bool IsTextExtension(const std::wstring& extension);
bool IsMediaExtension(const std::wstring& extension);
bool IsPreviewHandlerExtension(const std::wstring& extension);
bool IsFontExtension(const std::wstring& extension);
bool IsVectorExtension(const std::wstring& extension);
bool IsAudioExtension(const std::wstring& extension);

// The category shown for an extension, in the given interface language.
const wchar_t* ExtensionCategoryName(int languageIndex, const std::wstring& extension);
const wchar_t* FormatCategoryName(int languageIndex, const FormatEntry* format);
