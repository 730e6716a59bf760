/*
 * Checks the text of the detect string and its copy into a caller's buffer. Expected copies are
 * prefixes of the string BuildDetectString returns, so the copying test follows it and just the
 * lengths are fixed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/detect_string.h"

TEST(DetectString, ListsEveryExtensionInOrder) {
    const std::string detect = BuildDetectString();
    EXPECT_EQ(detect.size(), 1280u);
    EXPECT_EQ(detect.rfind("MULTIMEDIA & (EXT=\"JPG\" | EXT=\"JPEG\" | ", 0), 0u);
    EXPECT_TRUE(detect.ends_with(" | EXT=\"AAC\" | EXT=\"FLAC\")"));
    EXPECT_NE(detect.find("EXT=\"PS1\" | EXT=\"PY\""), std::string::npos);
    EXPECT_EQ(detect.find("CMX"), std::string::npos);
    EXPECT_EQ(detect.find("DWG"), std::string::npos);
}

TEST(DetectString, CopiesWithTruncationAndLeavesTheRestAlone) {
    const std::string detect = BuildDetectString();
    struct Case {
        int length;
        size_t expectedChars;
    };
    // A length counts the terminator: 1281 is the smallest that holds all 1280 characters, 1280
    // loses the last one, and 1 leaves room for the terminator alone.
    for (const Case& c : {Case{2048, 1280}, Case{1281, 1280}, Case{1280, 1279}, Case{100, 99}, Case{1, 0}}) {
        // Sixteen extra bytes follow the stated length. A copy that runs over changes their 0x7f.
        std::vector<char> buffer(static_cast<size_t>(c.length) + 16, '\x7f');
        CopyDetectString(buffer.data(), c.length);
        EXPECT_EQ(std::strlen(buffer.data()), c.expectedChars) << c.length;
        EXPECT_EQ(std::string(buffer.data()), detect.substr(0, c.expectedChars)) << c.length;
        for (size_t i = static_cast<size_t>(c.length); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '\x7f') << "byte " << i << " written past a buffer of " << c.length;
    }
}

TEST(DetectString, NullOrEmptyBufferIsUntouched) {
    std::vector<char> buffer(32, '\x7f');
    CopyDetectString(buffer.data(), 0);
    CopyDetectString(buffer.data(), -5);
    CopyDetectString(nullptr, 2048);
    for (char c : buffer) EXPECT_EQ(c, '\x7f');
}
