// The copyable file information text.
#pragma once
#include <windows.h>

#include <string>

struct ViewerState;

// Empty when there is nothing to tell.
std::wstring BuildFileInfoText(const ViewerState* state);
