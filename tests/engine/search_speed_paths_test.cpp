// The faster paths of the search give the same answers as the plain ones:
// the exact-pattern search against a byte-by-byte leftmost search, and the
// reread buffer kept across rereads of types with different maximum sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "byte_builders.h"
#include "engine/type_table.h"
#include "search_harness.h"

namespace {

constexpr uint64_t kChunk = 4 * 1048576;

// Leftmost position where bytes_equal accepts the pattern, or -1.
int64_t naive_find(const uint8_t* pattern, int len, const uint8_t* data, uint64_t n, bool sensitive)
{
    for (uint64_t i = 0; i + (uint64_t)len <= n; ++i)
        if (bytes_equal(pattern, data + i, len, sensitive) == 0) return (int64_t)i;
    return -1;
}

TEST(SearchSpeedPaths, FindForwardFindsTheFirstMatchLikeAPlainSearch)
{
    // Data over a small alphabet so that partial and overlapping matches are
    // frequent; patterns of the engine's own footers and markers, and some
    // taken from the data itself.
    const std::vector<std::vector<uint8_t>> fixed = {
        {0xFF, 0xD9},
        {0x00, 0x3B},
        {'I', 'E', 'N', 'D'},
        {0x00, 0x00, 0x01},
        {'<', '/', 'h', 't', 'm', 'l', '>'},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {'a', 'a', 'b'},
    };
    const uint8_t alphabet[] = {0x00, 0x01, 0x3B, 0xFF, 0xD9, 'a', 'A', 'b', 'I', 'E', 'N',
                                'D',  '<',  '/',  'h',  'H',  't', 'm', 'l', 'L', '>'};
    uint32_t x = 12345;
    auto next = [&]() {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    int matches = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> data(1 + next() % 300);
        for (uint8_t& b : data) b = alphabet[next() % sizeof alphabet];
        std::vector<uint8_t> pattern;
        if (round % 2 == 0) {
            pattern = fixed[(size_t)round / 2 % fixed.size()];
        } else {
            size_t len = 1 + next() % 6;
            size_t at = next() % data.size();
            for (size_t k = 0; k < len; ++k) pattern.push_back(data[(at + k) % data.size()]);
        }
        for (bool sensitive : {true, false}) {
            uint32_t skip[256];
            int len = (int)pattern.size();
            build_skip_table(pattern.data(), len, sensitive, skip);
            int64_t want = naive_find(pattern.data(), len, data.data(), data.size(), sensitive);
            int64_t got =
                find_forward(pattern.data(), len, data.data(), data.size(), skip, sensitive);
            ASSERT_EQ(got, want) << "round " << round << (sensitive ? " exact" : " any case");
            matches += want >= 0;
        }
    }
    EXPECT_GT(matches, 1000);  // the cases are not all misses
}

// A reread of a type with a large maximum (JPEG, 20 MiB) and then of one with
// a smaller maximum (BMP, 2 MiB) in the next chunk share one buffer; both
// files must come out whole, and so in the opposite order.
std::vector<uint8_t> bmp_file(uint32_t size)
{
    std::vector<uint8_t> b(size, 0x5A);
    const uint8_t header[] = {'B', 'M'};
    std::memcpy(b.data(), header, 2);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + (size_t)k] = (uint8_t)(v >> (8 * k));
    };
    le32(2, size);  // bfSize
    le32(10, 54);   // bfOffBits
    le32(14, 40);   // biSize
    le32(18, 300);  // biWidth
    le32(22, 200);  // biHeight
    return b;
}

TEST(SearchSpeedPaths, RereadsOfDifferentSizesInOneRunAreAllWhole)
{
    const std::vector<uint8_t> jpeg = tiny_jpeg(300000);
    const std::vector<uint8_t> bmp = bmp_file(180000);
    struct Case {
        const char* name;
        uint64_t jpeg_at, bmp_at;
    };
    const Case cases[] = {
        {"large reread first", kChunk - 1024, 2 * kChunk - 2048},
        {"small reread first", 2 * kChunk - 1024, kChunk - 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(26 * 1048576, 0);
        put(image, c.jpeg_at, jpeg);
        put(image, c.bmp_at, bmp);
        SearchHarness h(image);
        h.run("jpg,bmp");
        auto files = h.files();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0]->offset, c.jpeg_at);
        EXPECT_EQ(files[0]->size, jpeg.size());
        EXPECT_EQ(files[1]->offset, c.bmp_at);
        EXPECT_EQ(files[1]->size, bmp.size());
    }
}

}  // namespace
