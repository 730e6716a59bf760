// Audio and video through the real exports: playback, its controls, the
// video window, files that cannot be played, media thumbnails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

constexpr COLORREF kAccent = RGB(42, 116, 244);
constexpr COLORREF kCardBackground = RGB(28, 32, 42);

class MediaE2E : public HostFixture {
protected:
    // This Wine's media session leaves a thread that faults while the host
    // process exits, after every action has run and printed, and under load
    // it sometimes hangs there instead. A run with a player therefore checks
    // that the host got to its last action, closing the viewer, instead of
    // its exit code; any crash or hang before that still fails.
    HostRun Play(std::vector<std::wstring> args) {
        std::vector<std::wstring> all = {L"--dll", dll, L"--size", L"1000", L"700"};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {L"--title", L"--close"});
        HostRun run = RunHost(all);
        EXPECT_NE(run.After("title "), "<none>") << "the host did not finish its actions";
        EXPECT_TRUE(run.Said("close 1")) << "the viewer did not close";
        return run;
    }
    std::wstring Shot(const wchar_t* name) { return folder.path() + L"\\" + name; }
    // Accent pixels of the progress bar (row 627 of a 1000 × 700 viewer: view bottom 664 − 37).
    static int Progress(const Image& image) {
        int filled = 0;
        for (int x = 78; x < 540; ++x) filled += image.At(x, 627) == kAccent;
        return filled;
    }
};

std::vector<std::string> Children(const HostRun& run) {
    std::vector<std::string> children;
    for (const std::string& line : run.lines)
        if (line.rfind("child ", 0) == 0) children.push_back(line);
    return children;
}

TEST_F(MediaE2E, VideoPlaysInItsHostWindowBesideTheInformationPanel) {
    // An event naming another player (an old one, or none) is dropped: no failure box.
    const HostRun run = Play({L"--load", Fixture(L"clip.mp4"), L"0", L"--await", L"0x8009", L"1", L"--wait", L"300", L"--children", L"--post", L"0x8007",
                              L"0x80004005", L"0x1234", L"--wait", L"100", L"--key", L"C", L"ctrl", L"--clipboard"});
    ASSERT_TRUE(run.Said("load 1"));
    // The view is (0, 72) – (578, 664) beside the 410-pixel panel: the host sits
    // 12 pixels in and leaves 80 below for the controls.
    EXPECT_EQ(Children(run), std::vector<std::string>{"child Static visible 12 84 566 584"});
    EXPECT_TRUE(run.Said("Preview: Media Foundation"));
    EXPECT_TRUE(run.Said("Diagnostic: Media Foundation / Windows codecs"));
    EXPECT_EQ(run.After("message-box"), "<none>");
    EXPECT_EQ(run.After("title "), "Lister (quorva2) - [" + Narrow(Fixture(L"clip.mp4")) + "]");
}

TEST_F(MediaE2E, VideoHostFollowsTheWindowAndThePanel) {
    const HostRun run = Play({L"--load", Fixture(L"clip.mkv"), L"0", L"--await", L"0x8009", L"1", L"--wait", L"200", L"--resize", L"800", L"600",
                              L"--wait", L"100", L"--children", L"--resize", L"1000", L"700", L"--wait", L"100",
                              L"--children", L"--click", L"957", L"36", L"--wait", L"100", L"--children"});
    ASSERT_TRUE(run.Said("load 1"));
    // Below 900 pixels the panel is not shown and the view spans the window;
    // at 1000 it takes 422 pixels again until the information button closes it.
    const std::vector<std::string> expected = {"child Static visible 12 84 788 484", "child Static visible 12 84 566 584",
                                               "child Static visible 12 84 988 584"};
    EXPECT_EQ(Children(run), expected);
}

TEST_F(MediaE2E, SpaceAndThePlayButtonPauseAndResumeThePlayer) {
    const std::vector<std::vector<std::wstring>> toggles = {{L"--key", L"SPACE"}, {L"--click", L"48", L"637"}};
    for (const std::vector<std::wstring>& toggle : toggles) {
        SCOPED_TRACE(Narrow(toggle[0]));
        // The load returns while the player still opens the file on its own
        // threads: the first toggle comes once it has had time to start.
        std::vector<std::wstring> args = {L"--load", Fixture(L"long.mp4"), L"0", L"--await", L"0x8009", L"1", L"--wait", L"2500"};
        auto add = [&](std::initializer_list<std::wstring> more) { args.insert(args.end(), more); };
        args.insert(args.end(), toggle.begin(), toggle.end());
        add({L"--wait", L"300", L"--screenshot", Shot(L"paused-1.png"), L"--wait", L"800", L"--screenshot", Shot(L"paused-2.png")});
        args.insert(args.end(), toggle.begin(), toggle.end());
        // Under this Wine the player starts again from the beginning, which
        // takes a while on a busy machine.
        add({L"--wait", L"300", L"--screenshot", Shot(L"playing-1.png"), L"--wait", L"2500", L"--screenshot",
             Shot(L"playing-2.png")});
        Play(args);
        Image paused1, paused2, playing1, playing2;
        ASSERT_TRUE(ReadPngFile(Shot(L"paused-1.png"), paused1));
        ASSERT_TRUE(ReadPngFile(Shot(L"paused-2.png"), paused2));
        ASSERT_TRUE(ReadPngFile(Shot(L"playing-1.png"), playing1));
        ASSERT_TRUE(ReadPngFile(Shot(L"playing-2.png"), playing2));
        // The player's own position: it stands still while paused and moves on
        // after the second toggle (from where it stood, or under this Wine from the start).
        EXPECT_GT(Progress(paused1), 0);
        EXPECT_EQ(Progress(paused2), Progress(paused1));
        EXPECT_GT(Progress(playing2), Progress(playing1));
    }
}

