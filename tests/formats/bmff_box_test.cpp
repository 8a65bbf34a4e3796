// The box header shared by the MP4/HEIF rule and check and the JPEG XL
// container: each case a header as it stands in a file and what it reads as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bmff_box.h"

namespace {

struct BoxCase {
    const char* name;
    std::vector<uint8_t> bytes;
    box_read got;
    uint64_t size;
    uint64_t header;
};

std::vector<uint8_t> box(std::vector<uint8_t> size, const char* type,
                         std::vector<uint8_t> rest = {})
{
    std::vector<uint8_t> b = std::move(size);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

}  // namespace

TEST(BmffBoxHeader, ReadsAsItsFieldsSay)
{
    const BoxCase cases[] = {
        {"plain", box({0, 0, 0x01, 0x20}, "moov"), box_read::kBox, 0x120, 8},
        // 0x1'0000'0020: a size only the 64-bit field can hold.
        {"64-bit size", box({0, 0, 0, 1}, "mdat", {0, 0, 0, 1, 0, 0, 0, 0x20}), box_read::kBox,
         0x100000020ull, 16},
        {"size 0: to the end", box({0, 0, 0, 0}, "mdat"), box_read::kBox, 0, 8},
        {"size below its header", box({0, 0, 0, 7}, "free"), box_read::kBad, 0, 0},
        {"64-bit size below its header", box({0, 0, 0, 1}, "mdat", {0, 0, 0, 0, 0, 0, 0, 15}),
         box_read::kBad, 0, 0},
        {"64-bit size of 0", box({0, 0, 0, 1}, "mdat", {0, 0, 0, 0, 0, 0, 0, 0}), box_read::kBad, 0,
         0},
        {"non-printable type",
         box({0, 0, 0, 16}, "fr\x01"
                            "e"),
         box_read::kBad, 0, 0},
        {"QuickTime's copyright sign", box({0, 0, 0, 16}, "\xA9nam"), box_read::kBox, 16, 8},
        {"seven bytes", {0, 0, 0, 16, 'f', 'r', 'e'}, box_read::kMore, 0, 0},
        {"64-bit size cut short", box({0, 0, 0, 1}, "mdat", {0, 0, 0, 1, 0, 0, 0}), box_read::kMore,
         0, 0},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bmff_box b = read_box_header(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(b.got, c.got);
        if (c.got != box_read::kBox) continue;
        EXPECT_EQ(b.size, c.size);
        EXPECT_EQ(b.header, c.header);
        EXPECT_EQ(b.runs_to_end(), c.size == 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.type), 4),
                  std::string(reinterpret_cast<const char*>(c.bytes.data()) + 4, 4));
    }
}

// The bytes given bound the read, not the bytes that happen to follow.
TEST(BmffBoxHeader, ReadsNoFurtherThanTheBytesGiven)
{
    const std::vector<uint8_t> large = box({0, 0, 0, 1}, "mdat", {0, 0, 0, 1, 0, 0, 0, 0x20});
    for (uint64_t avail = 0; avail < large.size(); ++avail)
        EXPECT_EQ(read_box_header(large.data(), avail).got, box_read::kMore) << avail;
}
