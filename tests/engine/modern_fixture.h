// Table rows for the rule tests of today's kinds: a real file from
// tests/fixtures/modern (made by tests/fixtures/make_modern_media.sh), the
// type list that looks for it, and where it must land.
#ifndef REVENNA_TESTS_ENGINE_MODERN_FIXTURE_H
#define REVENNA_TESTS_ENGINE_MODERN_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chunk_search.h"

struct ModernCase {
    const char* name;
    const char* file;  // under tests/fixtures/modern
    const char* types;
    const char* category;  // null: nothing may be found
    const char* ext;
    uint64_t h;             // the signature's place in the file
    bool sized_by_content;  // see expect_cuts_ask_for_more
};

inline std::vector<uint8_t> modern_fixture(const char* file)
{
    return ReadFixture(std::string("modern/") + file);
}

// Found once with its exact size amid filler; damaged copies read within
// bounds; cut copies ask for more.
inline void check_modern_case(const ModernCase& t, uint32_t seed)
{
    const std::vector<uint8_t> file = modern_fixture(t.file);
    ASSERT_GT(file.size(), 300u) << t.file;
    expect_found_once_amid_filler(FixtureCase{t.name, t.file, t.types, t.category, t.ext}, file,
                                  seed);
    if (!t.category) return;
    {
        ChunkSearch s(t.types);
        const int index = s.index_of(t.category);
        ASSERT_GE(index, 0) << t.category;
        call_on_damaged_copies(s, index, file, t.h, 200, seed);
    }
    expect_cuts_ask_for_more(t.types, t.category, file, t.h, t.sized_by_content);
}

inline std::string modern_case_name(const ::testing::TestParamInfo<ModernCase>& i)
{
    return i.param.name;
}

#endif
