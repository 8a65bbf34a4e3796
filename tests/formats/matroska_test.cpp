// Matroska and WebM: real files by ffmpeg (to a file, and to a pipe, which
// leaves the Segment and its clusters without sizes) through the search loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/chunk_search.h"
#include "formats/rules.h"
#include "engine/modern_fixture.h"

namespace {

class MatroskaFixture : public ::testing::TestWithParam<ModernCase> {};

TEST_P(MatroskaFixture, FoundOnceWholeAndReadWithinBounds) { check_modern_case(GetParam(), 22); }

INSTANTIATE_TEST_SUITE_P(
    Files, MatroskaFixture,
    ::testing::Values(
        ModernCase{"Matroska", "clip.mkv", "mkv", "mkv", "mkv", 0, true},
        ModernCase{"WebM", "clip.webm", "webm", "webm", "webm", 0, true},
        ModernCase{"WebMByAll", "clip.webm", "all", "webm", "webm", 0, true},
        // Unknown sizes: the file ends where its clusters stop.
        ModernCase{"LiveWebM", "clip-live.webm", "webm", "webm", "webm", 0, false},
        ModernCase{"WebMIsNotMatroska", "clip.webm", "mkv", nullptr, nullptr, 0, true},
        ModernCase{"MatroskaIsNotWebM", "clip.mkv", "webm", nullptr, nullptr, 0, true}),
    modern_case_name);

// A live recording followed by another file's bytes: the walk stops at the
// first element that belongs to no Segment or cluster.
TEST(MatroskaLive, EndsWhereTheClustersStop)
{
    const std::vector<uint8_t> live = modern_fixture("clip-live.webm");
    const std::vector<uint8_t> next = modern_fixture("clip.mkv");
    ASSERT_FALSE(live.empty());
    std::vector<uint8_t> data = live;
    data.insert(data.end(), next.begin(), next.end());
    ChunkSearch s("webm");
    s.state().source_size = 1ull << 40;
    EXPECT_EQ(s.call(0, data, 0), live.size());
    ASSERT_EQ(s.found().size(), 1u);
    EXPECT_EQ(s.found()[0].size, live.size());
}

}  // namespace
