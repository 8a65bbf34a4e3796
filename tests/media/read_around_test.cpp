// Reading around what a failing source cannot read: every readable byte
// comes through, exactly the unreadable ones are zeros and listed, and a dead
// zone is passed in a bounded number of reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/read_around.h"
#include "media/test_sources.h"

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1048576;

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 99;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        // Never zero, so a zeroed byte always shows.
        v[i] = (uint8_t)(1 + (x >> 24) % 255);
    }
    return v;
}

// Reads the whole source front to back the way the scan's window does:
// `call` bytes asked at a time with `room` bytes of buffer behind them.
struct Pass {
    std::vector<uint8_t> bytes;
    std::vector<rvn_byte_run> unreadable;
    uint64_t reads = 0;
    bool whole = true;  // every call gave at least what it asked for
};

Pass read_through(FailingSource& source, uint64_t size, uint64_t call, uint64_t room)
{
    Pass pass;
    pass.bytes.assign((size_t)size + (size_t)room, 0xAA);
    rvn_rescue_state state{};
    rvn_unreadable_list bad;
    uint64_t pos = 0;
    while (pos < size) {
        const uint64_t want = call < size - pos ? call : size - pos;
        const uint64_t behind = room < size - pos ? room : size - pos;
        long long got = rvn_read_around(source.handle(), pos, pass.bytes.data() + pos, (size_t)want,
                                        (size_t)behind, &state, &bad);
        if (got < (long long)want) {
            pass.whole = false;
            break;
        }
        pos += (uint64_t)got;
    }
    pass.bytes.resize((size_t)size);
    pass.unreadable = bad.runs_within(0, UINT64_MAX);
    pass.reads = source.reads();
    return pass;
}

// The source's bytes with the bad ranges as zeros.
std::vector<uint8_t> expected_bytes(const std::vector<uint8_t>& data,
                                    const std::vector<FailingSource::Range>& bad)
{
    std::vector<uint8_t> v = data;
    for (const auto& r : bad)
        for (uint64_t i = r.start; i < r.end && i < v.size(); ++i) v[(size_t)i] = 0;
    return v;
}

// "" when the runs are the same, else the first that differs on each side.
std::string first_difference(const std::vector<rvn_byte_run>& got,
                             const std::vector<rvn_byte_run>& want)
{
    for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
        auto text = [i](const std::vector<rvn_byte_run>& runs) {
            return i < runs.size() ? "[" + std::to_string(runs[i].start) + "," +
                                         std::to_string(runs[i].end) + ")"
                                   : std::string("none");
        };
        if (text(got) != text(want))
            return "run " + std::to_string(i) + ": listed " + text(got) + ", bad " + text(want);
    }
    return "";
}

std::string runs_text(const std::vector<rvn_byte_run>& runs)
{
    std::string text;
    for (const auto& r : runs)
        text += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ") ";
    return text;
}

struct AroundCase {
    const char* name;
    std::vector<FailingSource::Range> bad;  // sector-aligned, in order, apart
    uint64_t call;                          // bytes asked per call
    uint64_t room;                          // bytes of buffer behind each call
    uint64_t size = 24 * kMiB;              // bytes of the source
};

// A failing card's pattern: `len` bad bytes every `period` over [from, to).
std::vector<FailingSource::Range> every(uint64_t from, uint64_t to, uint64_t period, uint64_t len)
{
    std::vector<FailingSource::Range> bad;
    for (uint64_t at = from; at + len <= to; at += period) bad.push_back({at, at + len});
    return bad;
}

