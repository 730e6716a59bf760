/*
 * Builds the sorted list of viewable files beside the current one and finds positions and steps in
 * it. RefreshFolderList rescans only when the cached list no longer matches, then looks up the
 * current file.
 */
#include "viewer/folder_list.h"

#include <algorithm>
#include <cwchar>

#include "base/file_read.h"
#include "formats/extensions.h"
#include "settings/settings_store.h"
#include "viewer/viewer_state.h"

namespace {

// BuildFolderList sorts with this order and FolderListPosition searches with it; if the two
// differed, the binary search could miss entries.
bool ListLess(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; }

bool EndsWithSeparator(const std::wstring& folder) {
    return !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
}

std::vector<std::wstring> EnumerateFileNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    const std::wstring pattern = EndsWithSeparator(folder) ? folder + L"*" : folder + L"\\*";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

}  // namespace

std::wstring FolderForList(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return L".";
    // For "C:\a.jpg" the separator is at 2 and the result is "C:\". A bare "C:" would mean the
    // current directory of that drive.
    if (separator == 2 && path.size() > 2 && path[1] == L':') return path.substr(0, 3);
    return path.substr(0, separator);
}

std::wstring FolderListEntry(const std::wstring& folder, const std::wstring& name) {
    return EndsWithSeparator(folder) ? folder + name : folder + L"\\" + name;
}

std::vector<std::wstring> BuildFolderList(const std::wstring& folder, const std::vector<std::wstring>& fileNames,
                                          const std::wstring& disabledText) {
    std::vector<std::wstring> list;
    for (const std::wstring& name : fileNames) {
        const std::wstring entry = FolderListEntry(folder, name);
        const std::wstring extension = FileExtension(entry.c_str());
        if (!IsSupportedExtension(entry.c_str())) continue;
        // The semicolons on both sides force a whole match: ";.jp;" is not found in ";.jpg;.png;".
        if (disabledText.find(L";" + extension + L";") != std::wstring::npos) continue;
        list.push_back(entry);
    }
    std::sort(list.begin(), list.end(), ListLess);
    return list;
}

int FolderListPosition(const std::vector<std::wstring>& list, const std::wstring& path) {
    const auto found = std::lower_bound(list.begin(), list.end(), path, ListLess);
    // The search returns the first entry not less than the path, which may be a different file, so
    // equality is checked too.
    if (found == list.end() || _wcsicmp(found->c_str(), path.c_str()) != 0) return 0;
    return static_cast<int>(found - list.begin()) + 1;
}

int FolderStepTarget(int position, int count, int direction) {
    if (count <= 0) return -1;
    // A file missing from the list (position 0) steps as if it were the first entry.
    const int current = position > 0 ? position - 1 : 0;
    // Adding count before the modulo avoids a negative index: with 5 files, stepping back from
    // index 0 gives (0 + 4) % 5 = 4.
    return direction > 0 ? (current + 1) % count : (current + count - 1) % count;
}

void RefreshFolderList(ViewerState* state) {
    if (!state) return;
    const std::wstring folder = FolderForList(state->file.path);
    const std::wstring disabledText = L";" + ReadSettingString(L"DisabledExtensions", L"") + L";";
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    const bool haveAttributes = GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &attributes) != FALSE;
    const uint64_t folderTime = haveAttributes ? FileTimeValue(attributes.ftLastWriteTime) : 0;
    const bool reuse = haveAttributes && state->folder.valid && folderTime == state->folder.time &&
                       folder == state->folder.folder && disabledText == state->folder.disabledText;
    if (!reuse) {
        state->folder.files = BuildFolderList(folder, EnumerateFileNames(folder), disabledText);
        state->folder.folder = folder;
        state->folder.disabledText = disabledText;
        state->folder.time = folderTime;
        // Without readable folder attributes there is no time to compare, so the next call scans
        // again.
        state->folder.valid = haveAttributes;
    }
    state->folder.count = static_cast<int32_t>(state->folder.files.size());
    // Looked up even when the list is reused, because the current file may have changed within the
    // same folder.
    state->folder.position = FolderListPosition(state->folder.files, state->file.path);
}
