/*
 * Checks the logic behind a list of file extensions the user can switch on and off: filtering,
 * sorting, writing the disabled ones to a settings string, toggling a whole category, and placing
 * the window. The tests build one catalogue from the supported extensions and pass it around with
 * a vector of flags that runs parallel to it. Filtering and sorting return indices into the
 * catalogue, so the catalogue must stay unchanged while those indices are in use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/extensions.h"
#include "settings/extension_choices.h"
#include "settings/settings_window.h"
#include "tests/support/test_support.h"

namespace {

// The category text depends on the language number, so a filter or category name used in a test
// must belong to the language passed here.
std::vector<ExtensionChoice> Catalogue(int language) {
    std::vector<ExtensionChoice> choices;
    for (const wchar_t* extension : SupportedExtensions())
        choices.push_back({extension, ExtensionCategoryName(language, extension)});
    return choices;
}

// Flag i belongs to choices[i]. A name in `off` that the catalogue lacks changes nothing.
std::vector<bool> AllEnabledBut(const std::vector<ExtensionChoice>& choices, std::vector<std::wstring> off) {
    std::vector<bool> enabled(choices.size(), true);
    for (size_t i = 0; i < choices.size(); ++i)
        if (std::find(off.begin(), off.end(), choices[i].extension) != off.end()) enabled[i] = false;
    return enabled;
}

}  // namespace

TEST(ExtensionChoices, FilterMatchesExtensionOrCategoryText) {
    struct Case {
        int language;
        const wchar_t* filter;
        size_t shown;
    };
    // "image" finds 37 entries in language 1 but none in language 0, whose category text contains
    // "imagine", so the filter works on the displayed text.
    const Case cases[] = {
        {1, L"", 104}, {1, L"doc", 24}, {1, L"image", 37}, {0, L"image", 0}, {0, L"imagine", 37},
        {1, L".png", 1}, {1, L"audio", 10}, {1, L"zzz", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisibleChoices(Catalogue(c.language), c.filter, 0, true).size(), c.shown) << Narrow(c.filter);
}

TEST(ExtensionChoices, SortsByEitherColumnBothWays) {
    const std::vector<ExtensionChoice> choices = Catalogue(1);
    const std::vector<int> byName = VisibleChoices(choices, L"", 0, true);
    EXPECT_EQ(choices[static_cast<size_t>(byName.front())].extension, L".3fr");
    EXPECT_EQ(choices[static_cast<size_t>(byName.back())].extension, L".xml");
    const std::vector<int> byCategoryDown = VisibleChoices(choices, L"", 1, false);
    EXPECT_EQ(choices[static_cast<size_t>(byCategoryDown.front())].category, L"Vector / design");
    EXPECT_EQ(choices[static_cast<size_t>(byCategoryDown.back())].category, L"Audio / video");
    // Neighbours may be equal because many extensions share a category; a strict comparison would
    // fail on the first such pair.
    for (size_t i = 1; i < byCategoryDown.size(); ++i)
        EXPECT_GE(_wcsicmp(choices[static_cast<size_t>(byCategoryDown[i - 1])].category.c_str(),
                           choices[static_cast<size_t>(byCategoryDown[i])].category.c_str()), 0);
}

TEST(ExtensionChoices, DisabledValueInListOrderKeepingUnknownEntries) {
    const std::vector<ExtensionChoice> choices = Catalogue(1);
    struct Case {
        std::vector<std::wstring> off;
        const wchar_t* previous;
        const wchar_t* value;
    };
    // In the fourth case .gif and .bmp come from the flags in catalogue order, then .xyz is kept
    // from the previous value because the catalogue does not know it. The old .gif is not
    // repeated. In the last case the empty entries vanish, while " .tga" keeps its leading space.
    const Case cases[] = {
        {{}, L"", L""},
        {{}, L".png;.gif", L""},                      // re-checked entries are dropped
        {{L".bmp", L".gif"}, L"", L".gif;.bmp"},      // list order, not the order of unchecking
        {{L".bmp", L".gif"}, L".xyz;.gif", L".gif;.bmp;.xyz"},
        {{}, L";.PNG;; .tga;.new", L".PNG; .tga;.new"},  // only exact list entries are ours
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisabledExtensionsValue(choices, AllEnabledBut(choices, c.off), c.previous), c.value) << Narrow(c.previous);
}

TEST(ExtensionChoices, CategoryMenuDisablesAllThenEnablesAll) {
    const std::vector<ExtensionChoice> choices = Catalogue(1);
    EXPECT_EQ(CategoriesInOrder(choices),
              (std::vector<std::wstring>{L"Image", L"Vector / design", L"Document", L"CAD / 3D", L"Font",
                                         L"Text / source code", L"Audio / video"}));
    std::vector<bool> enabled(choices.size(), true);
    auto disabledImages = [&] {
        size_t count = 0;
        for (size_t i = 0; i < choices.size(); ++i) count += choices[i].category == L"Image" && !enabled[i];
        return count;
    };
    ASSERT_TRUE(CategoryAllEnabled(choices, L"Image", enabled));
    ToggleCategory(choices, L"Image", enabled);
    EXPECT_EQ(disabledImages(), 37u);
    // Counting over the whole vector as well shows that no flag outside the Image category was
    // cleared.
    EXPECT_EQ(std::count(enabled.begin(), enabled.end(), false), 37);
    ToggleCategory(choices, L"Image", enabled);
    EXPECT_EQ(disabledImages(), 0u);
    enabled = AllEnabledBut(choices, {L".png"});  // partly disabled: the menu enables the rest
    EXPECT_FALSE(CategoryAllEnabled(choices, L"Image", enabled));
    ToggleCategory(choices, L"Image", enabled);
    EXPECT_EQ(std::count(enabled.begin(), enabled.end(), false), 0);
}

TEST(ExtensionChoices, WindowIsCentredOnTheViewer) {
    // The viewer is 1000 by 800 with its centre at (600, 450). Half of 684 by 728 is 342 by 364,
    // which gives left 258 and top 86.
    const RECT big = SettingsWindowRect({100, 50, 1100, 850});
    EXPECT_EQ(big.left, 258);
    EXPECT_EQ(big.top, 86);
    EXPECT_EQ(big.right - big.left, 684);
    EXPECT_EQ(big.bottom - big.top, 728);
    // Centring on this 400 by 300 viewer would put the left edge at 300 - 342 = -42, so the
    // viewer's own corner is used instead.
    const RECT small = SettingsWindowRect({100, 50, 500, 350});  // smaller than the window: its corner
    EXPECT_EQ(small.left, 100);
    EXPECT_EQ(small.top, 50);
}
