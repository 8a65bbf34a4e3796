// Compressed-file rules: 7z, gzip, xz and bzip2.
//
// Real files (tests/fixtures/packed, made by tests/fixtures/make_packed.sh
// with p7zip, gzip, tar, xz and bzip2): archives with and without a
// compressed header, single and joined gzip members, xz streams of one and
// of several blocks, two streams one after the other, and bzip2 streams of
// two blocks. Bytes are changed where a case needs a damaged file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/chunk_search.h"
#include "formats/rules.h"
#include "engine/type_table.h"

namespace {

std::vector<uint8_t> packed(const char* name)
{
    std::vector<uint8_t> data = ReadFixture(std::string("packed/") + name);
    EXPECT_FALSE(data.empty()) << name;
    return data;
}

struct Packed {
    const char* file;
    const char* kind;
};

const Packed kFiles[] = {
    {"notes.7z", "7z"},         {"stored.7z", "7z"},      {"notes.tar.gz", "gz"},
    {"log.txt.gz", "gz"},       {"two-members.gz", "gz"}, {"notes.tar.xz", "xz"},
    {"blocks.xz", "xz"},        {"two-streams.xz", "xz"}, {"blocks.bz2", "bz2"},
    {"two-streams.bz2", "bz2"},
};

TEST(CompressedRules, FoundOnceWithItsExactSize)
{
    uint32_t seed = 90;
    for (const Packed& t : kFiles) {
        const std::vector<uint8_t> file = packed(t.file);
        for (const char* types : {"all", t.kind}) {
            SCOPED_TRACE(std::string(t.file) + " by " + types);
            expect_found_once_amid_filler({t.file, t.file, types, t.kind, t.kind}, file, seed++);
        }
    }
}

// Also where the data ends right after a whole member or stream: another
// may follow, so more is asked for.
TEST(CompressedRules, EveryPrefixAsksForMore)
{
    for (const Packed& t : kFiles) {
        ChunkSearch s(t.kind);
        expect_prefixes_ask_for_more(s, 0, packed(t.file), 40, t.file);
    }
}

TEST(CompressedRules, DamagedRealFilesAreReadWithinBounds)
{
    uint32_t seed = 900;
    for (const Packed& t : kFiles) {
        ChunkSearch s(t.kind);
        call_on_damaged_copies(s, 0, packed(t.file), 0, 300, seed++);
    }
}

size_t find_from(const std::vector<uint8_t>& b, const std::vector<uint8_t>& what, size_t from)
{
    for (size_t i = from; i + what.size() <= b.size(); ++i)
        if (std::memcmp(b.data() + i, what.data(), what.size()) == 0) return i;
    return std::string::npos;
}

// A byte flipped where the format's CRC or structure covers it. `recorded`
// is the size recorded (0: none); with nothing recorded the rule either
// passes the header over or, when the file's end may still lie past the
// data, asks for more: `more` tells which.
struct DamageCase {
    const char* what;
    const char* file;
    const char* kind;
    long at;  // byte flipped; negative: from the end
    uint64_t recorded;
    bool more;
};

TEST(CompressedRules, DamageTheFormatsChecksCatch)
{
    const std::vector<uint8_t> two = packed("two-members.gz");
    const size_t second = find_from(two, {0x1F, 0x8B, 0x08}, 10);
    ASSERT_NE(second, std::string::npos);
    const DamageCase cases[] = {
        {"7z start header CRC", "notes.7z", "7z", 8, 0, false},
        {"7z next header size", "notes.7z", "7z", 20, 0, false},
        {"7z next header", "stored.7z", "7z", -10, 0, false},
        {"gzip reserved flag", "log.txt.gz", "gz", 3, 0, false},
        {"gzip trailer CRC", "log.txt.gz", "gz", -8, 0, false},
        {"gzip size in the trailer", "log.txt.gz", "gz", -1, 0, false},
        // The second member's trailer is damaged: the file ends after the first.
        {"second gzip member", "two-members.gz", "gz", -3, second, false},
        {"xz header CRC", "notes.tar.xz", "xz", 8, 0, false},
        // No footer closes the stream: it may still end past the data.
        {"xz footer CRC", "notes.tar.xz", "xz", -12, 0, true},
        {"xz index", "blocks.xz", "xz", -16, 0, true},
        {"bzip2 combined CRC", "blocks.bz2", "bz2", -2, 0, true},
    };
    for (const DamageCase& t : cases) {
        std::vector<uint8_t> data = packed(t.file);
        const size_t at = t.at >= 0 ? (size_t)t.at : data.size() - (size_t)(-t.at);
        data[at] ^= 0x40;
        data.resize(data.size() + 700, 0x00);
        ChunkSearch s(t.kind);
        const uint64_t resume = s.call(0, data, 0);
        if (t.more) {
            EXPECT_EQ(resume, kRuleMore) << t.what;
        } else {
            EXPECT_NE(resume, kRuleMore) << t.what;
        }
        if (!t.recorded) {
            EXPECT_TRUE(s.found().empty()) << t.what;
            continue;
        }
        ASSERT_EQ(s.found().size(), 1u) << t.what;
        EXPECT_EQ(s.found()[0].size, t.recorded) << t.what;
    }
}

// The start header of a 7z archive gives its size: more data is asked for
// with that size.
TEST(CompressedRules, SevenZipNeedsItsWholeSize)
{
    const std::vector<uint8_t> file = packed("notes.7z");
    std::vector<uint8_t> buffer(file.begin(), file.begin() + 64);
    buffer.resize(64 + kChunkSpare, 0);
    ChunkSearch s("7z");
    rule_call c{};
    c.data = buffer.data();
    c.len = 64;
    c.limit = buffer.size();
    c.after_header = 64;
    EXPECT_EQ(dispatch_rule(&s.state(), &g_search_specs[0], c), kRuleMore);
    EXPECT_EQ(c.need, file.size());
}

}  // namespace
