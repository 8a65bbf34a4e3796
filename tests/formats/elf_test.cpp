// ELF rule: programs, a shared library and objects of both classes and byte
// orders (tests/fixtures/packed, made by tests/fixtures/make_packed.sh with
// gcc, gcc -m32 and the s390x and PowerPC binutils).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/chunk_search.h"
#include "formats/rules.h"

namespace {

// Reads a packed fixture; the empty check does not stop the test, so a missing file is reported by
// name and the empty data still goes through each later test.
std::vector<uint8_t> program(const char* name)
{
    std::vector<uint8_t> data = ReadFixture(std::string("packed/") + name);
    EXPECT_FALSE(data.empty()) << name;
    return data;
}

const char* const kPrograms[] = {
    "hello64.elf", "hello64-stripped.elf", "photos64.so",
    "hello32.elf", "start-s390x.elf",      "start-ppc.elf",
};

TEST(ElfRule, FoundOnceWithItsExactSize)
{
    // Each name and type list pair gets its own filler seed: six programs by two lists use seeds
    // 80 through 91.
    uint32_t seed = 80;
    for (const char* name : kPrograms) {
        const std::vector<uint8_t> file = program(name);
        // Each program must be found both when every rule runs and when only the ELF rule runs.
        for (const char* types : {"all", "elf"}) {
            SCOPED_TRACE(std::string(name) + " by " + types);
            expect_found_once_amid_filler({name, name, types, "elf", "elf"}, file, seed++);
        }
    }
}

TEST(ElfRule, EveryPrefixAsksForMore)
{
    for (const char* name : kPrograms) {
        ChunkSearch s("elf");
        expect_prefixes_ask_for_more(s, 0, program(name), 40, name);
    }
}

TEST(ElfRule, DamagedRealFilesAreReadWithinBounds)
{
    // One seed per program, 800 through 805, so each gets a different set of damaged copies.
    uint32_t seed = 800;
    for (const char* name : kPrograms) {
        ChunkSearch s("elf");
        call_on_damaged_copies(s, 0, program(name), 0, 300, seed++);
    }
}

// Header fields no ELF file has (hello64.elf: 64-bit, little-endian).
TEST(ElfRule, ImpossibleHeadersAreNotFiles)
{
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"class 3", 4, {3}},
        {"byte order 0", 5, {0}},
        {"type 5", 16, {5, 0}},
        {"version 2", 20, {2, 0, 0, 0}},
        {"header size 52 in a 64-bit file", 52, {52, 0}},
        {"program header size 32", 54, {32, 0}},
        {"section header table past 256 MiB", 40, {0, 0, 0, 0x20, 0, 0, 0, 0}},
        {"string table index past the sections", 62, {0xF0, 0}},
    };
    const std::vector<uint8_t> file = program("hello64.elf");
    for (const Case& t : cases) {
        // A fresh copy per case, so each case breaks exactly one header field.
        std::vector<uint8_t> data = file;
        // Bytes land little-endian as in hello64.elf, e.g. {0xF0, 0} at 62 makes the index 240.
        std::copy(t.bytes.begin(), t.bytes.end(), data.begin() + (long)t.at);
        ChunkSearch s("elf");
        // The header alone must settle the case: a refusal, not a request for more bytes.
        EXPECT_NE(s.call(0, data, 0), kRuleMore) << t.what;
        EXPECT_TRUE(s.found().empty()) << t.what;
    }
}

}  // namespace
