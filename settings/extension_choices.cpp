/*
 * Computes what the settings list shows and saves without touching a window or a file. Each entry
 * is known by its position in `choices`: VisibleChoices returns positions, and `enabled` holds its
 * flags at the same positions, so sorting or filtering the view leaves the flags attached.
 * ToggleCategory edits those flags and DisabledExtensionsValue turns them into text.
 */
#include "settings/extension_choices.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <numeric>

std::vector<int> VisibleChoices(const std::vector<ExtensionChoice>& choices, const std::wstring& filter, int sortColumn,
                                bool ascending) {
    std::vector<int> order(choices.size());
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](int index) {
        return sortColumn == 1 ? choices[static_cast<size_t>(index)].category.c_str()
                               : choices[static_cast<size_t>(index)].extension.c_str();
    };
    // Equal keys keep their list order in both directions, because the sort is stable and the
    // comparison is strict.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int compared = _wcsicmp(key(a), key(b));
        return ascending ? compared < 0 : compared > 0;
    });
    if (filter.empty()) return order;
    std::vector<int> shown;
    for (int index : order) {
        const ExtensionChoice& choice = choices[static_cast<size_t>(index)];
        // The joined text lets a filter span both columns: "jpg im" finds ".jpg" in "Images".
        std::wstring text = choice.extension + L" " + choice.category;
        for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
        if (text.find(filter) != std::wstring::npos) shown.push_back(index);
    }
    return shown;
}

std::wstring DisabledExtensionsValue(const std::vector<ExtensionChoice>& choices, const std::vector<bool>& enabled,
                                     const std::wstring& previous) {
    std::wstring value;
    auto append = [&value](const std::wstring& entry) {
        if (!value.empty()) value += L';';
        value += entry;
    };
    // An entry with no flag of its own counts as enabled.
    for (size_t i = 0; i < choices.size(); ++i)
        if (i < enabled.size() && !enabled[i]) append(choices[i].extension);
    size_t start = 0;
    // With ".foo;;.jpg" and .jpg in the list, .foo is kept, the empty piece is skipped and .jpg is
    // dropped, since the loop above has already decided it. The last piece sets `start` past the
    // size, which ends the loop.
    while (start <= previous.size()) {
        size_t end = previous.find(L';', start);
        if (end == std::wstring::npos) end = previous.size();
        const std::wstring entry = previous.substr(start, end - start);
        const bool known = std::any_of(choices.begin(), choices.end(),
                                       [&entry](const ExtensionChoice& choice) { return choice.extension == entry; });
        if (!entry.empty() && !known) append(entry);
        start = end + 1;
    }
    return value;
}

std::vector<std::wstring> CategoriesInOrder(const std::vector<ExtensionChoice>& choices) {
    std::vector<std::wstring> categories;
    for (const ExtensionChoice& choice : choices)
        if (std::find(categories.begin(), categories.end(), choice.category) == categories.end())
            categories.push_back(choice.category);
    return categories;
}

// A category without entries yields true.
bool CategoryAllEnabled(const std::vector<ExtensionChoice>& choices, const std::wstring& category,
                        const std::vector<bool>& enabled) {
    for (size_t i = 0; i < choices.size() && i < enabled.size(); ++i)
        if (choices[i].category == category && !enabled[i]) return false;
    return true;
}

void ToggleCategory(const std::vector<ExtensionChoice>& choices, const std::wstring& category, std::vector<bool>& enabled) {
    // Read once before the loop, since the writes below change the answer. Flags on, off become
    // on, on; a second call makes them off, off.
    const bool disable = CategoryAllEnabled(choices, category, enabled);
    for (size_t i = 0; i < choices.size() && i < enabled.size(); ++i)
        if (choices[i].category == category) enabled[i] = !disable;
}
