#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/gif_files.h"
#include "tests/support/host_fixture.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

class GifE2E : public HostFixture {
protected:
    std::wstring Write(const wchar_t* name, const std::string& bytes) {
        const std::wstring path = folder / name;
        WriteFileBytes(path, bytes);
        return path;
    }
};

}  // namespace

// With the panel closed, a 1000 x 908 viewer has a view of 1000 x 800 from y = 72.
TEST_F(GifE2E, AnimationPlaysOnItsOwnTimerAndIsNeverEnlarged) {
    WriteIni("InfoOpen=0\r\n");
    const std::wstring path =
        Write(L"three.gif", GifFile(300, 200, {{300, 200, kRed, 0}, {300, 200, kGreen, 5}, {300, 200, kBlue, 2000}}));
    // Red for 20 ms and green for 50 ms; blue then holds for the 10-second ceiling.
    const Image image = Screenshot({L"--size", L"1000", L"908", L"--load", path, L"--wait", L"1500"});
    ASSERT_EQ(image.width, 1000);
    EXPECT_EQ(image.CountColor(kBlue, 0, 72, 1000, 872), 300 * 200);
    EXPECT_EQ(image.CountColor(kBlue, 350, 372, 650, 572), 300 * 200) << "centred at its own size";
    EXPECT_EQ(image.CountColor(kRed, 0, 72, 1000, 872) + image.CountColor(kGreen, 0, 72, 1000, 872), 0);
}

TEST_F(GifE2E, SpaceKeepsTheFrameOnShowAndTheTitleFollowsTheFile) {
    WriteIni("InfoOpen=0\r\n");
    const std::wstring path = Write(L"two.gif", GifFile(40, 40, {{40, 40, kGreen, 2000}, {40, 40, kRed, 2000}}));
    const HostRun run = Host({L"--size", L"600", L"508", L"--load", path, L"--key", L"32", L"--wait", L"200",
                              L"--title", L"--screenshot", folder / L"paused.png"});
    EXPECT_TRUE(run.Said("screenshot 1"));
    EXPECT_EQ(run.After("title"), " Lister (quorva2) - [" + Narrow(path) + "]");
    Image image;
    ASSERT_TRUE(ReadPngFile(folder / L"paused.png", image));
    EXPECT_EQ(image.CountColor(kGreen, 0, 72, 600, 472), 40 * 40);
}

TEST_F(GifE2E, HostileGifsNeverTakeTheViewerDown) {
    std::vector<GifFrameSpec> many(100000, GifFrameSpec{1, 1, kRed, 0});
    std::string cutDelays = GifFile(8, 8, {{8, 8, kRed, 0}, {8, 8, kGreen, 0}});
    const struct {
        const wchar_t* name;
        std::string bytes;
    } files[] = {
        {L"screen.gif", GifFile(65535, 65535, {{2, 2, kRed, 0}, {2, 2, kBlue, 0}})},
        {L"many.gif", GifFile(1, 1, many)},
        {L"cut.gif", cutDelays.substr(0, 13 + 128 * 3 + 30)},
    };
    for (const auto& file : files) {
        const std::wstring path = Write(file.name, file.bytes);
        const HostRun run = Host({L"--load", path, L"--wait", L"100", L"--key", L"32", L"--title"});
        EXPECT_TRUE(run.Said("load 1")) << Narrow(file.name);
        EXPECT_EQ(run.After("title"), " Lister (quorva2) - [" + Narrow(path) + "]") << Narrow(file.name);
    }
}

// A cut GIF: the platform's decoders fail on it after keeping what they had
// decoded, on each of a load's openings. Our own decoder plays the frames
// before the cut (red, then green; the blue one is cut) and the host's peak
// memory stays that of a small picture however often the file is loaded.
TEST_F(GifE2E, ACutGifPlaysItsWholeFramesFromOurOwnDecoder) {
    WriteIni("InfoOpen=0\r\n");
    const std::string whole = GifFile(300, 200, {{300, 200, kRed, 2}, {300, 200, kGreen, 2000}, {300, 200, kBlue, 2}});
    const std::wstring path = Write(L"cut.gif", whole.substr(0, whole.size() - 300));
    std::vector<std::wstring> args = {L"--size", L"1000", L"908", L"--load", path};
    for (int load = 0; load < 8; ++load) {
        args.push_back(L"--next");
        args.push_back(path);
    }
    for (const wchar_t* more : {L"--wait", L"600", L"--screenshot"}) args.push_back(more);
    args.push_back(folder / L"cut.png");
    args.push_back(L"--memory");
    const HostRun run = Host(args);
    ASSERT_TRUE(run.Said("screenshot 1"));
    Image image;
    ASSERT_TRUE(ReadPngFile(folder / L"cut.png", image));
    EXPECT_EQ(image.CountColor(kGreen, 350, 372, 650, 572), 300 * 200) << "the second frame plays";
    EXPECT_EQ(image.CountColor(kBlue, 0, 72, 1000, 872), 0) << "the cut frame never shows";
    const uint64_t peak = std::strtoull(run.After("memory-peak ").c_str(), nullptr, 10);
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, 96ull << 20) << "nine loads of a cut file";
}
