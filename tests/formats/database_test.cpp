// Database rules: SQLite.
//
// Real databases (tests/fixtures/packed, made by tests/fixtures/make_packed.sh
// with sqlite3): 1024-byte pages, and 65536-byte pages, which the header
// writes as 1. Header fields are changed where a case needs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

#include "engine/chunk_search.h"
#include "formats/rules.h"
#include "engine/type_table.h"

namespace {

std::vector<uint8_t> database(const char* name)
{
    const std::string path = std::string(REVENNA_SOURCE_DIR) + "/tests/fixtures/packed/" + name;
    std::vector<uint8_t> out;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
        gzFile f = gzopen(path.c_str(), "rb");
        if (!f) return out;
        uint8_t buf[65536];
        int n;
        while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
        gzclose(f);
    } else {
        out = ReadFixture(std::string("packed/") + name);
    }
    EXPECT_FALSE(out.empty()) << name;
    return out;
}

const char* const kDatabases[] = {"photos.sqlite", "big-pages.sqlite.gz"};

TEST(SqliteRule, FoundOnceWithItsExactSize)
{
    uint32_t seed = 70;
    for (const char* name : kDatabases) {
        const std::vector<uint8_t> file = database(name);
        for (const char* types : {"all", "sqlite"}) {
            SCOPED_TRACE(std::string(name) + " by " + types);
            expect_found_once_amid_filler({name, name, types, "sqlite", "sqlite"}, file, seed++);
        }
    }
}

TEST(SqliteRule, EveryPrefixAsksForMore)
{
    for (const char* name : kDatabases) {
        ChunkSearch s("sqlite");
        expect_prefixes_ask_for_more(s, 0, database(name), 40, name);
    }
}

TEST(SqliteRule, DamagedRealFilesAreReadWithinBounds)
{
    uint32_t seed = 700;
    for (const char* name : kDatabases) {
        ChunkSearch s("sqlite");
        call_on_damaged_copies(s, 0, database(name), 0, 300, seed++);
    }
}

// Headers that are no database header: passed over without a record.
TEST(SqliteRule, HeadersThatDoNotGiveTheSize)
{
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"page size not a power of two", 16, {0x03, 0x00}},
        {"page size 256", 16, {0x01, 0x00}},
        {"write version 3", 18, {3}},
        {"payload fractions", 21, {65}},
        {"reserved bytes set", 80, {1}},
        {"page 1 not a table b-tree page", 100, {0x0A}},
    };
    const std::vector<uint8_t> file = database("photos.sqlite");
    for (const Case& t : cases) {
        std::vector<uint8_t> data = file;
        std::copy(t.bytes.begin(), t.bytes.end(), data.begin() + (long)t.at);
        ChunkSearch s("sqlite");
        const uint64_t resume = s.call(0, data, 0);
        EXPECT_NE(resume, kRuleMore) << t.what;
        EXPECT_TRUE(s.found().empty()) << t.what;
    }
}

// A database last written by a SQLite older than 3.7.0 (none is packaged
// any more, so its header is set here as such a writer leaves it): the page
// count 0 as it created the file, or stale, valid for an older change
// counter. The database is made by sqlite3 at test time with what a size
// walk must reach: tables and an index of several levels, a view, rows
// whose payload runs on in overflow chains, and free pages from deleted
// rows (the last one a free page, the database not vacuumed). Its pages are
// walked to the last one: found once, whole; cut, it asks for more.
TEST(SqliteRule, HeaderWithoutAValidSizeIsSizedByItsPages)
{
    const std::vector<uint8_t> made = made_by_program(
        "sqlite3 x.db \"pragma page_size=1024; create table photo(id integer primary key, "
        "name text, data blob); create index by_name on photo(name); create view named as "
        "select name from photo; with recursive n(i) as (select 1 union all select i + 1 "
        "from n where i < 400) insert into photo(name, data) select 'IMG_' || i || '.JPG', "
        "randomblob(case when i % 40 = 0 then 5000 else 100 end) from n; "
        "delete from photo where id > 380;\"",
        "x.db");
    ASSERT_GT(made.size(), 100000u) << "sqlite3 is needed";
    ASSERT_EQ(made.size() % 1024, 0u);
    const struct {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"stale page count", 92, {made[24], made[25], made[26], (uint8_t)(made[27] - 1)}},
        {"no page count", 28, {0, 0, 0, 0}},
    };
    uint32_t seed = 90;
    for (const auto& t : cases) {
        std::vector<uint8_t> file = made;
        std::copy(t.bytes.begin(), t.bytes.end(), file.begin() + (long)t.at);
        if (t.at == 28) std::fill(file.begin() + 92, file.begin() + 96, 0);
        for (const char* types : {"all", "sqlite"}) {
            SCOPED_TRACE(std::string(t.what) + " by " + types);
            expect_found_once_amid_filler({t.what, t.what, types, "sqlite", "sqlite"}, file,
                                          seed++);
        }
        ChunkSearch s("sqlite");
        expect_prefixes_ask_for_more(s, 0, file, 12, t.what);
    }
}

// A database larger than the data asks for exactly its size.
TEST(SqliteRule, NeedsItsWholeSize)
{
    const std::vector<uint8_t> file = database("photos.sqlite");
    std::vector<uint8_t> data(file.begin(), file.begin() + 2048);
    std::vector<uint8_t> buffer = data;
    buffer.resize(data.size() + kChunkSpare, 0);
    ChunkSearch s("sqlite");
    rule_call c{};
    c.data = buffer.data();
    c.len = data.size();
    c.limit = buffer.size();
    c.after_header = data.size();
    EXPECT_EQ(dispatch_rule(&s.state(), &g_search_specs[0], c), kRuleMore);
    EXPECT_EQ(c.need, file.size());
}

}  // namespace
