// Putting a file into a viewer window.
#pragma once
#include <windows.h>

#include <string>

// Serialises loads: a request that arrives while a load runs further up the
// stack is only remembered, and the last such request is loaded afterwards.
// False when the window has no state or the file is refused.
bool LoadIntoWindow(HWND window, const wchar_t* path);
// Clears the previous file and hands the new one to its engines.
bool RouteFileToEngine(HWND window, const wchar_t* path);

// The host window's title after loading `path`, given its current title.
std::wstring HostTitleFor(const std::wstring& currentTitle, const std::wstring& path);
