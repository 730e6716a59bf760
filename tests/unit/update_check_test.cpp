/*
 * Exercises the update check from its text helpers up to the whole command. The helper tests feed
 * tables of literals to the functions that read JSON strings, order versions, accept host settings
 * and cap the response body. The command tests replace the network attempt, the message box and
 * the page opener with fakes that write into one Recorded object. The fakes are free functions
 * without a context argument, so they reach that object through a global pointer, which the
 * fixture sets before a test and clears afterwards. A command test fills in the canned answers,
 * runs CheckForUpdates and compares the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/prompt.h"
#include "settings/settings_store.h"
#include "settings/update_check.h"
#include "tests/support/test_support.h"

// The lookup is expected to scan for the name, a colon and the next quoted string. A missing name,
// a missing colon and an empty value give the same empty result, so a caller can't tell them
// apart.
TEST(UpdateCheck, JsonStringValue) {
    struct Case {
        const char* body;
        const char* name;
        const wchar_t* value;
    };
    // In the raw literals \n, \t and \r are a backslash and a letter, which the function has to
    // turn into control characters; the expected values hold the real ones. The UTF-8 row splits
    // its literals before the e because a hex escape takes in as many hex digits as follow it.
    const Case cases[] = {
        {R"({"version": "1.5.0", "notes": "Faster"})", "version", L"1.5.0"},
        {R"({"version":"1.5.0","notes":"one\ntwo\ttab\rX"})", "notes", L"one\ntwo\ttab\rX"},
        {R"({"notes": "say \"hi\" \\ ok", "version": "2"})", "notes", L"say \"hi\" \\ ok"},
        {R"({"notes": "caf\u00e9"})", "notes", L"cafu00e9"},            // \u stays literal text
        {"{\"notes\": \"Gr\xC3\xBC\xC3\x9F" "e\"}", "notes", L"Gr\x00FC\x00DF" L"e"},  // UTF-8
        {R"({"version": 1.5, "notes": "n"})", "version", L"notes"},       // a number: the next string
        {R"({"version": "1.5.0"})", "notes", L""},
        {R"({"version": ""})", "version", L""},
        {R"({"version" "1.5"})", "version", L""},                        // no colon
        {R"({"version": 15})", "version", L""},                           // no string after it
        {"{\"version\": \"1.5\\", "version", L"1.5\\"},                  // a last backslash stays
        {"{\"version\": \"1.6", "version", L"1.6"},                       // unterminated: to the end
        {"", "version", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonStringValue(c.body, c.name), c.value) << c.body;
}

// The result is the sign of remote against own. Parts compare as numbers, so 1.4.10 is above
// 1.4.2; missing parts count as zero, so 1.4 equals 1.4.0. A fourth part still decides, while a
// fifth (1.4.2.0.9) and a suffix such as -beta do not.
TEST(UpdateCheck, CompareVersions) {
    struct Case {
        const wchar_t* remote;
        const wchar_t* own;
        int result;
    };
    const Case cases[] = {
        {L"1.4.2", L"1.4.2", 0},   {L"1.4.10", L"1.4.2", 1}, {L"1.4", L"1.4.0", 0},   {L"1.4.2.1", L"1.4.2", 1},
        {L"1.4.2.0.9", L"1.4.2", 0}, {L"2.0-beta", L"2.0", 0}, {L"1.3.9", L"1.4.2", -1}, {L"", L"1.4.2", -1},
        {L"10", L"9.9.9", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.remote, c.own), c.result) << c.remote;
}

TEST(UpdateCheck, HostSettingsTakeOnlyHostNamesAndPorts) {
    struct Case {
        const wchar_t* text;
        bool valid;
        const wchar_t* name;
        unsigned short port;
    };
    // Without a port the host gets 443. Ports run from 1 to 65535: 0, 65536 and a bare colon are
    // refused rather than replaced by the default.
    const Case cases[] = {
        {L"updates.example.test", true, L"updates.example.test", 443},
        {L"localhost:8443", true, L"localhost", 8443},
        {L"127.0.0.1:9", true, L"127.0.0.1", 9},
        {L"", false, L"", 443},
        {L"https://evil.test", false, L"https", 443},
        {L"host/path", false, L"host/path", 443},
        {L"host name", false, L"host name", 443},
        {L"host:0", false, L"host", 443},
        {L"host:65536", false, L"host", 443},
        {L"host:", false, L"host", 443},
        {L"-host", false, L"-host", 443},
        {L"h\x00F6st", false, L"h\x00F6st", 443},
    };
    for (const Case& c : cases) {
        const UpdateHost host = ParseUpdateHost(c.text);
        EXPECT_EQ(host.valid, c.valid) << Narrow(c.text);
        // The name and port of a refused setting are not part of what is checked, so those columns
        // matter only in the valid rows.
        if (c.valid) {
            EXPECT_EQ(host.name, c.name);
            EXPECT_EQ(host.port, c.port);
        }
    }
}

TEST(UpdateCheck, BodyIsCappedAt64KiB) {
    std::string body;
    const std::string chunk(16384, 'x');
    // Four pieces of 16384 bytes make exactly 65536, so the limit itself is still accepted and
    // only the byte after it is refused.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(AppendWithinLimit(body, chunk.data(), chunk.size()));
    EXPECT_EQ(body.size(), kUpdateBodyLimit);
    EXPECT_FALSE(AppendWithinLimit(body, "x", 1));
    EXPECT_EQ(body.size(), kUpdateBodyLimit) << "a refused piece is not appended";
    // A single piece over the limit must leave an empty body empty, not filled up to the limit.
    std::string fresh;
    const std::string oversized(kUpdateBodyLimit + 1, 'y');
    EXPECT_FALSE(AppendWithinLimit(fresh, oversized.data(), oversized.size()));
    EXPECT_TRUE(fresh.empty());
}

TEST(UpdateCheck, ClosedPortFailsTheAttempt) {
    // Nothing listens on the discard port of the loopback address.
    EXPECT_TRUE(FetchVersionFromHost(ParseUpdateHost(L"127.0.0.1:9"), 1).version.empty());
    // The spaces make the setting invalid, and that has to end like a failed connection: with an
    // empty version.
    EXPECT_TRUE(FetchVersionFromHost(ParseUpdateHost(L"not a host"), 1).version.empty());
}

namespace {

// Holds both the log written by the fakes and the answers they give. Assigning {} to it clears the
// two without moving the object, so g_recorded stays valid between the rounds of a test.
struct Recorded {
    std::vector<std::string> attempts;
    std::vector<std::wstring> boxes;
    std::vector<UINT> boxTypes;
    std::vector<std::wstring> pages;
    int answer = IDNO;
    // What each host answers: empty for a failure (a status 500, an oversized body).
    std::wstring primaryVersion, alternateVersion, notes;
};
Recorded* g_recorded = nullptr;

// Logs the host name and proxy mode but not the port, so alternate.test:8443 appears as
// "alternate.test/0". Any host other than primary.test gets the alternate's answer, and a failed
// attempt carries no notes.
VersionInfo FakeAttempt(const UpdateHost& host, int proxyMode) {
    g_recorded->attempts.push_back(Narrow(host.name) + "/" + std::to_string(proxyMode));
    const std::wstring& version = host.name == L"primary.test" ? g_recorded->primaryVersion : g_recorded->alternateVersion;
    return {version, version.empty() ? L"" : g_recorded->notes};
}

int FakePrompt(const std::wstring& text, const wchar_t*, UINT type) {
    g_recorded->boxes.push_back(text);
    g_recorded->boxTypes.push_back(type);
    return g_recorded->answer;
}

void FakeOpener(const std::wstring& url) { g_recorded->pages.push_back(url); }

class UpdateCommand : public ::testing::Test {
protected:
    // The pointer is set before the fakes are installed, since each of them writes through it.
    void SetUp() override {
        g_recorded = &recorded;
        UsePluginFolderForTesting(folder.path());
        SetUpdateAttemptForTesting(FakeAttempt);
        SetPromptAnswererForTesting(FakePrompt);
        SetPageOpenerForTesting(FakeOpener);
        WriteFileBytes(folder / L"quorva2.ini",
                       "[Quorva2]\r\nUpdateHost=primary.test\r\nUpdateHostAlternate=alternate.test:8443\r\n");
    }
    // The recorded object goes away with the fixture, so the fakes are taken out before the
    // pointer is cleared.
    void TearDown() override {
        SetUpdateAttemptForTesting(nullptr);
        SetPromptAnswererForTesting(nullptr);
        SetPageOpenerForTesting(nullptr);
        UsePluginFolderForTesting(L"");
        g_recorded = nullptr;
    }
    ScratchFolder folder;
    Recorded recorded;
};

}  // namespace

// The proxy mode changes in the outer round: both hosts are tried with mode 0 before either is
// tried with mode 1. After four failures a single box names the host tried last.
TEST_F(UpdateCommand, AttemptsInOrderUntilOneAnswers) {
    CheckForUpdates(nullptr, 1);
    EXPECT_EQ(recorded.attempts, (std::vector<std::string>{"primary.test/0", "alternate.test/0", "primary.test/1",
                                                           "alternate.test/1"}));
    EXPECT_EQ(recorded.boxes, std::vector<std::wstring>{L"The version information could not be read from alternate.test."});

    recorded = {};
    recorded.alternateVersion = L"1.4.2";  // the primary fails, the alternative answers
    CheckForUpdates(nullptr, 0);
    EXPECT_EQ(recorded.attempts, (std::vector<std::string>{"primary.test/0", "alternate.test/0"}));
    EXPECT_EQ(recorded.boxes, std::vector<std::wstring>{L"Quorva2 este actualizat."});
}

// The rows take 1.4.2 as the running version. An older remote version gets the same text as an
// equal one, and the notes add a paragraph only when there are some. The IDYES in the first two
// rows shows that no page opens when no question was asked.
TEST_F(UpdateCommand, TellsNewerEqualAndOlder) {
    struct Case {
        const wchar_t* version;
        const wchar_t* notes;
        int answer;
        const wchar_t* box;
        size_t pages;
    };
    const Case cases[] = {
        {L"1.4.2", L"", IDYES, L"Quorva2 is up to date.", 0},
        {L"1.3.0", L"old", IDYES, L"Quorva2 is up to date.", 0},
        {L"1.4.10", L"", IDNO, L"A newer version is available: 1.4.10\r\n\r\nOpen the download page?", 0},
        {L"1.5.0", L"Faster\nSmaller", IDYES,
         L"A newer version is available: 1.5.0\r\n\r\nFaster\nSmaller\r\n\r\nOpen the download page?", 1},
    };
    for (const Case& c : cases) {
        recorded = {};
        recorded.primaryVersion = c.version;
        recorded.notes = c.notes;
        recorded.answer = c.answer;
        CheckForUpdates(nullptr, 4);  // Danish: these texts have no table row, so English
        ASSERT_EQ(recorded.boxes.size(), 1u) << Narrow(c.version);
        EXPECT_EQ(recorded.boxes[0], c.box);
        EXPECT_EQ(recorded.pages.size(), c.pages);
        if (!recorded.pages.empty()) {
            EXPECT_EQ(recorded.pages[0], L"https://primary.test/tc_quorva2/download.php");
            EXPECT_EQ(recorded.boxTypes[0], static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
        }
    }
}

// A missing host and one that is refused, here a whole URL, end alike: one box and no attempt.
TEST_F(UpdateCommand, WithoutAConfiguredHostNothingIsAsked) {
    for (const char* ini : {"[Quorva2]\r\n", "[Quorva2]\r\nUpdateHost=https://x.test/a\r\n"}) {
        WriteFileBytes(folder / L"quorva2.ini", ini);
        recorded = {};
        CheckForUpdates(nullptr, 1);
        EXPECT_TRUE(recorded.attempts.empty()) << ini;
        EXPECT_EQ(recorded.boxes, std::vector<std::wstring>{L"No update server is configured (UpdateHost in quorva2.ini)."});
    }
}
