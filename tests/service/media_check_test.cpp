// The stored hashes of a container against the bytes read through its source.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "named_card.h"
#include "service/fs_names.h"
#include "service/integrity.h"
#include "media/source.h"
#include "media/read_around.h"
#include "test_files.h"

namespace {

// The bytes "abc" repeated, and their digests as md5sum and sha1sum give them.
std::vector<uint8_t> media()
{
    std::vector<uint8_t> m(3 * 4096);
    for (size_t i = 0; i < m.size(); ++i) m[i] = (uint8_t) "abc"[i % 3];
    return m;
}
// printf 'abc%.0s' $(seq 4096) | md5sum / sha1sum
const char kMd5[] = "0add1ba8109def191fcf4474f4d39684";
// Stored in upper case, as some acquisition tools write it.
const char kSha1Stored[] = "8F686884B71A7DA352B435BF72F69D675BC46128";
const char kSha1[] = "8f686884b71a7da352b435bf72f69d675bc46128";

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
    ASSERT_TRUE(rvn_source_set_stored_hashes(source, kMd5, kSha1Stored));
    std::vector<uint8_t> buf(bytes.size());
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
        const char* computed = GetParam().expected == RVN_HASH_MATCHED ? digests[i] : "";
        EXPECT_STREQ(h[i].computed, computed) << h[i].type;
    }
    rvn_close(source);
}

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
    bytes[7000] ^= 1;
    rvn_handle source = rvn_open_memory(bytes.data(), bytes.size(), 0);
    ASSERT_TRUE(rvn_source_set_stored_hashes(source, kMd5, nullptr));
    std::vector<uint8_t> buf(bytes.size());
    ASSERT_EQ(rvn_read_at(source, 0, buf.data(), buf.size()), (long long)bytes.size());
    rvn_stored_hash h[2];
    ASSERT_EQ(rvn_source_hashes(source, h, 2), 1);
    EXPECT_EQ(h[0].state, RVN_HASH_MISMATCHED);
    EXPECT_STRNE(h[0].computed, kMd5);
    EXPECT_EQ(std::strlen(h[0].computed), 32u);
    rvn_close(source);
}

TEST(MediaCheck, NoStoredHashNoCheck)
{
    std::vector<uint8_t> bytes = media();
    rvn_handle source = rvn_open_memory(bytes.data(), bytes.size(), 0);
    ASSERT_TRUE(rvn_source_set_stored_hashes(source, "", "not hex"));
    rvn_stored_hash h[2];
    EXPECT_EQ(rvn_source_hashes(source, h, 2), 0);
    rvn_close(source);
}

// Bytes in memory read by `readers` threads that ask for the same pieces in
// the same order: each read waits until every reader has asked for its piece,
// then all return together, as when a copy of the file at the end of the
// hashed bytes reads it just as the scan does.
class MeetingSource {
public:
    MeetingSource(const uint8_t* data, uint64_t size, int readers) : data_(data), readers_(readers)
    {
        handle_ = rvn_source_new(&kOps, this, size);
    }
    ~MeetingSource() { rvn_close(handle_); }
    MeetingSource(const MeetingSource&) = delete;
    MeetingSource& operator=(const MeetingSource&) = delete;

    rvn_handle handle() const { return handle_; }

private:
    static long long read_at(rvn_source* source, uint64_t offset, void* buf, size_t len)
    {
        MeetingSource* self = static_cast<MeetingSource*>(source->backend);
        {
            std::unique_lock<std::mutex> lock(self->mutex_);
            const uint64_t round = self->round_;
            if (++self->arrived_ == self->readers_) {
                self->arrived_ = 0;
                ++self->round_;
                self->met_.notify_all();
            } else {
                self->met_.wait(lock, [&] { return self->round_ != round; });
            }
        }
        if (offset >= source->size) return 0;
        const uint64_t n = source->size - offset < len ? source->size - offset : len;
        std::memcpy(buf, self->data_ + offset, (size_t)n);
        return (long long)n;
    }
    static void close(rvn_source*) {}
    static constexpr rvn_source_ops kOps = {"meeting", read_at, close};

    const uint8_t* data_;
    const int readers_;
    rvn_handle handle_ = RVN_NO_HANDLE;
    std::mutex mutex_;
    std::condition_variable met_;
    int arrived_ = 0;
    uint64_t round_ = 0;
};

// The digests of the bytes as the source computes them when one reader reads
// them in order.
std::pair<std::string, std::string> digests_of(const std::vector<uint8_t>& bytes)
{
    rvn_handle source = rvn_open_memory(bytes.data(), bytes.size(), 0);
    rvn_source_set_stored_hashes(source, std::string(32, '0').c_str(),
                                 std::string(40, '0').c_str());
    std::vector<uint8_t> buf(bytes.size());
    rvn_read_at(source, 0, buf.data(), buf.size());
    rvn_stored_hash h[2];
    const int n = rvn_source_hashes(source, h, 2);
    rvn_close(source);
    return n == 2 ? std::make_pair(std::string(h[0].computed), std::string(h[1].computed))
                  : std::make_pair(std::string(), std::string());
}

