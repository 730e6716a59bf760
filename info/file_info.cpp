#include "info/file_info.h"

// This part is not in the build yet: the commands do nothing.
std::wstring BuildFileInfoText(const ViewerState*) { return {}; }
