#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/file_util.h"
#include "test_support.h"

struct SizeCase {
    uint64_t bytes;
    const char* text;
};

class FormatSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FormatSizeTest, Text)
{
    EXPECT_EQ(FormatSize(GetParam().bytes), wxString(GetParam().text)) << GetParam().bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatSizeTest,
    ::testing::Values(SizeCase{0, "0 bytes"}, SizeCase{1, "1 byte"}, SizeCase{211, "211 bytes"},
                      SizeCase{1023, "1023 bytes"}, SizeCase{1024, "1.0 KB"},
                      SizeCase{1536, "1.5 KB"}, SizeCase{1048575, "1024.0 KB"},
                      SizeCase{1048576, "1.0 MB"}, SizeCase{15728640, "15.0 MB"},
                      SizeCase{1073741823, "1024.0 MB"}, SizeCase{1073741824, "1.0 GB"},
                      SizeCase{1099511627776ULL, "1024.0 GB"},
                      SizeCase{UINT64_MAX, "17179869184.0 GB"}));

TEST(OpenFileUtf8, OpensNonAsciiPathForWritingAndReading)
{
    TempDir dir;
    const std::string path = dir / "Fotos \xC3\xA4\xE6\x97\xA5.txt";  // "Fotos ä日.txt"
    FILE* out = OpenFileUtf8(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("abc", out);
    std::fclose(out);
    EXPECT_EQ(ReadAll(path), "abc");

    FILE* in = OpenFileUtf8(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char buffer[8] = {0};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer - 1, in), 3u);
    std::fclose(in);
    EXPECT_STREQ(buffer, "abc");
}

TEST(OpenFileUtf8, MissingFileOrNullArgumentGivesNull)
{
    TempDir dir;
    EXPECT_EQ(OpenFileUtf8((dir / "missing.txt").c_str(), "r"), nullptr);
    EXPECT_EQ(OpenFileUtf8(nullptr, "r"), nullptr);
    EXPECT_EQ(OpenFileUtf8((dir / "x").c_str(), nullptr), nullptr);
    EXPECT_FALSE(PathExists(dir / "x"));
}
