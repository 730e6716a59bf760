// End-to-end tests: the built quorva.dll copied into a scratch folder of the
// test's own (so it has its own settings file), driven through the test host.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override { dll = InstallPlugin(folder.path()); }
    // Runs the host with the plug-in; a crash, failure or time-out fails the test.
    HostRun Host(std::vector<std::wstring> args);
    // Runs the host, then reads the screenshot it wrote after the actions.
    Image Screenshot(std::vector<std::wstring> args);
    // The export's thumbnail of the file for a width × height box, read back;
    // it must be exactly that size.
    Image Thumbnail(const std::wstring& path, int width, int height);
    void WriteIni(const std::string& lines);
    std::string Ini();

    ScratchFolder folder;
    std::wstring dll;
};
