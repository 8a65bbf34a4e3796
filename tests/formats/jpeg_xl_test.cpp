// JPEG XL: real files by cjxl (bare codestreams, containers with jxlc or
// jxlp boxes, many groups, an animation) through the search loop, then the
// container's last box of size 0, and noise that starts like a codestream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/modern_fixture.h"
#include "formats/rules.h"
#include "engine/type_table.h"

namespace {

class JxlFixture : public ::testing::TestWithParam<ModernCase> {};

TEST_P(JxlFixture, FoundOnceWholeAndReadWithinBounds) { check_modern_case(GetParam(), 23); }

INSTANTIATE_TEST_SUITE_P(
    Files, JxlFixture,
    ::testing::Values(
        ModernCase{"Bare", "photo-bare.jxl", "jxl", "jxl", "jxl", 0, true},
        ModernCase{"Container", "photo-box.jxl", "jxl", "jxl", "jxl", 0, true},
        ModernCase{"TranscodedJpegInParts", "photo-jpeg.jxl", "jxl", "jxl", "jxl", 0, true},
        ModernCase{"ManyGroups", "photo-groups.jxl", "jxl", "jxl", "jxl", 0, true},
        ModernCase{"Animation", "animated.jxl", "jxl", "jxl", "jxl", 0, true},
        ModernCase{"ByPhotos", "photo-jpeg.jxl", "jpg,png,gif,bmp,heic,heif,avif,cr3,webp,jxl",
                   "jxl", "jxl", 0, true}),
    modern_case_name);

size_t find(const std::vector<uint8_t>& b, const char* text)
{
    const size_t n = std::strlen(text);
    for (size_t i = 0; i + n <= b.size(); ++i)
        if (std::memcmp(b.data() + i, text, n) == 0) return i;
    return b.size();
}

// The container's codestream box with size 0 runs to the end of the file: a
// size only the end of the source gives.
TEST(JxlContainer, LastBoxOfSizeZeroRunsToTheSourceEnd)
{
    std::vector<uint8_t> file = modern_fixture("photo-box.jxl");
    const size_t type = find(file, "jxlc");
    ASSERT_LT(type, file.size());
    ASSERT_EQ(rd_be32(file.data() + type - 4), file.size() - (type - 4));
    std::memset(file.data() + type - 4, 0, 4);
    {
        ChunkSearch s("jxl");  // the source ends with the file
        s.state().source_size = file.size();
        ASSERT_GE(s.index_of("jxl"), 0);
        EXPECT_EQ(s.call(s.index_of("jxl"), file, 0), file.size());
        std::vector<ChunkFound> found = s.found();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].size, file.size());
    }
    ChunkSearch s("jxl");  // the source goes on: no end is known
    s.state().source_size = 1ull << 40;
    std::vector<uint8_t> more = file;
    more.resize(file.size() + 4096, 0xA5);
    ASSERT_GE(s.index_of("jxl"), 0);
    s.call(s.index_of("jxl"), more, 0);
    EXPECT_TRUE(s.found().empty());
}

// A bare codestream's signature is two bytes: over random bytes it stands
// every 64 KiB. Each is tried with the random bytes after it as its headers;
// none walks to a last frame.
TEST(JxlCodestream, RandomBytesAfterTheSignatureAreNoFile)
{
    std::vector<uint8_t> noise = random_filler(8u << 20, 29);
    ChunkSearch s("jxl");
    int bare = -1;
    for (int i = 0; i < s.type_count(); ++i)
        if (g_search_specs[i].header_len == 2 && g_search_specs[i].header[0] == 0xFF) bare = i;
    ASSERT_GE(bare, 0);
    s.state().source_size = noise.size();
    int tried = 0;
    for (size_t i = 0; i + 1 < noise.size(); ++i) {
        if (noise[i] != 0xFF || noise[i + 1] != 0x0A) continue;
        ++tried;
        s.call(bare, noise, i);
    }
    EXPECT_GT(tried, 64);
    EXPECT_TRUE(s.found().empty()) << s.found().size() << " of " << tried;
}

}  // namespace
