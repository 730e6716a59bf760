// The information card beside the view.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ViewerState;

constexpr int kInfoSectionInfo = 0;
constexpr int kInfoSectionExif = 1;
constexpr int kInfoSectionHistogram = 3;
constexpr UINT kMenuCopyInfo = 5101;
constexpr UINT kMenuCopyPath = 5102;
constexpr UINT kMenuCopyName = 5103;
constexpr UINT kMenuTechnicalDetails = 5104;

// Empty when the panel is not shown.
RECT InfoPanelRectFor(const RECT& client, const ViewerState* state);
RECT InfoPanelRect(HWND window);
void PaintInfoPanel(HWND window, HDC dc, const ViewerState* state);
// The tab under a point (0 information, 1 EXIF, 3 histogram), or -1.
int InfoPanelTabAtFor(const RECT& panel, const ViewerState* state, POINT point);
int InfoPanelTabAt(HWND window, const ViewerState* state, POINT point);
// The panel's context menu at a client point.
void ShowInfoPanelMenu(HWND window, ViewerState* state, POINT point);

// One row of the panel: label and value as painted.
struct InfoRow {
    std::wstring label;
    std::wstring value;
    bool heading = false;  // a sub-heading (label only) within the section
};
// The kind section's heading and rows for the state's file (empty heading: none).
std::wstring InfoKindHeading(const ViewerState* state);
std::vector<InfoRow> InfoKindRows(const ViewerState* state);
std::vector<InfoRow> InfoFileRows(const ViewerState* state);
std::vector<InfoRow> InfoExifRows(const ViewerState* state);
// "2024-05-17  14:03" (not Romanian) or "17.05.2024  14:03"; "—" when it cannot be converted.
std::wstring FormatFileDate(uint64_t fileTime, bool notRomanian);
