// The settings window's list of file types: which are shown for a filter, in
// which order, and what Save writes for the ones switched off.
#pragma once
#include <string>
#include <vector>

struct ExtensionChoice {
    std::wstring extension;  // ".jpg", as in the supported list
    std::wstring category;   // in the viewer's language
};

// The entries (indexes into `choices`) shown for `filter` (already
// lower-cased; empty shows all), sorted by extension (column 0) or category
// (column 1), ascending or descending, case-insensitively.
std::vector<int> VisibleChoices(const std::vector<ExtensionChoice>& choices, const std::wstring& filter, int sortColumn,
                                bool ascending);

// The DisabledExtensions value: the unchecked entries in list order, joined by
// ";", followed by the entries of `previous` that are not in the list at all
// (typed by hand or written by another version), which Save keeps.
std::wstring DisabledExtensionsValue(const std::vector<ExtensionChoice>& choices, const std::vector<bool>& enabled,
                                     const std::wstring& previous);

// Distinct categories in the order of their first appearance.
std::vector<std::wstring> CategoriesInOrder(const std::vector<ExtensionChoice>& choices);
// After choosing `category` in the category menu: if none of its entries is
// disabled, all of them are disabled; otherwise all are enabled.
void ToggleCategory(const std::vector<ExtensionChoice>& choices, const std::wstring& category, std::vector<bool>& enabled);
bool CategoryAllEnabled(const std::vector<ExtensionChoice>& choices, const std::wstring& category,
                        const std::vector<bool>& enabled);
