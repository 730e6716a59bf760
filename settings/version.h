// The plug-in's version, set once in CMakeLists.txt (`project(... VERSION)`),
// and every name that carries it.
#pragma once

extern const wchar_t kQuorvaVersion[];
// Window classes carry the version so that two builds loaded into one process
// never share a window procedure.
extern const wchar_t kViewerClassName[];
extern const wchar_t kReferenceClassName[];
