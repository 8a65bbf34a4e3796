#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "byte_builders.h"
#include "engine/rule_api.h"
#include "search_harness.h"

namespace {

constexpr size_t kChunk = 4 * 1048576;

}  // namespace

TEST(SearchLoop, EmptyRegionMakesNoCallback)
{
    SearchHarness h(std::vector<uint8_t>{});
    h.run("jpg,png");
    EXPECT_TRUE(h.calls.empty());
    EXPECT_TRUE(h.files().empty());
    EXPECT_EQ(h.categories().size(), 2u);
}

TEST(SearchLoop, ThousandByteImageTestsTwoPositions)
{
    SearchHarness h(std::vector<uint8_t>(1000, 0x55));
    h.run("jpg,png,gif,bmp");
    // Every type's header is tested in one step at each of positions 0 and
    // 512, each after one call; then one call after the chunk.
    ASSERT_EQ(h.calls.size(), 3u);
    for (size_t i = 0; i + 1 < h.calls.size(); ++i) {
        EXPECT_EQ(h.calls[i].pos, 0u);
        EXPECT_EQ(h.calls[i].end, 1000u);
    }
    EXPECT_EQ(h.calls.back().pos, 1000u);
}

TEST(SearchLoop, StopOnTheFirstCallbackEndsAfterTheChunk)
{
    std::vector<uint8_t> image(3 * kChunk, 0);
    put(image, 0, tiny_jpeg(400));
    SearchHarness h(image);
    h.stop_after = 0;
    h.run("jpg,png");
    // The first call stops the chunk; the call after the chunk ends the search.
    ASSERT_EQ(h.calls.size(), 2u);
    EXPECT_EQ(h.calls[1].pos, kChunk);
    EXPECT_TRUE(h.files().empty());
}

TEST(SearchLoop, QuickModeOnlyTestsBlockBoundaries)
{
    std::vector<uint8_t> image(8192, 0);
    put(image, 1024 + 100, tiny_jpeg(400));  // not on a 512-byte boundary
    put(image, 4096, tiny_jpeg(300));
    SearchHarness h(image);
    h.run("jpg");
    auto files = h.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->offset, 4096u);
    EXPECT_EQ(files[0]->size, 300u);
    EXPECT_STREQ(files[0]->name, "8.jpg");
    // Found files are reported with their own offset and the record.
    bool reported = false;
    for (const CallbackRecord& c : h.calls) reported |= c.file && c.pos == 4096;
    EXPECT_TRUE(reported);
}

TEST(SearchLoop, WithoutQuickModeAnyOffsetIsFound)
{
    std::vector<uint8_t> image(8192, 0);
    put(image, 1024 + 100, tiny_jpeg(400));
    SearchHarness h(image);
    h.run("jpg", /*quick=*/false);
    auto files = h.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->offset, 1124u);
    EXPECT_STREQ(files[0]->name, "2.jpg");
}

TEST(SearchLoop, FileAcrossChunkBoundaryIsReadAgainAndRecordedOnce)
{
    // A JPEG 512 bytes before the end of the first chunk runs into the next;
    // another one follows in the next chunk; the source holds more than the
    // 20 MiB the reread asks for.
    std::vector<uint8_t> image(24 * 1048576, 0);
    put(image, kChunk - 512, tiny_jpeg(5000));
    put(image, kChunk + 8192, tiny_jpeg(700));
    SearchHarness h(image);
    h.run("jpg");
    auto files = h.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->offset, kChunk - 512);
    EXPECT_EQ(files[0]->size, 5000u);
    EXPECT_EQ(files[1]->offset, kChunk + 8192);
    EXPECT_EQ(files[1]->size, 700u);
}

TEST(SearchLoop, FileAcrossTheLastChunkBoundaryNearTheEndIsFound)
{
    // Less than a reread's worth of source is left after the header: the rule
    // still gets the bytes that are there.
    std::vector<uint8_t> image(kChunk + 3 * 512, 0);
    put(image, kChunk - 512, tiny_jpeg(1500));
    SearchHarness h(image);
    h.run("jpg");
    auto files = h.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->offset, kChunk - 512);
    EXPECT_EQ(files[0]->size, 1500u);
}

TEST(SearchLoop, TruncatedFileAtTheEndIsNotRecorded)
{
    std::vector<uint8_t> image(kChunk + 512, 0);
    std::vector<uint8_t> jpeg = tiny_jpeg(5000);
    jpeg.resize(900);  // no end marker within the source
    put(image, kChunk - 512, jpeg);
    SearchHarness h(image);
    h.run("jpg");
    EXPECT_TRUE(h.files().empty());
}

TEST(SearchLoop, ProgressNeverPassesTheRegionEnd)
{
    std::vector<uint8_t> image(5000, 0);
    SearchHarness h(image);
    h.partition->size = 1000;  // the source holds more than the region
    h.run("jpg");
    ASSERT_FALSE(h.calls.empty());
    EXPECT_EQ(h.calls.back().pos, 1000u);
    for (const CallbackRecord& c : h.calls) {
        EXPECT_EQ(c.end, 1000u);
        EXPECT_LE(c.pos, 1000u);
    }
}

TEST(SearchLoop, RegionStartsAtThePartitionOffset)
{
    std::vector<uint8_t> image(3 * 4096, 0);
    put(image, 4096 + 1024, tiny_jpeg(600));
    put(image, 512, tiny_jpeg(600));  // before the region: never seen
    SearchHarness h(image);
    h.partition->start_offset = 4096;
    h.partition->size = 8192;
    h.run("jpg");
    auto files = h.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->offset, 4096u + 1024u);  // absolute, not partition-relative
    EXPECT_STREQ(files[0]->name, "10.jpg");
    EXPECT_EQ(h.calls.front().end, 4096u + 8192u);
}

TEST(SearchLoop, NoScanHandleMeansNoSearchButCategories)
{
    SearchHarness h(std::vector<uint8_t>(2048, 0));
    rvn_handle saved = h.partition->scan_handle;
    h.partition->scan_handle = RVN_NO_HANDLE;
    h.run("jpg,gif");
    h.partition->scan_handle = saved;
    EXPECT_TRUE(h.calls.empty());
    EXPECT_EQ(h.categories().size(), 2u);
}

TEST(SearchLoop, StopAtATestPositionEndsTheSearchAfterTheChunk)
{
    std::vector<uint8_t> image(2 * kChunk, 0);
    put(image, kChunk + 512, tiny_jpeg(400));
    SearchHarness h(image);
    h.stop_after = 5;
    h.run("jpg,png");
    // Once stopped, the callback keeps answering -2: no further position is
    // tested and the search ends with the call after this chunk. Calls 0-4
    // go on, 5 stops, 6 follows the chunk.
    EXPECT_EQ(h.calls.size(), 7u);
    EXPECT_EQ(h.calls.back().pos, kChunk);
    EXPECT_TRUE(h.files().empty());
}
