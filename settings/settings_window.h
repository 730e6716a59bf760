// The settings window: options, interface language and the file types the
// viewer takes. It works on a copy and writes the settings file only on Save.
#pragma once
#include <windows.h>

#include <vector>

#include "settings/extension_choices.h"

constexpr wchar_t kSettingsClassName[] = L"Quorva2.Settings";
constexpr int kSettingsOfficeCheckId = 6101;
constexpr int kSettingsWrapCheckId = 6102;
constexpr int kSettingsDarkCheckId = 6103;
constexpr int kSettingsListId = 6104;
constexpr int kSettingsSelectAllId = 6105;
constexpr int kSettingsClearId = 6106;
constexpr int kSettingsFilterId = 6107;
constexpr int kSettingsMaintenanceId = 6108;
constexpr int kSettingsCategoriesId = 6109;
constexpr int kSettingsLanguageId = 6110;

struct SettingsOptions {
    bool officeFullPreview = false;
    bool wordWrap = true;
    bool darkTheme = true;
    int languageIndex = 1;
};

struct SettingsWindowRequest {
    SettingsOptions options;                  // the viewer's; also the window's theme and language
    std::vector<ExtensionChoice> extensions;  // the supported list, in its order
    std::vector<bool> enabled;                // one per extension, from the settings file
    void (*clearOfficeCache)() = nullptr;     // the maintenance menu's clean-up
};

// Runs the window modally over `owner` (disabled meanwhile). On Save it writes
// the options and DisabledExtensions to the settings file, fills `saved`
// (language limited to 0..8) and returns true; Cancel, Esc, the close box, a
// destroyed window or owner and WM_QUIT return false with nothing written.
bool RunSettingsWindow(HWND owner, const SettingsWindowRequest& request, SettingsOptions* saved);

// The window's place: 684 × 728 centred on the owner's rectangle.
RECT SettingsWindowRect(const RECT& owner);
