// The SVG engine as the viewer's load pipeline calls it.
#include <gtest/gtest.h>

#include "host/lister_api.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/viewer_state.h"

class SvgViewer : public ViewerFixture {};

TEST_F(SvgViewer, SoftwarePreviewIsNamedAndFillsTheSvgBox) {
    const std::wstring path = folder / L"wide.svg";
    WriteFileBytes(path, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 20\">"
                         "<rect width=\"40\" height=\"20\" fill=\"green\"/></svg>");
    HWND viewer = Load(path);
    ASSERT_NE(viewer, nullptr);
    const ViewerState* state = GetViewerState(viewer);
    ASSERT_NE(state->picture.bitmap, nullptr);
    // Wine has no Direct2D SVG documents, so the software path draws it, into the 4096 × 4096 box.
    EXPECT_EQ(state->info.previewEngine, L"Software SVG preview (basic SVG shapes)");
    EXPECT_EQ(state->picture.width, 4096);
    EXPECT_EQ(state->picture.height, 2048);

    // A file that is no drawing falls to the decoders and names no SVG engine.
    const std::wstring other = folder / L"words.svg";
    WriteFileBytes(other, "just words");
    ASSERT_EQ(ListLoadNextW(host, viewer, const_cast<wchar_t*>(other.c_str()), 0), 0);
    EXPECT_EQ(state->picture.bitmap, nullptr);
    EXPECT_NE(state->info.previewEngine, L"Software SVG preview (basic SVG shapes)");
    ListCloseWindow(viewer);
}
