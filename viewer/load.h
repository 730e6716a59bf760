// Putting a file into a viewer window.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "formats/file_record.h"
#include "formats/format_table.h"

// Serialises loads: a request that arrives while a load runs further up the
// stack is only remembered, and the last such request is loaded afterwards.
// False when the window has no state or the file is refused.
bool LoadIntoWindow(HWND window, const wchar_t* path);
// The same for a request whose name the caller has already looked at.
bool LoadIntoWindow(HWND window, FileRecord file);
// Clears the previous file and hands the new one to its engines.
bool RouteFileToEngine(HWND window, const wchar_t* path);
// Takes the media reader's answer (kMessageMediaOpened): the player starts,
// or the file goes on to the engines after the media player.
void OnMediaOpened(HWND window, LPARAM lParam);

// The host window's title after loading `path`, given its current title.
std::wstring HostTitleFor(const std::wstring& currentTitle, const std::wstring& path);

// Whether a drawing is mostly dark: about 100000 pixels sampled in memory
// order, those with alpha above 24 averaged.
bool SampledPixelsAreDark(const uint8_t* bgra, uint64_t pixelCount);
bool ContentIsDark(HBITMAP bitmap);

// Tests watch which files reach the engines: called with every path handed to them.
using RouteObserver = void (*)(HWND window, const wchar_t* path);
void SetRouteObserverForTesting(RouteObserver observer);
