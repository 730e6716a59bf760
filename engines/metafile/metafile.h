// Windows metafiles (WMF, EMF) scaled to fill the box, on white.
#pragma once
#include <windows.h>

// GDI+ draws the file; when it cannot, GDI plays it (PlayMetafileGdi).
HBITMAP RenderMetafile(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height);

// Plays an ".emf", or a placeable Windows metafile for any other extension,
// through GDI into a white bitmap of the picture's proportions.
HBITMAP PlayMetafileGdi(const wchar_t* path, const wchar_t* extension, int maxWidth, int maxHeight, int* width,
                        int* height);
