// Everything one viewer window knows: its file, view, settings copies,
// attached engines, information texts and background-work bookkeeping.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/file_record.h"

struct HostedPreview;
struct IMFPMediaPlayer;
class MediaCallback;
struct RasterMetadataJob;
struct RgbHistogram;
struct TextFill;
struct GifMovie;

// The picture on show and how it is viewed.
struct PictureView {
    HBITMAP bitmap = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // The source's own size, where the engine knows it.
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    double zoom = 0;  // 0 fits the view
    double targetZoom = 0;
    POINT zoomAnchor{};
    int32_t panX = 0;
    int32_t panY = 0;
    POINT dragAnchor{};
    bool panning = false;
    bool contentIsDark = false;
};

// The viewable files of the current folder, read again when it changes.
struct FolderCache {
    int32_t position = 0;
    int32_t count = 0;
    std::wstring folder;
    std::wstring disabledText;
    std::vector<std::wstring> files;
    uint64_t time = 0;
    bool valid = false;
};

// The rich-edit view of a text file and its find box.
struct TextViewState {
    HWND control = nullptr;
    HWND findBox = nullptr;
    HFONT font = nullptr;
    HBRUSH editBrush = nullptr;
    int32_t lineCount = 0;
    bool truncated = false;
    bool fastMode = false;
    bool highlightPending = false;
    std::wstring toHighlight;
    std::wstring highlightExtension;
    std::wstring encoding;
    // What the view has still to take in, piece by piece.
    std::shared_ptr<TextFill> fill;
};

// An animated GIF's frames and where playback stands.
struct GifAnimation {
    GifMovie* movie = nullptr;  // owned; holds the decoded file and its GDI+ session
    uint32_t currentFrame = 0;
    uint32_t frameCount = 0;
    std::vector<int32_t> frameDelays;
    bool playing = false;
};

struct PdfViewJob;

// Pages of a paged document (PDF, rendered Office documents).
struct DocumentPages {
    int32_t currentPage = 0;
    int32_t pageCount = 0;
    // A PDF's request thread and open document; going with the group stops
    // the thread (and a request it runs).
    std::shared_ptr<PdfViewJob> pdf;
    // The page asked for and not yet shown, or −1.
    int32_t requestedPage = -1;
    uint32_t latestSerial = 0;
    // Nothing of the document is shown yet: the view says it is rendering.
    bool firstPagePending = false;
    // The shown PDF page's text, which Ctrl+C copies beside the picture.
    std::wstring pageText;
};

// The background Office conversion of the current file.
struct OfficeJob {
    bool busy = false;
    bool fullShown = false;
    // The document asks for a password: Office is never asked to open it.
    bool passwordProtected = false;
    uint32_t startTick = 0;
    uint32_t generation = 0;
};

// Audio and video playback and what the file says about itself.
struct MediaState {
    IMFPMediaPlayer* player = nullptr;
    // The player's event sink, held so that it can be detached before the player shuts down.
    MediaCallback* callback = nullptr;
    HWND videoHost = nullptr;
    HBITMAP coverArt = nullptr;
    bool playing = false;
    // The file's headers are being read: the panel shows, the player is still to come.
    bool opening = false;
    bool audioOnly = false;
    bool errorShown = false;
    std::wstring videoCodec, audioCodec, duration, videoFormat, audioFormat;
    std::wstring title, artist, album;
};

// The histogram of the view bitmap, counted once per bitmap; painting fills it.
struct HistogramCache {
    std::shared_ptr<RgbHistogram> counts;
    HBITMAP bitmap = nullptr;
    const void* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// What the information panel shows and the job that gathers it.
struct InfoPanelState {
    std::shared_ptr<RasterMetadataJob> job;
    bool jobRequested = false;
    int32_t section = 0;
    std::wstring camera, captured, software, lens, isoSpeed, exposureTime, colorSpace, bitDepth;
    std::wstring container, creator, pages, boundingBox, corelVersion;
    double dpiX = 0;
    double dpiY = 0;
    std::wstring previewEngine;
    std::wstring engineDetail;
    mutable HistogramCache histogram;
};

// Everything one viewer window knows, grouped by concern; each group has its
// own reset, so loading another file is a list of resets.
struct ViewerState {
    // The file shown, resolved once when its load began.
    FileRecord file;
    uint64_t fileSize = 0;
    uint64_t modified = 0;
    // Counts loads, so that results of background work for an earlier file are ignored.
    int32_t loadGeneration = 0;

    PictureView picture;
    FolderCache folder;
    TextViewState text;
    GifAnimation gif;
    DocumentPages document;
    OfficeJob office;
    MediaState media;
    InfoPanelState info;
    HostedPreview* previewHandler = nullptr;

    // Layout
    int32_t infoPanelWidth = 410;
    bool panelEdgeDrag = false;
    bool fullWindow = false;
    int32_t hoveredButton = 0;

    // Per-window copies of the settings
    bool wordWrap = true;
    int32_t textFontSize = 13;
    int32_t backgroundStyle = 1;
    bool darkTheme = true;
    bool infoOpen = true;
    bool notRomanian = true;
    int32_t languageIndex = 1;
    bool officeFullPreview = false;

    // Window resources
    HWND tooltip = nullptr;
    HRESULT comStatus = E_FAIL;

    // Loading: a request that arrives while a load runs waits here.
    bool loadInProgress = false;
    std::wstring pendingPath;

    // Lifetime: code that may pump messages holds a use; a window destroyed
    // meanwhile only marks the state, and the last use frees it.
    int32_t useCount = 0;
    bool windowGone = false;
};

// A new state with defaults and the settings file applied, or null.
ViewerState* CreateViewerState();
// Releases everything the state owns (not the record itself).
void DestroyViewerState(ViewerState* state);
// DestroyViewerState and the record.
void FreeViewerState(ViewerState* state);
// Each group's reset: releases what the group owns and forgets the file it was for.
// Frees the bitmap; the view is fitted and unpanned again, with no wheel zoom under way.
void ResetPictureView(PictureView& picture);
// Destroys the control, its find box and font; pending colouring and filling are dropped.
void ResetTextView(TextViewState& text);
void ResetGifAnimation(GifAnimation& gif);
void ResetDocumentPages(DocumentPages& document);
// Also moves the generation on, so a conversion still running reports to nobody.
void ResetOfficeJob(OfficeJob& office);
// Detaches the event sink, shuts the player down, destroys the video window,
// frees the cover art and forgets the file's media texts.
void ResetMedia(MediaState& media);
// Unloads and releases a hosted preview handler.
void ReleasePreviewHandler(ViewerState* state);

// A user-visible text in the window's language; without a state the English text.
const wchar_t* LocalizedText(const ViewerState* state, const wchar_t* romanian, const wchar_t* english);

// How many states exist in this process (for leak checks).
int LiveViewerStateCount();

// The window class of viewer windows, as registered in this process (0 before
// its registration); windows of that class carry a state.
void SetViewerClassAtom(ATOM atom);
bool IsViewerWindow(HWND window);

// The state of a viewer window, or null (a foreign window, or one being destroyed).
ViewerState* GetViewerState(HWND window);

// True while the window and its state are still the live pair (a nested loop
// may have seen the viewer destroyed).
bool ViewerStillOpen(HWND window, const ViewerState* state);

// Holds a state alive across code that may pump messages.
class ViewerStateUse {
public:
    explicit ViewerStateUse(ViewerState* state);
    ~ViewerStateUse();
    ViewerStateUse(const ViewerStateUse&) = delete;
    ViewerStateUse& operator=(const ViewerStateUse&) = delete;

private:
    ViewerState* state_;
};
