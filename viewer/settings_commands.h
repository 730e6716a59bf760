// The viewer's side of the settings window: what it hands the window and what
// it does with a Save.
#pragma once
#include <windows.h>

struct ViewerState;
struct SettingsOptions;

// Opens the settings window over the viewer; after a Save, applies the new
// options to this viewer at once, if it still exists.
void OpenSettingsWindow(HWND window, ViewerState* state);

// Copies saved options into the state and updates the text view, the tooltips
// and the picture.
void ApplySavedSettings(HWND window, ViewerState* state, const SettingsOptions& saved);