TEST_F(MediaE2E, NextFileShutsThePlayerDownAndAudioHidesTheVideoHost) {
    const HostRun run = Play({L"--load", Fixture(L"clip.mp4"), L"0", L"--await", L"0x8009", L"1", L"--wait", L"200",
                              L"--next", Fixture(L"tone.wav"), L"0", L"--await", L"0x8009", L"2", L"--wait", L"200",
                              L"--children", L"--next", Fixture(L"tone.flac"), L"0", L"--await", L"0x8009", L"3",
                              L"--wait", L"200", L"--children", L"--next", Fixture(L"garbage.mkv"), L"0", L"--await",
                              L"0x8009", L"4", L"--wait", L"200", L"--children"});
    // One video host at a time: the old one goes with its player, audio keeps it hidden,
    // and a file that does not play leaves none.
    const std::vector<std::string> expected = {"child Static hidden 12 84 566 584", "children end",
                                               "child Static hidden 12 84 566 584", "children end", "children end"};
    std::vector<std::string> seen;
    for (const std::string& line : run.lines)
        if (line.rfind("child", 0) == 0) seen.push_back(line);
    EXPECT_EQ(seen, expected);
}

TEST_F(MediaE2E, FilesThatCannotPlayFallThroughWithoutAPlayer) {
    const std::string clip = ReadFileBytes(Fixture(L"clip.mp4"));
    const std::wstring empty = folder.path() + L"\\empty.mp4";
    const std::wstring truncated = folder.path() + L"\\truncated.mp4";
    const std::wstring cut = folder.path() + L"\\cut.mp3";
    WriteFileBytes(empty, "");
    // Past the file type box, into the movie header: this Wine's player never returned from opening it.
    WriteFileBytes(truncated, clip.substr(0, 1500));
    WriteFileBytes(cut, ReadFileBytes(Fixture(L"tagged-300.mp3")).substr(0, 700));
    for (const std::wstring& path : {Fixture(L"garbage.mkv"), empty, truncated, cut}) {
        SCOPED_TRACE(Narrow(path));
        // An empty file is refused before any reader starts.
        std::vector<std::wstring> args = {L"--load", path, L"0"};
        if (path != empty) args.insert(args.end(), {L"--await", L"0x8009", L"1"});
        args.insert(args.end(), {L"--wait", L"300", L"--children", L"--key", L"C", L"ctrl", L"--clipboard"});
        const HostRun run = Play(args);
        ASSERT_TRUE(run.Said("load 1"));
        EXPECT_EQ(Children(run), std::vector<std::string>{});
        EXPECT_FALSE(run.Said("Preview: Media Foundation"));
        EXPECT_EQ(run.After("message-box"), "<none>");
    }
}

TEST_F(MediaE2E, GarbageVideoShowsTheDrawnCardInstead) {
    const HostRun run = Play({L"--load", Fixture(L"garbage.mkv"), L"0", L"--await", L"0x8009", L"1", L"--wait", L"300", L"--key", L"C", L"ctrl",
                              L"--clipboard", L"--screenshot", Shot(L"card.png")});
    ASSERT_TRUE(run.Said("load 1"));
    // Not played, so the render dispatcher's media card is the picture (its box is 1024 × 768).
    EXPECT_TRUE(run.Said("clipboard-bitmap 1024 768"));
    EXPECT_EQ(run.After("title "), "Lister (quorva2) - [" + Narrow(Fixture(L"garbage.mkv")) + "]");
    Image image;
    ASSERT_TRUE(ReadPngFile(Shot(L"card.png"), image));
    // The card fitted into the view: its disc in the middle, no media control bar below.
    EXPECT_EQ(image.At(289, 339 - 80), kAccent);
    EXPECT_EQ(image.At(289 - 80, 339), kAccent);
    EXPECT_EQ(image.At(100, 200), kCardBackground);
    EXPECT_EQ(image.CountColor(RGB(36, 40, 50), 20, 602, 558, 652), 0);
}

TEST_F(MediaE2E, VideoThumbnailsAreMediaCards) {
    const Image garbage = Thumbnail(Fixture(L"garbage.mkv"), 256, 256);
    // Background, the blue disc (diameter 122 at 128, 110) and nothing else in the corners: no badge.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {255, 0}, {0, 255}, {255, 255}, {240, 240}, {16, 240}})
        EXPECT_EQ(garbage.At(x, y), kCardBackground) << x << ", " << y;
    EXPECT_EQ(garbage.At(128 - 55, 110), kAccent);
    EXPECT_EQ(garbage.At(128, 110 - 58), kAccent);
    // This Wine's Shell has no frame for the real clip either: it gets the same card.
    const Image clip = Thumbnail(Fixture(L"clip.mp4"), 1024, 256);
    EXPECT_EQ(clip.At(512 - 58, 110), kAccent);
    EXPECT_EQ(clip.At(512 - 64, 110), kCardBackground);
    EXPECT_EQ(clip.At(0, 0), kCardBackground);
}

}  // namespace
