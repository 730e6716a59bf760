// Everything one viewer window knows: its file, view, settings copies,
// attached engines, information texts and background-work bookkeeping.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct IPreviewHandler;
struct IMFPMediaPlayer;
struct RasterMetadataJob;
struct RgbHistogram;
struct TextFill;
namespace Gdiplus {
class Image;
}

struct ViewerState {
    // Background metadata job
    std::shared_ptr<RasterMetadataJob> metadataJob;
    int32_t loadGeneration = 0;
    bool metadataRequested = false;

    // File and view bitmap
    std::wstring filePath;
    HBITMAP viewBitmap = nullptr;
    HBITMAP coverArt = nullptr;
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;

    // Folder navigation cache
    int32_t folderPosition = 0;
    int32_t folderCount = 0;
    std::wstring cachedFolder;
    std::wstring cachedDisabledText;
    std::vector<std::wstring> folderList;
    uint64_t folderTime = 0;
    bool folderCacheValid = false;

    // Layout and view
    int32_t infoPanelWidth = 410;
    double zoom = 0;  // 0 fits the view
    int32_t panX = 0;
    int32_t panY = 0;
    POINT dragAnchor{};
    bool panning = false;
    bool panelEdgeDrag = false;
    bool fullWindow = false;
    bool wordWrap = true;
    int32_t textFontSize = 13;

    // Text view
    int32_t textLineCount = 0;
    bool textTruncated = false;
    bool fastTextMode = false;
    bool highlightPending = false;
    std::wstring textToHighlight;
    std::wstring highlightExtension;
    std::wstring textEncoding;
    // What the text view has still to take in, piece by piece (timer 7).
    std::shared_ptr<TextFill> textFill;

    // Appearance and language
    int32_t backgroundStyle = 1;
    bool contentIsDark = false;
    bool darkTheme = true;
    bool infoOpen = true;
    bool notRomanian = true;
    int32_t languageIndex = 1;

    // File facts
    uint64_t fileSize = 0;
    uint64_t modified = 0;
    double dpiX = 0;
    double dpiY = 0;
    int32_t hoveredButton = 0;

    // Attached engines
    IPreviewHandler* previewHandler = nullptr;
    HWND textView = nullptr;
    HWND findBox = nullptr;
    HWND videoHost = nullptr;
    IMFPMediaPlayer* mediaPlayer = nullptr;
    bool playing = false;
    bool audioOnly = false;
    bool mediaErrorShown = false;

    // Information texts
    std::wstring videoCodec, audioCodec, duration, videoFormat, audioFormat;
    std::wstring camera, captured, software, lens, isoSpeed, exposureTime, colorSpace, bitDepth;
    std::wstring container, creator, pages, boundingBox, corelVersion;
    std::wstring previewEngine;
    std::wstring engineDetail;
    std::wstring title, artist, album;

    // Documents
    int32_t currentPage = 0;
    int32_t pageCount = 0;
    int32_t infoSection = 0;

    // Window resources
    HWND tooltip = nullptr;
    HFONT textFont = nullptr;
    HBRUSH editBrush = nullptr;
    double targetZoom = 0;
    POINT zoomAnchor{};
    HRESULT comStatus = E_FAIL;

    // Loading
    bool loadInProgress = false;
    std::wstring pendingPath;

    // Office rendering
    bool officeRenderBusy = false;
    bool officeFullShown = false;
    bool officeFullPreview = false;
    uint32_t officeStartTick = 0;
    uint32_t officeGeneration = 0;

    // Animated GIF
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::Image* gifImage = nullptr;
    GUID frameDimension{};
    uint32_t currentFrame = 0;
    uint32_t frameCount = 0;
    std::vector<int32_t> frameDelays;
    bool gifPlaying = false;

    // Histogram of the view bitmap, counted once per bitmap
    std::shared_ptr<RgbHistogram> histogram;
    HBITMAP histogramBitmap = nullptr;
    const void* histogramBits = nullptr;
    int32_t histogramWidth = 0;
    int32_t histogramHeight = 0;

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
// Each releases one attached engine and clears its pointer.
void ReleasePreviewHandler(ViewerState* state);
void ReleaseMediaPlayer(ViewerState* state);
void ReleaseGifImage(ViewerState* state);

// How many states exist in this process (for leak checks).
int LiveViewerStateCount();

// The state of a viewer window, or null (a foreign window, or one being destroyed).
ViewerState* GetViewerState(HWND window);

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
