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

// libmp3lame as ffmpeg drives it writes its Xing/Info frame as plain stereo
// and the audio frames as joint stereo, their mode extension changing from
// frame to frame: one stream all the same. Made at test time, laid at a
// sector start on a card amid filler, each is found once, whole.
TEST(Mp3, StereoFromLameFoundWhole)
{
    const char* tone = "ffmpeg -nostdin -f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 "
                       "-ac 2 -c:a libmp3lame -b:a 128k ";
    const struct {
        const char* name;
        const char* options;
    } cases[] = {{"tagged", ""}, {"bare", "-id3v2_version 0 "}};
    for (const auto& k : cases) {
        const std::vector<uint8_t> file =
            made_by_program(std::string(tone) + k.options + "x.mp3", "x.mp3");
        ASSERT_GT(file.size(), 40000u) << k.name << ": ffmpeg with libmp3lame is needed";
        // What the case is about: a stereo first frame, joint stereo after it.
        size_t first = 0;
        while (first + 4 < file.size() && !(file[first] == 0xFF && file[first + 1] == 0xFB))
            ++first;
        ASSERT_LT(first + 1000, file.size()) << k.name;
        EXPECT_EQ(file[first + 3] >> 6, 0) << k.name;
        bool joint = false;
        for (size_t i = first + 4; i + 4 < file.size() && !joint; ++i)
            joint = file[i] == 0xFF && file[i + 1] == 0xFB && (file[i + 3] >> 6) == 1;
        EXPECT_TRUE(joint) << k.name;

        const uint64_t at = 40 * 512;
        const std::vector<uint8_t> card = lay_in_filler(file, at, at + file.size() + 64 * 1024, 9);
        ChunkSearch s("mp3");
        s.search(card, 0, true);
        const std::vector<ChunkFound> found = s.found();
        ASSERT_EQ(found.size(), 1u) << k.name;
        EXPECT_EQ(found[0].offset, at) << k.name;
        EXPECT_EQ(found[0].size, file.size()) << k.name;
        EXPECT_EQ(found[0].name, std::to_string(at / 512) + ".mp3") << k.name;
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
