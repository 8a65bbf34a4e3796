// Files whose size their header gives are sized without the search holding
// them: a Matroska video by its Segment's size, a SQLite database by its page
// count, a 7z archive by its next header, read where it lies far past the
// data. Each is grown past the far-header distance with real bytes of its own
// kind (a Void element, a blob, a stored member), then searched whole and cut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chunk_search.h"
#include "engine/engine.h"
#include "modern_fixture.h"
#include "search_harness.h"
#include "test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kGrown = 48u << 20;  // well past kFarHeaderDistance
constexpr size_t kChunk = 1u << 20;

// clip.mkv from ffmpeg with a Void element of kGrown bytes closing its
// Segment, whose 8-byte size is raised to match.
Bytes grown_mkv()
{
    Bytes clip = modern_fixture("clip.mkv");
    const uint8_t segment_id[] = {0x18, 0x53, 0x80, 0x67};
    size_t at = 0;
    while (at + 12 <= clip.size() && std::memcmp(clip.data() + at, segment_id, 4) != 0) ++at;
    if (at + 12 > clip.size() || clip[at + 4] != 0x01) return {};
    uint64_t size = 0;
    for (int i = 5; i < 12; ++i) size = size << 8 | clip[at + (size_t)i];
    if (at + 12 + size != clip.size()) return {};
    // Void: ID EC, 8-byte size, then its payload.
    const uint64_t payload = kGrown - 9;
    Bytes grown = clip;
    grown.push_back(0xEC);
    grown.push_back(0x01);
    for (int i = 6; i >= 0; --i) grown.push_back((uint8_t)(payload >> (8 * i)));
    const Bytes filler = random_filler(payload, 11);
    grown.insert(grown.end(), filler.begin(), filler.end());
    size += kGrown;
    for (int i = 5; i < 12; ++i) grown[at + (size_t)i] = (uint8_t)(size >> (8 * (11 - i)));
    return grown;
}

// A file made by a real program in a scratch folder from kGrown bytes of
// seeded filler ("filler.bin"); empty when the program is missing.
Bytes made_by(const std::string& command, const char* output)
{
    TempDir dir("revenna-long");
    if (dir.path().empty() || !WriteBytes(dir / "filler.bin", random_filler(kGrown, 12))) return {};
    if (std::system(
            ("cd '" + dir.path().string() + "' && " + command + " >/dev/null 2>&1").c_str()) != 0)
        return {};
    return ReadBytes(dir / output);
}

struct LongCase {
    const char* kind;
    Bytes (*make)();
};

TEST(LongFiles, SizedWithoutHoldingThem)
{
    const LongCase cases[] = {
        {"mkv", grown_mkv},
        {"7z", [] { return made_by("7z a -mx0 out.7z filler.bin", "out.7z"); }},
        {"sqlite",
         [] {
             return made_by("sqlite3 out.db \"create table t(b blob);"
                            " insert into t values(readfile('filler.bin'));\"",
                            "out.db");
         }},
    };
    for (const LongCase& k : cases) {
        SCOPED_TRACE(k.kind);
        const Bytes file = k.make();
        ASSERT_GT(file.size(), kGrown) << "the program that makes it is missing";
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(whole ? "whole" : "cut");
            Bytes image = random_filler(kChunk, 3);
            image.insert(image.end(), file.begin(), file.end() - (whole ? 0 : 4096));
            if (whole) {
                const Bytes tail = random_filler(kChunk, 4);
                image.insert(image.end(), tail.begin(), tail.end());
            }
            set_search_chunk_bytes(kChunk);
            SearchHarness h(image);
            h.run(k.kind);
            set_search_chunk_bytes(0);
            const std::vector<rvn_file*> files = h.files();
            if (whole) {
                ASSERT_EQ(files.size(), 1u);
                EXPECT_EQ(files[0]->offset, kChunk);
                EXPECT_EQ(files[0]->size, file.size());
            } else {
                EXPECT_TRUE(files.empty());
            }
            EXPECT_LT(last_search_most_held(), 40u << 20);
        }
    }
}

}  // namespace
