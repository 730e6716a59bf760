/*
 * Carries options between one viewer's state and the settings window. OpenSettingsWindow fills a
 * request from the state and the stored extension list, runs the window and, after a Save, passes
 * the result to ApplySavedSettings, which copies it into the state first and then refreshes what
 * is on screen from there.
 */
#include "viewer/settings_commands.h"

#include <richedit.h>

#include <string>

#include "documents/office/office.h"
#include "documents/office/office_cache.h"
#include "formats/extensions.h"
#include "settings/settings_store.h"
#include "settings/settings_window.h"
#include "viewer/load.h"
#include "viewer/paint.h"
#include "viewer/text_view.h"
#include "viewer/toolbar.h"
#include "viewer/viewer_state.h"

namespace {

void ClearAllOfficePreviews() { ClearOfficeCache(true); }

}  // namespace

void ApplySavedSettings(HWND window, ViewerState* state, const SettingsOptions& saved) {
    // Compared before the copy below overwrites the old theme.
    const bool themeChanged = saved.darkTheme != state->darkTheme;
    state->officeFullPreview = saved.officeFullPreview;
    state->wordWrap = saved.wordWrap;
    state->darkTheme = saved.darkTheme;
    // Set on every save, even with the theme unchanged: 1 for dark, 2 for light.
    state->backgroundStyle = saved.darkTheme ? 1 : 2;
    state->languageIndex = saved.languageIndex;
    state->notRomanian = saved.languageIndex != 0;
    if (themeChanged) state->picture.contentIsDark = false;
    UpdateToolbarTooltips(window, state, false);
    if (state->text.control) {
        if (themeChanged && !state->text.fastMode) {
            // The colouring is built for one palette: load the text again.
            const std::wstring path = state->file.path;
            // The options are already in the state, so the reloaded text is built with the new
            // palette and wrapping. The path is a copy because a load may replace the state's
            // file.
            LoadIntoWindow(window, path.c_str());
            return;
        }
        // Wraps at the window's width for 0 and not at all for 1. Sent before the theme is
        // applied, which under Wine may swap in a fresh control that reads wordWrap itself.
        SendMessageW(state->text.control, EM_SETTARGETDEVICE, 0, state->wordWrap ? 0 : 1);
        ApplyTextViewTheme(window, state);
        LayoutTextView(window, state);
    }
    InvalidateRect(window, nullptr, TRUE);
}

void OpenSettingsWindow(HWND window, ViewerState* state) {
    SettingsWindowRequest request;
    request.options.officeFullPreview = state->officeFullPreview;
    request.options.wordWrap = state->wordWrap;
    request.options.darkTheme = state->darkTheme;
    request.options.languageIndex = state->languageIndex;
    const std::wstring disabled = ReadSettingString(L"DisabledExtensions", L"");
    for (const wchar_t* extension : SupportedExtensions()) {
        // Both lists grow once per pass, so an index means the same extension in each.
        request.extensions.push_back({extension, ExtensionCategoryName(state->languageIndex, extension)});
        request.enabled.push_back(IsExtensionEnabledBy(extension, disabled));
    }
    request.clearOfficeCache = ClearAllOfficePreviews;
    SettingsOptions saved;
    if (!RunSettingsWindow(window, request, &saved)) return;
    // The Lister may have closed the viewer while the window was open.
    if (!ViewerStillOpen(window, state)) return;
    ApplySavedSettings(window, state, saved);
}
