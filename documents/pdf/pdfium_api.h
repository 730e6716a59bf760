// The part of pdfium's public C interface the plug-in calls. The library is
// loaded at run time, so only the types, the entry-point signatures and their
// export names are declared here; no pdfium header is needed to build.
#pragma once
#include <cstddef>

extern "C" {
typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef const char* FPDF_BYTESTRING;
typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
}

// pdfium's FPDF_CALLCONV: __stdcall on 32-bit Windows; the one convention on x64.
#define QUORVA_PDFIUM_CALL __stdcall

constexpr int kPdfiumBitmapBgra = 4;         // FPDFBitmap_BGRA
constexpr int kPdfiumRenderAnnotations = 1;  // FPDF_ANNOT
constexpr FPDF_DWORD kPdfiumOpaqueWhite = 0xFFFFFFFFul;

using PdfiumInitLibrary = void(QUORVA_PDFIUM_CALL*)();
using PdfiumDestroyLibrary = void(QUORVA_PDFIUM_CALL*)();
using PdfiumLoadMemDocument64 = FPDF_DOCUMENT(QUORVA_PDFIUM_CALL*)(const void* data, size_t size, FPDF_BYTESTRING password);
using PdfiumCloseDocument = void(QUORVA_PDFIUM_CALL*)(FPDF_DOCUMENT document);
using PdfiumLoadPage = FPDF_PAGE(QUORVA_PDFIUM_CALL*)(FPDF_DOCUMENT document, int pageIndex);
using PdfiumClosePage = void(QUORVA_PDFIUM_CALL*)(FPDF_PAGE page);
using PdfiumGetPageCount = int(QUORVA_PDFIUM_CALL*)(FPDF_DOCUMENT document);
using PdfiumGetPageSizeF = float(QUORVA_PDFIUM_CALL*)(FPDF_PAGE page);
using PdfiumBitmapCreateEx = FPDF_BITMAP(QUORVA_PDFIUM_CALL*)(int width, int height, int format, void* firstScan,
                                                               int stride);
using PdfiumBitmapDestroy = void(QUORVA_PDFIUM_CALL*)(FPDF_BITMAP bitmap);
// Older builds declare this one void; the result is never read.
using PdfiumBitmapFillRect = FPDF_BOOL(QUORVA_PDFIUM_CALL*)(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                                             FPDF_DWORD color);
using PdfiumRenderPageBitmap = void(QUORVA_PDFIUM_CALL*)(FPDF_BITMAP bitmap, FPDF_PAGE page, int startX, int startY,
                                                          int sizeX, int sizeY, int rotate, int flags);

// Optional entry points: the worker works without them, with less to offer.
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef unsigned short FPDF_WCHAR;
constexpr unsigned long kPdfiumErrorPassword = 4;  // FPDF_ERR_PASSWORD
using PdfiumGetLastError = unsigned long(QUORVA_PDFIUM_CALL*)();
using PdfiumTextLoadPage = FPDF_TEXTPAGE(QUORVA_PDFIUM_CALL*)(FPDF_PAGE page);
using PdfiumTextClosePage = void(QUORVA_PDFIUM_CALL*)(FPDF_TEXTPAGE textPage);
using PdfiumTextCountChars = int(QUORVA_PDFIUM_CALL*)(FPDF_TEXTPAGE textPage);
// Writes `count` characters from `start` and a terminating zero; returns the units written.
using PdfiumTextGetText = int(QUORVA_PDFIUM_CALL*)(FPDF_TEXTPAGE textPage, int start, int count, FPDF_WCHAR* result);