// The scan and another reader reach the end of the hashed bytes together,
// piece after piece: the bytes go into the hashes once, so the media still
// matches what was stored.
TEST(MediaCheck, ReadersMeetingAtTheHashedEndFeedItOnce)
{
    constexpr size_t kPiece = 2 << 20;
    std::vector<uint8_t> bytes(8 * kPiece);
    uint32_t x = 2463534242u;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)x;
    }
    const auto [md5, sha1] = digests_of(bytes);
    ASSERT_EQ(md5.size(), 32u);

    MeetingSource meeting(bytes.data(), bytes.size(), 2);
    rvn_handle source = meeting.handle();
    ASSERT_TRUE(rvn_source_set_stored_hashes(source, md5.c_str(), sha1.c_str()));
    // The scan reads through the careful path, an integrity check plainly.
    std::thread scan([&] {
        std::vector<uint8_t> buf(kPiece);
        rvn_rescue_state rescue{};
        rvn_unreadable_list bad;
        for (uint64_t at = 0; at < bytes.size(); at += kPiece)
            rvn_read_around(source, at, buf.data(), kPiece, kPiece, &rescue, &bad);
    });
    std::thread check([&] {
        std::vector<uint8_t> buf(kPiece);
        for (uint64_t at = 0; at < bytes.size(); at += kPiece)
            rvn_read_at(source, at, buf.data(), kPiece);
    });
    scan.join();
    check.join();

    rvn_stored_hash h[2];
    ASSERT_EQ(rvn_source_hashes(source, h, 2), 2);
    EXPECT_EQ(h[0].state, RVN_HASH_MATCHED);
    EXPECT_EQ(h[0].computed, md5);
    EXPECT_EQ(h[1].state, RVN_HASH_MATCHED);
    EXPECT_EQ(h[1].computed, sha1);
}

// A FAT card of photos acquired into an E01 with its MD5 and SHA-1: the scan
// reads it front to back while a copy, the name walk and integrity checks
// read the same source. The stored hashes still match the media read.
TEST(MediaCheck, EwfScanWithCopiesChecksAndNameWalk)
{
    TempDir dir("revenna-ewf-hash");
    ASSERT_FALSE(dir.path().empty());
    const std::string card = dir / "card.img";
    const std::vector<std::string> photos =
        MakeNamedCard(card, dir.path().string(),
                      {{"DCIM/100TEST", "IMG_0001.JPG", "2024-05-01 09:00:00", false},
                       {"DCIM/100TEST", "IMG_0002.JPG", "2024-05-01 09:00:30", false},
                       {"Summer trip", "beach.jpg", "2024-05-02 10:00:00", false}},
                      31, "640x480", 92);
    ASSERT_EQ(photos.size(), 3u) << ReadAll(dir / "make.log");
    const std::string acquire = "ewfacquirestream -q -d sha1 -t '" + (dir / "card") + "' <'" +
                                card + "' >'" + (dir / "ewf.log") + "' 2>&1";
    ASSERT_EQ(std::system(acquire.c_str()), 0) << ReadAll(dir / "ewf.log");

    // Where the photos are, from the raw card.
    rvn_handle raw = rvn_open_read(card.c_str());
    ASSERT_NE(raw, RVN_NO_HANDLE);
    const FsIndex index = fs_names_build(raw, 0, raw->size);
    rvn_close(raw);
    ASSERT_EQ(index.by_offset.size(), 3u);

    rvn_handle source = rvn_open_source((dir / "card.E01").c_str(), nullptr);
    ASSERT_NE(source, RVN_NO_HANDLE);
    ASSERT_STREQ(rvn_source_format(source), "EWF");
    const uint64_t size = source->size;

    std::atomic<bool> scanned{false};
    std::thread scan([&] {
        constexpr size_t kRead = 256 * 1024;
        std::vector<uint8_t> buf(kRead);
        rvn_rescue_state rescue{};
        rvn_unreadable_list bad;
        for (uint64_t at = 0; at < size; at += kRead)
            rvn_read_around(source, at, buf.data(), kRead, kRead, &rescue, &bad);
        scanned = true;
    });
    // A copy of a file that starts where the media does reads at the scan's
    // heels; so does the name walk, whose file system starts there too.
    std::thread copy([&] {
        std::vector<uint8_t> buf(1 << 20);
        do {
            rvn_rescue_state rescue{};
            rvn_unreadable_list bad;
            for (uint64_t at = 0; at < size; at += buf.size())
                rvn_read_around(source, at, buf.data(), buf.size(), buf.size(), &rescue, &bad);
        } while (!scanned);
    });
    std::atomic<size_t> walked{0};
    std::thread walk([&] {
        do {
            walked = fs_names_build(source, 0, size).by_offset.size();
        } while (!scanned);
    });
    std::atomic<int> intact{0};
    std::thread check([&] {
        do {
            int n = 0;
            for (const auto& [offset, entry] : index.by_offset)
                n += check_found_file(source, offset, entry.size, "jpg") == Integrity::Intact;
            intact = n;
        } while (!scanned);
    });
    scan.join();
    copy.join();
    walk.join();
    check.join();
    // The other readers did read the media.
    EXPECT_EQ(walked.load(), 3u);
    EXPECT_EQ(intact.load(), 3);

    rvn_stored_hash h[2];
    ASSERT_EQ(rvn_source_hashes(source, h, 2), 2);
    for (const rvn_stored_hash& hash : h) {
        EXPECT_EQ(hash.state, RVN_HASH_MATCHED) << hash.type;
        EXPECT_STREQ(hash.computed, hash.stored) << hash.type;
    }
    rvn_close(source);
}

}  // namespace
