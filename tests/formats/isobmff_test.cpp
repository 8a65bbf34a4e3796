// ISO base media files: real files by ffmpeg and libheif (and a CR3-shaped
// file built around a real JPEG) through the search loop, then the box walk's
// decisions on small box layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/byte_builders.h"
#include "engine/chunk_search.h"
#include "engine/engine.h"
#include "formats/rules.h"
#include "engine/type_table.h"
#include "formats/registry.h"
#include "engine/modern_fixture.h"
#include "engine/search_harness.h"

namespace {

// The kinds the type screen's groups search, as the service names them.
const std::string kPhotos = type_names_in_groups(kGroupPhotos);
const std::string kMedia = type_names_in_groups(kGroupMedia);

class IsoFixture : public ::testing::TestWithParam<ModernCase> {};

TEST_P(IsoFixture, FoundOnceWholeAndReadWithinBounds) { check_modern_case(GetParam(), 21); }

INSTANTIATE_TEST_SUITE_P(
    Files, IsoFixture,
    ::testing::Values(
        ModernCase{"Mp4Faststart", "clip-faststart.mp4", "mp4", "mp4", "mp4", 4, true},
        ModernCase{"Mp4MediaDataFirst", "clip-mdat-first.mp4", "mp4", "mp4", "mp4", 4, true},
        ModernCase{"Mp4ByMedia", "clip-mdat-first.mp4", kMedia.c_str(), "mp4", "mp4", 4, true},
        ModernCase{"M4v", "clip.m4v", "m4v", "m4v", "m4v", 4, true},
        ModernCase{"M4a", "tone.m4a", "m4a", "m4a", "m4a", 4, true},
        ModernCase{"QuickTimeLedByFtyp", "clip-qt.mov", "qt", "mov", "mov", 4, true},
        ModernCase{"ThreeGpp", "clip.3gp", "3gp", "3gp", "3gp", 4, true},
        ModernCase{"ThreeGpp2", "clip.3g2", "3g2", "3g2", "3g2", 4, true},
        ModernCase{"Heic", "photo.heic", "heic", "heic", "heic", 4, true},
        ModernCase{"HeicByPhotos", "photo.heic", kPhotos.c_str(), "heic", "heic", 4, true},
        ModernCase{"Avif", "photo.avif", "avif", "avif", "avif", 4, true},
        ModernCase{"Cr3", "photo.cr3", "cr3", "cr3", "cr3", 4, true},
        // Each kind's row takes only its own brands.
        ModernCase{"Mp4IsNotM4a", "clip-faststart.mp4", "m4a", nullptr, nullptr, 4, true},
        ModernCase{"M4aIsNotMp4", "tone.m4a", "mp4", nullptr, nullptr, 4, true},
        ModernCase{"HeicIsNotAvif", "photo.heic", "avif,heif", nullptr, nullptr, 4, true},
        ModernCase{"QuickTimeIsNotMp4", "clip-qt.mov", "mp4,mov", nullptr, nullptr, 4, true}),
    modern_case_name);

// --- box layouts ---------------------------------------------------------

struct Box {
    const char* type;
    uint64_t size;  // as written; 1: a 64-bit size of `large` follows
    uint64_t large;
    size_t body;  // bytes actually laid out after the header
};

std::vector<uint8_t> boxes(const char* brand, const std::vector<Box>& list)
{
    std::vector<uint8_t> b(24, 0);
    put_be32(b, 0, 24);
    std::memcpy(b.data() + 4, "ftyp", 4);
    std::memcpy(b.data() + 8, brand, 4);
    std::memcpy(b.data() + 16, brand, 4);
    std::memcpy(b.data() + 20, "isom", 4);
    for (const Box& x : list) {
        const size_t at = b.size();
        const size_t header = x.size == 1 ? 16 : 8;
        b.resize(at + header + x.body, 0x5A);
        put_be32(b, at, (uint32_t)x.size);
        std::memcpy(b.data() + at + 4, x.type, 4);
        if (x.size == 1) {
            put_be32(b, at + 8, (uint32_t)(x.large >> 32));
            put_be32(b, at + 12, (uint32_t)x.large);
        }
    }
    return b;
}

struct LayoutCase {
    const char* name;
    const char* types;
    const char* brand;
    std::vector<Box> boxes;
    uint64_t recorded;  // size of the one file, 0 for none
};

class IsoLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(IsoLayout, WalksTheTopLevelBoxes)
{
    const LayoutCase& t = GetParam();
    std::vector<uint8_t> file = boxes(t.brand, t.boxes);
    // What follows the file: bytes that are no box.
    file.resize(file.size() + 64, 0xA5);
    ChunkSearch s(t.types);
    s.state().source_size = 1ull << 40;
    const uint64_t resume = s.call(0, file, 4, 512 * 8);
    std::vector<ChunkFound> found = s.found();
    if (!t.recorded) {
        EXPECT_TRUE(found.empty());
        EXPECT_NE(resume, kRuleMore);
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, t.recorded);
    EXPECT_EQ(found[0].offset, 512u * 8);
    EXPECT_EQ(resume, t.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsoLayout,
    ::testing::Values(
        LayoutCase{"MoovThenMdat",
                   "mp4",
                   "isom",
                   {{"moov", 108, 0, 100}, {"mdat", 208, 0, 200}},
                   24 + 108 + 208},
        // A 64-bit size on the media data.
        LayoutCase{"LargeSize",
                   "mp4",
                   "mp42",
                   {{"mdat", 1, 16 + 300, 300}, {"free", 16, 0, 8}, {"moov", 58, 0, 50}},
                   24 + 316 + 16 + 58},
        LayoutCase{"NoMovie", "mp4", "isom", {{"mdat", 208, 0, 200}, {"free", 16, 0, 8}}, 0},
        LayoutCase{"NoMediaData", "mp4", "isom", {{"moov", 108, 0, 100}}, 0},
        // A box of size 0 runs to an end nothing tells: the walk stops
        // before it, so here the media data is missing.
        LayoutCase{
            "SizeZeroMediaData", "mp4", "isom", {{"moov", 108, 0, 100}, {"mdat", 0, 0, 200}}, 0},
        // The file ends before a box that is not a top-level one.
        LayoutCase{"EndsBeforeUnknownBox",
                   "mp4",
                   "isom",
                   {{"moov", 108, 0, 100}, {"mdat", 208, 0, 200}, {"abcd", 16, 0, 8}},
                   24 + 108 + 208},
        // Image files hold "meta" instead of "moov".
        LayoutCase{"HeicMeta",
                   "heic",
                   "heic",
                   {{"meta", 58, 0, 50}, {"mdat", 108, 0, 100}},
                   24 + 58 + 108},
        LayoutCase{
            "HeicWithoutMeta", "heic", "heic", {{"moov", 58, 0, 50}, {"mdat", 108, 0, 100}}, 0},
        // A generic major brand takes its kind from the compatible brands.
        LayoutCase{"UnknownBrand",
                   "mp4",
                   "zzzz",
                   {{"moov", 108, 0, 100}, {"mdat", 208, 0, 200}},
                   24 + 108 + 208}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// A box running past the data: more is asked for, with the bytes needed.
TEST(IsoLayout, MediaDataPastTheDataAsksForMore)
{
    std::vector<uint8_t> file = boxes("isom", {{"moov", 108, 0, 100}, {"mdat", 100008, 0, 200}});
    ChunkSearch s("mp4");
    s.state().source_size = 1ull << 40;
    rule_call c{};
    std::vector<uint8_t> buffer(file);
    buffer.resize(file.size() + kChunkSpare, 0);
    c.data = buffer.data();
    c.len = file.size();
    c.limit = buffer.size();
    c.header = 4;
    c.header = 4;
    c.after_header = file.size() - 4;
    EXPECT_EQ(dispatch_rule(&s.state(), &g_search_specs[0], c), kRuleMore);
    EXPECT_EQ(c.need, 24 + 108 + 100008 + 8 - 4u);
    EXPECT_TRUE(s.found().empty());
}

// A long video: ffmpeg's clip with its media data (which comes before the
// movie box) grown to 96 MiB. The box after it is read where it lies, so the
// search never holds the video; the file is still sized exactly. Cut by the
// end of the source, it is refused as before, without holding it either.
TEST(LongVideo, SizedWithoutHoldingItsMediaData)
{
    std::vector<uint8_t> clip = modern_fixture("clip-mdat-first.mp4");
    ASSERT_GT(clip.size(), 64u);
    size_t mdat = 0;
    while (mdat + 8 <= clip.size() && std::memcmp(clip.data() + mdat + 4, "mdat", 4) != 0)
        mdat += rd_be32(clip.data() + mdat);
    ASSERT_LT(mdat + 8, clip.size());
    const uint32_t old_size = rd_be32(clip.data() + mdat);
    const uint32_t grown = 96u * 1048576u;
    std::vector<uint8_t> video(clip.begin(), clip.begin() + (long)(mdat + old_size));
    const std::vector<uint8_t> filler = random_filler(grown - old_size, 5);
    video.insert(video.end(), filler.begin(), filler.end());
    video.insert(video.end(), clip.begin() + (long)(mdat + old_size), clip.end());
    for (int i = 0; i < 4; ++i) video[mdat + (size_t)i] = (uint8_t)(grown >> (24 - 8 * i));

    struct Case {
        const char* name;
        size_t tail;  // bytes after the video
        size_t cut;   // bytes of the video's end missing
        bool found;
    };
    for (const Case& k : {Case{"whole", 1048576, 0, true}, Case{"cut", 0, 4096, false}}) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> image = random_filler(1048576, 3);
        image.insert(image.end(), video.begin(), video.end() - (long)k.cut);
        const std::vector<uint8_t> tail = random_filler(k.tail, 4);
        image.insert(image.end(), tail.begin(), tail.end());

        set_search_chunk_bytes(1048576);
        SearchHarness h(image);
        h.run("mp4");
        set_search_chunk_bytes(0);
        const std::vector<rvn_file*> files = h.files();
        if (k.found) {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0]->offset, 1048576u);
            EXPECT_EQ(files[0]->size, video.size());
        } else {
            EXPECT_TRUE(files.empty());
        }
        EXPECT_LT(last_search_most_held(), 40u * 1048576u);
    }
}

}  // namespace
