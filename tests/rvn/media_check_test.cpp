// The stored hashes of a container against the bytes read through its source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rvn/rvn_handle.h"

namespace {

// The bytes "abc" repeated, and their digests as md5sum and sha1sum give them.
std::vector<uint8_t> media()
{
    // 3 * 4096 bytes, so the three-byte pattern repeats exactly 4096 times, matching the digest
    // commands.
    std::vector<uint8_t> m(3 * 4096);
    for (size_t i = 0; i < m.size(); ++i) m[i] = (uint8_t) "abc"[i % 3];
    return m;
}
// printf 'abc%.0s' $(seq 4096) | md5sum / sha1sum
const char kMd5[] = "0add1ba8109def191fcf4474f4d39684";
// Stored in upper case, as some acquisition tools write it.
const char kSha1Stored[] = "8F686884B71A7DA352B435BF72F69D675BC46128";
// The lowercase form of kSha1Stored, which rvn_source_hashes is expected to give back.
const char kSha1[] = "8f686884b71a7da352b435bf72f69d675bc46128";

// The reads are made in order through the source. expected is the state that both hashes must end
// in.
struct ReadPlan {
    const char* name;
    std::vector<std::pair<uint64_t, size_t>> reads;  // (offset, length) in order
    rvn_hash_state expected;
};

class MediaCheck : public ::testing::TestWithParam<ReadPlan> {};

TEST_P(MediaCheck, StateFollowsWhatWasRead)
{
    const std::vector<uint8_t> bytes = media();
    rvn_handle source = rvn_open_memory(bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, RVN_NO_HANDLE);
    // Sets an MD5 and an uppercase SHA-1 before any read, so the hashing follows every read in the
    // plan.
    ASSERT_TRUE(rvn_source_set_stored_hashes(source, kMd5, kSha1Stored));
    std::vector<uint8_t> buf(bytes.size());
    // Return values are ignored: each plan read fits within buf and the media.
    for (const auto& r : GetParam().reads) rvn_read_at(source, r.first, buf.data(), r.second);
    rvn_stored_hash h[2];
    ASSERT_EQ(rvn_source_hashes(source, h, 2), 2);
    EXPECT_STREQ(h[0].type, "md5");
    EXPECT_STREQ(h[0].stored, kMd5);
    EXPECT_STREQ(h[1].type, "sha1");
    EXPECT_STREQ(h[1].stored, kSha1);
    const char* digests[] = {kMd5, kSha1};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(h[i].state, GetParam().expected) << h[i].type;
        // A computed digest is expected only when the state is matched; otherwise computed must be
        // the empty string.
        const char* computed = GetParam().expected == RVN_HASH_MATCHED ? digests[i] : "";
        EXPECT_STREQ(h[i].computed, computed) << h[i].type;
    }
    rvn_close(source);
}

// By these plans, a hash advances only on bytes that continue the run read so far from offset 0.
// Rereads of hashed bytes and reads beyond the run are skipped, and a check happens only once the
// run reaches the end at 12288.
INSTANTIATE_TEST_SUITE_P(
    Plans, MediaCheck,
    ::testing::Values(
        ReadPlan{"WholeInOneRead", {{0, 12288}}, RVN_HASH_MATCHED},
        ReadPlan{"InOrderInPieces", {{0, 5000}, {5000, 3000}, {8000, 4288}}, RVN_HASH_MATCHED},
        // A first-sector probe, then the scan from the start again.
        ReadPlan{
            "OverlappingReadsCountOnce", {{0, 512}, {0, 4096}, {4096, 8192}}, RVN_HASH_MATCHED},
        // Reads elsewhere (a copy) neither count nor spoil the order.
        ReadPlan{
            "ReadsElsewhereAreLeftOut", {{0, 4096}, {9000, 100}, {4096, 8192}}, RVN_HASH_MATCHED},
        ReadPlan{"PartOfTheMedia", {{0, 4096}, {4096, 4096}}, RVN_HASH_NOT_CHECKED},
        ReadPlan{"AGapInTheMiddle", {{0, 4096}, {8192, 4096}}, RVN_HASH_NOT_CHECKED}),
    [](const ::testing::TestParamInfo<ReadPlan>& i) { return std::string(i.param.name); });

TEST(MediaCheck, OtherBytesMismatch)
{
    std::vector<uint8_t> bytes = media();
    // A single flipped bit in the middle changes the MD5. No SHA-1 is given, so only one hash is
    // reported.
    bytes[7000] ^= 1;
    rvn_handle source = rvn_open_memory(bytes.data(), bytes.size(), 0);
    ASSERT_TRUE(rvn_source_set_stored_hashes(source, kMd5, nullptr));
    std::vector<uint8_t> buf(bytes.size());
    ASSERT_EQ(rvn_read_at(source, 0, buf.data(), buf.size()), (long long)bytes.size());
    rvn_stored_hash h[2];
    ASSERT_EQ(rvn_source_hashes(source, h, 2), 1);
    EXPECT_EQ(h[0].state, RVN_HASH_MISMATCHED);
    EXPECT_STRNE(h[0].computed, kMd5);
    // The computed MD5 is still given in full as 32 hex digits, even though it mismatches.
    EXPECT_EQ(std::strlen(h[0].computed), 32u);
    rvn_close(source);
}

TEST(MediaCheck, NoStoredHashNoCheck)
{
    std::vector<uint8_t> bytes = media();
    rvn_handle source = rvn_open_memory(bytes.data(), bytes.size(), 0);
    // The call still succeeds, but an empty MD5 and a non-hex SHA-1 are not taken as stored
    // hashes, so none are reported.
    ASSERT_TRUE(rvn_source_set_stored_hashes(source, "", "not hex"));
    rvn_stored_hash h[2];
    EXPECT_EQ(rvn_source_hashes(source, h, 2), 0);
    rvn_close(source);
}

}  // namespace