// `count` bad stretches of 1 to 63 sectors at random places, at least a
// sector apart, from 1 MiB on (the same ones every run).
std::vector<FailingSource::Range> scattered(int count, uint32_t seed)
{
    std::vector<FailingSource::Range> bad;
    uint32_t x = seed;
    auto next = [&x](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    uint64_t at = kMiB;
    for (int i = 0; i < count; ++i) {
        at += 512 * (1 + next(160));
        const uint64_t len = 512 * (1 + next(63));
        bad.push_back({at, at + len});
        at += len;
    }
    return bad;
}

class ReadAround : public ::testing::TestWithParam<AroundCase> {};

TEST_P(ReadAround, ReadableBytesComeThroughAndExactlyTheBadOnesAreListed)
{
    const AroundCase& c = GetParam();
    const uint64_t size = c.size;
    const std::vector<uint8_t> data = pattern((size_t)size);
    FailingSource source(data.data(), size, c.bad);
    Pass pass = read_through(source, size, c.call, c.room);
    ASSERT_TRUE(pass.whole);
    EXPECT_TRUE(pass.bytes == expected_bytes(data, c.bad)) << "some readable byte was lost";
    std::vector<rvn_byte_run> expected;
    uint64_t bad_bytes = 0, listed = 0;
    for (const auto& r : c.bad) {
        expected.push_back({r.start, r.end});
        bad_bytes += r.end - r.start;
    }
    for (const auto& r : pass.unreadable) listed += r.end - r.start;
    EXPECT_EQ(listed, bad_bytes);
    EXPECT_EQ(first_difference(pass.unreadable, expected), "");
    if (c.bad.size() > 10)
        std::printf(
            "%s: %zu bad stretches, %llu bad bytes, %llu listed, %llu reads (%llu failed)\n",
            c.name, c.bad.size(), (unsigned long long)bad_bytes, (unsigned long long)listed,
            (unsigned long long)pass.reads, (unsigned long long)source.failed_reads());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAround,
    ::testing::Values(
        AroundCase{"NothingBad", {}, 4 * kMiB, 4 * kMiB},
        AroundCase{"OneSector", {{10 * kMiB + 512, 10 * kMiB + 1024}}, 4 * kMiB, 4 * kMiB},
        // A card's three bad stretches: short, medium, long (the long one a
        // dead zone that is skipped and come back to).
        AroundCase{"ThreeStretches",
                   {{3 * kMiB, 3 * kMiB + 4 * kKiB},
                    {9 * kMiB + 512, 9 * kMiB + 512 + 64 * kKiB},
                    {15 * kMiB, 16 * kMiB}},
                   4 * kMiB,
                   12 * kMiB},
        // Copies read 1 MiB with no room behind: the skips stay inside each call.
        AroundCase{"ThreeStretchesInCopySizedCalls",
                   {{3 * kMiB, 3 * kMiB + 4 * kKiB},
                    {9 * kMiB + 512, 9 * kMiB + 512 + 64 * kKiB},
                    {15 * kMiB, 16 * kMiB}},
                   kMiB,
                   kMiB},
        AroundCase{"AtTheVeryStart", {{0, 8 * kKiB}}, 4 * kMiB, 4 * kMiB},
        AroundCase{"AcrossACallBorder",
                   {{4 * kMiB - 40 * kKiB, 4 * kMiB + 24 * kKiB}},
                   4 * kMiB,
                   4 * kMiB},
        AroundCase{"AtTheVeryEnd", {{24 * kMiB - 100 * kKiB, 24 * kMiB}}, 4 * kMiB, 8 * kMiB},
        // Bad stretches longer than a dead zone's first sign, closer together
        // than its first skip: the readable sectors between them are skipped
        // and must be found when the reader comes back.
        AroundCase{"SixteenKiBEveryFortyEight", every(2 * kMiB, 6 * kMiB, 48 * kKiB, 16 * kKiB),
                   4 * kMiB, 12 * kMiB},
        AroundCase{"SixteenKiBEveryFortyEightInCopySizedCalls",
                   every(2 * kMiB, 6 * kMiB, 48 * kKiB, 16 * kKiB), kMiB, kMiB},
        AroundCase{"AThousandScatteredStretches", scattered(1000, 7), 4 * kMiB, 36 * kMiB,
                   64 * kMiB}),
    [](const ::testing::TestParamInfo<AroundCase>& i) { return std::string(i.param.name); });

TEST(ReadAround, DeadZoneIsPassedInABoundedNumberOfReads)
{
    // 64 MiB that cannot be read at all between readable bytes, read in the
    // scan's 4 MiB calls with a window's room behind them.
    const uint64_t size = 96 * kMiB;
    const FailingSource::Range dead{16 * kMiB, 80 * kMiB};
    const std::vector<uint8_t> data = pattern((size_t)size);
    FailingSource source(data.data(), size, {dead});
    Pass pass = read_through(source, size, 4 * kMiB, 36 * kMiB);
    ASSERT_TRUE(pass.whole);
    EXPECT_TRUE(pass.bytes == expected_bytes(data, {dead}));
    EXPECT_EQ(runs_text(pass.unreadable), runs_text({{dead.start, dead.end}}));
    // Sector by sector it would take 131072 reads; the skips double up to
    // 16 MiB and every skipped stretch is come back to once.
    EXPECT_LE(pass.reads, 400u) << "reads: " << pass.reads;
    std::printf("64 MiB dead zone passed in %llu reads (%llu failed)\n",
                (unsigned long long)pass.reads, (unsigned long long)source.failed_reads());
}

TEST(ReadAround, SourceEndingEarlyComesUpShort)
{
    const uint64_t size = 8 * kMiB;
    const std::vector<uint8_t> data = pattern((size_t)size);
    FailingSource source(data.data(), size, {});
    source.cut_at(5 * kMiB + 1000);
    std::vector<uint8_t> buf(4 * kMiB);
    rvn_rescue_state state{};
    rvn_unreadable_list bad;
    EXPECT_EQ(rvn_read_around(source.handle(), 4 * kMiB, buf.data(), buf.size(), buf.size(), &state,
                              &bad),
              (long long)(kMiB + 1000));
    EXPECT_EQ(bad.total(), 0u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + kMiB + 1000, data.begin() + 4 * kMiB));
}

TEST(UnreadableList, MergesAndAnswersOverlaps)
{
    rvn_unreadable_list list;
    list.add(1000, 2000);
    list.add(3000, 4000);
    list.add(2000, 2500);  // touches the first
    list.add(3500, 3600);  // inside the second
    list.add(5000, 5000);  // empty
    EXPECT_EQ(runs_text(list.runs_within(0, UINT64_MAX)), "[1000,2500) [3000,4000) ");
    EXPECT_EQ(list.total(), 2500u);
    EXPECT_EQ(list.total_within(2000, 3500), 1000u);
    EXPECT_TRUE(list.overlaps(2499, 2500));
    EXPECT_FALSE(list.overlaps(2500, 3000));
    EXPECT_FALSE(list.overlaps(0, 1000));
    EXPECT_TRUE(list.overlaps(0, 1001));
    EXPECT_FALSE(list.overlaps(4000, 9000));
    list.add(0, 10000);
    EXPECT_EQ(runs_text(list.runs_within(0, UINT64_MAX)), "[0,10000) ");
}

}  // namespace
