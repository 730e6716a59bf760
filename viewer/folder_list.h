// The viewable files of the current file's folder, in the order the viewer
// steps through them.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct ViewerState;

// The folder of a path as the list spells it ("." without a separator; a
// drive root keeps its separator).
std::wstring FolderForList(const std::wstring& path);
// folder + "\" + name, without doubling the separator of a drive root.
std::wstring FolderListEntry(const std::wstring& folder, const std::wstring& name);
// Keeps the supported, enabled file names (`disabledText` is ";" + setting + ";")
// as list entries, sorted case-folded by code unit.
std::vector<std::wstring> BuildFolderList(const std::wstring& folder, const std::vector<std::wstring>& fileNames,
                                          const std::wstring& disabledText);
// 1-based position of `path` in a sorted list, 0 when absent.
int FolderListPosition(const std::vector<std::wstring>& list, const std::wstring& path);
// The index to load for a step, wrapping at both ends; -1 for an empty list.
int FolderStepTarget(int position, int count, int direction);

void RefreshFolderList(ViewerState* state);
