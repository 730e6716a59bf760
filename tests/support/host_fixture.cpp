#include "tests/support/host_fixture.h"

HostRun HostFixture::Host(std::vector<std::wstring> args) {
    args.insert(args.begin(), {L"--dll", dll});
    HostRun run = RunHost(args);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << "the host crashed or failed";
    return run;
}

Image HostFixture::Screenshot(std::vector<std::wstring> args) {
    const std::wstring shot = folder / L"shot.png";
    args.insert(args.end(), {L"--screenshot", shot});
    EXPECT_TRUE(Host(args).Said("screenshot 1"));
    Image image;
    EXPECT_TRUE(ReadPngFile(shot, image));
    return image;
}

void HostFixture::WriteIni(const std::string& lines) { WriteFileBytes(folder / L"quorva2.ini", "[Quorva2]\r\n" + lines); }

std::string HostFixture::Ini() { return ReadFileBytes(folder / L"quorva2.ini"); }
