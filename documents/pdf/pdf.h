// PDF pages through the pdfium library, loaded from the plug-in's folder.
#pragma once
#include <windows.h>

#include <cstdint>

// Larger files are refused before anything is read.
constexpr uint64_t kPdfReadLimit = 1ull << 30;

struct PdfPixelSize {
    int width = 0;
    int height = 0;
};

// The bitmap size of a page of `pageWidth` × `pageHeight` points fitted into
// the box with its aspect kept (enlarged as well as reduced). Sides below one
// point count as one point and the result is at least 1 × 1; it never exceeds
// the engine bitmap limits, whatever the box. {0, 0} when a page side or the
// box is not a finite positive number.
PdfPixelSize PdfPagePixelSize(double pageWidth, double pageHeight, int maxWidth, int maxHeight);

// The library is loaded on the first render and kept between renders while
// something holds it; without a hold it goes when the render that loaded it
// returns. Each viewer window holds it for its lifetime, so page turns do not
// pay for loading it, and the last window to close releases it. Every render
// still checks the file in the plug-in's folder and loads it again when it
// was replaced, or fails when it is gone.
void HoldPdfLibrary();
void ReleasePdfLibraryHold();
// Whether the library is loaded now, and how many times it was loaded in this
// process (a failed load of a file without every entry point counts too).
bool IsPdfLibraryLoaded();
int PdfLibraryLoadCount();

// One page of a PDF (or PDF-compatible .ai) file fitted into the box, as an
// engine bitmap, or null. `page` is clamped into the document; the document's
// page count goes to `pageCount` as soon as the document is open, even when
// the page then fails. Safe to call from any thread: calls into the library
// take turns.
HBITMAP RenderPdfPage(const wchar_t* path, int maxWidth, int maxHeight, int* width, int* height, int page,
                      int* pageCount);
