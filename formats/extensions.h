// Which files the viewer takes, and in which role, decided by extension alone.
// Extensions are lower case with their dot (".jpg").
#pragma once
#include <string>
#include <span>

std::wstring FileExtension(const wchar_t* path);

std::span<const wchar_t* const> SupportedExtensions();

bool IsSupportedExtension(const wchar_t* path);
bool IsExtensionEnabled(const wchar_t* path);
// The disabled-list rule itself: `disabledSetting` is the raw DisabledExtensions value.
bool IsExtensionEnabledBy(const std::wstring& extension, const std::wstring& disabledSetting);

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
