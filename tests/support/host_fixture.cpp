/*
 * Runs the test host against the installed plug-in and turns its output into values a test can
 * check. Screenshot and Thumbnail both go through Host, then read back the PNG the run left in the
 * scratch folder. Failed expectations are recorded without stopping, so callers still receive a
 * result, perhaps an empty image.
 */
#include "tests/support/host_fixture.h"

HostRun HostFixture::Host(std::vector<std::wstring> args) {
    args.insert(args.begin(), {L"--dll", dll});
    HostRun run = RunHost(args);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << "the host crashed or failed; start:" << run.After("the host did not start");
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

Image HostFixture::Thumbnail(const std::wstring& path, int width, int height) {
    const std::wstring out = folder / L"thumb.png";
    // A file left by an earlier call would otherwise be read as the result of a failed export.
    DeleteFileW(out.c_str());
    const HostRun run = Host({L"--thumbnail", path, std::to_wstring(width), std::to_wstring(height), out});
    EXPECT_TRUE(run.Said("thumbnail 1 " + std::to_string(width) + " " + std::to_string(height)))
        << Narrow(path) << ": thumbnail" << run.After("thumbnail");
    Image image;
    EXPECT_TRUE(ReadPngFile(out, image)) << Narrow(path);
    return image;
}

void HostFixture::WriteIni(const std::string& lines) { WriteFileBytes(folder / L"quorva2.ini", "[Quorva2]\r\n" + lines); }

std::string HostFixture::Ini() { return ReadFileBytes(folder / L"quorva2.ini"); }
