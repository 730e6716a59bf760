// Hostile texts through the test host: each is loaded, the host window is
// resized and the viewer closed, and the host ends normally. A resize only
// lays the text out again: it creates no control and streams nothing; and
// the view of many empty lines stays within a bounded peak of memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct Work {
    long richEdits = -1, streams = -1, peakMb = -1;
};

// "work richedits N streams N peak-mb N" lines of the host, in order.
std::vector<Work> WorkLines(const HostRun& run) {
    std::vector<Work> result;
    for (const std::string& line : run.lines) {
        Work work;
        if (std::sscanf(line.c_str(), "work richedits %ld streams %ld peak-mb %ld", &work.richEdits, &work.streams,
                        &work.peakMb) == 3)
            result.push_back(work);
    }
    return result;
}

struct HostileCase {
    const wchar_t* name;
    std::string bytes;
    long textLength;  // characters the control holds
    long peakMb;      // bound of the host's peak commit: this Wine's control
                      // takes about 2 KB per paragraph, the rest is ours
};

// Loads the file, resizes the host and closes the viewer. The wait lets the
// colouring timer (180 ms) fire before the view counts as settled.
void ExpectBounded(const HostileCase& c) {
    ScratchFolder folder;
    const std::wstring dll = InstallPlugin(folder.path());
    const std::wstring path = folder / c.name;
    WriteFileBytes(path, c.bytes);
    const std::wstring shot = folder / L"shot.png";
    const HostRun run = RunHost({L"--dll", dll, L"--size", L"900", L"600", L"--load", path, L"0", L"--wait", L"400",
                                 L"--screenshot", shot, L"--work", L"--resize", L"700", L"450", L"--screenshot", shot,
                                 L"--work", L"--text-state", L"--close"},
                                170000);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << "the host crashed";
    EXPECT_TRUE(run.Said("load 1"));
    EXPECT_TRUE(run.Said("close 1"));
    if (c.textLength >= 0) EXPECT_EQ(run.After("text-length "), std::to_string(c.textLength));
    const std::vector<Work> work = WorkLines(run);
    ASSERT_EQ(work.size(), 2u);
    EXPECT_GE(work[0].richEdits, 1);
    EXPECT_EQ(work[1].richEdits, work[0].richEdits) << "a resize makes no new control";
    EXPECT_EQ(work[1].streams, work[0].streams) << "a resize streams no text";
    EXPECT_LT(work[1].peakMb, c.peakMb);
    std::printf("peak commit %ld MiB, %ld rich-edit controls, %ld stream-ins\n", work[1].peakMb, work[1].richEdits,
                work[1].streams);
}

}  // namespace

// A Latin letter with an Arabic combining mark on it.
TEST(HostileTextE2E, CombiningMarkAfterALatinLetter) { ExpectBounded({L"mark.txt", "a\xD9\x8E\n", 3, 32}); }

// Line feeds only: one empty paragraph each.
TEST(HostileTextE2E, LineFeedsOnly) { ExpectBounded({L"feeds.txt", std::string(20000, '\n'), 20000, 80}); }

// CR LF pairs in a plain log: the control keeps one CR per line.
TEST(HostileTextE2E, CarriageReturnLineFeedPairsInALog) {
    std::string text;
    for (int k = 0; k < 40000; ++k) text += "\r\n";
    ExpectBounded({L"pairs.log", text, 40000, 140});
}

// Empty lines of source: a numbered paragraph each once coloured.
TEST(HostileTextE2E, EmptyLinesOfSource) { ExpectBounded({L"empty.cpp", std::string(20000, '\n'), -1, 110}); }
