// The search window on its own: a window much smaller than the source, read
// ahead by its thread and moved down as the search goes on, must always hold
// the source's own bytes where it says it does, and read each byte once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/search_window.h"
#include "media/test_sources.h"

namespace {

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 99;
    for (uint8_t& b : v) {
        x = x * 1664525u + 1013904223u;
        b = (uint8_t)(x >> 24);
    }
    return v;
}

struct WindowCase {
    const char* name;
    bool threaded;
    uint64_t source_size;  // not always a whole number of sectors
    uint64_t start;
};

class Window : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window, HoldsTheSourcesBytesAndReadsEachOnce)
{
    const WindowCase& t = GetParam();
    const std::vector<uint8_t> bytes = pattern((size_t)t.source_size);
    rvn_handle memory = rvn_open_memory(bytes.data(), bytes.size(), 0);
    CountingSource counting(memory);

    const uint64_t capacity = 16 * 1024, spare = 128, read_size = 2048;
    search_window w;
    ASSERT_TRUE(w.open(counting.handle(), t.start, t.source_size, capacity, capacity / 2, spare,
                       read_size, t.threaded, nullptr));
    // Walk in 1 KiB steps, now and then asking for up to 12 KiB ahead as a
    // rule would, and letting the reader run ahead.
    uint64_t checked = 0;
    for (uint64_t seg = t.start; seg < t.source_size; seg += 1024) {
        const uint64_t ahead = (seg / 1024) % 5 == 0 ? 12 * 1024 : 1024;
        w.fill(seg, seg + ahead);
        w.prefetch(seg + 8 * 1024);
        const uint64_t want = seg + ahead < t.source_size ? seg + ahead : t.source_size;
        ASSERT_GE(w.end(), want) << seg;
        ASSERT_LE(w.base(), seg);
        for (uint64_t p = seg; p < w.end(); ++p) {
            ASSERT_EQ(*w.at(p), bytes[(size_t)p]) << "byte " << p;
            ++checked;
        }
        if (w.finished()) {
            for (uint64_t i = 0; i < spare; ++i) ASSERT_EQ(*w.at(w.end() + i), 0) << i;
        }
    }
    EXPECT_GT(checked, t.source_size - t.start);
    EXPECT_TRUE(w.finished());
    EXPECT_FALSE(w.came_short());
    std::vector<uint32_t> times = counting.times_read(t.source_size);
    for (uint64_t p = 0; p < t.source_size; ++p)
        ASSERT_EQ(times[(size_t)p], p < t.start ? 0u : 1u) << "byte " << p;
    for (const auto& r : counting.reads()) EXPECT_EQ(r.first % 512, 0u);
    rvn_close(memory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Window,
    ::testing::Values(WindowCase{"Threaded", true, 300 * 1024 + 77, 0},
                      WindowCase{"OnTheSearchThread", false, 300 * 1024 + 77, 0},
                      WindowCase{"ThreadedFromAnOffset", true, 200 * 1024, 64 * 1024}),
    [](const ::testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.name); });

// A source that ends before the size it gave: the window says it came short.
long long half_read(rvn_source* source, uint64_t offset, void* buf, size_t len)
{
    const uint64_t real_end = source->size / 2;
    if (offset >= real_end) return 0;
    if (len > real_end - offset) len = (size_t)(real_end - offset);
    std::memset(buf, 0x5A, len);
    return (long long)len;
}
void no_close(rvn_source*) {}
const rvn_source_ops kShrunkOps = {"shrunk", half_read, no_close};

TEST(Window, ASourceThatShrankIsReportedShort)
{
    rvn_handle shrunk = rvn_source_new(&kShrunkOps, nullptr, 64 * 1024);
    search_window w;
    ASSERT_TRUE(w.open(shrunk, 0, 64 * 1024, 16 * 1024, 16 * 1024, 128, 4096, true, nullptr));
    for (uint64_t seg = 0; seg < 64 * 1024; seg += 8 * 1024) w.fill(seg, seg + 8 * 1024);
    EXPECT_EQ(w.end(), 32u * 1024u);
    EXPECT_TRUE(w.finished());
    EXPECT_TRUE(w.came_short());
    rvn_close(shrunk);
}

}  // namespace
