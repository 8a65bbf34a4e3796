// Audio rules: MP3 (ID3v2-led, bare with an info frame, with an ID3v1 tail,
// MPEG-2), FLAC (with and without a sample count) and Ogg (Vorbis, Opus,
// FLAC) as ffmpeg writes them, through the search loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/chunk_search.h"
#include "formats/rules.h"
#include "engine/modern_fixture.h"

namespace {

class AudioFixture : public ::testing::TestWithParam<ModernCase> {};

TEST_P(AudioFixture, FoundOnceWholeAndReadWithinBounds) { check_modern_case(GetParam(), 23); }

INSTANTIATE_TEST_SUITE_P(
    Files, AudioFixture,
    ::testing::Values(ModernCase{"Mp3WithId3", "tone-id3.mp3", "mp3", "mp3", "mp3", 0, false},
                      ModernCase{"Mp3WithoutTag", "tone-bare.mp3", "mp3", "mp3", "mp3", 0, false},
                      ModernCase{"Mp3WithId3v1", "tone-id3v1.mp3", "mp3", "mp3", "mp3", 0, false},
                      ModernCase{"Mp3Mpeg2", "tone-mpeg2.mp3", "mp3", "mp3", "mp3", 0, false},
                      ModernCase{"Mp3ByAll", "tone-id3v1.mp3", "all", "mp3", "mp3", 0, false},
                      ModernCase{"Flac", "tone.flac", "flac", "flac", "flac", 0, true},
                      // No sample count: the last frame is read through to its end.
                      ModernCase{"FlacStreamed", "tone-streamed.flac", "flac", "flac", "flac", 0,
                                 false},
                      ModernCase{"OggVorbis", "tone.ogg", "ogg", "ogg", "ogg", 0, true},
                      ModernCase{"OggFlac", "tone-flac.ogg", "ogg", "ogg", "ogg", 0, true},
                      ModernCase{"Opus", "tone.opus", "opus", "opus", "opus", 0, true},
                      ModernCase{"OpusByAll", "tone.opus", "all", "opus", "opus", 0, true},
                      ModernCase{"OpusIsNotOgg", "tone.opus", "ogg", nullptr, nullptr, 0, true},
                      ModernCase{"VorbisIsNotOpus", "tone.ogg", "opus", nullptr, nullptr, 0, true}),
    modern_case_name);

// Searched at every byte, an MP3 led by an ID3 tag is found once: its first
// frame, an info frame right after the tag, does not start a second file.
TEST(Mp3, TaggedFileFoundOnceAtEveryOffset)
{
    for (const char* name : {"tone-id3.mp3", "tone-id3v1.mp3", "tone-bare.mp3"}) {
        const std::vector<uint8_t> file = modern_fixture(name);
        std::vector<uint8_t> data = lay_in_filler(file, 1000, 1000 + file.size() + 4096, 5);
        ChunkSearch s("mp3");
        s.search(data, 0, false);
        std::vector<ChunkFound> found = s.found();
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0].offset, 1000u) << name;
        EXPECT_EQ(found[0].size, file.size()) << name;
    }
}

// A FLAC stream whose STREAMINFO names more samples than its frames hold is
// not whole: not recorded, even where the source ends.
TEST(Flac, MissingFramesAreNotWhole)
{
    std::vector<uint8_t> file = modern_fixture("tone.flac");
    ASSERT_FALSE(file.empty());
    std::vector<uint8_t> data(file.begin(), file.end() - (long)file.size() / 3);
    ChunkSearch s("flac");
    s.call(0, data, 0);
    EXPECT_TRUE(s.found().empty());
}

}  // namespace
